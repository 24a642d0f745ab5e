// The page's driver of the motion engine: it owns the frame loop, reads the screen bounds and the
// window's position, listens to the pointer, steps the engine and moves the pet window.
import { finite } from '../shared/numbers';
import { LATE_FRAME_SECONDS } from './framePacer';
import { PetPhysics } from './physics';
import type {
  BehaviorWeights,
  ContactState,
  EngineDeps,
  MonitorRect,
  PetPhysicsOptions,
  PetPlatform,
  PetState,
  PhysicsChanges,
  Point,
  ScreenBounds,
} from './physics';

// The engine's per-step factors (damping, the pointer's pull) are tuned for 60 steps a second;
// a longer frame is taken in as many steps.
const STEPS_PER_SECOND = 60;
const BOUNDS_REFRESH_SECONDS = 10;

// The motion engine as the page uses it.
export interface PhysicsPort {
  start(): Promise<void>;
  stop(): void;
  configure(changes: PhysicsChanges): void;
  setBehaviorWeights(weights: BehaviorWeights): void;
  setPlatforms(list: readonly PetPlatform[]): void;
  /** The monitors' rectangles (logical pixels, work areas where known); empty: the bounds. */
  setMonitors(rects: ReadonlyArray<MonitorRect>): void;
  onDragStart(): void;
  onDragEnd(throwVx: number, throwVy: number): void;
  /** While stopped, after new windows: carries the resting pet with the window it rests on;
   *  true when that window is gone and the pet falls (the motion must run). */
  settle(): boolean;
}

/** What the page hears of the engine's changes, after each step. */
export interface MotionListener {
  onStateChange?: (state: PetState) => void;
  onFacingChange?: (direction: 1 | -1) => void;
  onContactChange?: (contact: ContactState) => void;
}

export type PhysicsCreateOptions = PetPhysicsOptions & Required<MotionListener>;

/** The pet window as the driver needs it; both calls may fail and the driver copes. */
export interface PetWindowPort {
  /** Outer position of the pet window, physical pixels. */
  outerPosition(): Promise<Point>;
  /** Moves the pet window to a logical position. */
  setPosition(logicalX: number, logicalY: number): Promise<void>;
}

/** Where pointer moves come from (the page's document). */
export interface PointerSource {
  addEventListener(type: 'pointermove', listener: (event: { screenX: number }) => void): void;
  removeEventListener(type: 'pointermove', listener: (event: { screenX: number }) => void): void;
}

export interface MotionSurroundings {
  /** Monotonic clock in milliseconds, on the same timeline as frame timestamps. */
  now: () => number;
  requestFrame: (callback: (timestampMs: number) => void) => number;
  cancelFrame: (id: number) => void;
  getScreenBounds: () => Promise<ScreenBounds>;
  /** Each monitor's work area in physical pixels; the bounds alone when absent or failing. */
  getMonitorAreas?: () => Promise<readonly MonitorRect[]>;
  /** Calls back when the monitors or their work areas change; answers the unsubscription. */
  onMonitorsChanged?: (callback: () => void) => () => void;
  window: PetWindowPort;
  pointer: PointerSource | null;
}

export class MotionDriver implements PhysicsPort {
  running = false;
  private rafId = 0;
  private lastTime = 0;
  private boundsTimer = 0;
  private unwatchMonitors: (() => void) | null = null;
  private starting = false;
  // Bumped by every stop, so a start still waiting knows it was cancelled.
  private startGeneration = 0;
  // Bumped by every drag start and end, so only the latest drag's position read applies.
  private dragGeneration = 0;
  // Where a stopped engine last sent the window (logical pixels), or null when the window may
  // have been moved by anything else since.
  private placed: Point | null = null;
  private readonly onPointerMove = (event: { screenX: number }): void => this.engine.pointerAt(event.screenX);
  private readonly frame = (timestampMs: number): void => this.tick(timestampMs);

  constructor(
    readonly engine: PetPhysics,
    private readonly world: MotionSurroundings,
    private readonly listener: MotionListener = {},
  ) {}

  /** Hands the engine's changes since the last call to the listener, oldest first. A listener
   *  may stop the motion: it runs between steps, never inside one. */
  deliverChanges(): void {
    const changes = this.engine.takeChanges();
    const l = this.listener;
    for (const change of changes) {
      if (change.kind === 'state') l.onStateChange?.(change.state);
      else if (change.kind === 'contact') l.onContactChange?.(change.contact);
      else l.onFacingChange?.(change.direction);
    }
  }

  async start(): Promise<void> {
    if (this.running || this.starting) return;
    this.starting = true;
    const generation = this.startGeneration;
    const cancelled = () => generation !== this.startGeneration;
    try {
      await this.refreshBounds();
      if (cancelled()) return;
      const placed = this.placed;
      const p = placed ? null : await this.readOuterPosition();
      if (cancelled()) return;
      this.placed = null;
      this.engine.begin(p);
      this.deliverChanges();
      this.world.pointer?.addEventListener('pointermove', this.onPointerMove);
      this.unwatchMonitors = this.world.onMonitorsChanged?.(() => void this.refreshBounds()) ?? null;
      this.running = true;
      this.lastTime = this.world.now() / 1000;
      this.rafId = this.world.requestFrame(this.frame);
    } finally {
      if (!cancelled()) this.starting = false;
    }
  }

