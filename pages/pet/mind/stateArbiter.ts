import type { Clock, TimerId } from '../../shared/clock';

// One wish for what the pet shows, from one part of the page.
export interface StateRequest {
  state: string;
  // "physics", "brain", "emotion" (the sleep cycle) or "notification"
  source: string;
  // overrides the priority table
  priority?: number;
  oneshot?: boolean;
  // life of a one-shot request
  durationMs?: number;
}

export const DEFAULT_PRIORITY: Readonly<Record<string, number>> = {
  notification: 7,
  interact: 4,
  jump: 2,
  falling: 2,
  landing: 2,
  dizzy: 2,
  hitWall: 2,
  slide: 2,
  perch: 2,
  bumped: 2,
  pushed: 2,
  idle: 1,
  walk: 1,
  run: 1,
  dragged: 1,
  sleep: 0,
  dozing: 0,
  yawn: 0,
};

const UNLISTED_PRIORITY = 1;

const ONESHOT_LIFE_MS: Readonly<Record<string, number>> = {
  notification: 6000,
  interact: 2000,
  yawn: 3000,
};

const OTHER_ONESHOT_LIFE_MS = 5000;

export interface StateArbiterOptions {
  onResolved?: (state: string, previous: string) => void;
  priorityMap?: Record<string, number>;
  clock: Clock;
}

// Resolves the competing requests to the one state the pet shows: highest priority wins, and
// among equals the request that has been active longest.
export class StateArbiter {
  // Map keeps insertion order, and re-setting a key keeps its place.
  readonly activeRequests = new Map<string, StateRequest>();
  resolvedState = 'idle';
  readonly oneshotTimers = new Map<string, TimerId>();
  readonly defaultPriority: Record<string, number>;
  private readonly onResolved: (state: string, previous: string) => void;
  private readonly clock: Clock;

  constructor(options: StateArbiterOptions) {
    this.defaultPriority = { ...DEFAULT_PRIORITY, ...options.priorityMap };
    this.onResolved = options.onResolved ?? (() => {});
    this.clock = options.clock;
  }

  request(r: StateRequest): void {
    const key = requestKey(r.source, r.state);
    if (r.oneshot !== true) {
      for (const [other, held] of this.activeRequests) {
        if (other !== key && held.source === r.source) this.drop(other);
      }
    }
    this.cancelTimer(key);
    this.activeRequests.set(key, { ...r });
    const oneshot = r.oneshot ?? Object.hasOwn(ONESHOT_LIFE_MS, r.state);
    if (oneshot) {
      const life = r.durationMs ?? ONESHOT_LIFE_MS[r.state] ?? OTHER_ONESHOT_LIFE_MS;
      const timer = this.clock.setTimeout(() => {
        this.oneshotTimers.delete(key);
        this.activeRequests.delete(key);
        this.resolve();
      }, life);
      this.oneshotTimers.set(key, timer);
    }
    this.resolve();
  }

  revoke(source: string, state: string): void {
    const key = requestKey(source, state);
    if (!this.activeRequests.has(key)) return;
    this.drop(key);
    this.resolve();
  }

  dispose(): void {
    for (const timer of this.oneshotTimers.values()) this.clock.clearTimeout(timer);
    this.oneshotTimers.clear();
    this.activeRequests.clear();
  }

  private priorityOf(r: StateRequest): number {
    return r.priority ?? this.defaultPriority[r.state] ?? UNLISTED_PRIORITY;
  }

  private resolve(): void {
    let best = 'idle';
    let bestPriority = -1;
    for (const r of this.activeRequests.values()) {
      const priority = this.priorityOf(r);
      if (priority > bestPriority) {
        best = r.state;
        bestPriority = priority;
      }
    }
    if (best === this.resolvedState) return;
    const previous = this.resolvedState;
    this.resolvedState = best;
    this.onResolved(best, previous);
  }

  private drop(key: string): void {
    this.cancelTimer(key);
    this.activeRequests.delete(key);
  }

  private cancelTimer(key: string): void {
    const timer = this.oneshotTimers.get(key);
    if (timer === undefined) return;
    this.clock.clearTimeout(timer);
    this.oneshotTimers.delete(key);
  }
}

function requestKey(source: string, state: string): string {
  return `${source}:${state}`;
}
