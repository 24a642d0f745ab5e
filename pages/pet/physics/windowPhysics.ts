// The window side of the motion engine: the user's windows as floors to stand on, supports that
// carry the pet, perches, pushers, the work-area avoidance and the safety reset.
import {
  CARRY_FACTORS,
  MIN_PLATFORM_HEIGHT,
  MIN_PLATFORM_WIDTH,
  STILL_FLOOR_MARGIN,
  STILL_FLOOR_TOLERANCE,
  WINDOW_PHYSICS,
  type WindowPhysics,
} from './constants';
import { clampImpulse } from './platforms';
import type { MotionBody, PetPlatform, PetState } from './types';

const LOST_MARGIN = 50;
const LOST_FLOOR_DISTANCE = 18;

/** States that stand on a floor and are checked against it after every frame. */
const FLOOR_CHECKED = new Set<PetState>(['idle', 'walk', 'run', 'hitWall', 'slide', 'landing', 'dizzy', 'perch', 'pushed']);

function k(e: MotionBody): Readonly<WindowPhysics> {
  return WINDOW_PHYSICS[e.interactionMode];
}

export function tickPerch(e: MotionBody, dt: number): void {
  e.floorY = resolveFloorY(e, e.x, e.y);
  if (!isWindowSupported(e)) return losePerch(e);
  const before = e.x;
  carryWithSupport(e, dt, CARRY_FACTORS.perch[e.interactionMode]);
  if (e.x !== before) {
    e.floorY = resolveFloorY(e, e.x, e.y);
    if (!isWindowSupported(e)) return losePerch(e);
  }
  e.y = e.floorY;
  // Momentum kept for the fall when the window goes away; not added to x while perched.
  e.vx *= k(e).perchDamping;
  e.behaviorTimer -= dt;
  e.idleTimer -= dt;
  e.setContact('window');
  if (e.behaviorTimer <= 0 || e.idleTimer <= 0) e.pickBehavior();
  e.moveWindow();
}

function isWindowSupported(e: MotionBody): boolean {
  return e.currentSupport !== null && e.currentSupport.source === 'window';
}

function losePerch(e: MotionBody): void {
  const c = k(e);
  e.vx += clampImpulse(e.lastSupportVx * c.perchLostShare, c.perchLostMax);
  e.vy = Math.max(80, Math.abs(e.lastSupportVy) * 0.35);
  e.setState('falling');
}

export function tickBumped(e: MotionBody, dt: number): void {
  e.vy += e.gravity * dt * 0.45;
  e.x = e.clampX(e.x + e.vx * dt);
  e.y += e.vy * dt;
  e.floorY = resolveFloorY(e, e.x, e.y);
  if (e.y >= e.floorY) {
    e.y = e.floorY;
    e.vy = 0;
    if (Math.abs(e.vx) > 45) {
      e.setState('slide');
    } else {
      e.landingTimer = e.landingDuration;
      e.setState('landing');
    }
    return;
  }
  e.moveWindow();
}

export function tickPushed(e: MotionBody, dt: number): void {
  e.floorY = resolveFloorY(e, e.x, e.y);
  e.y = e.floorY;
  e.pushTimer -= dt;
  e.vx *= k(e).pushDamping;
  const before = e.x;
  e.x = e.clampX(e.x + e.vx * dt);
  e.settleAfterMove(before);
  e.setContact('pushed');
  if (Math.abs(e.vx) < 12 || e.pushTimer <= 0) e.pickBehavior();
  e.moveWindow();
}

export function isUsablePlatform(e: MotionBody, p: PetPlatform): boolean {
  const b = e.bounds;
  return b !== null && p.width >= MIN_PLATFORM_WIDTH && p.height >= MIN_PLATFORM_HEIGHT && p.y >= b.y && p.y <= b.y + b.height;
}

export function floorMargin(e: MotionBody, p: PetPlatform): number {
  return p.moving ? k(e).movingFloorMargin : STILL_FLOOR_MARGIN;
}

export function resolveFloorY(e: MotionBody, x: number, y: number): number {
  const b = e.bounds;
  const h = e.footLine;
  const c = x + e.windowWidth / 2;
  const bottom = y + h;
  let best = e.groundAt(x, y);
  let support: PetPlatform | null = null;
  if (b) {
    const w = k(e);
    for (const p of e.platforms) {
      if (!isUsablePlatform(e, p)) continue;
      const margin = p.moving ? w.movingFloorMargin : STILL_FLOOR_MARGIN;
      if (c < p.x - margin || c > p.x + p.width + margin) continue;
      const line = p.y - h;
      if (line < b.y) continue;
      const tolerance = p.moving ? w.movingFloorTolerance : STILL_FLOOR_TOLERANCE;
      if (bottom > p.y + tolerance) continue;
      if (line < best) {
        best = line;
        support = p;
      }
    }
  }
  e.currentSupport = support;
  e.setContact(support && support.source === 'window' ? 'window' : 'desktop');
  return best;
}

export function carryWithSupport(e: MotionBody, dt: number, factor: number): void {
  const s = e.currentSupport;
  if (!s || s.source !== 'window') return;
  const cvx = clampImpulse(s.vx ?? 0, k(e).carryMaxVx);
  const cvy = clampImpulse(s.vy ?? 0, k(e).carryMaxVy);
  e.lastSupportVx = cvx;
  e.lastSupportVy = cvy;
  e.x = e.clampX(e.x + cvx * factor * dt);
}

