import { afterEach, describe, expect, it, vi } from 'vitest';
import { PetBrain } from './mind';
import { memoryStorage } from './mind/testSupport';
import { petRuntime } from './runtime';
import { withTestHooks } from './testHooks';

describe('withTestHooks', () => {
  afterEach(() => vi.useRealTimers());

  it('leaves the page alone outside the test host', () => {
    const deps = petRuntime();
    expect(withTestHooks(deps, {})).toBe(deps);
    expect(withTestHooks(deps, { __TOVELIN_TEST__: null })).toBe(deps);
  });

  it('a held brain stays idle and a seed gives the same draws every time', () => {
    vi.useFakeTimers();
    const behaviours = (pins: object) => {
      const d = withTestHooks(petRuntime(), { __TOVELIN_TEST__: { pet: pins } });
      const seen: string[] = [];
      const brain = new PetBrain({
        storage: memoryStorage({}),
        clock: d.brainClock ?? d.clock,
        random: d.random,
        onBehaviorChange: (b) => seen.push(b),
      });
      brain.start();
      vi.advanceTimersByTime(10 * 60 * 1000);
      brain.dispose();
      return seen;
    };
    expect(behaviours({ seed: 7, holdBrain: true })).toEqual(['idle']);
    const free = behaviours({ seed: 7 });
    expect(free.length).toBeGreaterThan(5);
    expect(behaviours({ seed: 7 })).toEqual(free);
  });
});
