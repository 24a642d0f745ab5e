// The pet page's one frame clock. Every part that animates (the motion driver, the character,
// the style sheet's animations while awake) asks it for frames instead of asking the browser
// directly, so all of them run in the same frame and only as often as the pet's drawing state
// needs: a transparent window recomposited at 60 frames a second costs most of a core.
import type { Clock, TimerId } from '../shared/clock';

export type DrawingState = 'awake' | 'asleep' | 'hidden';

/** Frames a second per drawing state; none while hidden. */
export const FRAME_RATES: Readonly<Record<DrawingState, number | null>> = {
  awake: 20,
  asleep: 3,
  hidden: null,
};

/** The longest gap between two frames that still counts as a late frame, seconds: on a loaded
 *  machine a frame at 20 a second comes 150 to 300 ms late, and it must still advance the motion
 *  and the character by all its time. A longer gap is a pause (hidden, stalled). */
export const LATE_FRAME_SECONDS = 0.35;

// The browser's frame comes up to one display frame after the timer; asking this much earlier
// lands it near the time it is due.
const FRAME_LEAD_MS = 8;

export interface PacerSurroundings {
  /** Monotonic milliseconds, on the timeline of frame timestamps. */
  now: () => number;
  requestFrame: (callback: (timestampMs: number) => void) => number;
  cancelFrame: (id: number) => void;
  clock: Pick<Clock, 'setTimeout' | 'clearTimeout'>;
}

export interface FrameSource {
  requestFrame(callback: (timestampMs: number) => void): number;
  cancelFrame(id: number): void;
}

export class FramePacer implements FrameSource {
  // Two maps by turns, so a frame allocates nothing: the web process collects the page's garbage
  // only after many minutes.
  private callbacks = new Map<number, (timestampMs: number) => void>();
  private running = new Map<number, (timestampMs: number) => void>();
  private stamp = 0;
  private nextId = 1;
  private drawing: DrawingState;
  private lastTick = Number.NEGATIVE_INFINITY;
  private timer: TimerId | null = null;
  private frame: number | null = null;
  private urgent = false;

  constructor(
    private readonly world: PacerSurroundings,
    state: DrawingState = 'awake',
  ) {
    this.drawing = state;
  }

  readonly requestFrame = (callback: (timestampMs: number) => void): number => {
    const id = this.nextId++;
    this.callbacks.set(id, callback);
    this.schedule();
    return id;
  };

  readonly cancelFrame = (id: number): void => {
    this.callbacks.delete(id);
  };

  setState(state: DrawingState): void {
    if (state === this.drawing) return;
    this.drawing = state;
    this.unschedule();
    this.schedule();
  }

  /** The next frame comes at once (something the user sees changed), unless hidden. */
  redraw(): void {
    this.urgent = true;
    if (this.timer !== null) this.unschedule();
    this.schedule();
  }

  private schedule(): void {
    if (this.timer !== null || this.frame !== null) return;
    const rate = FRAME_RATES[this.drawing];
    if (rate === null || this.callbacks.size === 0) return;
    const wait = this.urgent ? 0 : this.lastTick + 1000 / rate - this.world.now() - FRAME_LEAD_MS;
    if (wait <= 1) {
      this.frame = this.world.requestFrame(this.tick);
      return;
    }
    // A timer first, then a frame: waiting in frame callbacks would wake the page every frame.
    this.timer = this.world.clock.setTimeout(this.due, wait);
  }

  private readonly due = (): void => {
    this.timer = null;
    this.frame = this.world.requestFrame(this.tick);
  };

  private readonly call = (callback: (timestampMs: number) => void): void => callback(this.stamp);

  private unschedule(): void {
    if (this.timer !== null) this.world.clock.clearTimeout(this.timer);
    if (this.frame !== null) this.world.cancelFrame(this.frame);
    this.timer = null;
    this.frame = null;
  }

  private readonly tick = (timestampMs: number): void => {
    this.frame = null;
    const now = this.world.now();
    const rate = FRAME_RATES[this.drawing];
    const period = rate === null || this.urgent ? 0 : 1000 / rate;
    // On schedule, the next frame is due a period after this one was due, so late frames do
    // not slow the rate; after a pause or an urgent frame the count starts again from now.
    this.lastTick = period > 0 && now - this.lastTick < 2 * period ? this.lastTick + period : now;
    this.urgent = false;
    const due = this.callbacks;
    this.callbacks = this.running;
    this.running = due;
    this.stamp = timestampMs;
    // forEach rather than for-of: no iterator object
    due.forEach(this.call);
    due.clear();
    this.schedule();
  };
}
