import { describe, expect, it } from 'vitest';
import { clampImpulse, normalizePlatforms } from './platforms';
import { GROUND, place, platform, rig, type Rig } from './testkit';
import type { PetPhysicsOptions, PetPlatform } from './types';

async function started(options: Partial<PetPhysicsOptions> = {}): Promise<Rig> {
  const r = rig(options);
  r.win.outer = { x: 800, y: GROUND };
  await r.driver.start();
  return r;
}

const calm = { behaviorTimer: 100, idleTimer: 100, directionTimer: 100, spontaneousJumpTimer: 100 };
/** The pet's feet when it stands on the ground line. */
const FEET = GROUND + 200;

describe('platform list', () => {
  it('keeps windows of at least 120 x 80, focused first, at most 24', () => {
    const small = [platform({ x: 0, y: 0, width: 119 }), platform({ x: 0, y: 0, height: 79 })];
    const many = Array.from({ length: 30 }, (_, i) => platform({ x: i, y: 0, focused: i === 27 }));
    const kept = normalizePlatforms([...small, ...many]);
    expect(kept.length).toBe(24);
    expect(kept[0]!.x).toBe(27);
    expect(kept.slice(1).map((p) => p.x)).toEqual(Array.from({ length: 23 }, (_, i) => i));
  });

  it('clampImpulse keeps the sign', () => {
    expect([clampImpulse(300, 240), clampImpulse(-300, 240), clampImpulse(-10, 240)]).toEqual([240, -240, -10]);
  });
});

describe('floor lookup', () => {
  // The pet stands on the ground with its centre at x 900.
  it.each<[string, Partial<PetPlatform> & { x: number; y: number }, 'standard' | 'enhanced', boolean]>([
    ['a still window whose top is 10 above the feet', { x: 850, y: FEET - 10, width: 150, height: 100 }, 'standard', true],
    ['a still window whose top is 30 above the feet', { x: 850, y: FEET - 30, width: 150, height: 100 }, 'standard', false],
    ['a moving window whose top is 30 above the feet', { x: 850, y: FEET - 30, moving: true }, 'standard', true],
    ['a still window ending 14 left of the centre', { x: 486, y: FEET - 5 }, 'standard', true],
    ['a still window ending 15 left of the centre', { x: 485, y: FEET - 5 }, 'standard', false],
    ['a moving window ending 24 left of the centre', { x: 476, y: FEET - 5, moving: true }, 'standard', true],
    ['a moving window ending 30 left of the centre', { x: 470, y: FEET - 5, moving: true }, 'standard', false],
    ['the same in the enhanced mode', { x: 470, y: FEET - 5, moving: true }, 'enhanced', true],
    ['a window too small', { x: 850, y: FEET - 5, width: 119 }, 'standard', false],
    ['a window whose top is below the bounds', { x: 850, y: 1016 }, 'standard', false],
  ])('%s: floor %s', async (_name, rect, mode, isFloor) => {
    const r = await started({ interactionMode: mode });
    const p = platform(rect);
    r.physics.setPlatforms([p]);
    place(r.physics, { x: 800, y: GROUND });
    const floor = r.physics.resolveFloorY(800, GROUND);
    expect(floor).toBe(isFloor ? p.y - 200 : GROUND);
    expect(r.physics.currentSupport).toBe(isFloor ? r.physics.platforms[0] : null);
    expect(r.physics.contactState).toBe(isFloor ? 'window' : 'desktop');
  });

  it('takes the nearest top at or below the feet, the first of equal ones', async () => {
    const r = await started();
    const [high, low, same] = [platform({ x: 700, y: 300 }), platform({ x: 700, y: 600 }), platform({ x: 750, y: 600 })];
    r.physics.setPlatforms([high, low, same]);
    expect(r.physics.resolveFloorY(800, 350)).toBe(400); // feet at 550: `high` is 250 above them
    expect(r.physics.currentSupport?.id).toBe(low.id);
  });

  it('a window whose top is less than the pet height below the bounds top is no floor', async () => {
    const r = await started();
    r.physics.setPlatforms([platform({ x: 700, y: 100 })]);
    expect(r.physics.resolveFloorY(800, -150)).toBe(GROUND);
  });

  it('a walking pet steps up onto a window and walks off its end onto the ground at once', async () => {
    const r = await started();
    const p = platform({ x: 850, y: FEET - 10, width: 150, height: 100 });
    r.physics.setPlatforms([p]);
    r.contacts.length = 0;
    place(r.physics, { ...calm, state: 'walk', behavior: 'sprint', x: 800, y: GROUND, vx: 40 });
    r.frame();
    expect(r.physics.y).toBe(p.y - 200);
    expect(r.win.last).toEqual({ x: 801, y: p.y - 200 });
    r.until(() => r.physics.y === GROUND);
    // The centre is past the window's end by 14 and a bit.
    expect(r.physics.x + 100).toBeGreaterThan(1014);
    expect(r.physics.x + 100).toBeLessThan(1015);
    expect(r.physics.state).toBe('walk');
    expect(r.contacts).toEqual(['window', 'desktop']);
    expect(r.warnings).toEqual([]);
  });
});

