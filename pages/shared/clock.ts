// Time as every part of the pages sees it: a reading in milliseconds and timers. Parts take a
// clock from whoever makes them; the pages hand in one of these, tests a clock of their own.

export type TimerId = unknown;

export interface Clock {
  now(): number;
  setTimeout(callback: () => void, ms: number): TimerId;
  clearTimeout(id: TimerId): void;
  setInterval(callback: () => void, ms: number): TimerId;
  clearInterval(id: TimerId): void;
}

type GlobalTimerId = ReturnType<typeof globalThis.setTimeout>;

// Wall-clock milliseconds since the epoch. Looks the globals up on every call, so fake timers
// installed later still drive it.
export const systemClock: Clock = {
  now: () => Date.now(),
  setTimeout: (callback, ms) => globalThis.setTimeout(callback, ms),
  clearTimeout: (id) => globalThis.clearTimeout(id as GlobalTimerId),
  setInterval: (callback, ms) => globalThis.setInterval(callback, ms),
  clearInterval: (id) => globalThis.clearInterval(id as GlobalTimerId),
};

// The same timers, read on the monotonic timeline of frame timestamps: for measuring spans that
// a change of the wall clock must not stretch.
export const monotonicClock: Clock = { ...systemClock, now: () => performance.now() };
