import { describe, expect, it } from 'vitest';
import { GROUND, LEFT_X, RIGHT_X, place, rig, type Rig } from './testkit';
import type { PetPhysicsOptions, Point } from './types';

const flush = () => new Promise((resolve) => setTimeout(resolve, 0));

async function started(options: Partial<PetPhysicsOptions> = {}, at: Point = { x: 800, y: GROUND }): Promise<Rig> {
  const r = rig(options);
  r.win.outer = { ...at };
  await r.driver.start();
  return r;
}

/** Timers far off, so a placed state is not left by a new pick or a spontaneous jump. */
const calm = { behaviorTimer: 100, idleTimer: 100, directionTimer: 100, spontaneousJumpTimer: 100 };

describe('lifecycle', () => {
  it('reads bounds and position, picks a behaviour and runs one frame loop', async () => {
    const r = rig();
    r.bounds.answer = { x: 0, y: 50, width: 3840, height: 1980, scale: 2 };
    r.win.outer = { x: 1600, y: 1630 };
    await Promise.all([r.driver.start(), r.driver.start()]);
    expect(r.driver.running).toBe(true);
    expect(r.pendingFrames()).toBe(1);
    expect(r.pointer.count).toBe(1);
    expect(r.physics.bounds).toEqual({ x: 0, y: 25, width: 1920, height: 990, scale: 2 });
    // 815 is within 10 of the ground line 811: snapped onto it.
    expect([r.physics.x, r.physics.y]).toEqual([800, GROUND]);
    expect(r.physics.spontaneousJumpTimer).toBeGreaterThanOrEqual(8);
    expect(r.states.length).toBe(1);

    r.driver.stop();
    expect(r.pendingFrames()).toBe(0);
    expect(r.pointer.count).toBe(0);
    r.frame();
    expect(r.driver.running).toBe(false);
  });

  it('records its changes for the page to read after the step, each once and in order', async () => {
    const r = await started();
    const e = r.physics;
    e.takeChanges();
    e.setState('jump');
    e.setContact('window');
    e.face(-1);
    e.setState('jump');
    expect(e.takeChanges()).toEqual([
      { kind: 'state', state: 'jump' },
      { kind: 'contact', contact: 'window' },
      { kind: 'facing', direction: -1 },
    ]);
    expect(e.takeChanges()).toEqual([]);
  });

  it('a stop while the start still waits for the bounds leaves the engine stopped', async () => {
    let release: () => void = () => undefined;
    const r = rig({}, {
      getScreenBounds: () =>
        new Promise((resolve) => {
          release = () => resolve({ x: 0, y: 25, width: 1920, height: 990, scale: 1 });
        }),
    });
    const first = r.driver.start();
    r.driver.stop();
    release();
    await first;
    expect(r.driver.running).toBe(false);
    expect(r.pendingFrames()).toBe(0);
    expect(r.pointer.count).toBe(0);
    // And a later start works again.
    const second = r.driver.start();
    release();
    await second;
    expect(r.driver.running).toBe(true);
  });

  it('continues from its last position when the window cannot be read', async () => {
    const r = rig();
    r.win.failRead = true;
    await r.driver.start();
    expect([r.physics.x, r.physics.y]).toEqual([0, 0]);
    expect(r.driver.running).toBe(true);
  });
});

describe('stopped and started again', () => {
  it('a stop after a landing sends the window onto the floor the landing left it short of', async () => {
    const r = await started();
    place(r.physics, { ...calm, state: 'falling', y: GROUND - 60, vx: 0, vy: 300 });
    r.until(() => r.physics.state !== 'falling');
    expect(r.physics.y).toBe(GROUND);
    expect(r.win.last!.y).toBeLessThan(GROUND);
    r.driver.stop();
    await flush();
    expect(r.win.last).toEqual({ x: 800, y: GROUND });
    // held by the pointer, the window is where the pointer put it
    await r.driver.start();
    r.driver.onDragStart();
    r.physics.x = 300;
    const moves = r.win.moves.length;
    r.driver.stop();
    expect(r.win.moves.length).toBe(moves);
  });

  it.each(['jump', 'falling', 'bumped', 'dragged'] as const)(
    'started again while %s, the pet goes on from there instead of standing on its floor',
    async (state) => {
      const r = await started();
      r.driver.stop();
      place(r.physics, { ...calm, state, y: 300, vx: 0, vy: 0 });
      r.win.outer = { x: 800, y: 300 };
      await r.driver.start();
      expect([r.physics.state, r.physics.y]).toEqual([state, 300]);
      if (state === 'dragged') return;
      r.until(() => r.physics.state !== state && r.physics.state !== 'falling');
      expect(r.physics.y).toBe(GROUND);
      expect(r.warnings).toEqual([]);
    },
  );
});

