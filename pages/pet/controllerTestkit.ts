// The pet controller over fake surroundings, for the controller's tests: the page's real
// runtime with a fake host, physics, bridges, frames and storage laid over it.
import { afterEach, beforeEach, vi } from 'vitest';
import { createKanbanStore } from './mind';
import type { DesktopWorldBridgeOptions } from './DesktopWorldBridge';
import type { RecordStorage } from '../shared/model';
import { PetController } from './PetController';
import type { PhysicsCreateOptions, PhysicsPort } from './motion';
import type { PetControllerDeps } from './petDeps';
import { FramePacer } from './framePacer';
import { createPetPageStore, type PetPageStore } from './petState';
import { systemClock } from '../shared/clock';
import { petRuntime } from './runtime';
import { createPetMotion, type MotionDriver } from './motion';
import { petCommands, type CompanionWindow, type PetWindowHost, type PhysicalPoint } from './petWindow';

type Answer = unknown | ((args?: Record<string, unknown>) => unknown);

export class FakePhysics implements PhysicsPort {
  calls: [string, ...unknown[]][] = [];
  starts = 0;
  stops = 0;
  start = async () => {
    this.starts += 1;
  };
  stop = () => {
    this.stops += 1;
  };
  configure = (c: Record<string, unknown>) => void this.calls.push(['configure', c]);
  setBehaviorWeights = (w: unknown) => void this.calls.push(['setBehaviorWeights', w]);
  setPlatforms = (l: unknown) => void this.calls.push(['setPlatforms', l]);
  setMonitors = (m: unknown) => void this.calls.push(['setMonitors', m]);
  settle = () => {
    this.calls.push(['settle']);
    return false;
  };
  onDragStart = () => void this.calls.push(['onDragStart']);
  onDragEnd = (vx: number, vy: number) => void this.calls.push(['onDragEnd', vx, vy]);
  named(name: string) {
    return this.calls.filter((c) => c[0] === name);
  }
}

export class FakePanel implements CompanionWindow {
  moves: [number, number][] = [];
  hidden = 0;
  constructor(
    public visible: boolean,
    public position: PhysicalPoint,
  ) {}
  isVisible = async () => this.visible;
  outerPosition = async () => this.position;
  setLogicalPosition = async (x: number, y: number) => void this.moves.push([x, y]);
  hide = async () => {
    this.hidden += 1;
  };
}

export interface Rig {
  controller: PetController;
  // the real driver, with the `motion` option
  motion: MotionDriver | null;
  store: PetPageStore;
  physics: FakePhysics;
  physicsOptions: PhysicsCreateOptions | null;
  calls: [string, Record<string, unknown> | undefined][];
  moves: [number, number][];
  panels: Record<string, FakePanel>;
  bridges: { options: DesktopWorldBridgeOptions; started: number; stopped: number; paused: boolean; resumed: number; resting: boolean }[];
  emit: (event: string, payload: unknown) => void;
  unlistened: string[];
  storage: RecordStorage & { entries: Map<string, string> };
  frames: Map<number, (timestampMs: number) => void>;
  flushFrames: () => void;
  clock: { t: number };
  log: { info: unknown[][]; warn: unknown[][]; error: unknown[][] };
  answers: Map<string, Answer>;
  outerPosition: () => Promise<PhysicalPoint>;
  pacer: FramePacer | null;
}

