// The bridge that samples the desktop's windows for the pet's physics while the
// window-interaction mode (shared/model/interactionMode.ts) is on.
import { monotonicClock, type Clock, type TimerId } from '../shared/clock';
import { finite } from '../shared/numbers';
import { invoke, together } from '../shared/host/core';
import { commandsVia, type NativeCommands, type WindowInteractionMode } from '../shared/model';
import surveyLimits from '../../src/desktop_surfaces/survey_limits.json';
import { readPetRect } from './petWindow';

export type SurfaceKind = 'external-window' | 'tovelin-window';
export type SurfaceCapability = 'full' | 'degraded' | 'none';

export interface DesktopSurface {
  id: string;
  app: string;
  title?: string;
  kind: SurfaceKind;
  x: number;
  y: number;
  width: number;
  height: number;
  focused: boolean;
  zIndex: number;
}

export interface DesktopSurfaceResponse {
  surfaces: DesktopSurface[];
  sampledAtMs: number;
  capability: 'full' | 'degraded';
  reason?: string;
}

export interface SampledSurface extends DesktopSurface {
  vx: number;
  vy: number;
  moving: boolean;
}

export interface SurfaceStatus {
  capability: SurfaceCapability;
  reason?: string;
}

export interface PetRect {
  x: number;
  y: number;
  width: number;
  height: number;
}

export interface DesktopWorldBridgeOptions {
  mode: WindowInteractionMode;
  onSurfaces: (surfaces: SampledSurface[], status: SurfaceStatus) => void;
  onError?: (error: unknown) => void;
  invoke?: (cmd: string, args?: Record<string, unknown>) => Promise<unknown>;
  readPetRect?: () => Promise<PetRect | null>;
  // Read in monotonic milliseconds: the velocities are measured with it.
  clock?: Pick<Clock, 'now' | 'setTimeout' | 'clearTimeout'>;
}

// The native survey's own limits, from the table it is built with: a surface it would drop is
// dropped here too, whatever the answer holds.
export const MIN_SURFACE_WIDTH = surveyLimits.minWidth;
export const MIN_SURFACE_HEIGHT = surveyLimits.minHeight;
export const MAX_SURFACES = surveyLimits.maxSurfaces;
export const IDLE_PERIOD_MS = 125;
export const HOT_PERIOD_MS: Readonly<Record<'standard' | 'enhanced', number>> = { standard: 62, enhanced: 50 };
export const HOT_WINDOW_MS = 1600;
// Asleep on a window the pet only has to learn that the window moved or went away.
export const RESTING_PERIOD_MS = 1500;
export const NEAR_DISTANCE: Readonly<Record<'standard' | 'enhanced', number>> = { standard: 220, enhanced: 280 };
const MIN_DT_S = 0.016;
const MAX_DT_S = 0.5;
const VELOCITY_NOISE = 8;
const MOVING_SPEED = 18;

export const STOPPED_STATUS: SurfaceStatus = { capability: 'none', reason: 'window interaction disabled' };
export const FAILED_STATUS: SurfaceStatus = { capability: 'degraded', reason: 'desktop surface sampling failed' };

function hostInvoke(cmd: string, args?: Record<string, unknown>): Promise<unknown> {
  return invoke(cmd, args ?? {});
}

function parseSurface(item: unknown): DesktopSurface {
  if (typeof item !== 'object' || item === null) throw new Error('desktop surfaces: surface is not an object');
  const s = item as Record<string, unknown>;
  if (typeof s.id !== 'string' && !finite(s.id)) throw new Error('desktop surfaces: surface without id');
  if (!finite(s.x) || !finite(s.y) || !finite(s.width) || !finite(s.height)) {
    throw new Error('desktop surfaces: surface without a rectangle');
  }
  const surface: DesktopSurface = {
    id: String(s.id),
    app: typeof s.app === 'string' ? s.app : '',
    kind: s.kind === 'tovelin-window' ? 'tovelin-window' : 'external-window',
    x: s.x,
    y: s.y,
    width: s.width,
    height: s.height,
    focused: s.focused === true,
    zIndex: finite(s.zIndex) ? s.zIndex : 0,
  };
  if (typeof s.title === 'string') surface.title = s.title;
  return surface;
}

