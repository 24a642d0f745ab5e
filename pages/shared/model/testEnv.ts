// A page environment for tests: storage in a map, a channel that records every command and
// event and answers commands from handlers, and a clock that only moves when told.
import type { EventCallback, UnlistenFn } from '../host/core';
import type { Clock } from '../clock';
import type { PageChannel, PageEnv, PageStorage } from './env';

export interface MemoryStorage extends PageStorage {
  items: Map<string, string>;
  // Set to make every access throw (a refused or full storage).
  failWith: Error | null;
}

export function memoryStorage(initial: Record<string, string> = {}, failWith: Error | null = null): MemoryStorage {
  const items = new Map(Object.entries(initial));
  const store: MemoryStorage = {
    items,
    failWith,
    getItem(key) {
      if (store.failWith) throw store.failWith;
      return items.get(key) ?? null;
    },
    setItem(key, value) {
      if (store.failWith) throw store.failWith;
      items.set(key, value);
    },
    removeItem(key) {
      if (store.failWith) throw store.failWith;
      items.delete(key);
    },
  };
  return store;
}

export type CommandHandler = (args: Record<string, unknown>) => unknown;

export interface RecordingChannel extends PageChannel {
  calls: { cmd: string; args: Record<string, unknown> }[];
  emitted: { target: string | null; event: string; payload: unknown }[];
  handlers: Record<string, CommandHandler>;
  // Delivers an event to this page's listeners.
  deliver(event: string, payload?: unknown): void;
}

// Commands without a handler answer null; a handler that throws rejects the command.
export function recordingChannel(handlers: Record<string, CommandHandler> = {}): RecordingChannel {
  const listeners = new Map<string, Set<EventCallback<unknown>>>();
  const channel: RecordingChannel = {
    calls: [],
    emitted: [],
    handlers,
    async invoke<T>(cmd: string, args: Record<string, unknown> = {}) {
      channel.calls.push({ cmd, args });
      const handler = channel.handlers[cmd];
      return (handler ? await handler(args) : null) as T;
    },
    async listen<T>(event: string, callback: EventCallback<T>): Promise<UnlistenFn> {
      const set = listeners.get(event) ?? new Set();
      set.add(callback as EventCallback<unknown>);
      listeners.set(event, set);
      return () => void set.delete(callback as EventCallback<unknown>);
    },
    async emit(event, payload) {
      channel.emitted.push({ target: null, event, payload: payload ?? null });
    },
    async emitTo(target, event, payload) {
      channel.emitted.push({ target, event, payload: payload ?? null });
    },
    deliver(event, payload) {
      for (const callback of listeners.get(event) ?? []) callback({ event, payload });
    },
  };
  return channel;
}

export function manualClock(start = Date.UTC(2026, 0, 15, 9, 0, 0)): Pick<Clock, 'now'> & { advance(ms: number): void } {
  let now = start;
  return { now: () => now, advance: (ms) => void (now += ms) };
}

export interface TestEnv extends PageEnv {
  storage: MemoryStorage;
  channel: RecordingChannel;
  clock: ReturnType<typeof manualClock>;
}

export function testEnv(
  options: { storage?: Record<string, string>; handlers?: Record<string, CommandHandler> } = {},
): TestEnv {
  return { storage: memoryStorage(options.storage), channel: recordingChannel(options.handlers), clock: manualClock() };
}
