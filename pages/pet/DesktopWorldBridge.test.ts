import { describe, expect, it, vi } from 'vitest';
import {
  DesktopWorldBridge,
  type DesktopSurface,
  type DesktopSurfaceResponse,
  type PetRect,
  type SampledSurface,
  type SurfaceStatus,
} from './DesktopWorldBridge';
import type { Clock } from '../shared/clock';
import type { WindowInteractionMode } from '../shared/model';

// A clock whose timers only run when the test advances it; it also records every wait asked for.
class FakeClock implements Pick<Clock, 'now' | 'setTimeout' | 'clearTimeout'> {
  time = 1000;
  private timers: { id: number; at: number; callback: () => void }[] = [];
  private nextId = 1;
  waits: number[] = [];

  now = () => this.time;
  setTimeout = (callback: () => void, ms: number) => {
    const id = this.nextId++;
    this.waits.push(ms);
    this.timers.push({ id, at: this.time + ms, callback });
    return id;
  };
  clearTimeout = (id: unknown) => {
    this.timers = this.timers.filter((t) => t.id !== id);
  };
  pending() {
    return this.timers.length;
  }
  // Runs the next timer (moving time to it) and lets the sample's promises settle.
  async fire() {
    this.timers.sort((a, b) => a.at - b.at);
    const timer = this.timers.shift();
    if (!timer) throw new Error('no timer pending');
    this.time = Math.max(this.time, timer.at);
    timer.callback();
    await settle();
  }
}

async function settle() {
  for (let i = 0; i < 10; i++) await Promise.resolve();
}

function surface(id: string, x: number, y = 500, width = 400, height = 300, extra: Partial<DesktopSurface> = {}): DesktopSurface {
  return { id, app: 'app', kind: 'external-window', x, y, width, height, focused: false, zIndex: 0, ...extra };
}

function answer(surfaces: DesktopSurface[], sampledAtMs: number, extra: Partial<DesktopSurfaceResponse> = {}): DesktopSurfaceResponse {
  return { surfaces, sampledAtMs, capability: 'full', ...extra };
}

interface Rig {
  clock: FakeClock;
  bridge: DesktopWorldBridge;
  deliveries: { surfaces: SampledSurface[]; status: SurfaceStatus }[];
  errors: unknown[];
  calls: string[];
}

// `next` answers each get_desktop_surfaces call; a thrown error becomes a rejection.
function rig(
  mode: WindowInteractionMode,
  next: (call: number) => unknown | Promise<unknown>,
  pet: PetRect | null | (() => Promise<PetRect | null>) = { x: 5000, y: 5000, width: 200, height: 200 },
): Rig {
  const clock = new FakeClock();
  const deliveries: Rig['deliveries'] = [];
  const errors: unknown[] = [];
  const calls: string[] = [];
  const bridge = new DesktopWorldBridge({
    mode,
    onSurfaces: (surfaces, status) => deliveries.push({ surfaces, status }),
    onError: (error) => errors.push(error),
    invoke: async (cmd) => {
      calls.push(cmd);
      return next(calls.length - 1);
    },
    readPetRect: typeof pet === 'function' ? pet : async () => pet,
    clock,
  });
  return { clock, bridge, deliveries, errors, calls };
}