// The answer crosses from native code; anything not shaped like a survey counts as a failed
// sample. Its surfaces are read only up to the last one kept, the first MAX_SURFACES large
// enough, however many the answer holds.
function parseResponse(answer: unknown): DesktopSurfaceResponse {
  if (typeof answer !== 'object' || answer === null) throw new Error('desktop surfaces: answer is not an object');
  const a = answer as Record<string, unknown>;
  if (!Array.isArray(a.surfaces)) throw new Error('desktop surfaces: no surface list');
  if (!finite(a.sampledAtMs)) throw new Error('desktop surfaces: no sample time');
  if (a.capability !== 'full' && a.capability !== 'degraded') throw new Error('desktop surfaces: unknown capability');
  const surfaces: DesktopSurface[] = [];
  for (const item of a.surfaces as unknown[]) {
    if (surfaces.length >= MAX_SURFACES) break;
    const surface = parseSurface(item);
    if (surface.width >= MIN_SURFACE_WIDTH && surface.height >= MIN_SURFACE_HEIGHT) surfaces.push(surface);
  }
  const response: DesktopSurfaceResponse = { surfaces, sampledAtMs: a.sampledAtMs, capability: a.capability };
  if (typeof a.reason === 'string') response.reason = a.reason;
  return response;
}

export class DesktopWorldBridge {
  readonly mode: WindowInteractionMode;
  private readonly onSurfaces: DesktopWorldBridgeOptions['onSurfaces'];
  private readonly onError: DesktopWorldBridgeOptions['onError'];
  private readonly commands: NativeCommands;
  private readonly petRect: () => Promise<PetRect | null>;
  private readonly clock: NonNullable<DesktopWorldBridgeOptions['clock']>;
  private timer: TimerId | null = null;
  private disposed = false;
  // Held by pause: nothing is asked for until resume.
  private paused = false;
  // Set by rest: a sample now and then, until resume.
  private resting = false;
  // Bumped by every start, stop, pause and resume, so a sample in flight across them is
  // recognised and dropped.
  private generation = 0;
  private readonly prev = new Map<string, { x: number; y: number; sampledAtMs: number }>();
  private hotUntil = 0;
  // Whether the last sample found windows, so the next asks for the pet's rectangle with it.
  private expectSurfaces = true;

  constructor(options: DesktopWorldBridgeOptions) {
    this.mode = options.mode;
    this.onSurfaces = options.onSurfaces;
    this.onError = options.onError;
    const send = options.invoke ?? hostInvoke;
    this.commands = commandsVia((cmd, args) => send(cmd, args));
    this.petRect = options.readPetRect ?? (() => readPetRect());
    this.clock = options.clock ?? monotonicClock;
  }

  start(): void {
    this.disposed = false;
    this.generation += 1;
    this.schedule(0);
  }

  // While nothing can use a sample (the pet window hidden, its motion stopped): no timer and
  // nothing delivered, so the last list stays with the receiver. Velocities across the pause
  // would measure the pause, so they start again from zero.
  pause(): void {
    if (this.paused) return;
    this.paused = true;
    this.resting = false;
    this.restart();
  }

  // While the pet sleeps on a window: a sample every RESTING_PERIOD_MS, the first at once.
  // Velocities measured that far apart would not be the windows' own, so none are kept.
  rest(): void {
    if (this.resting) return;
    this.resting = true;
    this.paused = false;
    this.restart();
    this.schedule(0);
  }

  // A fresh sample at once, then the usual cadence.
  resume(): void {
    if (!this.paused && !this.resting) return;
    this.paused = false;
    this.resting = false;
    this.restart();
    this.schedule(0);
  }

  private restart(): void {
    this.generation += 1;
    this.cancelTimer();
    this.prev.clear();
    this.hotUntil = 0;
  }