describe('stacked window tops', () => {
  it('a pet climbing tops 20 apart is not taken for lost', async () => {
    const r = await started();
    const tops = [FEET - 10, FEET - 30, FEET - 50, FEET - 70];
    r.physics.setPlatforms(tops.map((y, i) => platform({ x: 700 - 10 * i, y, width: 400 - 2 * i })));
    place(r.physics, { ...calm, state: 'walk', behavior: 'sprint', x: 800, y: GROUND, vx: 10 });
    r.frames(3);
    expect(r.warnings).toEqual([]);
    expect(r.physics.y).toBe(FEET - 70 - 200);
  });
});

describe('walking off onto a lower floor', () => {
  // A high window ending at x 1000 and a lower one below its end.
  const high = () => platform({ id: 'x11:high', x: 600, y: 600, kind: 'tovelin-window' });
  const low = () => platform({ id: 'x11:low', x: 900, y: 800, width: 600 });

  it.each([
    ['slide', { vx: 300 }],
    ['pushed', { vx: 300, pushTimer: 0.38 }],
  ] as const)('a pet in "%s" over the end of a window stands on the lower one', async (state, fields) => {
    const r = await started();
    r.physics.setPlatforms([high(), low()]);
    place(r.physics, { ...calm, ...fields, state, x: 912, y: 400 });
    r.frame();
    expect(r.physics.y).toBe(600);
    expect(r.physics.state).toBe(state);
    expect(r.warnings).toEqual([]);
  });

  it('an idle pet carried past the end of an own window stands on the floor below', async () => {
    const r = await started();
    r.physics.setPlatforms([{ ...high(), vx: 17, moving: true }]);
    place(r.physics, { ...calm, state: 'idle', x: 923.9, y: 400 });
    r.frame();
    expect(r.physics.y).toBe(GROUND);
    expect(r.physics.state).toBe('idle');
    expect(r.warnings).toEqual([]);
  });

  it('a perched pet carried past the end of its window falls', async () => {
    const r = await started();
    const p = platform({ x: 600, y: 600, vx: 17, moving: true });
    r.physics.setPlatforms([p]);
    place(r.physics, { ...calm, state: 'perch', x: 923.9, y: 400, vx: 0, lastSupportVx: 17 });
    r.frame();
    expect(r.physics.state).toBe('falling');
    expect(r.physics.vy).toBe(80);
    expect(r.physics.vx).toBeCloseTo(17 * 0.42, 9);
    expect(r.warnings).toEqual([]);
  });
});

