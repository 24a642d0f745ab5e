import { afterEach, describe, expect, it } from 'vitest';
import { hasHost, invoke, listen } from './core';

describe('host bridge wrappers', () => {
  afterEach(() => {
    delete window.__TOVELIN__;
  });

  it('rejects clearly outside the program', async () => {
    expect(hasHost()).toBe(false);
    await expect(invoke('get_platform')).rejects.toThrow('host bridge is not available');
  });

  it('routes invoke and listen through the injected bridge', async () => {
    const handlers = new Map<number, (payload: unknown) => void>();
    window.__TOVELIN__ = {
      label: 'pet',
      invoke: async (cmd, args) => ({ cmd, args }),
      listen: (_event, cb) => {
        handlers.set(1, cb);
        return 1;
      },
      unlisten: (_event, id) => void handlers.delete(id),
    };
    await expect(invoke('get_platform', { a: 1 })).resolves.toEqual({ cmd: 'get_platform', args: { a: 1 } });
    const seen: unknown[] = [];
    const stop = await listen<string>('x', (e) => seen.push(e.payload));
    handlers.get(1)?.('hello');
    stop();
    expect(seen).toEqual(['hello']);
    expect(handlers.size).toBe(0);
  });
});