describe('bounds', () => {
  it('falls back to the fixed bounds only when none were ever read', async () => {
    const r = rig();
    r.bounds.answer = new Error('no monitor');
    await r.driver.start();
    expect(r.physics.bounds).toEqual({ x: 0, y: 25, width: 1920, height: 990, scale: 1 });

    r.bounds.answer = { x: 0, y: 50, width: 2560, height: 1400, scale: 2 };
    await r.driver.refreshBounds();
    const good = { x: 0, y: 25, width: 1280, height: 700, scale: 2 };
    expect(r.physics.bounds).toEqual(good);
    expect(r.physics.groundY).toBe(25 + 700 - 200 - 4);

    for (const failure of [new Error('gone'), { x: Number.NaN, y: 0, width: 1, height: 1, scale: 1 }]) {
      r.bounds.answer = failure as never;
      await r.driver.refreshBounds();
      expect(r.physics.bounds).toEqual(good);
    }
  });

  it.each([0, -1, Number.NaN])('a scale of %s divides by 1', async (scale) => {
    const r = rig();
    r.bounds.answer = { x: 0, y: 25, width: 1920, height: 990, scale };
    r.win.outer = { x: 640, y: 300 };
    await r.driver.start();
    expect(r.physics.bounds?.scale).toBe(1);
    expect(r.physics.x).toBe(640);
  });

  it('refreshes every 10 s of frame time', async () => {
    const r = await started();
    let reads = 0;
    r.bounds.answer = { x: 0, y: 25, width: 1920, height: 990, scale: 1 };
    const original = r.driver.refreshBounds.bind(r.driver);
    r.driver.refreshBounds = () => {
      reads++;
      return original();
    };
    r.frames(625); // exactly 10 s: not yet above 10
    expect(reads).toBe(0);
    r.frame();
    expect(reads).toBe(1);
  });
});

describe('frame time', () => {
  it('advances late frames whole, at most 0.35 s per frame, and never backwards', async () => {
    const r = await started();
    place(r.physics, { state: 'dizzy', dizzyTimer: 1.5 });
    for (const [ms, left] of [[50, 1.45], [300, 1.15], [5000, 0.8]] as const) {
      r.frame(ms);
      expect(r.physics.dizzyTimer, `after a frame of ${ms} ms`).toBeCloseTo(left, 9);
    }
    // A timestamp before the previous one counts as no time.
    r.driver.tick(r.clock.now - 500);
    expect(r.physics.dizzyTimer).toBeCloseTo(0.8, 9);
    expect(Number.isFinite(r.physics.x) && Number.isFinite(r.physics.y)).toBe(true);
  });

  it('counts no time for a first frame stamped before the start', async () => {
    const r = await started();
    place(r.physics, { state: 'landing', landingTimer: 0.4 });
    r.driver.tick(r.clock.now - 16);
    expect(r.physics.landingTimer).toBe(0.4);
  });
});