describe('perch and carry', () => {
  it('an idle pet on another application window perches and is carried with it', async () => {
    const r = await started();
    let p = platform({ x: 700, y: 600, vx: 100, moving: true });
    r.physics.setPlatforms([p]);
    place(r.physics, { ...calm, state: 'idle', vx: 0, x: 800, y: 400 });
    r.frame();
    expect(r.physics.state).toBe('perch');
    const x0 = r.physics.x;
    for (let i = 0; i < 10; i++) {
      p = { ...p, x: p.x + 100 * 0.016 };
      r.physics.setPlatforms([p]);
      r.frame();
    }
    expect(r.physics.state).toBe('perch');
    expect(r.physics.x - x0).toBeCloseTo(10 * 100 * 0.72 * 0.016, 6);
    expect(r.physics.y).toBe(400);
    expect(r.physics.lastSupportVx).toBe(100);
    expect(r.contacts.at(-1)).toBe('window');

    // The window goes away: the pet falls with part of its speed.
    r.physics.setPlatforms([]);
    r.frame();
    expect(r.physics.state).toBe('falling');
    expect(r.physics.vx).toBeCloseTo(42, 6);
    expect(r.physics.vy).toBe(80);
    expect(r.contacts.at(-1)).toBe('desktop');
    r.until(() => r.physics.state !== 'falling');
    expect(r.physics.state).toBe('dizzy'); // from 411 above the ground
  });

  it.each([
    ['idle', 'standard', 0.56],
    ['walk', 'standard', 0.36],
    ['landing', 'enhanced', 0.58],
    ['hitWall', 'standard', 0.26],
  ] as const)('an own window carries a pet in "%s" (%s) by %s of its speed', async (state, mode, factor) => {
    const r = await started({ interactionMode: mode });
    r.physics.setPlatforms([platform({ x: 700, y: 600, vx: 100, moving: true, kind: 'tovelin-window' })]);
    place(r.physics, { ...calm, state, behavior: 'sprint', vx: 0, x: 800, y: 400, landingTimer: 100, hitWallTimer: 100 });
    r.frame();
    expect(r.physics.state).toBe(state);
    expect(r.physics.x - 800).toBeCloseTo(100 * factor * 0.016, 9);
  });

  it('caps the carried speed', async () => {
    const r = await started();
    r.physics.setPlatforms([platform({ x: 700, y: 600, vx: 1000, vy: -500, moving: true, kind: 'tovelin-window' })]);
    place(r.physics, { ...calm, state: 'idle', vx: 0, x: 800, y: 400 });
    r.frame();
    expect(r.physics.x - 800).toBeCloseTo(210 * 0.56 * 0.016, 9);
    expect([r.physics.lastSupportVx, r.physics.lastSupportVy]).toEqual([210, -96]);
  });

  it('an own window does not make an idle pet perch', async () => {
    const r = await started();
    r.physics.setPlatforms([platform({ x: 700, y: 600, kind: 'tovelin-window' })]);
    place(r.physics, { ...calm, state: 'idle', x: 800, y: 400 });
    r.frames(3);
    expect(r.physics.state).toBe('idle');
    expect(r.physics.y).toBe(400);
  });
});

