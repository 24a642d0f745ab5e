// The injected page API of a window as page tests drive it: commands answer from `answers`
// (null by default; the test may change the record as it goes), events can be delivered like
// the program does, and the plugin bindings are plain objects the test fills in.
import { act } from '@testing-library/react';
import type { AutostartBinding, HostBridge, ProcessBinding, UpdaterBinding } from '../host/core';
import { setTokenKeyStore } from '../model/tokenProtection';

// A command's answer, given its arguments ({} when it was sent none).
export type Answer = (args: Record<string, unknown>) => unknown;

export interface FakeHost {
  calls: [string, Record<string, unknown> | undefined][];
  names(): string[];
  // The arguments of each call of `cmd`, in order.
  sent(cmd: string): Record<string, unknown>[];
  emitted(event: string): unknown[];
  deliver(event: string, payload?: unknown): Promise<void>;
  // How many callbacks listen to `event`, or to any event when none is named.
  listening(event?: string): number;
  bridge: HostBridge;
}

export interface FakeHostOptions {
  label?: string;
  autostart?: AutostartBinding;
  process?: ProcessBinding;
  updater?: UpdaterBinding;
}

export function fakeHost(answers: Record<string, Answer> = {}, options: FakeHostOptions = {}): FakeHost {
  const { label = 'main', ...plugins } = options;
  const calls: [string, Record<string, unknown> | undefined][] = [];
  const listeners = new Map<string, Map<number, (payload: unknown) => void>>();
  let nextId = 1;
  const bridge: HostBridge = {
    label,
    invoke: async (cmd, args) => {
      calls.push([cmd, args]);
      const answer = answers[cmd];
      return answer ? answer(args ?? {}) : null;
    },
    listen: async (event, callback) => {
      const id = nextId++;
      const set = listeners.get(event) ?? new Map();
      set.set(id, callback);
      listeners.set(event, set);
      return id;
    },
    unlisten: (event, id) => void listeners.get(event)?.delete(id),
    ...plugins,
  };
  window.__TOVELIN__ = bridge;
  return {
    calls,
    bridge,
    names: () => calls.map(([cmd]) => cmd),
    sent: (cmd) => calls.filter(([name]) => name === cmd).map(([, args]) => args ?? {}),
    emitted: (event) =>
      calls.filter(([cmd, args]) => cmd === 'plugin:event|emit' && args?.event === event).map(([, args]) => args?.payload),
    deliver: (event, payload = null) =>
      act(async () => {
        listeners.get(event)?.forEach((cb) => cb(payload));
      }),
    listening: (event) =>
      event === undefined
        ? [...listeners.values()].reduce((count, set) => count + set.size, 0)
        : (listeners.get(event)?.size ?? 0),
  };
}

// A promise the test settles when it wants to.
export function deferred<T = unknown>() {
  let resolve: (value: T) => void = () => {};
  let reject: (reason: unknown) => void = () => {};
  const promise = new Promise<T>((res, rej) => {
    resolve = res;
    reject = rej;
  });
  return { promise, resolve, reject };
}

// Token keys in memory in place of IndexedDB, which the test DOM lacks.
export function useMemoryTokenKeys(): void {
  let kept: CryptoKey | null = null;
  setTokenKeyStore({
    load: async () => kept,
    keep: async (key) => (kept ??= key),
  });
}
