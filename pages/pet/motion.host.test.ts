import { afterEach, describe, expect, it, vi } from 'vitest';
import type { HostBridge } from '../shared/host/core';
import type { MotionDriver } from './motion';
import { PET_PHYSICS_OPTIONS } from './petPhysicsOptions';
import { petRuntime } from './runtime';

afterEach(() => {
  delete window.__TOVELIN__;
});

describe('real surroundings', () => {
  it('reads the bounds and moves the window through the host commands', async () => {
    const calls: [string, Record<string, unknown> | undefined][] = [];
    const answers: Record<string, unknown> = {
      get_screen_bounds: { x: 0, y: 50, width: 3840, height: 1980, scale: 2 },
      'plugin:window|outer_position': { x: 1600, y: 1630 },
      // a second monitor to the right, shorter, with a panel along its bottom
      get_monitor_areas: [
        { x: 0, y: 0, width: 3840, height: 2160 },
        { x: 3840, y: 0, width: 2560, height: 1368 },
      ],
    };
    const listeners = new Map<string, (payload: unknown) => void>();
    const bridge: HostBridge = {
      label: 'pet',
      invoke: async (cmd, args) => {
        calls.push([cmd, args]);
        return answers[cmd] ?? null;
      },
      listen: (event, callback) => {
        listeners.set(event, callback);
        return 1;
      },
      unlisten: () => undefined,
    };
    window.__TOVELIN__ = bridge;
    const frames: ((ts: number) => void)[] = [];
    const page = { ...petRuntime(), now: () => 0, requestFrame: (cb: (ts: number) => void) => frames.push(cb), random: () => 0.1 };
    const none = () => {};
    const driver = page.createPhysics(
      { ...PET_PHYSICS_OPTIONS, onStateChange: none, onFacingChange: none, onContactChange: none },
      page,
    ) as MotionDriver;
    const monitors = vi.spyOn(driver.engine, 'setMonitors');
    await driver.start();
    const engine = driver.engine;
    // in the engine's space: the bounds' logical pixels
    expect(monitors.mock.calls).toEqual([
      [
        [
          { x: 0, y: 0, width: 1920, height: 1080 },
          { x: 1920, y: 0, width: 1280, height: 684 },
        ],
      ],
    ]);
    // 815 lies within 10 of the ground line 811, where the window's bottom stands with the paws
    expect([engine.x, engine.y]).toEqual([800, 811]);
    engine.state = 'dragged';
    engine.x = 900.6;
    engine.moveWindow();
    frames.shift()!(16);
    // the monitors change: read again, once
    await vi.waitFor(() => expect(listeners.has('monitors-changed')).toBe(true));
    listeners.get('monitors-changed')!(null);
    await vi.waitFor(() => expect(monitors).toHaveBeenCalledTimes(2));
    driver.stop();
    expect(calls.map(([cmd]) => cmd)).toEqual([
      'get_monitor_areas',
      'get_screen_bounds',
      'plugin:window|outer_position',
      'plugin:window|set_position',
      'get_monitor_areas',
      'get_screen_bounds',
    ]);
    expect(calls[3]![1]).toEqual({ label: 'pet', value: { type: 'Logical', x: 901, y: 811 } });
  });
});
