// Pure geometry over the windows the engine sees; the engine adds its own state around these.
import { MAX_PLATFORMS, MIN_PLATFORM_HEIGHT, MIN_PLATFORM_WIDTH, type WindowPhysics } from './constants';
import type { EdgePressure, PetPlatform } from './types';

export interface Rect {
  x: number;
  y: number;
  width: number;
  height: number;
}

/** Large enough windows, focused ones first (stable within each group), at most 24. */
export function normalizePlatforms(list: readonly PetPlatform[]): PetPlatform[] {
  const large = list.filter((p) => p.width >= MIN_PLATFORM_WIDTH && p.height >= MIN_PLATFORM_HEIGHT);
  const focused = large.filter((p) => p.focused);
  const others = large.filter((p) => !p.focused);
  return focused.concat(others).slice(0, MAX_PLATFORMS);
}

export function clampImpulse(v: number, limit: number): number {
  return Math.abs(v) <= limit ? v : Math.sign(v) * limit;
}

/** True when a and b grown by margin on every side overlap or touch. */
export function intersects(a: Rect, b: Rect, margin: number): boolean {
  return (
    a.x <= b.x + b.width + margin &&
    a.x + a.width >= b.x - margin &&
    a.y <= b.y + b.height + margin &&
    a.y + a.height >= b.y - margin
  );
}

/** The shove a moving window gives a pet beside or behind it, or null. */
export function windowEdgePressure(pet: Rect, p: PetPlatform, k: Readonly<WindowPhysics>): EdgePressure | null {
  const pvx = p.vx ?? 0;
  const pvy = p.vy ?? 0;
  const s = Math.hypot(pvx, pvy);
  if (s < 18) return null;
  const overlap = Math.min(pet.y + pet.height, p.y + p.height) - Math.max(pet.y, p.y);
  if (overlap < 32) return null;

  const reach = k.pressureReach;
  const allowance = k.pressureAllowance;
  const gapRight = pet.x - (p.x + p.width);
  const gapLeft = p.x - (pet.x + pet.width);
  let dir: 1 | -1;
  let dist: number;
  if (pvx > 12 && gapRight >= allowance && gapRight <= reach) {
    dir = 1;
    dist = gapRight;
  } else if (pvx < -12 && gapLeft >= allowance && gapLeft <= reach) {
    dir = -1;
    dist = gapLeft;
  } else if (intersects(pet, p, 10)) {
    dir = pet.x + pet.width / 2 < p.x + p.width / 2 ? -1 : 1;
    dist = allowance;
  } else {
    return null;
  }

  const closeness = Math.max(0.18, 1 - Math.max(0, dist) / reach);
  const speedPart = Math.min(s * k.pressureSpeedShare, k.pressureSpeedMax);
  const verticalPart = Math.min(Math.abs(pvy) * 0.12, k.pressureVerticalMax);
  return {
    dir,
    strength: (k.pressureBase + speedPart + verticalPart) * closeness,
    bump: closeness > 0.62 || s > k.pressureBumpSpeed,
  };
}
