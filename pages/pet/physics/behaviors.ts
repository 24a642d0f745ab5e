// What the pet does next once it stands on a floor: a chase when the pointer is near and within
// reach, else a stroll, an exploration, a sprint or a rest, drawn by the behaviour weights.
import type { LogicalBounds, PetBody } from './types';

export function rand(e: PetBody): number {
  return e.deps.random();
}

/** +1 or -1 with equal chance. */
export function randomDirection(e: PetBody): 1 | -1 {
  return rand(e) > 0.5 ? 1 : -1;
}

export function faceByVx(e: PetBody): void {
  e.face(e.vx >= 0 ? 1 : -1);
}

export function pickBehavior(e: PetBody): void {
  if (!e.bounds) {
    startStroll(e);
    return;
  }
  const d = e.mouseX - (e.x + e.windowWidth / 2);
  const reach = Math.abs(d);
  if (
    reach > 30 &&
    reach < 0.4 * e.mouseAttractionDistance &&
    e.behaviorWeights.chase > 0.05 &&
    canReach(e, e.mouseX)
  ) {
    e.behavior = 'chase';
    e.behaviorTimer = 2 + 3 * rand(e);
    e.vx = Math.sign(d) * e.runSpeed;
    faceByVx(e);
    e.setState('run');
    return;
  }
  const r = rand(e);
  const w = e.behaviorWeights;
  let sum = w.stroll;
  if (r < sum) return startStroll(e);
  sum += w.explore;
  if (r < sum) return startExplore(e, e.bounds);
  sum += w.sprint;
  if (r < sum) return startSprint(e);
  sum += w.rest;
  if (r < sum) return startRest(e);
  startStroll(e);
  e.spontaneousJumpTimer = 2 + 5 * rand(e);
}

/** Whether the pet's centre can come within 15 of px, where a chase ends; a chase after a
 *  pointer beyond the edge would only run into the wall, again after every pick. */
function canReach(e: PetBody, px: number): boolean {
  const half = e.windowWidth / 2;
  return Math.abs(e.clampX(px - half) + half - px) < 15;
}

export function startStroll(e: PetBody): void {
  e.behavior = 'stroll';
  e.behaviorTimer = 4 + 6 * rand(e);
  const speed = e.walkSpeed * (0.6 + 0.4 * rand(e));
  e.vx = randomDirection(e) * speed;
  faceByVx(e);
  e.setState('walk');
}

export function startExplore(e: PetBody, bounds: LogicalBounds): void {
  e.exploreTargetX = bounds.x + 50 + rand(e) * (bounds.width - e.windowWidth - 100);
  e.behavior = 'explore';
  e.behaviorTimer = 8 + 8 * rand(e);
  const speed = e.walkSpeed * (0.7 + 0.3 * rand(e));
  e.vx = (e.exploreTargetX > e.x ? 1 : -1) * speed;
  faceByVx(e);
  e.setState('walk');
}

export function startSprint(e: PetBody): void {
  e.behavior = 'sprint';
  e.behaviorTimer = 1.5 + 2 * rand(e);
  e.vx = randomDirection(e) * e.runSpeed;
  faceByVx(e);
  e.setState('run');
}

export function startRest(e: PetBody): void {
  e.behavior = 'rest';
  e.restCount++;
  e.behaviorTimer = e.restCount % 3 === 0 ? 5 + 8 * rand(e) : 2 + 3 * rand(e);
  e.idleTimer = e.behaviorTimer;
  e.vx = 0;
  e.setState('idle');
}