describe('falling and landing', () => {
  it.each([
    ['from the top of the screen', 'dizzy', 25],
    ['from 40 above the ground', 'landing', GROUND - 40],
  ])('a fall %s lands on the ground line in "%s"', async (_name, landed, fromY) => {
    const r = await started();
    r.win.outer = { x: 800, y: fromY };
    r.driver.onDragStart();
    r.driver.onDragEnd(0, 0);
    await flush();
    r.until(() => r.physics.state !== 'jump' && r.physics.state !== 'falling');
    expect(r.physics.y).toBe(GROUND);
    expect(r.physics.vy).toBe(0);
    expect(r.states.slice(-4)).toEqual(['dragged', 'jump', 'falling', landed]);
    // The landing frame does not move the window; the last move was above the ground.
    expect(r.win.last!.y).toBeLessThan(GROUND);
    r.until(() => r.physics.state !== landed);
    expect(['walk', 'run', 'idle']).toContain(r.physics.state);
    expect(r.warnings).toEqual([]);
  });

  it('a fall with sideways speed slides; a gentle one picks a behaviour at once', async () => {
    const r = await started();
    place(r.physics, { state: 'falling', y: GROUND - 30, vx: 100, vy: 0 });
    r.until(() => r.physics.state !== 'falling');
    expect(r.physics.state).toBe('slide');
    place(r.physics, { state: 'falling', y: GROUND - 0.2, vx: 0, vy: 0 });
    r.frame();
    expect(['walk', 'run', 'idle']).toContain(r.physics.state);
  });

  it('bounces off the top of the bounds', async () => {
    const r = await started();
    place(r.physics, { state: 'falling', y: 30, vy: -1000, vx: 0 });
    r.frame();
    expect(r.physics.y).toBe(25);
    expect(r.physics.vy).toBeCloseTo((1000 - 900 * 0.016) * 0.2, 6);
  });
});

describe('drag and throw', () => {
  it('a throw becomes a jump with 0.4 and 0.3 of the release speed, from the read position', async () => {
    const r = rig();
    r.bounds.answer = { x: 0, y: 50, width: 3840, height: 1980, scale: 2 };
    r.win.outer = { x: 1600, y: 1622 };
    await r.driver.start();
    r.driver.onDragStart();
    r.win.outer = { x: 1000, y: 600 };
    r.driver.onDragEnd(1000, -1000);
    expect(r.physics.state).toBe('dragged');
    r.frame();
    expect(r.physics.state).toBe('dragged');
    await flush();
    expect(r.physics.state).toBe('jump');
    expect([r.physics.x, r.physics.y, r.physics.vx, r.physics.vy]).toEqual([500, 300, 400, -300]);

    // Half gravity while rising, 30 % of vx sideways, at most 0.3 s.
    r.frame();
    expect(r.physics.vy).toBeCloseTo(-300 + 450 * 0.016, 9);
    expect(r.physics.x).toBeCloseTo(500 + 400 * 0.016 * 0.3, 9);
    r.frames(17);
    expect(r.physics.state).toBe('jump');
    r.frame();
    expect(r.physics.state).toBe('falling');
    expect(r.physics.jumpTimer).toBe(0);
    expect(r.physics.vy).toBeCloseTo(-300 + 450 * 0.304, 6);
    expect(r.physics.vx).toBe(400);
  });

  it('jumps from the last known position when the read fails, and only for the latest drag', async () => {
    const r = await started();
    const [x, y] = [r.physics.x, r.physics.y];
    r.win.failRead = true;
    r.driver.onDragStart();
    r.driver.onDragEnd(0, -100);
    await flush();
    expect([r.physics.state, r.physics.x, r.physics.y, r.physics.vy]).toEqual(['jump', x, y, -30]);

    r.win.failRead = false;
    r.driver.onDragStart();
    r.driver.onDragEnd(0, 0);
    r.driver.onDragStart(); // picked up again before the read came back
    await flush();
    expect(r.physics.state).toBe('dragged');
  });

  it('a new jump starts its timer afresh', async () => {
    const r = await started();
    place(r.physics, { ...calm, state: 'walk', behavior: 'sprint', jumpTimer: 0.29, spontaneousJumpTimer: 0 });
    r.random.next(0.1, 0.5); // jump chance, next jump timer
    r.frame();
    expect(r.physics.state).toBe('jump');
    expect(r.physics.vy).toBe(-300);
    expect(r.physics.spontaneousJumpTimer).toBe(20);
    r.frame();
    expect(r.physics.state).toBe('jump');
    expect(r.physics.jumpTimer).toBeCloseTo(0.016, 9);
  });

  it('a spontaneous jump from the ground ends dizzy', async () => {
    const r = await started();
    place(r.physics, { ...calm, state: 'walk', behavior: 'sprint', vx: 0, spontaneousJumpTimer: 0 });
    r.random.next(0.3, 0.5);
    r.frame();
    let top = r.physics.y;
    r.until(() => {
      top = Math.min(top, r.physics.y);
      return r.physics.state === 'dizzy';
    });
    expect(GROUND - top).toBeGreaterThan(70);
    expect(GROUND - top).toBeLessThan(90);
    expect(r.physics.y).toBe(GROUND);
  });
});

