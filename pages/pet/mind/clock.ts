// Time as the mind's engines see it. The default looks the globals up on every call, so fake
// timers installed after an engine was created still drive it.

export type TimerId = unknown;

export interface MindClock {
  now(): number;
  setTimeout(callback: () => void, ms: number): TimerId;
  clearTimeout(id: TimerId): void;
  setInterval(callback: () => void, ms: number): TimerId;
  clearInterval(id: TimerId): void;
}

type GlobalTimerId = ReturnType<typeof globalThis.setTimeout>;

export const systemClock: MindClock = {
  now: () => Date.now(),
  setTimeout: (callback, ms) => globalThis.setTimeout(callback, ms),
  clearTimeout: (id) => globalThis.clearTimeout(id as GlobalTimerId),
  setInterval: (callback, ms) => globalThis.setInterval(callback, ms),
  clearInterval: (id) => globalThis.clearInterval(id as GlobalTimerId),
};
