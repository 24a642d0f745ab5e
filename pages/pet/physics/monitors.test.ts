import { describe, expect, it } from 'vitest';
import type { MonitorRect } from './monitors';
import { place, rig, type Rig } from './testkit';

const calm = { behaviorTimer: 100, idleTimer: 100, directionTimer: 100, spontaneousJumpTimer: 100, mouseAttraction: 0 };
// fast enough to cross a monitor in a few seconds
const brisk = { walkSpeed: 300 };
const PAD = 4;
const H = 200;

/** A started engine over these monitors, the bounds their bounding box. */
async function over(monitors: MonitorRect[], at: { x: number; y: number }): Promise<Rig> {
  const r = rig();
  const left = Math.min(...monitors.map((m) => m.x));
  const top = Math.min(...monitors.map((m) => m.y));
  const right = Math.max(...monitors.map((m) => m.x + m.width));
  const bottom = Math.max(...monitors.map((m) => m.y + m.height));
  r.bounds.answer = { x: left, y: top, width: right - left, height: bottom - top, scale: 1 };
  r.physics.setMonitors(monitors);
  r.win.outer = at;
  await r.driver.start();
  return r;
}

/** Whether the pet's window lies wholly on what the monitors show. */
function shown(monitors: MonitorRect[], engineX: number, engineY: number): boolean {
  // the window goes to the rounded position
  const [x, y] = [Math.round(engineX), Math.round(engineY)];
  const inside = (px: number, py: number) =>
    monitors.some((m) => px >= m.x && px < m.x + m.width && py >= m.y && py < m.y + m.height);
  return [x, x + 199].every((px) => [y, y + H - 1].every((py) => inside(px, py)));
}

// A 1920 x 1080 monitor with a smaller one to its right, tops aligned, and the same pair with
// the smaller one 200 lower.
const WIDE: MonitorRect = { x: 0, y: 0, width: 1920, height: 1080 };
const SMALL: MonitorRect = { x: 1920, y: 0, width: 1280, height: 1024 };
const LOW_SMALL: MonitorRect = { x: 1920, y: 200, width: 1280, height: 1024 };
// A laptop under a larger monitor, and two monitors with a gap between them.
const EXTERNAL: MonitorRect = { x: 0, y: 0, width: 2560, height: 1440 };
const LAPTOP: MonitorRect = { x: 320, y: 1440, width: 1920, height: 1080 };
const FAR: MonitorRect = { x: 2400, y: 0, width: 1920, height: 1080 };

const floorOf = (m: MonitorRect) => m.y + m.height - H - PAD;