describe('walls', () => {
  it.each([
    ['walk', 'stroll', RIGHT_X - 0.5, 35, RIGHT_X],
    ['run', 'sprint', LEFT_X + 1, -85, LEFT_X],
  ] as const)('a %s (%s) into the edge stops in "hitWall" for 0.5 s', async (state, behavior, x, vx, wallX) => {
    const r = await started();
    place(r.physics, { ...calm, state, behavior, x, vx });
    const moves = r.win.moves.length;
    r.frame();
    expect([r.physics.state, r.physics.x, r.physics.vx, r.physics.hitWallTimer]).toEqual(['hitWall', wallX, 0, 0.5]);
    expect(r.win.moves.length).toBe(moves);
    r.frames(31);
    expect(r.physics.state).toBe('hitWall');
    r.frame();
    expect(r.physics.state).not.toBe('hitWall');
  });

  it('a walk that would end 0.1 beyond the range hits the wall; one ending on the edge does not', async () => {
    const r = await started();
    place(r.physics, { ...calm, state: 'walk', behavior: 'sprint', x: RIGHT_X - 0.56 + 0.1, vx: 35 });
    r.frame();
    expect(r.physics.state).toBe('hitWall');
    place(r.physics, { ...calm, state: 'walk', behavior: 'sprint', x: RIGHT_X - 1, vx: 25 });
    r.frame();
    expect(r.physics.state).toBe('walk');
  });
});

describe('slide', () => {
  it('loses 8 % of its speed in every 60th of a second, whatever the frame time', async () => {
    const r = await started();
    place(r.physics, { ...calm, state: 'slide', x: 500, vx: 200 });
    r.frame(16);
    expect(r.physics.vx).toBeCloseTo(184, 9);
    expect(r.physics.x).toBeCloseTo(500 + 184 * 0.016, 9);
    r.frame(33); // two steps
    expect(r.physics.vx).toBeCloseTo(200 * 0.92 ** 3, 9);
    r.frames(41);
    expect(r.physics.state).toBe('slide');
    r.frame();
    expect(r.physics.state).not.toBe('slide'); // 200 * 0.92^45 < 5
  });

  it('into the edge it stops in "hitWall" for 0.25 s', async () => {
    const r = await started();
    place(r.physics, { ...calm, state: 'slide', x: RIGHT_X - 1, vx: 200 });
    r.frame();
    expect([r.physics.state, r.physics.x, r.physics.hitWallTimer]).toEqual(['hitWall', RIGHT_X, 0.25]);
  });
});

describe('stroll', () => {
  it('changes direction when its timer runs out, or pauses', async () => {
    const r = await started({ mouseAttraction: 0 });
    place(r.physics, { ...calm, state: 'walk', behavior: 'stroll', vx: 35, directionTimer: 0 });
    r.facings.length = 0;
    // pause chance (no), direction (left), speed share, next timer
    r.random.next(0.9, 0.2, 0.6, 0.5);
    r.frame();
    expect(r.physics.vx).toBeCloseTo(-35 * 0.8, 9);
    expect(r.physics.directionTimer).toBeCloseTo(4 * 1.1, 9);
    expect(r.facings).toEqual([-1]);

    const draws = r.random.draws;
    r.frames(274);
    expect(r.random.draws).toBe(draws);
    expect(r.physics.vx).toBeCloseTo(-28, 9);
    r.random.next(0.1, 0.5); // pause chance 0.1 < 0.15, pause length
    r.frame();
    expect([r.physics.state, r.physics.vx, r.physics.idleTimer]).toEqual(['idle', 0, 2.5]);
  });

  it('is pulled toward the pointer once per 60th of a second, up to 1.2 x walkSpeed', async () => {
    const r = await started();
    place(r.physics, { ...calm, state: 'walk', behavior: 'stroll', x: 800, vx: 10 });
    r.pointer.move(1100); // 200 right of the centre
    r.frame(16);
    const pull = 0.12 * (1 - 200 / 300) * 0.5 * 35;
    expect(r.physics.vx).toBeCloseTo(10 + pull, 9);
    // a 50 ms frame is three steps, each pulling from where the last one left the pet
    let [vx, x] = [10 + pull, 800 + (10 + pull) * 0.016];
    for (let i = 0; i < 3; i++) {
      vx += 0.12 * (1 - (1100 - (x + 100)) / 300) * 0.5 * 35;
      x += vx * (0.05 / 3);
    }
    r.frame(50);
    expect(r.physics.vx).toBeCloseTo(vx, 6);
    expect(r.physics.x).toBeCloseTo(x, 6);
    place(r.physics, { vx: 41.9 });
    r.frame();
    expect(r.physics.vx).toBe(42);
  });
});