describe('DesktopWorldBridge cadence', () => {
  it('samples at once, then every 125 ms while nothing moves nearby', async () => {
    const r = rig('standard', (call) => answer([surface('a', 0)], 1000 + call * 125));
    expect(r.clock.pending()).toBe(0);
    r.bridge.start();
    expect(r.clock.waits).toEqual([0]);
    for (let i = 0; i < 3; i++) await r.clock.fire();
    expect(r.calls).toHaveLength(3);
    expect(r.clock.waits).toEqual([0, 125, 125, 125]);
    expect(r.clock.pending()).toBe(1);
  });

  it.each([
    ['standard', 62],
    ['enhanced', 50],
  ] as const)('speeds up to %s cadence for 1.6 s after a moving window', async (mode, hot) => {
    // The window moves 50 px between the first two samples, then stands still.
    const r = rig(mode, (call) => answer([surface('a', call === 0 ? 0 : 50)], 1000 + call * 100));
    r.bridge.start();
    await r.clock.fire(); // first sighting: not moving
    await r.clock.fire(); // moved: hot from now on
    const hotSince = r.clock.time;
    expect(r.clock.waits).toEqual([0, 125, hot]);
    // Every sample before hotSince + 1600 keeps the fast wait; the first one at or after it relaxes.
    while (r.clock.time < hotSince + 1600) await r.clock.fire();
    const waits = r.clock.waits.slice(3);
    expect(waits.slice(0, -1).every((w) => w === hot)).toBe(true);
    expect(waits.at(-1)).toBe(125);
  });

  it.each([
    ['standard', 219, true],
    ['standard', 250, false],
    ['enhanced', 250, true],
    ['enhanced', 281, false],
  ] as const)('in %s a window %i px from the pet centre keeps it hot: %s', async (mode, distance, hot) => {
    // Pet centre at (1000, 1000); the window's right edge lies `distance` to its left.
    const pet = { x: 900, y: 900, width: 200, height: 200 };
    const r = rig(mode, () => answer([surface('a', 1000 - distance - 400, 900)], 1000), pet);
    r.bridge.start();
    await r.clock.fire();
    expect(r.clock.waits.at(-1)).toBe(hot ? (mode === 'standard' ? 62 : 50) : 125);
  });

  it('counts a pet over a window as near, and no pet rectangle as far', async () => {
    const over = rig('standard', () => answer([surface('a', 0, 0, 2000, 2000)], 1000), { x: 10, y: 10, width: 200, height: 200 });
    over.bridge.start();
    await over.clock.fire();
    expect(over.clock.waits.at(-1)).toBe(62);
    const failing = rig('standard', () => answer([surface('a', 0, 0, 2000, 2000)], 1000), () =>
      Promise.reject(new Error('no window')),
    );
    failing.bridge.start();
    await failing.clock.fire();
    expect(failing.clock.waits.at(-1)).toBe(125);
    expect(failing.deliveries[0]?.surfaces).toHaveLength(1);
    expect(failing.errors).toEqual([]);
  });

  it('asks for the pet rectangle in the message of a sample while the desktop has windows', async () => {
    // the host sends what is called inside one together() as one message
    const groups: string[][] = [];
    let open: string[] | null = null;
    let reads = 0;
    vi.stubGlobal('__TOVELIN__', {
      together: <T,>(fn: () => T): T => {
        open = [];
        try {
          return fn();
        } finally {
          groups.push(open);
          open = null;
        }
      },
    });
    try {
      const lists = [[], [], [surface('a', 0)], [surface('a', 0)]];
      const r = rig('standard', (call) => {
        open?.push('get_desktop_surfaces');
        return answer(lists[call] ?? [], 1000 + call * 125);
      }, async () => {
        reads += 1;
        open?.push('pet rectangle');
        return { x: 0, y: 450, width: 200, height: 200 }; // its centre over the window
      });
      r.bridge.start();
      for (let i = 0; i < 4; i++) await r.clock.fire();
      // the first sample knows nothing yet; an empty desktop needs no rectangle; windows that
      // appear get it right after their sample, then in its message
      expect(groups).toEqual([
        ['get_desktop_surfaces', 'pet rectangle'],
        ['get_desktop_surfaces'],
        ['get_desktop_surfaces'],
        ['get_desktop_surfaces', 'pet rectangle'],
      ]);
      expect(reads).toBe(3);
      expect(r.clock.waits.at(-1)).toBe(62);
    } finally {
      vi.unstubAllGlobals();
    }
  });

  it('never samples in mode off', async () => {
    const r = rig('off', () => answer([], 1000));
    r.bridge.start();
    expect(r.clock.pending()).toBe(0);
    expect(r.calls).toEqual([]);
  });
});