describe('falling onto windows', () => {
  it('lands on a still window it falls onto', async () => {
    const r = await started();
    r.physics.setPlatforms([platform({ x: 700, y: 600 })]);
    place(r.physics, { state: 'falling', x: 800, y: 380, vx: 0, vy: 0 });
    r.until(() => r.physics.state !== 'falling');
    expect(r.physics.y).toBe(400);
    expect(r.physics.state).toBe('landing');
    expect(r.warnings).toEqual([]);
  });

  it('falls past a still window whose edge is under the centre only by its landing widening', async () => {
    const r = await started();
    r.physics.setPlatforms([platform({ x: 600, y: 600 })]);
    place(r.physics, { state: 'falling', x: 917, y: 380, vx: 0, vy: 0 }); // centre 17 beyond the end
    r.until(() => r.physics.state !== 'falling');
    expect(r.physics.y).toBe(GROUND);
    expect(r.warnings).toEqual([]);
  });

  it.each<[string, Partial<PetPlatform>, boolean]>([
    ['another application window rising under the pet', { kind: 'external-window' }, true],
    ['an own window', { kind: 'tovelin-window' }, false],
  ])('%s catches it: %s', async (_name, extra, caught) => {
    const r = await started();
    // The window's top 10 below the feet of a pet falling at 200 per second.
    const p = platform({ x: 700, y: 510, vy: -50, moving: true, ...extra });
    r.physics.setPlatforms([p]);
    place(r.physics, { state: 'falling', x: 800, y: p.y - 210, vx: 100, vy: 200 });
    r.frame();
    if (caught) {
      expect([r.physics.state, r.physics.y, r.physics.vy]).toEqual(['perch', p.y - 200, 0]);
      expect(r.physics.vx).toBeCloseTo(100 * 0.995, 9);
      expect(r.physics.currentSupport?.id).toBe(p.id);
      expect([r.physics.lastSupportVx, r.physics.lastSupportVy]).toEqual([0, -50]);
      expect(r.contacts.at(-1)).toBe('window');
      expect(r.win.last).toEqual({ x: Math.round(r.physics.x), y: p.y - 200 });
    } else {
      expect(r.physics.state).not.toBe('perch');
    }
  });

  it('a window too close to the top of the bounds neither catches the pet nor is landed on', async () => {
    const r = await started();
    // Its top lies 197 below the bounds' top: a pet standing there would stick out above them.
    r.physics.setPlatforms([platform({ x: 700, y: 222, vy: -50, moving: true })]);
    place(r.physics, { state: 'falling', x: 800, y: 25, vx: 0, vy: 0 });
    r.frame();
    expect(r.physics.state).not.toBe('perch');
    expect(r.physics.state).not.toBe('landing');
    expect(r.warnings).toEqual([]);
  });

  it('a rising or dizzy pet is not caught', async () => {
    const r = await started();
    const p = platform({ x: 700, y: 510, moving: true, vx: 50 });
    r.physics.setPlatforms([p]);
    place(r.physics, { state: 'jump', x: 800, y: 300, vy: -200 });
    r.frame();
    expect(r.physics.state).toBe('jump');
    place(r.physics, { state: 'dizzy', dizzyTimer: 1, x: 800, y: 310, vy: 0 });
    r.frame();
    expect(r.physics.state).toBe('dizzy');
  });
});

describe('pushes and bumps', () => {
  // A window 300 high whose top is above the pet: never a floor, always beside the pet.
  const beside = (rightEdge: number, vx: number) =>
    platform({ x: rightEdge - 400, y: 700, width: 400, height: 300, vx, moving: true });

  it('a fast window driving into the pet bumps it: a hop, then a slide', async () => {
    const r = await started();
    r.physics.setPlatforms([beside(790, 300)]);
    place(r.physics, { ...calm, state: 'idle', vx: 0, x: 800, y: GROUND });
    r.frame();
    const strength = (54 + 300 * 0.38) * (1 - 10 / 52);
    expect(r.physics.state).toBe('bumped');
    expect(r.physics.vx).toBeCloseTo(strength, 9);
    expect(r.physics.vx).toBeCloseTo(135.69, 2);
    expect(r.physics.vy).toBe(-82);
    expect(r.physics.pushTimer).toBe(0.38);
    expect(r.contacts.at(-1)).toBe('pushed');
    expect(r.facings.at(-1)).toBe(1);
    r.physics.setPlatforms([]);
    r.until(() => r.physics.state !== 'bumped');
    expect([r.physics.state, r.physics.y]).toEqual(['slide', GROUND]);
  });

  it('a slow window at the edge of its reach pushes it for at most 0.38 s', async () => {
    const r = await started();
    r.physics.setPlatforms([beside(748, 100)]);
    place(r.physics, { ...calm, state: 'walk', behavior: 'sprint', vx: 0, x: 800, y: GROUND });
    r.frame();
    expect(r.physics.state).toBe('pushed');
    expect(r.physics.vx).toBeCloseTo((54 + 38) * 0.18, 9);
    r.physics.setPlatforms([]);
    r.frame();
    expect(r.physics.state).toBe('pushed');
    expect(r.physics.vx).toBeCloseTo(16.56 * 0.91, 9);
    expect(r.contacts.slice(-2)).toEqual(['pushed', 'desktop']);
    r.frames(3); // 16.56 * 0.91^4 < 12
    expect(r.physics.state).not.toBe('pushed');
  });

  it('pauses 76 ms after a push before the next', async () => {
    const r = await started();
    r.physics.setPlatforms([beside(790, 300)]);
    place(r.physics, { ...calm, state: 'idle', vx: 0, x: 800, y: GROUND });
    r.frame();
    const first = r.physics.lastImpulseAt;
    r.frames(4);
    expect(r.physics.lastImpulseAt).toBe(first);
    r.frame();
    expect(r.physics.lastImpulseAt).toBe(first + 80);
  });

  it('a window passing behind the pet always bumps it', async () => {
    const r = await started();
    r.physics.setPlatforms([platform({ x: 750, y: 700, width: 400, height: 300, vx: -40, moving: true })]);
    place(r.physics, { ...calm, state: 'idle', vx: 0, x: 800, y: GROUND });
    r.frame();
    expect(r.physics.state).toBe('bumped');
    expect(r.physics.vx).toBeCloseTo(-(54 + 40 * 0.38), 9); // the pet's centre is left of the window's
  });

  it('an airborne pet takes a push on its speed and keeps flying', async () => {
    const r = await started();
    r.physics.setPlatforms([platform({ x: 360, y: 400, width: 400, height: 400, vx: 100, moving: true })]);
    place(r.physics, { state: 'falling', x: 800, y: 300, vx: 0, vy: 100 });
    r.frame();
    expect(r.physics.state).toBe('falling');
    expect(r.physics.vx).toBeCloseTo((54 + 38) * (1 - 40 / 52), 9);
    expect(r.physics.y).toBeCloseTo(300 + (100 + 900 * 0.016) * 0.016, 9);
    r.frame();
    expect(r.physics.y).toBeLessThan(GROUND);
  });

  it.each(['dizzy', 'dragged'] as const)('a pet in "%s" is neither pushed nor bumped', async (state) => {
    const r = await started();
    r.physics.setPlatforms([beside(790, 300)]);
    place(r.physics, { state, dizzyTimer: 1, vx: 0, x: 800, y: GROUND });
    r.frame();
    expect(r.physics.state).toBe(state);
    expect(r.physics.vx).toBe(0);
  });

  it('the enhanced mode pushes harder', async () => {
    const r = await started({ interactionMode: 'enhanced' });
    r.physics.setPlatforms([beside(790, 300)]);
    place(r.physics, { ...calm, state: 'idle', vx: 0, x: 800, y: GROUND });
    r.frame();
    expect(r.physics.vx).toBeCloseTo((86 + 300 * 0.52) * (1 - 10 / 72), 9);
    expect(r.physics.vy).toBe(-150);
  });
});

