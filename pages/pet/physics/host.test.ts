import { afterEach, describe, expect, it } from 'vitest';
import { PetPhysics } from './PetPhysics';
import type { HostBridge } from '../../shared/host/core';

afterEach(() => {
  delete window.__TOVELIN__;
});

describe('real surroundings', () => {
  it('reads the bounds and moves the window through the host commands', async () => {
    const calls: [string, Record<string, unknown> | undefined][] = [];
    const answers: Record<string, unknown> = {
      get_screen_bounds: { x: 0, y: 50, width: 3840, height: 1980, scale: 2 },
      'plugin:window|outer_position': { x: 1600, y: 1630 },
    };
    const bridge: HostBridge = {
      label: 'pet',
      invoke: async (cmd, args) => {
        calls.push([cmd, args]);
        return answers[cmd] ?? null;
      },
      listen: () => 1,
      unlisten: () => undefined,
    };
    window.__TOVELIN__ = bridge;
    const frames: ((ts: number) => void)[] = [];
    const physics = new PetPhysics(
      { windowWidth: 200, windowHeight: 200, edgePadding: 4 },
      { requestFrame: (cb) => frames.push(cb), random: () => 0.1 },
    );
    await physics.start();
    expect([physics.x, physics.y]).toEqual([800, 811]);
    physics.x = 900.6;
    physics.moveWindow();
    physics.stop();
    expect(calls.map(([cmd]) => cmd)).toEqual(['get_screen_bounds', 'plugin:window|outer_position', 'plugin:window|set_position']);
    expect(calls[2]![1]).toEqual({ label: 'pet', value: { type: 'Logical', x: 901, y: 811 } });
  });
});