describe('DesktopWorldBridge velocities and lists', () => {
  // Two samples of one window: its first position at x 100, then after dtMs at x 100 + dx.
  async function velocityOf(dx: number, dtMs: number, dy = 0) {
    const r = rig('standard', (call) =>
      answer([surface('a', call === 0 ? 100 : 100 + dx, call === 0 ? 500 : 500 + dy)], 10_000 + (call === 0 ? 0 : dtMs)),
    );
    r.bridge.start();
    await r.clock.fire();
    await r.clock.fire();
    const first = r.deliveries[0]?.surfaces[0];
    const second = r.deliveries[1]?.surfaces[0];
    return { first, second };
  }

  it('gives a first sighting no velocity', async () => {
    const { first } = await velocityOf(5, 100);
    expect(first).toMatchObject({ vx: 0, vy: 0, moving: false });
  });

  it.each([
    [5, 100, 0, 50, 0, true],
    [0.7, 100, 0, 0, 0, false],
    [100, 2000, 0, 200, 0, true],
    [1, 5, 0, 62.5, 0, true],
    [0, 100, -3, 0, -30, true],
    [1, 100, 1, 10, 10, false],
  ])('dx %f over %i ms (dy %f) gives vx %f, vy %f, moving %s', async (dx, dt, dy, vx, vy, moving) => {
    const { second } = await velocityOf(dx, dt, dy);
    expect(second?.vx).toBeCloseTo(vx, 6);
    expect(second?.vy).toBeCloseTo(vy, 6);
    expect(second?.moving).toBe(moving);
  });

  it('delivers the first 24 surfaces large enough, in the survey order', async () => {
    const many: DesktopSurface[] = [];
    for (let i = 0; i < 30; i++) {
      const small = i % 7 === 3; // 4 of the 30 are too small in one dimension or the other
      many.push(surface(`w${i}`, i * 10, 500, small && i < 15 ? 119 : 400, small && i >= 15 ? 79 : 300));
    }
    const r = rig('standard', () => answer(many, 1000, { capability: 'degraded', reason: 'no X display' }));
    r.bridge.start();
    await r.clock.fire();
    const delivered = r.deliveries[0]!;
    const expected = many.filter((s) => s.width >= 120 && s.height >= 80).slice(0, 24).map((s) => s.id);
    expect(many.filter((s) => s.width >= 120 && s.height >= 80)).toHaveLength(26);
    expect(delivered.surfaces.map((s) => s.id)).toEqual(expected);
    expect(delivered.status).toEqual({ capability: 'degraded', reason: 'no X display' });
  });

  it('reads no surface past the 24 it keeps', async () => {
    const kept = Array.from({ length: 24 }, (_, i) => surface(`w${i}`, i * 10));
    const unreadable = new Proxy({}, { get: () => { throw new Error('read past the kept surfaces'); } });
    const r = rig('standard', () => answer([surface('small', 0, 0, 100, 100), ...kept, unreadable as DesktopSurface], 1000));
    r.bridge.start();
    await r.clock.fire();
    expect(r.errors).toEqual([]);
    expect(r.deliveries[0]?.surfaces.map((s) => s.id)).toEqual(kept.map((s) => s.id));
  });

  it('forgets a window that left the list, so it returns with zero velocity', async () => {
    const lists = [[surface('a', 0), surface('b', 0)], [surface('b', 0)], [surface('a', 300), surface('b', 0)]];
    const r = rig('standard', (call) => answer(lists[call] ?? [], 1000 + call * 100));
    r.bridge.start();
    for (let i = 0; i < 3; i++) await r.clock.fire();
    expect(r.deliveries[2]?.surfaces.find((s) => s.id === 'a')).toMatchObject({ vx: 0, moving: false });
  });
});

describe('DesktopWorldBridge pause', () => {
  it('asks and delivers nothing while paused; resume samples at once with fresh velocities', async () => {
    const r = rig('standard', (call) => answer([surface('a', call * 100)], 1000 + call * 100));
    r.bridge.start();
    await r.clock.fire();
    await r.clock.fire(); // moved: hot
    r.bridge.pause();
    expect(r.clock.pending()).toBe(0);
    r.bridge.pause();
    expect(r.deliveries).toHaveLength(2);
    r.bridge.resume();
    expect(r.clock.waits.at(-1)).toBe(0);
    await r.clock.fire();
    expect(r.calls).toHaveLength(3);
    expect(r.deliveries[2]?.surfaces[0]).toMatchObject({ x: 200, vx: 0, moving: false });
    expect(r.clock.waits.at(-1)).toBe(125);
  });

  it('drops a sample in flight when paused, and one paused before start waits for resume', async () => {
    let release: (value: unknown) => void = () => {};
    const r = rig('standard', () => new Promise((resolve) => (release = resolve)));
    r.bridge.start();
    await r.clock.fire();
    r.bridge.pause();
    release(answer([surface('a', 0)], 1000));
    await settle();
    expect(r.deliveries).toEqual([]);
    expect(r.clock.pending()).toBe(0);

    const later = rig('standard', () => answer([surface('a', 0)], 1000));
    later.bridge.pause();
    later.bridge.start();
    expect(later.clock.pending()).toBe(0);
    later.bridge.resume();
    await later.clock.fire();
    expect(later.deliveries.map((d) => d.surfaces.length)).toEqual([1]);
  });
});