describe('work-area avoidance', () => {
  it('a pet in front of the focused window walks out toward the nearer side', async () => {
    const r = await started();
    r.physics.setPlatforms([platform({ x: 700, y: 600, width: 800, height: 600, focused: true })]);
    place(r.physics, { ...calm, state: 'idle', vx: 0, x: 800, y: GROUND });
    r.frame();
    expect([r.physics.state, r.physics.vx]).toEqual(['walk', -35 * 0.75]);
    // The frame's safety check looks the floor up again, which ends "avoiding".
    expect(r.contacts.slice(-2)).toEqual(['avoiding', 'desktop']);
    expect(r.facings.at(-1)).toBe(-1);
  });

  it('leaves alone a pet on the focused window or near its edge', async () => {
    const r = await started();
    r.physics.setPlatforms([platform({ x: 700, y: 600, width: 800, height: 600, focused: true })]);
    place(r.physics, { ...calm, state: 'idle', vx: 0, x: 800, y: 400 });
    r.frame();
    expect([r.physics.state, r.physics.y]).toEqual(['perch', 400]);
    place(r.physics, { ...calm, state: 'idle', vx: 0, x: 670, y: GROUND }); // centre 70 inside
    r.frame();
    expect(r.physics.state).toBe('idle');
  });

  it('a pet on an own window runs off it', async () => {
    const r = await started();
    r.physics.setPlatforms([platform({ x: 850, y: 700, width: 400, height: 400, kind: 'tovelin-window' })]);
    place(r.physics, { ...calm, state: 'walk', behavior: 'sprint', vx: 10, x: 800, y: GROUND });
    r.frame();
    expect(r.physics.vx).toBeCloseTo(-85 * 1.15, 9);
    expect(r.contacts).toContain('avoiding');
  });

  it.each([
    ['a maximised focused window', { x: 0, y: 25, width: 1920, height: 990 }],
    ['a focused window covering the left edge', { x: 0, y: 300, width: 900, height: 800 }],
  ])('%s whose exit edge is out of reach is not avoided', async (_name, rect) => {
    const r = await started();
    r.physics.setPlatforms([platform({ ...rect, focused: true })]);
    place(r.physics, { ...calm, state: 'idle', vx: 0, x: 100, y: GROUND });
    r.frames(20);
    expect(r.physics.state).toBe('idle');
    expect(r.contacts).not.toContain('avoiding');
  });
});