  stop(): void {
    this.disposed = true;
    this.generation += 1;
    this.cancelTimer();
    this.prev.clear();
    this.onSurfaces([], { ...STOPPED_STATUS });
  }

  private cancelTimer(): void {
    if (this.timer !== null) {
      this.clock.clearTimeout(this.timer);
      this.timer = null;
    }
  }

  private schedule(delay?: number): void {
    this.cancelTimer();
    if (this.disposed || this.paused || this.mode === 'off') return;
    let wait = delay;
    if (wait === undefined && this.resting) wait = RESTING_PERIOD_MS;
    if (wait === undefined) {
      wait = this.clock.now() < this.hotUntil ? HOT_PERIOD_MS[this.mode] : IDLE_PERIOD_MS;
    }
    this.timer = this.clock.setTimeout(() => {
      this.timer = null;
      void this.tick();
    }, wait);
  }

  private async tick(): Promise<void> {
    if (this.disposed || this.paused || this.mode === 'off') return;
    const generation = this.generation;
    const mode = this.mode;
    try {
      // The pet's rectangle serves the nearness test alone. While the desktop has windows it is
      // asked for with the sample, in the same message; with none it is not asked for, and when
      // windows appear it follows the sample that found them.
      const withRect = this.expectSurfaces;
      const [answer, early] = together(
        () => [this.commands.getDesktopSurfaces(), withRect ? this.readPetRect() : null] as const,
      );
      const response = parseResponse(await answer);
      this.expectSurfaces = response.surfaces.length > 0;
      const rect = early ? await early : this.expectSurfaces ? await this.readPetRect() : null;
      if (generation !== this.generation) return;
      const list = response.surfaces.map((s) => this.withVelocity(s, response.sampledAtMs));
      if (this.resting) this.prev.clear();
      if (list.some((s) => s.moving || this.isNearPet(s, rect, mode))) {
        this.hotUntil = this.clock.now() + HOT_WINDOW_MS;
      }
      this.prunePreviousSurfaces(list);
      const status: SurfaceStatus = { capability: response.capability };
      if (response.reason !== undefined) status.reason = response.reason;
      this.onSurfaces(list, status);
    } catch (error) {
      if (generation !== this.generation) return;
      this.onError?.(error);
      this.onSurfaces([], { ...FAILED_STATUS });
    }
    if (generation !== this.generation) return;
    this.schedule();
  }

  private async readPetRect(): Promise<PetRect | null> {
    try {
      return await this.petRect();
    } catch {
      return null;
    }
  }

  private withVelocity(s: DesktopSurface, sampledAtMs: number): SampledSurface {
    const p = this.prev.get(s.id);
    this.prev.set(s.id, { x: s.x, y: s.y, sampledAtMs });
    if (!p) return { ...s, vx: 0, vy: 0, moving: false };
    const dt = Math.min(MAX_DT_S, Math.max(MIN_DT_S, (sampledAtMs - p.sampledAtMs) / 1000));
    let vx = (s.x - p.x) / dt;
    let vy = (s.y - p.y) / dt;
    if (Math.abs(vx) < VELOCITY_NOISE) vx = 0;
    if (Math.abs(vy) < VELOCITY_NOISE) vy = 0;
    return { ...s, vx, vy, moving: Math.hypot(vx, vy) > MOVING_SPEED };
  }

  private prunePreviousSurfaces(list: readonly SampledSurface[]): void {
    const kept = new Set(list.map((s) => s.id));
    for (const id of [...this.prev.keys()]) if (!kept.has(id)) this.prev.delete(id);
  }

  private isNearPet(s: DesktopSurface, pet: PetRect | null, mode: WindowInteractionMode): boolean {
    if (!pet || mode === 'off') return false;
    const cx = pet.x + pet.width / 2;
    const cy = pet.y + pet.height / 2;
    const qx = Math.min(Math.max(cx, s.x), s.x + s.width);
    const qy = Math.min(Math.max(cy, s.y), s.y + s.height);
    return Math.hypot(cx - qx, cy - qy) < NEAR_DISTANCE[mode];
  }
}
