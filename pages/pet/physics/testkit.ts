// Test surroundings for the engine and the page's driver of it: a hand-driven frame clock, a
// seeded random source that can be fed exact values, a fake pet window and a fake pointer.
import { MotionDriver, type MotionSurroundings, type PointerSource } from '../motion';
import { PET_PHYSICS_OPTIONS } from '../petPhysicsOptions';
import { PetPhysics } from './PetPhysics';
import type { EngineDeps, PetPhysicsOptions, PetPlatform, Point, ScreenBounds } from './types';

/** mulberry32: small, fast, good enough for reproducible tests. */
export function seeded(seed: number): () => number {
  let a = seed >>> 0;
  return () => {
    a = (a + 0x6d2b79f5) >>> 0;
    let t = a;
    t = Math.imul(t ^ (t >>> 15), t | 1);
    t ^= t + Math.imul(t ^ (t >>> 7), t | 61);
    return ((t ^ (t >>> 14)) >>> 0) / 4294967296;
  };
}

/** Seeded numbers, except that values pushed with `next` come first, in order. */
export class TestRandom {
  private readonly queue: number[] = [];
  private readonly fallback: () => number;
  draws = 0;
  constructor(seed = 1) {
    this.fallback = seeded(seed);
  }
  next(...values: number[]): this {
    this.queue.push(...values);
    return this;
  }
  get pending(): number {
    return this.queue.length;
  }
  readonly random = (): number => {
    this.draws++;
    return this.queue.length > 0 ? (this.queue.shift() as number) : this.fallback();
  };
}

export class FakeWindow {
  outer: Point = { x: 0, y: 0 };
  failRead = false;
  failSet = false;
  /** Logical positions the engine asked for. */
  moves: Point[] = [];
  outerPosition = async (): Promise<Point> => {
    if (this.failRead) throw new Error('no window');
    return { ...this.outer };
  };
  setPosition = async (x: number, y: number): Promise<void> => {
    this.moves.push({ x, y });
    if (this.failSet) throw new Error('move refused');
  };
  get last(): Point | undefined {
    return this.moves[this.moves.length - 1];
  }
}

export class FakePointer implements PointerSource {
  private listeners = new Set<(event: { screenX: number }) => void>();
  addEventListener(_type: 'pointermove', listener: (event: { screenX: number }) => void): void {
    this.listeners.add(listener);
  }
  removeEventListener(_type: 'pointermove', listener: (event: { screenX: number }) => void): void {
    this.listeners.delete(listener);
  }
  get count(): number {
    return this.listeners.size;
  }
  move(screenX: number): void {
    for (const l of this.listeners) l({ screenX });
  }
}

/** The bounds answer for one 1920 x 1080 monitor at scale 1 (what the fallback also holds). */
export const SCREEN: ScreenBounds = { x: 0, y: 25, width: 1920, height: 990, scale: 1 };

export interface Rig {
  physics: PetPhysics;
  driver: MotionDriver;
  random: TestRandom;
  win: FakeWindow;
  pointer: FakePointer;
  warnings: unknown[][];
  states: string[];
  contacts: string[];
  facings: number[];
  /** Monotonic clock, milliseconds. */
  clock: { now: number };
  bounds: { answer: ScreenBounds | Error };
  /** Pending frame callbacks. */
  pendingFrames(): number;
  /** Advances the clock by ms and runs the pending frame with that timestamp. */
  frame(ms?: number): void;
  /** Runs n frames of ms each. */
  frames(n: number, ms?: number): void;
  /** Runs frames until pred holds (at most limit frames); returns the frames run. */
  until(pred: () => boolean, ms?: number, limit?: number): number;
}

export function rig(options: Partial<PetPhysicsOptions> = {}, world: Partial<MotionSurroundings> = {}, seed = 7): Rig {
  const random = new TestRandom(seed);
  const win = new FakeWindow();
  const pointer = new FakePointer();
  const clock = { now: 1000 };
  const bounds: Rig['bounds'] = { answer: { ...SCREEN } };
  const warnings: unknown[][] = [];
  const states: string[] = [];
  const contacts: string[] = [];
  const facings: number[] = [];
  let frameQueue = new Map<number, (ts: number) => void>();
  let nextId = 1;

  const engineDeps: EngineDeps = { random: random.random, warn: (...args) => void warnings.push(args) };
  const physics = new PetPhysics(
    {
      ...PET_PHYSICS_OPTIONS,
      // the cases count in the window's own edges; the foot inset has its own
      footInset: 0,
      ...options,
    },
    engineDeps,
  );
  const driver = new MotionDriver(
    physics,
    {
      now: () => clock.now,
      requestFrame: (cb) => {
        const id = nextId++;
        frameQueue.set(id, cb);
        return id;
      },
      cancelFrame: (id) => {
        frameQueue.delete(id);
      },
      getScreenBounds: async () => {
        const a = bounds.answer;
        if (a instanceof Error) throw a;
        return { ...a };
      },
      window: win,
      pointer,
      ...world,
    },
    {
      onStateChange: (s) => void states.push(s),
      onContactChange: (c) => void contacts.push(c),
      onFacingChange: (d) => void facings.push(d),
    },
  );

  const frame = (ms = 16) => {
    clock.now += ms;
    const due = frameQueue;
    frameQueue = new Map();
    for (const cb of due.values()) cb(clock.now);
  };
  return {
    physics,
    driver,
    random,
    win,
    pointer,
    warnings,
    // a change made by a call on the engine itself, between frames, counts at once
    get states() {
      driver.deliverChanges();
      return states;
    },
    get contacts() {
      driver.deliverChanges();
      return contacts;
    },
    get facings() {
      driver.deliverChanges();
      return facings;
    },
    clock,
    bounds,
    pendingFrames: () => frameQueue.size,
    frame,
    frames: (n, ms = 16) => {
      for (let i = 0; i < n; i++) frame(ms);
    },
    until: (pred, ms = 16, limit = 2000) => {
      let n = 0;
      while (!pred() && n < limit) {
        frame(ms);
        n++;
      }
      return n;
    },
  };
}

/** Ground line of SCREEN for a 200-high pet with padding 4. */
export const GROUND = 25 + 990 - 200 - 4;
/** Largest x of the clamp range for a 200-wide pet with padding 4. */
export const RIGHT_X = 1920 - 200 - 4;
export const LEFT_X = 4;

let platformId = 0;
export function platform(p: Partial<PetPlatform> & Pick<PetPlatform, 'x' | 'y'>): PetPlatform {
  platformId++;
  return {
    id: `x11:${platformId}`,
    width: 400,
    height: 300,
    source: 'window',
    kind: 'external-window',
    focused: false,
    vx: 0,
    vy: 0,
    moving: false,
    ...p,
  };
}

/** Puts a started engine into a state by hand, with the given fields. */
export function place(physics: PetPhysics, fields: Partial<PetPhysics>): void {
  Object.assign(physics, fields);
}
