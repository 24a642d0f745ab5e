// The pet's own moves, on a floor and through the air: idle, walk, run, jump, falling, landing,
// dizzy, hitWall and slide. The states a window moves the pet in (perch, bumped, pushed) are in
// windowPhysics.ts.
import { faceByVx, pickBehavior, rand, randomDirection } from './behaviors';
import { CARRY_FACTORS } from './constants';
import type { PetBody } from './types';
import { applyWorkAreaAvoidance, carryWithSupport, floorMargin, isUsablePlatform, resolveFloorY } from './windowPhysics';

// A lower monitor floor than this under a walking pet is fallen to.
const MONITOR_STEP = 18;

/** Floor lookup, then the carry; when the carry moved the pet, the floor under its new x. */
function standAndCarry(e: PetBody, dt: number, state: keyof typeof CARRY_FACTORS): void {
  e.floorY = resolveFloorY(e, e.x, e.y);
  const before = e.x;
  carryWithSupport(e, dt, CARRY_FACTORS[state][e.interactionMode]);
  if (e.x !== before) e.floorY = resolveFloorY(e, e.x, e.y);
  e.y = e.floorY;
}

export function tickIdle(e: PetBody, dt: number): void {
  standAndCarry(e, dt, 'idle');
  const s = e.currentSupport;
  if (s && s.source === 'window' && s.kind !== 'tovelin-window') {
    e.setState('perch');
    return;
  }
  applyWorkAreaAvoidance(e);
  if (e.contactState === 'avoiding' && Math.abs(e.vx) > 8) {
    e.setState('walk');
    return;
  }
  e.behaviorTimer -= dt;
  e.idleTimer -= dt;
  if (e.behaviorTimer <= 0 || e.idleTimer <= 0) pickBehavior(e);
}

export function tickWalk(e: PetBody, dt: number): void {
  standAndCarry(e, dt, 'walk');
  e.behaviorTimer -= dt;
  e.directionTimer -= dt;
  applyWorkAreaAvoidance(e);
  e.spontaneousJumpTimer -= dt;

  if (e.spontaneousJumpTimer <= 0 && rand(e) < 0.4) {
    e.vy = -300;
    e.spontaneousJumpTimer = 10 + 20 * rand(e);
    e.setState('jump');
    return;
  }

  if (e.behavior === 'explore') {
    const o = e.exploreTargetX - e.x;
    if (Math.abs(o) < 20) {
      e.vx = 0;
      e.idleTimer = 1 + 2 * rand(e);
      e.setState('idle');
      e.behaviorTimer = e.idleTimer;
      return;
    }
    e.vx = Math.sign(o) * e.walkSpeed * 0.8;
    faceByVx(e);
  } else if (e.mouseAttraction > 0) {
    const c = e.x + e.windowWidth / 2;
    const n = Math.abs(e.mouseX - c);
    if (n > 15 && n < e.mouseAttractionDistance) {
      // Applied once per frame, so it is deliberately not scaled by dt.
      e.vx +=
        Math.sign(e.mouseX - c) * e.mouseAttraction * (1 - n / e.mouseAttractionDistance) * 0.5 * e.walkSpeed;
      const cap = 1.2 * e.walkSpeed;
      if (Math.abs(e.vx) > cap) e.vx = Math.sign(e.vx) * cap;
    }
  }

  if (e.behavior === 'stroll' && e.directionTimer <= 0) {
    if (rand(e) < e.idleProbability * 0.5) {
      e.vx = 0;
      e.idleTimer = 1 + 3 * rand(e);
      e.setState('idle');
      return;
    }
    const dir = randomDirection(e);
    e.vx = dir * e.walkSpeed * (0.5 + 0.5 * rand(e));
    e.directionTimer = e.directionChangeInterval * (0.7 + 0.8 * rand(e));
    faceByVx(e);
  }

  walkOn(e, dt);
}

export function tickRun(e: PetBody, dt: number): void {
  standAndCarry(e, dt, 'run');
  e.behaviorTimer -= dt;
  applyWorkAreaAvoidance(e);
  if (e.behavior === 'chase') {
    const o = e.mouseX - (e.x + e.windowWidth / 2);
    if (Math.abs(o) > 0.7 * e.mouseAttractionDistance || Math.abs(o) < 15) {
      e.vx *= 0.5;
      pickBehavior(e);
      return;
    }
    e.vx = Math.sign(o) * e.runSpeed;
    faceByVx(e);
  }
  walkOn(e, dt);
}