  stop(): void {
    this.startGeneration++;
    this.starting = false;
    if (this.running) {
      this.world.cancelFrame(this.rafId);
      // The standing states leave the window where the last move put it (a landing stops a few
      // pixels short of the floor); a pet that stops there would stay in the air. A held pet's
      // window is where the pointer put it.
      if (this.engine.state !== 'dragged') {
        this.engine.moveWindow();
        this.sendWindowMove();
      }
    }
    this.running = false;
    this.rafId = 0;
    this.world.pointer?.removeEventListener('pointermove', this.onPointerMove);
    this.unwatchMonitors?.();
    this.unwatchMonitors = null;
  }

  configure(changes: PhysicsChanges): void {
    this.engine.configure(changes);
  }

  setBehaviorWeights(weights: BehaviorWeights): void {
    this.engine.setBehaviorWeights(weights);
  }

  setPlatforms(list: readonly PetPlatform[]): void {
    this.engine.setPlatforms(list);
    this.deliverChanges();
  }

  setMonitors(rects: ReadonlyArray<MonitorRect>): void {
    this.engine.setMonitors(rects);
  }

  settle(): boolean {
    if (this.running || this.starting) return false;
    const falls = this.engine.settle();
    // where the engine put the pet is where the window goes, so the next start need not read it
    const move = this.engine.takeWindowMove();
    if (move) {
      this.placed = move;
      this.send(move);
    }
    // a fall's state change starts the motion through the listener
    this.deliverChanges();
    return falls;
  }

  onDragStart(): void {
    this.placed = null;
    this.dragGeneration++;
    this.engine.onDragStart();
    this.deliverChanges();
  }

  onDragEnd(throwVx: number, throwVy: number): void {
    this.engine.onDragEnd(throwVx, throwVy);
    const generation = ++this.dragGeneration;
    void this.readOuterPosition().then((p) => {
      if (generation !== this.dragGeneration) return;
      this.engine.releaseAt(p);
      this.deliverChanges();
    });
  }

  async refreshBounds(): Promise<void> {
    let answer: ScreenBounds | null = null;
    // a failed read keeps the monitors the engine has
    let areas: readonly MonitorRect[] | null = null;
    const reading = this.world.getMonitorAreas?.().catch(() => null) ?? Promise.resolve(null);
    try {
      answer = await this.world.getScreenBounds();
    } catch {
      answer = null;
    }
    areas = await reading;
    this.engine.setBounds(answer);
    if (!Array.isArray(areas)) return;
    // the engine's space is the bounds' logical pixels
    const scale = answer && finite(answer.scale) && answer.scale > 0 ? answer.scale : 1;
    this.engine.setMonitors(
      areas.map((a) => ({ x: a.x / scale, y: a.y / scale, width: a.width / scale, height: a.height / scale })),
    );
  }

  tick(timestampMs: number): void {
    if (!this.running) return;
    const t = timestampMs / 1000;
    // A frame stamped before the start's clock reading counts as no time at all; a late frame
    // counts whole, and a pause as a late frame at most.
    const dt = Math.min(Math.max(t - this.lastTime, 0), LATE_FRAME_SECONDS);
    this.lastTime = t;
    this.boundsTimer += dt;
    if (this.boundsTimer > BOUNDS_REFRESH_SECONDS) {
      this.boundsTimer = 0;
      void this.refreshBounds();
    }
    const steps = Math.max(1, Math.round(dt * STEPS_PER_SECOND));
    const each = dt / steps;
    for (let i = steps - 1; i >= 0 && this.running; i--) {
      this.engine.step(each, { nowMs: timestampMs - i * each * 1000 });
      this.deliverChanges();
    }
    // however many steps, the window moves at most once a frame
    this.sendWindowMove();
    // the listener may have stopped the motion after a step (the pet came to rest asleep)
    if (this.running) this.rafId = this.world.requestFrame(this.frame);
  }

  private sendWindowMove(): void {
    const move = this.engine.takeWindowMove();
    if (move) this.send(move);
  }

  private send(move: Point): void {
    try {
      this.world.window.setPosition(move.x, move.y).catch(() => undefined);
    } catch {
      // Not retried: the next change of the rounded position sends again.
    }
  }

  private async readOuterPosition(): Promise<Point | null> {
    try {
      const p = await this.world.window.outerPosition();
      return p && finite(p.x) && finite(p.y) ? p : null;
    } catch {
      return null;
    }
  }
}

export function createPetMotion(options: PhysicsCreateOptions, world: MotionSurroundings, deps: EngineDeps): MotionDriver {
  const { onStateChange, onFacingChange, onContactChange, ...engineOptions } = options;
  return new MotionDriver(new PetPhysics(engineOptions, deps), world, { onStateChange, onFacingChange, onContactChange });
}
