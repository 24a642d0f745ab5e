import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { SleepCycle, type SleepPhase } from './sleepCycle';
import { StateArbiter } from './stateArbiter';
import { systemClock } from '../../shared/clock';

describe('SleepCycle', () => {
  let arbiter: StateArbiter;
  let cycle: SleepCycle;
  let phases: SleepPhase[];

  beforeEach(() => {
    vi.useFakeTimers();
    phases = [];
    arbiter = new StateArbiter({ clock: systemClock });
    // the pet page's values
    cycle = new SleepCycle({
      arbiter,
      clock: systemClock,
      yawnDelayMs: 60000,
      dozeDurationMs: 10000,
      onSleepChange: (phase) => phases.push(phase),
    });
    // the physics was walking when the pointer went still, and the brain idles
    arbiter.request({ state: 'walk', source: 'physics' });
    arbiter.request({ state: 'idle', source: 'brain' });
    cycle.start();
  });
  afterEach(() => {
    cycle.dispose();
    arbiter.dispose();
    vi.useRealTimers();
  });

  const ticks = (n: number) => vi.advanceTimersByTime(n * 1000);

  it('yawns at the 60th still tick, dozes 3 ticks later and sleeps 10 after that, visibly', () => {
    ticks(59);
    expect(cycle.phase).toBe('awake');
    expect(arbiter.resolvedState).toBe('walk');
    ticks(1);
    expect(cycle.phase).toBe('yawn');
    expect(arbiter.resolvedState).toBe('yawn');
    ticks(2);
    expect(arbiter.resolvedState).toBe('yawn');
    ticks(1);
    expect(cycle.phase).toBe('dozing');
    expect(arbiter.resolvedState).toBe('dozing');
    // a jump, a fall and a landing while it dozes show as themselves; standing, it dozes again
    for (const state of ['jump', 'falling', 'dizzy']) {
      arbiter.request({ state, source: 'physics' });
      expect(arbiter.resolvedState).toBe(state);
    }
    arbiter.request({ state: 'idle', source: 'physics' });
    expect(arbiter.resolvedState).toBe('dozing');
    ticks(9);
    expect(cycle.phase).toBe('dozing');
    ticks(1);
    expect(cycle.phase).toBe('sleeping');
    expect(arbiter.resolvedState).toBe('sleep');
    ticks(600);
    expect(arbiter.resolvedState).toBe('sleep');
    expect(phases).toEqual(['yawn', 'dozing', 'sleeping']);
  });

  it('a counted move wakes it, revokes its requests and restarts the count', () => {
    ticks(73);
    expect(cycle.phase).toBe('sleeping');
    cycle.updateMouse(400, 300);
    expect(cycle.phase).toBe('awake');
    expect(phases.at(-1)).toBe('awake');
    expect(arbiter.resolvedState).toBe('walk');
    expect([...arbiter.activeRequests.keys()].filter((k) => k.startsWith('emotion:'))).toEqual([]);
    ticks(59);
    expect(cycle.phase).toBe('awake');
    ticks(1);
    expect(cycle.phase).toBe('yawn');
  });

  it('pointer jitter of 5 px or less neither wakes nor restarts the count', () => {
    cycle.updateMouse(100, 100);
    ticks(30);
    cycle.updateMouse(105, 95);
    cycle.updateMouse(104, 104);
    ticks(30);
    expect(cycle.phase).toBe('yawn');
    ticks(13);
    cycle.updateMouse(99, 105);
    expect(cycle.phase).toBe('sleeping');
    cycle.updateMouse(106, 100);
    expect(cycle.phase).toBe('awake');
  });

  it('loses to a click and to notifications, and shows again once they expire', () => {
    ticks(73);
    arbiter.request({ state: 'interact', source: 'brain' });
    expect(arbiter.resolvedState).toBe('interact');
    vi.advanceTimersByTime(2000);
    expect(arbiter.resolvedState).toBe('sleep');
    arbiter.request({ state: 'notification', source: 'notification', oneshot: true, durationMs: 6000 });
    expect(arbiter.resolvedState).toBe('notification');
    vi.advanceTimersByTime(6000);
    expect(arbiter.resolvedState).toBe('sleep');
  });

  it('counts nothing while stopped and start is idempotent', () => {
    cycle.stop();
    ticks(120);
    expect(cycle.phase).toBe('awake');
    cycle.start();
    cycle.start();
    ticks(60);
    expect(cycle.phase).toBe('yawn');
    expect(phases).toEqual(['yawn']);
  });
});
