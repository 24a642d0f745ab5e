import { describe, expect, it } from 'vitest';
import { GROUND, place, platform, rig } from './testkit';
import type { PetPlatform } from './types';

const calm = { behaviorTimer: 100, idleTimer: 100, directionTimer: 100, spontaneousJumpTimer: 100, mouseAttraction: 0 };
const XTERM = { x: 600, y: 500, width: 500, height: 300 };

/** A pet come to rest on a window (or on the ground) with its motion stopped. */
async function resting(on: PetPlatform | null, others: PetPlatform[] = []) {
  const r = rig();
  r.win.outer = { x: 700, y: on ? on.y - 200 : GROUND };
  r.physics.setPlatforms(on ? [on, ...others] : others);
  await r.driver.start();
  place(r.physics, { ...calm, state: 'walk', vx: 0 });
  r.frame();
  r.driver.stop();
  r.win.moves = [];
  return r;
}

describe('a pet at rest, its motion stopped, when its floor changes', () => {
  it.each<[string, (xterm: PetPlatform) => PetPlatform[], boolean, { x: number; y: number } | 'ground' | 'lower']>([
    ['the window stays', (w) => [w], false, { x: 700, y: 300 }],
    ['the window moves down and right: carried with it', (w) => [{ ...w, x: w.x + 150, y: w.y + 120 }], false, { x: 850, y: 420 }],
    ['the window moves up: carried with it', (w) => [{ ...w, y: w.y - 200 }], false, { x: 700, y: 100 }],
    ['the window closes: falls to the ground', () => [], true, 'ground'],
    ['the window is minimised over another: falls onto that one', (w) => [platform({ x: 500, y: 700, width: 800, height: 300, id: `${w.id}-below` })], true, 'lower'],
    ['the window moves where the pet cannot follow it: falls', (w) => [{ ...w, x: w.x + 1800 }], true, 'ground'],
  ])('%s', async (_name, after, falls, ends) => {
    const xterm = platform(XTERM);
    const r = await resting(xterm);
    expect([r.physics.y, r.physics.contactState]).toEqual([300, 'window']);
    r.physics.setPlatforms(after(xterm));
    expect(r.driver.settle()).toBe(falls);
    if (!falls) {
      expect(r.physics.state).toBe('walk');
      const at = ends as { x: number; y: number };
      expect([r.physics.x, r.physics.y]).toEqual([at.x, at.y]);
      // the window goes there at once, and a move of nothing sends nothing
      expect(r.win.moves).toEqual(at.x === 700 && at.y === 300 ? [] : [at]);
      expect(r.physics.contactState).toBe('window');
      return;
    }
    // it falls as an awake pet does, from where it rested, and comes to rest on the next floor
    expect(r.physics.state).toBe('falling');
    r.states.length = 0;
    await r.driver.start();
    expect(r.physics.y).toBe(300);
    r.until(() => !['falling', 'jump'].includes(r.physics.state));
    expect(r.states[0]).toBe(r.physics.state);
    expect(['dizzy', 'landing']).toContain(r.states[0]);
    expect(r.physics.y).toBe(ends === 'ground' ? GROUND : 500);
    expect(r.warnings).toEqual([]);
  });

  it('on the ground nothing changes and nothing is sent', async () => {
    const r = await resting(null);
    r.physics.setPlatforms([platform({ x: 0, y: 100 })]);
    expect(r.driver.settle()).toBe(false);
    expect([r.physics.y, r.win.moves]).toEqual([GROUND, []]);
  });

  it('while running it leaves the motion alone', async () => {
    const xterm = platform(XTERM);
    const r = await resting(xterm);
    await r.driver.start();
    r.physics.setPlatforms([]);
    expect(r.driver.settle()).toBe(false);
    expect(r.physics.state).not.toBe('falling');
  });
});
