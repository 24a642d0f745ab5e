// The engine at the rate the page's pacer drives it: 50 ms frames, and on a loaded machine some
// of them 150 to 300 ms late. Each case follows the pet against the same motion at 60 frames a
// second: a late frame must carry it as far as the time that passed, not freeze it.
import { describe, expect, it } from 'vitest';
import { GROUND, place, rig, type Rig } from './testkit';
import type { PetPhysics } from './PetPhysics';

const CADENCE = [50, 50, 300, 50, 50, 150, 50, 50, 250];
const SMOOTH = [1000 / 60];

/** Timers far off, so a placed state is not left by a new pick or a spontaneous jump. */
const calm = { behaviorTimer: 100, idleTimer: 100, directionTimer: 100, spontaneousJumpTimer: 100 };

interface Sample {
  t: number; // ms since the case began
  state: string;
  x: number;
  y: number;
}

async function run(frames: number[], setUp: (p: PetPhysics) => void, until: (s: Sample) => boolean): Promise<Sample[]> {
  const r: Rig = rig();
  r.win.outer = { x: 800, y: GROUND };
  await r.driver.start();
  setUp(r.physics);
  const samples: Sample[] = [];
  let t = 0;
  for (let i = 0; i < 2000; i++) {
    const ms = frames[i % frames.length]!;
    r.frame(ms);
    t += ms;
    const p = r.physics;
    const s = { t, state: p.state, x: p.x, y: p.y };
    samples.push(s);
    if (until(s)) break;
  }
  return samples;
}

/** The reference sample at time t, the nearer of the two around it. */
function at(reference: Sample[], t: number): Sample {
  let best = reference[0]!;
  for (const s of reference) if (Math.abs(s.t - t) < Math.abs(best.t - t)) best = s;
  return best;
}

describe('at the page cadence with late frames', () => {
  it('a whole jump rises about 80, falls and lands dizzy, on the same path in time', async () => {
    const setUp = (p: PetPhysics) => place(p, { ...calm, state: 'jump', vx: 0, vy: -300, y: GROUND, jumpTimer: 0 });
    const landed = (s: Sample) => s.state === 'dizzy';
    const reference = await run(SMOOTH, setUp, landed);
    const late = await run(CADENCE, setUp, landed);
    const top = Math.min(...late.map((s) => s.y));
    expect(GROUND - top).toBeGreaterThan(70);
    expect(GROUND - top).toBeLessThan(90);
    for (const s of late) {
      const ref = at(reference, s.t);
      // one reference frame (17 ms) apart at most: a few pixels at the fall's speed
      expect(Math.abs(s.y - ref.y), `at ${s.t} ms: ${s.state} ${s.y} against ${ref.state} ${ref.y}`).toBeLessThan(8);
    }
    expect(late.at(-1)).toMatchObject({ state: 'dizzy', y: GROUND });
    expect(Math.abs(late.at(-1)!.t - reference.at(-1)!.t)).toBeLessThanOrEqual(300);
  });

  it('a dizzy landing reels for 1.5 s of the time that passed, late frames included', async () => {
    const setUp = (p: PetPhysics) => place(p, { ...calm, state: 'falling', vx: 0, vy: 0, y: 200 });
    const over = (s: Sample) => s.state !== 'falling' && s.state !== 'dizzy';
    const reference = await run(SMOOTH, setUp, over);
    const samples = await run(CADENCE, setUp, over);
    const dizzy = samples.filter((s) => s.state === 'dizzy');
    expect(dizzy.length).toBeGreaterThan(0);
    expect(dizzy.every((s) => s.y === GROUND)).toBe(true);
    // the fall and the reeling end when they do at 60 frames a second, give or take the frame
    // in which they ran out
    expect(Math.abs(samples.at(-1)!.t - reference.at(-1)!.t)).toBeLessThanOrEqual(300);
    expect(['walk', 'run', 'idle']).toContain(samples.at(-1)!.state);
  });

  it('a walk covers its speed times the time that passed', async () => {
    const setUp = (p: PetPhysics) =>
      place(p, { ...calm, state: 'walk', behavior: 'stroll', vx: 30, mouseAttraction: 0, x: 800, y: GROUND });
    const samples = await run(CADENCE, setUp, (s) => s.t >= 5000);
    for (const s of samples) {
      expect(s.state).toBe('walk');
      expect(s.x, `at ${s.t} ms`).toBeCloseTo(800 + 30 * (s.t / 1000), 6);
      expect(s.y).toBe(GROUND);
    }
  });
});
