import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { StateArbiter } from './stateArbiter';
import { systemClock } from '../../shared/clock';

describe('StateArbiter', () => {
  let arbiter: StateArbiter;
  let resolved: Array<[string, string]>;

  beforeEach(() => {
    vi.useFakeTimers();
    resolved = [];
    arbiter = new StateArbiter({ clock: systemClock, onResolved: (state, previous) => resolved.push([state, previous]) });
  });
  afterEach(() => {
    arbiter.dispose();
    vi.useRealTimers();
  });

  it('keeps the earlier of two equal priorities and lets a higher one win', () => {
    arbiter.request({ state: 'walk', source: 'physics' });
    arbiter.request({ state: 'idle', source: 'brain' });
    expect(arbiter.resolvedState).toBe('walk');

    // the physics' jump replaces its walk; 2 beats the brain's idle
    arbiter.request({ state: 'jump', source: 'physics' });
    expect(arbiter.resolvedState).toBe('jump');
    expect([...arbiter.activeRequests.keys()]).toEqual(['brain:idle', 'physics:jump']);
    expect(resolved).toEqual([
      ['walk', 'idle'],
      ['jump', 'walk'],
    ]);
  });

  it('re-requesting an existing key keeps its place in the order', () => {
    arbiter.request({ state: 'walk', source: 'physics' });
    arbiter.request({ state: 'idle', source: 'brain' });
    arbiter.request({ state: 'walk', source: 'physics' });
    expect([...arbiter.activeRequests.keys()]).toEqual(['physics:walk', 'brain:idle']);
    expect(arbiter.resolvedState).toBe('walk');
  });

  it('shows interact for 2000 ms, replacing the brain lasting request, then falls back', () => {
    arbiter.request({ state: 'walk', source: 'physics' });
    arbiter.request({ state: 'idle', source: 'brain' });
    arbiter.request({ state: 'interact', source: 'brain' });
    expect(arbiter.activeRequests.has('brain:idle')).toBe(false);
    expect(arbiter.resolvedState).toBe('interact');
    vi.advanceTimersByTime(1999);
    expect(arbiter.resolvedState).toBe('interact');
    vi.advanceTimersByTime(1);
    expect(arbiter.resolvedState).toBe('walk');
    expect(arbiter.activeRequests.has('brain:interact')).toBe(false);
  });

  it('restarts a one-shot life when the same request comes again', () => {
    const notify = { state: 'notification', source: 'notification', oneshot: true, durationMs: 8000 };
    arbiter.request(notify);
    vi.advanceTimersByTime(3000);
    arbiter.request(notify);
    vi.advanceTimersByTime(7999);
    expect(arbiter.resolvedState).toBe('notification');
    vi.advanceTimersByTime(1);
    expect(arbiter.resolvedState).toBe('idle');
  });

  it.each([
    ['notification', 6000],
    ['interact', 2000],
    ['yawn', 3000],
  ])('gives a %s request its default life of %i ms', (state, life) => {
    arbiter.request({ state, source: 'x' });
    vi.advanceTimersByTime(life - 1);
    expect(arbiter.resolvedState).toBe(state);
    vi.advanceTimersByTime(1);
    expect(arbiter.resolvedState).toBe('idle');
  });

  it('gives other explicit one-shots 5000 ms, and oneshot false makes a one-shot state last', () => {
    arbiter.request({ state: 'bumped', source: 'x', oneshot: true });
    arbiter.request({ state: 'interact', source: 'y', oneshot: false });
    vi.advanceTimersByTime(4999);
    expect(arbiter.activeRequests.has('x:bumped')).toBe(true);
    vi.advanceTimersByTime(60000);
    expect([...arbiter.activeRequests.keys()]).toEqual(['y:interact']);
  });

  it('an explicit one-shot stands beside its source lasting request', () => {
    arbiter.request({ state: 'walk', source: 'physics' });
    arbiter.request({ state: 'jump', source: 'physics', oneshot: true, durationMs: 500 });
    expect(arbiter.resolvedState).toBe('jump');
    vi.advanceTimersByTime(500);
    expect(arbiter.resolvedState).toBe('walk');
  });

  it('uses the request priority, the map laid over the table, and 1 for unknown states', () => {
    const custom = new StateArbiter({ clock: systemClock, priorityMap: { walk: 9 } });
    custom.request({ state: 'jump', source: 'physics' });
    custom.request({ state: 'walk', source: 'brain' });
    expect(custom.resolvedState).toBe('walk');
    custom.request({ state: 'mystery', source: 'brain' });
    expect(custom.resolvedState).toBe('jump');
    custom.request({ state: 'sleep', source: 'brain', priority: 3 });
    expect(custom.resolvedState).toBe('sleep');
    custom.dispose();
  });

  it('the table priority 0 states lose to any other lasting request', () => {
    arbiter.request({ state: 'walk', source: 'physics' });
    arbiter.request({ state: 'sleep', source: 'brain' });
    expect(arbiter.resolvedState).toBe('walk');
  });

  it('revoke of an inactive key does nothing; revoke of an active key resolves', () => {
    arbiter.request({ state: 'walk', source: 'physics' });
    resolved.length = 0;
    arbiter.revoke('physics', 'run');
    expect(resolved).toEqual([]);
    arbiter.revoke('physics', 'walk');
    expect(resolved).toEqual([['idle', 'walk']]);
  });

  it('dispose forgets requests and timers without a callback', () => {
    arbiter.request({ state: 'notification', source: 'notification' });
    resolved.length = 0;
    arbiter.dispose();
    vi.advanceTimersByTime(10000);
    expect(resolved).toEqual([]);
    expect(arbiter.activeRequests.size).toBe(0);
    expect(vi.getTimerCount()).toBe(0);
  });
});
