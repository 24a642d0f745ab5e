// The sleeping pet's breath: 0 at rest, 1 at the top of each 3 s breath, eased in and out. It is
// shown in a few held steps set from a timer: each change recomposites the whole window, which
// under a software rasteriser is the sleeping pet's main cost, and a style-sheet animation,
// stepped or not, is recomposited at the display's rate while it runs.
import type { Clock, TimerId } from '../shared/clock';

export const BREATH_MS = 3000;
/** Held looks per breath: at rest, then at the top. */
export const BREATH_STEPS = 2;

export interface SleepLook {
  opacity: number;
  scale: number;
}

/** The sleeping look at a breath: scale 1 and opacity .35 at rest, .96 and .25 at the top. */
export function sleepLook(breath: number): SleepLook {
  return { opacity: 0.35 - 0.1 * breath, scale: 1 - 0.04 * breath };
}

export function breathAt(nowMs: number): number {
  const phase = (((nowMs % BREATH_MS) + BREATH_MS) % BREATH_MS) / BREATH_MS;
  return (1 - Math.cos(2 * Math.PI * phase)) / 2;
}

/** The look held through step i of a breath. */
export function breathStep(i: number): SleepLook {
  const look = sleepLook(breathAt((i * BREATH_MS) / BREATH_STEPS));
  return { opacity: Math.round(look.opacity * 1000) / 1000, scale: Math.round(look.scale * 10000) / 10000 };
}

/** Steps through the breath while started: `show` gets each step's look, then null on stop. */
export class Breathing {
  private timer: TimerId | null = null;
  private step = 0;

  constructor(
    private readonly clock: Pick<Clock, 'setTimeout' | 'clearTimeout'>,
    private readonly show: (look: SleepLook | null) => void,
  ) {}

  start(): void {
    if (this.timer !== null) return;
    this.step = 0;
    this.next();
  }

  stop(): void {
    if (this.timer === null) return;
    this.clock.clearTimeout(this.timer);
    this.timer = null;
    this.show(null);
  }

  private readonly next = (): void => {
    this.show(breathStep(this.step));
    this.step = (this.step + 1) % BREATH_STEPS;
    this.timer = this.clock.setTimeout(this.next, BREATH_MS / BREATH_STEPS);
  };
}
