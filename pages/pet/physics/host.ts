// The engine's real surroundings inside the pet page. Kept apart so tests inject their own.
import { invoke } from '../../shared/host/core';
import { hostPetWindow, type PetWindowHost } from '../petWindow';
import type { PetWindowPort, PhysicsDeps, ScreenBounds } from './types';

/** The pet window through the page's own window operations (one place knows the commands). */
export function petWindowPort(
  host: Pick<PetWindowHost, 'outerPosition' | 'setLogicalPosition'> = hostPetWindow,
): PetWindowPort {
  return {
    outerPosition: () => host.outerPosition(),
    setPosition: (logicalX, logicalY) => host.setLogicalPosition(logicalX, logicalY),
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
    window: petWindowPort(),
    pointer: doc,
    warn: (message, details) => console.warn(message, details),
  };
}