describe('contact and safety', () => {
  it('reports every contact change once and clears it with an empty list', async () => {
    const r = await started();
    r.physics.setPlatforms([platform({ x: 700, y: 600, kind: 'tovelin-window' })]);
    place(r.physics, { ...calm, state: 'idle', x: 800, y: 400 });
    r.contacts.length = 0;
    r.frames(3);
    expect(r.contacts).toEqual(['window']);
    r.physics.setPlatforms([]);
    expect(r.contacts).toEqual(['window', 'desktop']);
  });

  it.each([
    ['far left of the bounds', { state: 'walk', x: -300, y: GROUND }],
    ['below the bounds while falling', { state: 'falling', x: 800, y: 1100 }],
  ] as const)('brings back a pet %s', async (_name, fields) => {
    const r = await started();
    place(r.physics, { ...fields, vx: 50, vy: 10 });
    r.physics.safetyClamp();
    expect(r.warnings).toEqual([['[Physics] Pet out of bounds, resetting.', { x: fields.x, y: fields.y, state: fields.state }]]);
    expect([r.physics.x, r.physics.y, r.physics.vy]).toEqual([860, GROUND, 0]);
    expect(r.physics.takeWindowMove()).toEqual({ x: 860, y: GROUND });
  });

  it('a standing pet more than 18 off its floor is lost; an airborne one never', async () => {
    const r = await started();
    const check = (state: 'idle' | 'jump', y: number) => {
      r.warnings.length = 0;
      place(r.physics, { state, x: 800, y });
      r.physics.safetyClamp();
      return r.warnings.length;
    };
    expect([check('idle', GROUND - 18), check('idle', GROUND - 19), check('jump', 300)]).toEqual([0, 1, 0]);
  });
});

describe('the feet drawn above the window\'s bottom edge', () => {
  // the page's character stands 32 px above its window's bottom edge
  const INSET = 32;

  it('stands the feet on the ground, lands, stands and is caught on window tops by them', async () => {
    const r = rig({ footInset: INSET });
    r.win.outer = { x: 800, y: GROUND + INSET };
    await r.driver.start();
    expect(r.physics.groundY).toBe(GROUND + INSET);
    // a fall onto a still window lands with the feet on its top
    r.physics.setPlatforms([platform({ x: 700, y: 600 })]);
    place(r.physics, { ...calm, state: 'falling', x: 800, y: 380, vx: 0, vy: 0 });
    r.until(() => r.physics.state !== 'falling');
    expect([r.physics.state, r.physics.y + 200 - INSET]).toEqual(['landing', 600]);
    expect(r.contacts.at(-1)).toBe('window');
    // standing on it and walking along it the feet stay there
    place(r.physics, { ...calm, state: 'walk', behavior: 'stroll', vx: 30, mouseAttraction: 0 });
    r.frames(10);
    expect(r.physics.y + 200 - INSET).toBe(600);
    // a window rising under the feet catches them
    const rising = platform({ x: 700, y: 560, vy: -50, moving: true });
    r.physics.setPlatforms([rising]);
    place(r.physics, { ...calm, state: 'falling', x: 800, y: 560 - 200 + INSET - 10, vx: 0, vy: 200 });
    r.frame();
    expect([r.physics.state, r.physics.y + 200 - INSET]).toEqual(['perch', 560]);
    // off the windows, the feet land on the ground line
    r.physics.setPlatforms([]);
    place(r.physics, { ...calm, state: 'falling', x: 800, y: 300, vx: 0, vy: 0 });
    r.until(() => r.physics.state !== 'falling');
    expect(r.physics.y + 200 - INSET).toBe(FEET);
    expect(r.warnings).toEqual([]);
  });
});