describe('behaviours', () => {
  const zero = { stroll: 0, sprint: 0, explore: 0, rest: 0, chase: 0 };

  it.each([
    ['stroll', 'stroll', 'walk'],
    ['explore', 'explore', 'walk'],
    ['sprint', 'sprint', 'run'],
    ['rest', 'rest', 'idle'],
    ['chase', 'stroll', 'walk'], // the chase share without a pointer nearby strolls
  ] as const)('weight only on %s gives %s in "%s"', async (weight, behavior, state) => {
    const r = await started();
    r.physics.setBehaviorWeights({ ...zero, [weight]: 3 });
    expect(r.physics.behaviorWeights[weight]).toBe(1);
    r.physics.spontaneousJumpTimer = 100;
    r.physics.pickBehavior();
    expect([r.physics.behavior, r.physics.state]).toEqual([behavior, state]);
    if (weight === 'chase') {
      expect(r.physics.spontaneousJumpTimer).toBeGreaterThanOrEqual(2);
      expect(r.physics.spontaneousJumpTimer).toBeLessThan(7);
    }
    if (weight === 'explore') {
      expect(r.physics.exploreTargetX).toBeGreaterThanOrEqual(50);
      expect(r.physics.exploreTargetX).toBeLessThan(1920 - 200 - 50);
    }
  });

  it.each([
    [0.3, 'stroll'],
    [0.5, 'explore'],
    [0.6, 'sprint'],
    [0.8, 'rest'],
    [0.9, 'stroll'],
  ])('with the default weights a draw of %s starts %s', async (draw, behavior) => {
    const r = await started();
    r.random.next(draw);
    r.physics.pickBehavior();
    expect(r.physics.behavior).toBe(behavior);
  });

  it('normalises weights and ignores an all-zero set', async () => {
    const r = await started();
    r.physics.setBehaviorWeights({ ...zero });
    expect(r.physics.behaviorWeights).toEqual({ stroll: 0.35, sprint: 0.15, explore: 0.2, rest: 0.15, chase: 0.15 });
    r.physics.setBehaviorWeights({ stroll: 2, sprint: 0, explore: 0, rest: 2, chase: 0 });
    expect(r.physics.behaviorWeights).toEqual({ stroll: 0.5, sprint: 0, explore: 0, rest: 0.5, chase: 0 });
  });

  it('every third rest is long', async () => {
    const r = await started();
    r.physics.setBehaviorWeights({ ...zero, rest: 1 });
    const lengths = [1, 2, 3].map(() => {
      r.random.next(0, 0.5);
      r.physics.pickBehavior();
      return [r.physics.behaviorTimer, r.physics.idleTimer];
    });
    expect(lengths).toEqual([[3.5, 3.5], [3.5, 3.5], [9, 9]]);
  });

  it('an explore walk heads for its target and pauses there', async () => {
    const r = await started();
    r.random.next(0.5, 0.5, 0.5); // target share, timer, speed share
    r.physics.startExplore(r.physics.bounds!);
    expect(r.physics.exploreTargetX).toBe(50 + 0.5 * (1920 - 200 - 100));
    expect(r.physics.vx).toBeCloseTo(35 * 0.85, 9);
    place(r.physics, { x: r.physics.exploreTargetX - 20.2, spontaneousJumpTimer: 100 });
    r.frame();
    expect(r.physics.vx).toBeCloseTo(35 * 0.8, 9);
    r.random.next(0.5);
    r.frame();
    expect([r.physics.state, r.physics.idleTimer, r.physics.behaviorTimer]).toEqual(['idle', 2, 2]);
  });
});

