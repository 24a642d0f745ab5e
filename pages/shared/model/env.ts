// The one page environment every stored record and native call goes through: page storage,
// the channel to the native core and the other windows, and the clock. Pages use the
// browser's; tests hand in their own with `setPageEnv`.
import { systemClock, type Clock } from '../clock';
import { emit, emitTo, invoke, listen, type EventCallback, type UnlistenFn } from '../host/core';

export interface PageStorage {
  getItem(key: string): string | null;
  setItem(key: string, value: string): void;
  removeItem(key: string): void;
}

export interface PageChannel {
  invoke<T = unknown>(cmd: string, args?: Record<string, unknown>): Promise<T>;
  listen<T = unknown>(event: string, callback: EventCallback<T>): Promise<UnlistenFn>;
  // To every window.
  emit(event: string, payload?: unknown): Promise<void>;
  // To the windows of one label.
  emitTo(target: string, event: string, payload?: unknown): Promise<void>;
}

// What a record needs of storage: reads and writes (tests hand in a map).
export type RecordStorage = Pick<PageStorage, 'getItem' | 'setItem'>;

export interface PageEnv {
  // Null where the page may not reach its storage.
  storage: PageStorage | null;
  channel: PageChannel;
  // The records need only the wall-clock reading.
  clock: Pick<Clock, 'now'>;
}

export function browserStorage(): PageStorage | null {
  try {
    return typeof window !== 'undefined' ? window.localStorage : null;
  } catch {
    return null;
  }
}

export const hostChannel: PageChannel = { invoke, listen, emit, emitTo };

export function browserEnv(): PageEnv {
  return { storage: browserStorage(), channel: hostChannel, clock: systemClock };
}

let current: PageEnv | null = null;

export function pageEnv(): PageEnv {
  current ??= browserEnv();
  return current;
}

// Tests only; null goes back to the browser's environment.
export function setPageEnv(env: PageEnv | null): void {
  current = env;
}

// Storage access that never throws: a refused or missing storage reads as absent and loses
// the write, which every record here tolerates.
export function readItem(key: string, env: { storage: Pick<PageStorage, 'getItem'> | null } = pageEnv()): string | null {
  try {
    return env.storage?.getItem(key) ?? null;
  } catch {
    return null;
  }
}

export function writeItem(
  key: string,
  value: string,
  env: { storage: Pick<PageStorage, 'setItem'> | null } = pageEnv(),
): boolean {
  try {
    if (!env.storage) return false;
    env.storage.setItem(key, value);
    return true;
  } catch {
    return false;
  }
}

export function removeItem(key: string, env: { storage: Pick<PageStorage, 'removeItem'> | null } = pageEnv()): void {
  try {
    env.storage?.removeItem(key);
  } catch {
    // nothing to undo
  }
}
