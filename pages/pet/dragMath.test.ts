import { describe, expect, it } from 'vitest';
import { beyondClickSlop, clampTarget, pushSample, snapEdgeOf, throwSpeed, type DragSample } from './dragMath';

const screen = { x: 0, y: 0, width: 1920, height: 1080 };

describe('drag clamp', () => {
  it.each([
    [500, 400, screen, 500, 400],
    [-50, -50, screen, 2, 2],
    [1900, 1000, screen, 1718, 878],
    [1718.5, 878, screen, 1718, 878],
    // a second monitor's rectangle right of the first
    [1900, 100, { x: 1920, y: 0, width: 1280, height: 1024 }, 1922, 100],
    // too small for the pet: the lower limit wins
    [50, 50, { x: 0, y: 0, width: 150, height: 150 }, 2, 2],
    [-9999, 9999, null, -9999, 9999],
  ])('(%f, %f) in %j goes to (%f, %f)', (x, y, bounds, ex, ey) => {
    expect(clampTarget(x, y, bounds)).toEqual({ x: ex, y: ey });
  });
});

describe('snap edge', () => {
  it.each([
    [{ x: 20, y: 400 }, 'left'],
    [{ x: 21, y: 400 }, 'none'],
    [{ x: 1718 - 18, y: 400 }, 'right'],
    [{ x: 900, y: 2 }, 'top'],
    [{ x: 900, y: 878 - 10 }, 'bottom'],
    [{ x: 900, y: 400 }, 'none'],
    // equally near two edges: the earlier of left, right, top, bottom
    [{ x: 10, y: 10 }, 'left'],
    [{ x: 1718, y: 878 }, 'right'],
    [{ x: 500, y: 5 }, 'top'],
  ] as const)('%j is %s', (target, edge) => {
    expect(snapEdgeOf(target, screen)).toBe(edge);
  });

  it('is none without bounds', () => {
    expect(snapEdgeOf({ x: 2, y: 2 }, null)).toBe('none');
  });
});

describe('throw speed', () => {
  const samples = (...rows: [number, number, number][]): DragSample[] => rows.map(([x, y, t]) => ({ x, y, t }));

  it.each([
    ['no samples', samples(), 0, 0],
    ['one sample', samples([10, 10, 0]), 0, 0],
    ['a quick flick', samples([0, 0, 0], [10, -5, 50], [30, -10, 100]), 300, -100],
    ['299 ms apart', samples([0, 0, 0], [299, 0, 299]), 1000, 0],
    ['300 ms apart', samples([0, 0, 0], [300, 0, 300]), 0, 0],
    ['the same moment', samples([0, 0, 5], [40, 0, 5]), 0, 0],
  ])('%s', (_name, list, vx, vy) => {
    const speed = throwSpeed(list);
    expect(speed.vx).toBeCloseTo(vx, 6);
    expect(speed.vy).toBeCloseTo(vy, 6);
  });

  it('uses only the last six samples', () => {
    const list: DragSample[] = [];
    // a slow start, then six quick samples 10 ms apart moving 5 px each
    pushSample(list, { x: -1000, y: 0, t: -1000 });
    for (let i = 0; i < 6; i++) pushSample(list, { x: i * 5, y: 0, t: i * 10 });
    expect(list).toHaveLength(6);
    expect(throwSpeed(list).vx).toBeCloseTo(500, 6);
  });

  it('counts a rest before the release, kept as the last sample, as no throw', () => {
    const list: DragSample[] = [];
    for (let i = 0; i < 5; i++) pushSample(list, { x: i * 20, y: 0, t: i * 16 });
    pushSample(list, { x: 80, y: 0, t: 64 + 400 });
    expect(throwSpeed(list)).toEqual({ vx: 0, vy: 0 });
  });
});

describe('click slop', () => {
  it.each([
    [4, 0, false], [-4, 4, false], [5, 0, true], [0, -5, true], [4.5, 0, true],
  ])('(%f, %f) moved: %s', (dx, dy, moved) => {
    expect(beyondClickSlop(dx, dy)).toBe(moved);
  });
});