describe('chase', () => {
  it.each([
    [20, false],
    [31, true],
    [-50, true],
    [119, true],
    [121, false],
  ])('a pointer %s from the centre starts a chase: %s', async (offset, chases) => {
    const r = await started();
    r.pointer.move(900 + offset);
    r.physics.pickBehavior();
    expect(r.physics.behavior === 'chase').toBe(chases);
    if (chases) expect([r.physics.state, r.physics.vx]).toEqual(['run', Math.sign(offset) * 85]);
  });

  it('does not chase a pointer the pet cannot reach beside the edge', async () => {
    const r = await started({}, { x: 4, y: GROUND });
    // No pointer event yet: x 0 lies 104 left of the centre, but the centre stops at 104.
    r.physics.pickBehavior();
    expect(r.physics.behavior).not.toBe('chase');
    place(r.physics, { x: 100 });
    r.pointer.move(88); // 16 left of the leftmost centre
    r.physics.pickBehavior();
    expect(r.physics.behavior).not.toBe('chase');
    r.pointer.move(90);
    r.physics.pickBehavior();
    expect(r.physics.behavior).toBe('chase');
  });

  it('needs a chase weight above 0.05', async () => {
    const r = await started();
    r.physics.setBehaviorWeights({ stroll: 0.95, sprint: 0, explore: 0, rest: 0, chase: 0.05 });
    r.pointer.move(1000);
    r.physics.pickBehavior();
    expect(r.physics.behavior).not.toBe('chase');
  });

  it.each([250, 10])('ends when the pointer is %s from the centre', async (offset) => {
    const r = await started();
    r.pointer.move(1000);
    r.physics.pickBehavior();
    r.physics.behaviorTimer = 100;
    r.frame();
    expect(r.physics.behavior).toBe('chase');
    r.pointer.move(r.physics.x + 100 + offset);
    r.frame();
    expect(r.physics.behavior).not.toBe('chase');
  });
});

describe('window moves', () => {
  it('sends a logical position only when the rounded position changes', async () => {
    const r = await started();
    r.win.moves = [];
    const seen: (Point | undefined)[] = [];
    for (const [x, y] of [
      [100, 50],
      [100.4, 50],
      [100.6, 50],
      [100.6, 50.2],
      [-2.5, 50],
    ] as const) {
      place(r.physics, { x, y });
      r.physics.moveWindow();
      seen.push(r.physics.takeWindowMove() ?? undefined);
    }
    expect(seen).toEqual([{ x: 100, y: 50 }, undefined, { x: 101, y: 50 }, undefined, { x: -2, y: 50 }]);
  });

  it('ignores a failed move and does not retry it', async () => {
    const r = await started();
    r.win.failSet = true;
    // "dragged" has no step of its own: the frames only send what was asked for
    place(r.physics, { state: 'dragged', x: 300, y: 300 });
    r.physics.moveWindow();
    r.frame();
    await flush();
    r.physics.moveWindow();
    r.frame();
    expect(r.win.moves.filter((m) => m.x === 300).length).toBe(1);
  });

  it('moves the window once per frame, to where the last step put it', async () => {
    const r = await started();
    r.win.moves = [];
    place(r.physics, { state: 'dragged', x: 300, y: 300 });
    r.physics.moveWindow();
    place(r.physics, { x: 310 });
    r.physics.moveWindow();
    r.frame();
    expect(r.win.moves).toEqual([{ x: 310, y: 300 }]);
  });

  it('a resting pet sends nothing', async () => {
    const r = await started();
    place(r.physics, { ...calm, state: 'idle', vx: 0 });
    const before = r.win.moves.length;
    r.frames(100);
    expect(r.win.moves.length).toBe(before);
  });
});

describe('configure', () => {
  it('takes only the known keys and valid values', async () => {
    const r = await started();
    r.physics.configure({ walkSpeed: 50, idleProbability: 0.2, gravity: 800, mouseAttraction: 0 });
    r.physics.configure({ interactionMode: 'enhanced', walkSpeed: Number.NaN, runSpeed: 1 } as never);
    expect([r.physics.walkSpeed, r.physics.idleProbability, r.physics.gravity, r.physics.mouseAttraction]).toEqual([
      50, 0.2, 800, 0,
    ]);
    expect([r.physics.interactionMode, r.physics.runSpeed]).toEqual(['enhanced', 85]);
  });
});