describe('DesktopWorldBridge rest', () => {
  it('samples every 1.5 s without velocities, whatever moves, until resumed', async () => {
    const r = rig('enhanced', (call) => answer([surface('a', call * 100)], 1000 + call * 100), { x: 0, y: 500, width: 200, height: 200 });
    r.bridge.start();
    await r.clock.fire();
    r.bridge.rest();
    r.bridge.rest();
    expect(r.clock.waits.at(-1)).toBe(0);
    for (let i = 0; i < 3; i++) await r.clock.fire();
    // near the pet and moving 100 a sample, yet no hot cadence and no velocity
    expect(r.clock.waits.slice(-3)).toEqual([1500, 1500, 1500]);
    expect(r.deliveries.slice(1).map((d) => d.surfaces[0]?.moving)).toEqual([false, false, false]);
    r.bridge.resume();
    await r.clock.fire();
    await r.clock.fire();
    expect(r.deliveries.at(-1)?.surfaces[0]).toMatchObject({ moving: true });
    expect(r.clock.waits.at(-1)).toBe(50);
    // a pause from rest holds everything
    r.bridge.rest();
    r.bridge.pause();
    expect(r.clock.pending()).toBe(0);
  });
});

describe('DesktopWorldBridge stop and failures', () => {
  it('stop delivers exactly one "none" and drops a sample in flight', async () => {
    let release: (value: unknown) => void = () => {};
    const r = rig('standard', () => new Promise((resolve) => (release = resolve)));
    r.bridge.start();
    await r.clock.fire(); // in flight
    r.bridge.stop();
    release(answer([surface('a', 0)], 1000));
    await settle();
    expect(r.deliveries).toEqual([{ surfaces: [], status: { capability: 'none', reason: 'window interaction disabled' } }]);
    expect(r.clock.pending()).toBe(0);
  });

  it('stops a pending timer, and a later start resumes at once with fresh velocities', async () => {
    const r = rig('standard', (call) => answer([surface('a', call * 100)], 1000 + call * 100));
    r.bridge.start();
    await r.clock.fire();
    r.bridge.stop();
    expect(r.clock.pending()).toBe(0);
    r.bridge.start();
    expect(r.clock.waits.at(-1)).toBe(0);
    await r.clock.fire();
    expect(r.deliveries.map((d) => d.status.capability)).toEqual(['full', 'none', 'full']);
    expect(r.deliveries[2]?.surfaces[0]).toMatchObject({ vx: 0, moving: false });
  });

  it('a start while an old sample is in flight keeps one chain', async () => {
    const releases: ((value: unknown) => void)[] = [];
    const r = rig('standard', () => new Promise((resolve) => releases.push(resolve)));
    r.bridge.start();
    await r.clock.fire();
    r.bridge.stop();
    r.bridge.start();
    await r.clock.fire();
    releases[0]?.(answer([surface('old', 0)], 1000));
    releases[1]?.(answer([surface('new', 0)], 1000));
    await settle();
    expect(r.deliveries.map((d) => d.surfaces.map((s) => s.id))).toEqual([[], ['new']]);
    expect(r.clock.pending()).toBe(1);
  });

  it.each([
    ['a rejection', () => Promise.reject(new Error('survey failed'))],
    ['an answer without surfaces', () => ({ sampledAtMs: 1, capability: 'full' })],
    ['a surface without a rectangle', () => ({ surfaces: [{ id: 'a', x: 'left' }], sampledAtMs: 1, capability: 'full' })],
  ])('reports %s and goes on at the usual cadence', async (_name, fail) => {
    const r = rig('standard', (call) => (call === 1 ? fail() : answer([surface('a', call * 100)], 1000 + call * 100)));
    r.bridge.start();
    await r.clock.fire();
    await r.clock.fire(); // the failure
    expect(r.errors).toHaveLength(1);
    expect(r.deliveries[1]).toEqual({ surfaces: [], status: { capability: 'degraded', reason: 'desktop surface sampling failed' } });
    expect(r.clock.waits.at(-1)).toBe(125);
    await r.clock.fire();
    expect(r.deliveries[2]?.status.capability).toBe('full');
  });

  it('a failure leaves the hot window as it was', async () => {
    const r = rig('enhanced', (call) => (call === 2 ? Promise.reject(new Error('x')) : answer([surface('a', call * 50)], 1000 + call * 100)));
    r.bridge.start();
    await r.clock.fire();
    await r.clock.fire(); // moving: hot
    await r.clock.fire(); // failure within the hot window
    expect(r.clock.waits.slice(1)).toEqual([125, 50, 50]);
  });
});
