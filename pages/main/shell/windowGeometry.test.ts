import { describe, expect, it } from 'vitest';
import { PhysicalPosition, PhysicalSize, type LogicalPosition, type LogicalSize } from '../../shared/host/dpi';
import type { Monitor } from '../../shared/host/window';
import { testEnv } from '../../shared/model/testEnv';
import { restoreWindowGeometry, saveWindowGeometry, type GeometryWindow } from './windowGeometry';

const GEOMETRY_KEY = 'tovelin_window_compact_v1';
const LEGACY_GEOMETRY_KEY = 'tovelin_window';

function memoryStorage(items: Record<string, string> = {}) {
  const env = testEnv({ storage: items });
  return Object.assign(env, { items: env.storage.items });
}

// A window as the program reports it: physical units at one scale factor.
function fakeWindow(scale = 1, physical = { x: 100, y: 80, width: 360, height: 540 }) {
  const calls: string[] = [];
  const win: GeometryWindow & { calls: string[] } = {
    calls,
    setSize: async (size: LogicalSize) => {
      calls.push(`size ${size.width}x${size.height}`);
      physical = { ...physical, width: size.width * scale, height: size.height * scale };
    },
    setPosition: async (position: LogicalPosition) => {
      calls.push(`position ${position.x},${position.y}`);
      physical = { ...physical, x: position.x * scale, y: position.y * scale };
    },
    innerSize: async () => new PhysicalSize(physical.width, physical.height),
    outerPosition: async () => new PhysicalPosition(physical.x, physical.y),
    scaleFactor: async () => scale,
  };
  return win;
}

function monitor(x: number, y: number, width: number, height: number, scaleFactor = 1): Monitor {
  const position = new PhysicalPosition(x, y);
  const size = new PhysicalSize(width, height);
  return { name: null, position, size, workArea: { position, size }, scaleFactor };
}

const oneScreen = async () => [monitor(0, 0, 1920, 1080)];

async function restore(record: unknown, monitors: () => Promise<readonly Monitor[]> = oneScreen) {
  const text = typeof record === 'string' ? record : JSON.stringify(record);
  const storage = memoryStorage({ [GEOMETRY_KEY]: text, [LEGACY_GEOMETRY_KEY]: '{"x":1}' });
  const win = fakeWindow();
  await restoreWindowGeometry(win, monitors, storage);
  return { calls: win.calls, storage, win };
}

describe('restoreWindowGeometry', () => {
  it.each([
    { name: 'a large size is held to the default size', record: { width: 800, height: 900, x: 40, y: 50 }, calls: ['size 360x540', 'position 40,50'] },
    { name: 'a small size is raised to the minimum', record: { width: 200, height: 300, x: 40, y: 50 }, calls: ['size 300x420', 'position 40,50'] },
    { name: 'width 0 restores the position only', record: { width: 0, height: 500, x: 0, y: 0 }, calls: ['position 0,0'] },
    { name: 'a record without y restores the size only', record: { width: 320, height: 480, x: 40 }, calls: ['size 320x480'] },
    { name: 'an unreadable record changes nothing', record: '{"width": 3', calls: [] },
    { name: 'a record that is not an object changes nothing', record: '[360, 540]', calls: [] },
  ])('$name', async ({ record, calls }) => {
    const result = await restore(record);
    expect(result.calls).toEqual(calls);
    expect(result.storage.items.has(LEGACY_GEOMETRY_KEY)).toBe(false);
  });

  it('removes the old key even when there is nothing to restore', async () => {
    const storage = memoryStorage({ [LEGACY_GEOMETRY_KEY]: '{}' });
    const win = fakeWindow();
    await restoreWindowGeometry(win, oneScreen, storage);
    expect(storage.items.size).toBe(0);
    expect(win.calls).toEqual([]);
  });

  it.each([
    { name: 'title bar on a second monitor', x: 2000, y: 100, placed: true },
    { name: 'title bar mostly off the right edge, a grip left', x: 3800, y: 10, placed: true },
    { name: 'a monitor that was unplugged', x: 4200, y: 100, placed: false },
    { name: 'above every monitor', x: 100, y: -200, placed: false },
    { name: 'title bar below the bottom edge', x: 100, y: 1075, placed: false },
  ])('a place with its $name is restored only when reachable', async ({ x, y, placed }) => {
    const screens = async () => [monitor(0, 0, 1920, 1080), monitor(1920, 0, 1920, 1080)];
    const { calls } = await restore({ width: 360, height: 540, x, y }, screens);
    expect(calls).toEqual(placed ? ['size 360x540', `position ${x},${y}`] : ['size 360x540']);
  });

  it('judges monitors in logical pixels and keeps the place when monitors are unknown', async () => {
    const hidpi = async () => [monitor(0, 0, 3840, 2160, 2)];
    expect((await restore({ width: 360, height: 540, x: 1700, y: 900 }, hidpi)).calls).toContain('position 1700,900');
    expect((await restore({ width: 360, height: 540, x: 2000, y: 900 }, hidpi)).calls).toEqual(['size 360x540']);
    const unknown = async (): Promise<Monitor[]> => {
      throw new Error('no monitors');
    };
    expect((await restore({ width: 360, height: 540, x: 5000, y: 900 }, unknown)).calls).toContain('position 5000,900');
  });

  it('swallows failures of the window', async () => {
    const storage = memoryStorage({ [GEOMETRY_KEY]: JSON.stringify({ width: 360, height: 540, x: 1, y: 2 }) });
    const win = fakeWindow();
    win.setSize = () => Promise.reject(new Error('gone'));
    win.setPosition = () => Promise.reject(new Error('gone'));
    await expect(restoreWindowGeometry(win, oneScreen, storage)).resolves.toBeUndefined();
  });
});

describe('saveWindowGeometry', () => {
  it('writes inner size and outer position in logical pixels, also at scale 2', async () => {
    const storage = memoryStorage();
    const win = fakeWindow(2, { x: 400, y: 300, width: 720, height: 1080 });
    await saveWindowGeometry(win, storage);
    expect(JSON.parse(storage.items.get(GEOMETRY_KEY)!)).toEqual({ width: 360, height: 540, x: 200, y: 150 });

    // the next page load puts it back at the same size and place
    const next = fakeWindow(2, { x: 0, y: 0, width: 720, height: 1080 });
    await restoreWindowGeometry(next, async () => [monitor(0, 0, 3840, 2160, 2)], storage);
    expect(next.calls).toEqual(['size 360x540', 'position 200,150']);
    await saveWindowGeometry(next, storage);
    expect(JSON.parse(storage.items.get(GEOMETRY_KEY)!)).toEqual({ width: 360, height: 540, x: 200, y: 150 });
  });

  it('overwrites an unreadable record and keeps the last one when the window cannot answer', async () => {
    const storage = memoryStorage({ [GEOMETRY_KEY]: 'not json' });
    await saveWindowGeometry(fakeWindow(), storage);
    expect(JSON.parse(storage.items.get(GEOMETRY_KEY)!)).toEqual({ width: 360, height: 540, x: 100, y: 80 });
    const broken = fakeWindow();
    broken.innerSize = () => Promise.reject(new Error('gone'));
    await saveWindowGeometry(broken, storage);
    expect(JSON.parse(storage.items.get(GEOMETRY_KEY)!)).toEqual({ width: 360, height: 540, x: 100, y: 80 });
  });
});
