import { afterEach, describe, expect, it, vi } from 'vitest';
import { PetBrain, SleepCycle } from '../mind';
import { memoryStorage } from '../../shared/model/testEnv';
import { petRuntime } from '../runtime';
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

  it('a hurried sleep cycle ticks that many times faster and counts its ticks', () => {
    vi.useFakeTimers();
    const hooks: { pet: object; sleepTicks?: number } = { pet: { sleepSpeed: 20 } };
    const d = withTestHooks(petRuntime(), { __TOVELIN_TEST__: hooks });
    const phases: string[] = [];
    const cycle = new SleepCycle({
      arbiter: { request: () => {}, revoke: () => {} },
      clock: d.sleepClock ?? d.clock,
      onSleepChange: (phase) => phases.push(phase),
    });
    cycle.start();
    vi.advanceTimersByTime(73 * 50);
    cycle.dispose();
    expect(phases).toEqual(['yawn', 'dozing', 'sleeping']);
    expect(hooks.sleepTicks).toBe(73);
    expect(withTestHooks(petRuntime(), { __TOVELIN_TEST__: { pet: {} } }).sleepClock).toBeUndefined();
  });
});