/** The sideways move of "walk" and "run": a wall ends it in "hitWall". */
function walkOn(e: PetBody, dt: number): void {
  const n = e.x + e.vx * dt;
  const clamped = e.clampX(n);
  if (clamped !== n) {
    const before = e.x;
    e.vx = 0;
    e.hitWallTimer = e.hitWallDuration;
    e.x = clamped;
    e.settleAfterMove(before);
    e.setState('hitWall');
    return;
  }
  const onGround = e.currentSupport === null;
  e.x = n;
  e.floorY = resolveFloorY(e, e.x, e.y);
  if (onGround && e.currentSupport === null && e.floorY - e.y > MONITOR_STEP) {
    // off the edge of a monitor's floor onto a lower one: a fall, not a step
    e.vy = 0;
    e.setState('falling');
    e.moveWindow();
    return;
  }
  e.y = e.floorY;
  if (e.behaviorTimer <= 0) pickBehavior(e);
  e.moveWindow();
}

export function tickJump(e: PetBody, dt: number): void {
  e.jumpTimer += dt;
  e.vy += e.gravity * dt * 0.5;
  e.y += e.vy * dt;
  e.x = e.clampX(e.x + e.vx * dt * 0.3);
  if (e.jumpTimer >= e.jumpDuration || e.vy > 0) {
    e.jumpTimer = 0;
    e.setState('falling');
  }
  e.moveWindow();
}

export function tickFalling(e: PetBody, dt: number): void {
  const h = e.footLine;
  const oldY = e.y;
  e.vy += e.gravity * dt;
  e.vx *= 0.995;
  const nx = e.x + e.vx * dt;
  let ny = e.y + e.vy * dt;
  const b = e.bounds;
  if (b && ny < b.y) {
    ny = b.y;
    e.vy = Math.abs(e.vy) * 0.2;
  }

  const oldBottom = oldY + h;
  const newBottom = ny + h;
  const centre = nx + e.windowWidth / 2;
  const ground = e.groundAt(e.clampX(nx), oldY);
  let f = ground;
  for (const p of e.platforms) {
    if (!isUsablePlatform(e, p) || p.y >= ground + h) continue;
    if (!(oldBottom <= p.y + 4 && newBottom >= p.y - 4)) continue;
    // Land only where the pet can also stand, or the safety check would take it for lost.
    if (b && p.y - h < b.y) continue;
    const margin = Math.min(20, floorMargin(e, p));
    if (centre < p.x - margin || centre > p.x + p.width + margin) continue;
    f = Math.min(f, p.y - h);
  }

  if (oldBottom <= f + h + 4 && newBottom >= f + h - 4) {
    const impact = Math.abs(e.vy);
    e.y = f;
    e.x = e.clampX(nx);
    e.vy = 0;
    if (impact > 300) {
      e.vx *= 0.3;
      e.dizzyTimer = e.dizzyDuration;
      e.setState('dizzy');
    } else if (Math.abs(e.vx) > 30) {
      e.setState('slide');
    } else if (impact > 30) {
      e.vx = 0;
      e.landingTimer = e.landingDuration;
      e.setState('landing');
    } else {
      e.vx = 0;
      pickBehavior(e);
    }
    return;
  }
  e.x = e.clampX(nx);
  e.y = ny;
  e.moveWindow();
}

export function tickLanding(e: PetBody, dt: number): void {
  standAndCarry(e, dt, 'landing');
  e.landingTimer -= dt;
  if (e.landingTimer <= 0) pickBehavior(e);
}

export function tickDizzy(e: PetBody, dt: number): void {
  standAndCarry(e, dt, 'dizzy');
  e.dizzyTimer -= dt;
  if (e.dizzyTimer <= 0) pickBehavior(e);
}

export function tickHitWall(e: PetBody, dt: number): void {
  standAndCarry(e, dt, 'hitWall');
  e.hitWallTimer -= dt;
  if (e.hitWallTimer <= 0) pickBehavior(e);
}

export function tickSlide(e: PetBody, dt: number): void {
  standAndCarry(e, dt, 'slide');
  e.vx *= e.slideFriction;
  const before = e.x;
  const n = e.x + e.vx * dt;
  const clamped = e.clampX(n);
  if (clamped !== n) {
    e.vx = 0;
    e.hitWallTimer = e.hitWallDuration * 0.5;
    e.x = clamped;
    e.settleAfterMove(before);
    e.setState('hitWall');
    return;
  }
  e.x = n;
  e.settleAfterMove(before);
  if (Math.abs(e.vx) < 5) {
    e.vx = 0;
    pickBehavior(e);
  }
  e.moveWindow();
}
