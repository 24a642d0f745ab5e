// What the pet page's parts take from the page; the real ones come from the page's runtime
// (runtime.ts), the tests' from their rigs.
import type { Clock } from '../shared/clock';
import type { UnlistenFn } from '../shared/host/core';
import type { RecordStorage } from '../shared/model';
import type { DesktopWorldBridge, DesktopWorldBridgeOptions } from './DesktopWorldBridge';
import type { KanbanStore } from './mind';
import type { PhysicsCreateOptions, PhysicsPort } from './motion';
import type { PetWindowHost } from './petWindow';

export interface CharacterHandle {
  setAnimation(name: string, loop?: boolean): void;
  setFacingDirection(direction: number): void;
}

export type WorldBridge = Pick<DesktopWorldBridge, 'start' | 'stop' | 'pause' | 'resume' | 'rest'>;

/** Everything the page's parts take from the page; the real ones come from the page's runtime. */
export interface PetControllerDeps {
  host: PetWindowHost;
  storage: RecordStorage | null;
  listen: (event: string, callback: (event: { payload: unknown }) => void) => Promise<UnlistenFn>;
  getStoredNotionToken: () => string | Promise<string>;
  kanbanStore: KanbanStore;
  createPhysics: (options: PhysicsCreateOptions, deps: PetControllerDeps) => PhysicsPort;
  createWorldBridge: (options: DesktopWorldBridgeOptions) => WorldBridge;
  character: () => CharacterHandle | null;
  document: Pick<Document, 'addEventListener' | 'removeEventListener' | 'visibilityState'>;
  /** Wall-clock time and timers, for the mind and the page's own timers. */
  clock: Clock;
  /** The brain's own timers when they differ from `clock` (a test holds its behaviour). */
  brainClock?: Clock;
  /** The sleep cycle's ticks when they differ from `clock` (a test hurries them). */
  sleepClock?: Clock;
  now: () => number; // monotonic milliseconds
  localHour: () => number;
  requestFrame: (callback: (timestampMs: number) => void) => number;
  cancelFrame: (id: number) => void;
  /** Uniform numbers in [0, 1). */
  random: () => number;
  fetch: typeof globalThis.fetch;
  log: Pick<Console, 'info' | 'warn' | 'error'>;
  /** Whether the desktop asks for reduced motion, and its changes; null where none can tell. */
  reducedMotion: () => MotionPreference | null;
}

export interface MotionPreference {
  readonly matches: boolean;
  addEventListener(type: 'change', listener: () => void): void;
  removeEventListener(type: 'change', listener: () => void): void;
}