describe('monitors of different sizes', () => {
  it.each<[string, MonitorRect[], { x: number; vx: number }, number, (x: number) => boolean, boolean]>([
    ['walking right from the wide one stops at its edge', [WIDE, SMALL], { x: 1500, vx: 80 }, floorOf(WIDE), (x) => x <= 1720.5, false],
    ['walking left off the small one falls once wholly over the wide one', [WIDE, SMALL], { x: 2100, vx: -80 }, floorOf(WIDE), (x) => x < 1720, true],
    ['walking right onto a lower monitor falls to its floor', [WIDE, LOW_SMALL], { x: 1500, vx: 80 }, floorOf(LOW_SMALL), (x) => x > 1920, true],
    ['walking right off the laptop stops under the monitor above', [EXTERNAL, LAPTOP], { x: 1800, vx: 80 }, floorOf(LAPTOP), (x) => x <= 2040.5, false],
    ['walking left off the part above nothing falls onto the laptop', [EXTERNAL, LAPTOP], { x: 2340, vx: -80 }, floorOf(LAPTOP), (x) => x < 2040, true],
    ['walking toward a gap stops at the edge', [WIDE, FAR], { x: 1500, vx: 80 }, floorOf(WIDE), (x) => x <= 1720.5, false],
  ])('%s', async (_name, monitors, start, floor, endsAt, falls) => {
    const m0 = monitors.find((m) => start.x >= m.x && start.x < m.x + m.width && start.x + 200 <= m.x + m.width) ?? monitors[0]!;
    const r = await over(monitors, { x: start.x, y: floorOf(m0) });
    // every frame of the walk the pet is wholly on a monitor, never lost
    let hidden = 0;
    for (let i = 0; i < 600; i++) {
      if (r.physics.state === 'walk' || r.physics.state === 'hitWall') {
        place(r.physics, { ...calm, ...brisk, state: 'walk', behavior: 'explore', exploreTargetX: start.x + 5000 * Math.sign(start.vx) });
      }
      r.frame();
      if (!shown(monitors, r.physics.x, r.physics.y)) hidden++;
    }
    expect(hidden).toBe(0);
    expect(r.physics.y).toBe(floor);
    expect(endsAt(r.physics.x)).toBe(true);
    // a lower monitor's floor is fallen to, as off a ledge
    expect(r.states.includes('falling')).toBe(falls);
    expect(r.warnings).toEqual([]);
  });

  it('stands on the smaller monitor\'s floor, wholly shown', async () => {
    const r = await over([WIDE, SMALL], { x: 2500, y: 300 });
    r.until(() => r.physics.state !== 'falling' && r.physics.state !== 'jump');
    r.frames(5);
    expect(r.physics.y).toBe(floorOf(SMALL));
    expect(shown([WIDE, SMALL], r.physics.x, r.physics.y)).toBe(true);
  });

  it('an empty list makes the bounds one floor again', async () => {
    const r = await over([WIDE, SMALL], { x: 2500, y: floorOf(SMALL) });
    r.physics.setMonitors([]);
    expect(r.physics.groundAt(2500, floorOf(SMALL))).toBe(1080 - H - PAD);
    r.physics.setMonitors([{ x: 0, y: 0, width: Number.NaN, height: 10 }, { x: 0, y: 0, width: 0, height: 10 }]);
    expect(r.physics.monitors).toEqual([]);
  });
});

describe('a throw', () => {
  it.each<[string, MonitorRect[], { x: number; y: number; vx: number; vy: number }, MonitorRect]>([
    ['thrown low from the wide monitor toward the unshown strip lands on the wide one', [WIDE, SMALL], { x: 1600, y: 850, vx: 900, vy: 0 }, WIDE],
    ['thrown high over to the smaller monitor lands on it', [WIDE, SMALL], { x: 1600, y: 300, vx: 900, vy: -300 }, SMALL],
    ['thrown over a gap lands on a monitor, not in the gap', [WIDE, FAR], { x: 1600, y: 500, vx: 900, vy: -300 }, WIDE],
    ['thrown from the laptop past the monitor above lands on the laptop', [EXTERNAL, LAPTOP], { x: 1900, y: 2100, vx: 900, vy: 0 }, LAPTOP],
  ])('%s', async (_name, monitors, t, lands) => {
    const r = await over(monitors, { x: t.x, y: t.y });
    r.physics.onDragStart();
    r.physics.onDragEnd(t.vx / 0.4, t.vy / 0.3);
    r.physics.releaseAt({ x: t.x, y: t.y });
    let hidden = 0;
    r.until(() => {
      if (!shown(monitors, r.physics.x, r.physics.y)) hidden++;
      return !['jump', 'falling', 'slide'].includes(r.physics.state);
    });
    expect(hidden).toBe(0);
    expect(r.physics.y).toBe(floorOf(lands));
    expect(Math.round(r.physics.x)).toBeGreaterThanOrEqual(lands.x);
    expect(Math.round(r.physics.x) + 200).toBeLessThanOrEqual(lands.x + lands.width);
    expect(r.warnings).toEqual([]);
  });

  it('a pet left where no monitor shows it is put back on a floor', async () => {
    const r = await over([WIDE, SMALL], { x: 2500, y: floorOf(SMALL) });
    place(r.physics, { ...calm, state: 'falling', x: 2500, y: 1000, vx: 0, vy: 0 });
    r.frame();
    expect(r.warnings.length).toBe(1);
    expect(shown([WIDE, SMALL], r.physics.x, r.physics.y)).toBe(true);
    // the middle of the bounds, which the wide monitor shows
    expect([r.physics.x, r.physics.y]).toEqual([1500, floorOf(WIDE)]);
  });
});
