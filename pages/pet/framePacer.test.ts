import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { FramePacer, type DrawingState } from './framePacer';
import { systemClock } from '../shared/clock';

// The browser's frames as a queue the test runs by hand; the clock is vitest's fake one.
function rig(state: DrawingState = 'awake') {
  const queued = new Map<number, (ts: number) => void>();
  let id = 0;
  const pacer = new FramePacer(
    {
      now: () => Date.now(),
      requestFrame: (cb) => {
        queued.set(++id, cb);
        return id;
      },
      cancelFrame: (frame) => void queued.delete(frame),
      clock: systemClock,
    },
    state,
  );
  const runFrames = () => {
    const due = [...queued.values()];
    queued.clear();
    for (const cb of due) cb(Date.now());
  };
  // Keeps one callback asking for frames, as a drawing loop does, and counts its frames.
  const drawn: number[] = [];
  const loop = () => {
    drawn.push(Date.now());
    pacer.requestFrame(loop);
  };
  return { pacer, queued, runFrames, drawn, loop };
}

// Lets the clock run for ms, running every browser frame that was asked for on the way.
async function run(r: ReturnType<typeof rig>, ms: number) {
  for (let t = 0; t < ms; t += 4) {
    await vi.advanceTimersByTimeAsync(4);
    r.runFrames();
  }
}

beforeEach(() => {
  vi.useFakeTimers();
  vi.setSystemTime(100_000);
});
afterEach(() => vi.useRealTimers());

describe('FramePacer', () => {
  it.each<[DrawingState, number]>([
    ['awake', 20],
    ['asleep', 3],
  ])('%s, a drawing loop gets %i frames a second', async (state, rate) => {
    const r = rig(state);
    r.pacer.requestFrame(r.loop);
    await run(r, 1000);
    expect(r.drawn.length).toBeGreaterThanOrEqual(rate);
    expect(r.drawn.length).toBeLessThanOrEqual(rate + 1);
  });

  it('while hidden asks the browser for no frame and waits no timer; shown again it draws at once', async () => {
    const r = rig('hidden');
    r.pacer.requestFrame(r.loop);
    await run(r, 2000);
    expect(r.drawn).toEqual([]);
    expect(r.queued.size).toBe(0);
    expect(vi.getTimerCount()).toBe(0);
    r.pacer.setState('awake');
    expect(r.queued.size).toBe(1);
    r.runFrames();
    expect(r.drawn).toHaveLength(1);
  });

  it('asleep, a change the user sees draws in the next browser frame instead of up to a third of a second later', async () => {
    const r = rig('asleep');
    r.pacer.requestFrame(r.loop);
    r.runFrames();
    expect(r.drawn).toHaveLength(1);
    await run(r, 20);
    expect(r.drawn).toHaveLength(1);
    r.pacer.redraw();
    expect(r.queued.size).toBe(1);
    r.runFrames();
    expect(r.drawn).toHaveLength(2);
    // and the slow pace goes on from there
    await run(r, 300);
    expect(r.drawn).toHaveLength(2);
    await run(r, 40);
    expect(r.drawn).toHaveLength(3);
  });

  it('runs every part that asked for the frame in the same frame', async () => {
    const r = rig();
    const seen: string[] = [];
    r.pacer.requestFrame(() => seen.push('motion'));
    const cancelled = r.pacer.requestFrame(() => seen.push('cancelled'));
    r.pacer.requestFrame(() => seen.push('character'));
    r.pacer.cancelFrame(cancelled);
    expect(r.queued.size).toBe(1);
    r.runFrames();
    expect(seen).toEqual(['motion', 'character']);
  });
});
