// The engine's real surroundings inside the pet page. Kept apart so tests inject their own.
import { currentLabel, invoke } from '../../shared/host/core';
import type { PetWindowPort, PhysicsDeps, Point, ScreenBounds } from './types';

/** The pet window over the page API's window commands. */
export function hostPetWindow(label: () => string = currentLabel): PetWindowPort {
  return {
    async outerPosition(): Promise<Point> {
      const p = await invoke<Point>('plugin:window|outer_position', { label: label() });
      return { x: p.x, y: p.y };
    },
    async setPosition(logicalX: number, logicalY: number): Promise<void> {
      await invoke('plugin:window|set_position', { label: label(), value: { Logical: { x: logicalX, y: logicalY } } });
    },
  };
}

export function hostScreenBounds(): Promise<ScreenBounds> {
  return invoke<ScreenBounds>('get_screen_bounds');
}

export function defaultPhysicsDeps(): PhysicsDeps {
  const doc = typeof document === 'undefined' ? null : document;
  return {
    now: () => performance.now(),
    requestFrame: (callback) => requestAnimationFrame(callback),
    cancelFrame: (id) => cancelAnimationFrame(id),
    random: Math.random,
    getScreenBounds: hostScreenBounds,
    window: hostPetWindow(),
    pointer: doc,
    warn: (message, details) => console.warn(message, details),
  };
}