export function applyWorkAreaAvoidance(e: MotionBody): void {
  const cx = e.x + e.windowWidth / 2;
  const cy = e.y + e.windowHeight / 2;
  let focused: PetPlatform | null = null;
  let own: PetPlatform | null = null;
  for (const p of e.platforms) {
    if (!focused && p.focused && p.kind !== 'tovelin-window') focused = p;
    if (!own && p.kind === 'tovelin-window' && e.intersects(p, 24)) own = p;
    if (focused && own) break;
  }
  const target = own ?? focused;
  if (!target) return;
  const inset = own ? 18 : 70;
  const left = target.x + inset;
  const right = target.x + target.width - inset;
  if (!(left < cx && cx < right && target.y + inset < cy && cy < target.y + target.height - inset)) return;
  const dir: 1 | -1 = Math.abs(cx - target.x) < Math.abs(target.x + target.width - cx) ? -1 : 1;

  // A window that covers the edge the pet would leave by (a maximised one) cannot be left that
  // way; steering would only run the pet into the wall again and again.
  const b = e.bounds;
  if (b) {
    const half = e.windowWidth / 2;
    const lowest = b.x + e.edgePadding + half;
    const highest = b.x + b.width - e.windowWidth - e.edgePadding + half;
    if (dir < 0 ? lowest > left : highest < right) return;
  }

  const speed = own ? e.runSpeed * 1.15 : e.walkSpeed * 0.75;
  e.vx = dir * Math.max(Math.abs(e.vx), speed);
  e.face(dir);
  e.setContact('avoiding');
}

export function applyMovingWindowImpulses(e: MotionBody): void {
  if (e.state === 'dragged' || e.state === 'dizzy') return;
  const c = k(e);
  const now = e.nowMs;
  if (now - e.lastImpulseAt < c.impulsePauseMs) return;
  for (const p of e.platforms) {
    if (p.source !== 'window' || !p.moving) continue;
    if (e.currentSupport && e.currentSupport.id === p.id) {
      e.lastSupportVx = clampImpulse(p.vx ?? 0, c.carryMaxVx);
      e.lastSupportVy = clampImpulse(p.vy ?? 0, c.carryMaxVy);
      continue;
    }
    if (tryCatchPlatform(e, p)) return;
    const pressure = e.getWindowEdgePressure(p);
    if (!pressure) continue;
    const speed = Math.hypot(p.vx ?? 0, p.vy ?? 0);
    if (speed < 18) continue;

    const cap = c.pushMax;
    e.vx = clampImpulse(e.vx * 0.35 + pressure.dir * Math.min(pressure.strength, cap), cap);
    if (pressure.bump) e.vy = c.bumpVy;
    e.lastImpulseAt = now;
    e.pushTimer = 0.38;
    e.setContact('pushed');
    if (pressure.bump || speed > c.bumpAboveSpeed) {
      e.setState('bumped');
    } else if (e.state !== 'jump' && e.state !== 'falling') {
      // An airborne pet keeps flying with the push; "pushed" would stand it on its floor.
      e.setState('pushed');
    }
    e.face(pressure.dir);
    return;
  }
}

export function tryCatchPlatform(e: MotionBody, p: PetPlatform): boolean {
  const b = e.bounds;
  if (!b || p.kind === 'tovelin-window' || e.state === 'pushed' || e.state === 'bumped') return false;
  const h = e.footLine;
  // Only a window the pet could stand on catches it.
  if (!isUsablePlatform(e, p) || p.y - h < b.y) return false;
  const gap = p.y - (e.y + h);
  if (gap < -8 || gap > k(e).catchMaxGap) return false;
  const c = e.x + e.windowWidth / 2;
  const margin = k(e).catchMargin;
  if (c < p.x - margin || c > p.x + p.width + margin || e.vy < -30) return false;

  e.currentSupport = p;
  e.floorY = p.y - h;
  e.y = e.floorY;
  e.vy = 0;
  e.vx = clampImpulse(e.vx + (p.vx ?? 0) * 0.18, k(e).catchMaxVx);
  e.lastSupportVx = p.vx ?? 0;
  e.lastSupportVy = p.vy ?? 0;
  e.setContact('window');
  e.setState('perch');
  e.moveWindow();
  return true;
}

export function safetyClamp(e: MotionBody): void {
  const b = e.bounds;
  if (!b || e.state === 'dragged') return;
  let lost =
    e.x < b.x - LOST_MARGIN ||
    e.x > b.x + b.width + LOST_MARGIN ||
    e.y < b.y - LOST_MARGIN ||
    e.y > b.y + b.height + LOST_MARGIN ||
    !e.canStandAt(e.x, e.y);
  if (FLOOR_CHECKED.has(e.state)) {
    const floor = resolveFloorY(e, e.x, e.y);
    // A window top a little above the feet is a step up that the next standing step takes,
    // not a lost pet; stacked tops (cascaded windows) otherwise read as lost after each climb.
    const stepUp = e.currentSupport !== null && floor < e.y;
    lost = lost || (Math.abs(e.y - floor) > LOST_FLOOR_DISTANCE && !stepUp);
  }
  if (!lost) return;
  e.deps.warn('[Physics] Pet out of bounds, resetting.', { x: e.x, y: e.y, state: e.state });
  const place = e.restingPlace();
  e.x = place.x;
  e.y = e.floorY = place.y;
  e.vx = 0;
  e.vy = 0;
  e.pickBehavior();
  e.moveWindow();
}