export function rig(
  options: {
    mode?: string;
    token?: string;
    ratio?: number;
    answers?: Record<string, Answer>;
    random?: () => number;
    // the page's frame pacer over the rig's frames and vitest's clock
    paced?: boolean;
    // the real motion engine and its driver on the rig's frames, clock and pet window
    motion?: boolean;
    // the brain stays in the behaviour it starts in
    holdBrain?: boolean;
  } = {},
): Rig {
  const ratio = options.ratio ?? 1;
  const entries = new Map<string, string>();
  if (options.mode !== undefined) entries.set('tovelin_window_interaction_mode', options.mode);
  const storage = {
    entries,
    getItem: (k: string) => entries.get(k) ?? null,
    setItem: (k: string, v: string) => void entries.set(k, v),
  };
  const answers = new Map<string, Answer>(
    Object.entries({
      get_notion_token: '',
      get_pending_count: 0,
      get_screen_bounds: { x: 0, y: 0, width: 1920 * ratio, height: 1080 * ratio, scale: ratio },
      ...options.answers,
    }),
  );
  const calls: Rig['calls'] = [];
  const moves: [number, number][] = [];
  const panels: Record<string, FakePanel> = {
    'fab-menu': new FakePanel(true, { x: 0, y: 0 }),
    quick: new FakePanel(false, { x: 0, y: 0 }),
    notepad: new FakePanel(false, { x: 0, y: 0 }),
  };
  const handlers = new Map<string, (e: { payload: unknown }) => void>();
  const unlistened: string[] = [];
  const frames = new Map<number, (timestampMs: number) => void>();
  let frameId = 0;
  const clock = { t: 0 };
  const log = { info: [] as unknown[][], warn: [] as unknown[][], error: [] as unknown[][] };
  const physics = new FakePhysics();
  const bridges: Rig['bridges'] = [];
  const r = { physicsOptions: null, motion: null } as Rig;
  r.outerPosition = async () => ({ x: 500 * ratio, y: 400 * ratio });
  const host: PetWindowHost = {
    invoke: async (cmd, args) => {
      calls.push([cmd, args]);
      const answer = answers.get(cmd);
      const value = typeof answer === 'function' ? (answer as (a?: Record<string, unknown>) => unknown)(args) : answer;
      return await value;
    },
    outerPosition: () => r.outerPosition(),
    outerSize: async () => ({ width: 200 * ratio, height: 200 * ratio }),
    setLogicalPosition: async (x, y) => void moves.push([x, y]),
    cursorPosition: async () => {
      if (cursor.fails) throw new Error('no pointer');
      return { x: cursor.x * ratio, y: cursor.y * ratio };
    },
    windowByLabel: async (label) => panels[label] ?? null,
    devicePixelRatio: () => ratio,
  };
  const store = createPetPageStore('off');
  // the page's real surroundings, with the fakes laid over them
  const deps: PetControllerDeps = {
    ...petRuntime(),
    ...(options.random ? { random: options.random } : {}),
    ...(options.holdBrain ? { brainClock: { ...systemClock, setTimeout: () => 0, clearTimeout: () => {} } } : {}),
    host,
    storage,
    listen: async (event, callback) => {
      handlers.set(event, callback);
      return () => void unlistened.push(event);
    },
    getStoredNotionToken: () => options.token ?? '',
    kanbanStore: createKanbanStore(null),
    createPhysics: (o, d) => {
      r.physicsOptions = o;
      if (!options.motion) return physics;
      const driver = createPetMotion(
        o,
        {
          now: d.now,
          requestFrame: d.requestFrame,
          cancelFrame: d.cancelFrame,
          getScreenBounds: () => petCommands(host).getScreenBounds(),
          window: { outerPosition: () => r.outerPosition(), setPosition: (x, y) => host.setLogicalPosition(x, y) },
          pointer: d.document,
        },
        { random: d.random, warn: (message, details) => void log.warn.push([message, details]) },
      );
      r.motion = driver;
      return driver;
    },
    createWorldBridge: (o) => {
      const entry = { options: o, started: 0, stopped: 0, paused: false, resumed: 0, resting: false };
      bridges.push(entry);
      return {
        start: () => void (entry.started += 1),
        stop: () => {
          entry.stopped += 1;
          o.onSurfaces([], { capability: 'none', reason: 'window interaction disabled' });
        },
        pause: () => {
          entry.paused = true;
          entry.resting = false;
        },
        rest: () => {
          entry.resting = true;
          entry.paused = false;
        },
        resume: () => {
          if (!entry.paused && !entry.resting) return;
          entry.paused = false;
          entry.resting = false;
          entry.resumed += 1;
        },
      };
    },
    character: () => null,
    document,
    now: () => clock.t,
    localHour: () => 12,
    requestFrame: (cb) => {
      frames.set(++frameId, cb);
      return frameId;
    },
    cancelFrame: (id) => void frames.delete(id),
    log: {
      info: (...a: unknown[]) => void log.info.push(a),
      warn: (...a: unknown[]) => void log.warn.push(a),
      error: (...a: unknown[]) => void log.error.push(a),
    },
  };
  const pacer = options.paced ? new FramePacer({ ...deps, now: () => Date.now(), clock: systemClock }) : null;
  const controller = new PetController(store, deps, pacer);
  Object.assign(r, {
    pacer,
    controller, store, physics, calls, moves, panels, bridges, unlistened, storage, frames, clock, log, answers,
    emit: (event: string, payload: unknown) => handlers.get(event)?.({ payload }),
    flushFrames: () => {
      const pending = [...frames.values()];
      frames.clear();
      for (const f of pending) f(clock.t);
    },
  });
  return r;
}

export async function settle() {
  await vi.advanceTimersByTimeAsync(0);
}

// Runs the pending frame and lets its cursor read and window move complete.
export async function frame(r: Rig) {
  r.flushFrames();
  await settle();
}

// Where the X server has the pointer; every pointer event but a replay puts it there. A test
// sets `fails` to make the reads fail.
export const cursor = { x: 0, y: 0, fails: false };
export const pointer = (type: string, screenX: number, screenY: number, buttons = 1, replay = false) => {
  if (!replay) Object.assign(cursor, { x: screenX, y: screenY });
  document.dispatchEvent(new MouseEvent(type, { screenX, screenY, buttons, bubbles: true }));
};
export const press = (screenX: number, screenY: number, button = 0) => {
  Object.assign(cursor, { x: screenX, y: screenY });
  return { button, screenX, screenY };
};

export const cmds = (r: Rig) => r.calls.map((c) => c[0]);

let current: Rig | null = null;
export function started(options: Parameters<typeof rig>[0] = {}, stored: Record<string, string> = {}) {
  current = rig(options);
  for (const [key, value] of Object.entries(stored)) current.storage.entries.set(key, value);
  current.controller.mount();
  return current;
}

// The rig a test started is unmounted after it, unless the test did so and said so here.
export function forgetStarted(): void {
  current = null;
}

// Fake timers, a working cursor and empty storage for every test of the calling file.
export function useControllerRig(): void {
  beforeEach(() => {
    cursor.fails = false;
    vi.useFakeTimers();
    localStorage.clear();
  });

  afterEach(() => {
    current?.controller.unmount();
    current = null;
    vi.useRealTimers();
    localStorage.clear();
  });
}
