// The pet's motion engine: a state machine advanced by `step`, which picks what the pet does
// next and treats the user's windows as floors, perches and pushers. It reads and moves nothing
// itself: the page's driver hands it the screen bounds, positions and pointer, runs its steps and
// sends the window where `takeWindowMove` says.
import { finite } from '../../shared/numbers';
import { CARRY_FACTORS, FALLBACK_BOUNDS, WINDOW_PHYSICS } from './constants';
import { clampImpulse, intersects, normalizePlatforms, windowEdgePressure, type Rect } from './platforms';
import {
  applyMovingWindowImpulses,
  applyWorkAreaAvoidance,
  carryWithSupport,
  floorMargin,
  isUsablePlatform,
  resolveFloorY,
  safetyClamp,
  tickBumped,
  tickPerch,
  tickPushed,
  tryCatchPlatform,
} from './windowPhysics';
import type {
  BehaviorWeights,
  ContactState,
  EdgePressure,
  InteractionMode,
  LogicalBounds,
  PetBehavior,
  PetPhysicsOptions,
  PetPlatform,
  PetState,
  EngineDeps,
  MotionBody,
  PhysicsChanges,
  Point,
  ScreenBounds,
  StepInput,
} from './types';

function isInteractionMode(v: unknown): v is InteractionMode {
  return v === 'standard' || v === 'enhanced';
}

/** Divisor for a native scale: the scale when it is above 0, else 1. */
function divisor(scale: number | undefined): number {
  return scale !== undefined && Number.isFinite(scale) && scale > 0 ? scale : 1;
}

/** Physical screen bounds to logical ones; null when the answer is unusable. */
function toLogicalBounds(b: ScreenBounds | null | undefined): LogicalBounds | null {
  if (!b || !finite(b.x) || !finite(b.y) || !finite(b.width) || !finite(b.height)) return null;
  const s = divisor(b.scale);
  return { x: b.x / s, y: b.y / s, width: b.width / s, height: b.height / s, scale: s };
}

export class PetPhysics implements MotionBody {
  // Options.
  readonly windowWidth: number;
  readonly windowHeight: number;
  walkSpeed: number;
  readonly runSpeed: number;
  readonly directionChangeInterval: number;
  idleProbability: number;
  mouseAttraction: number;
  readonly mouseAttractionDistance: number;
  readonly edgePadding: number;
  gravity: number;
  readonly dizzyDuration: number;
  readonly jumpDuration: number;
  readonly landingDuration: number;
  readonly hitWallDuration: number;
  readonly slideFriction: number;
  interactionMode: InteractionMode;
  readonly onStateChange: ((state: PetState) => void) | undefined;
  readonly onFacingChange: ((direction: 1 | -1) => void) | undefined;
  readonly onContactChange: ((contact: ContactState) => void) | undefined;

  // Motion.
  x = 0;
  y = 0;
  prevX = 0;
  prevY = 0;
  vx = 0;
  vy = 0;
  state: PetState = 'idle';
  /** The step's monotonic time in milliseconds, from the driver. */
  nowMs = 0;
  bounds: LogicalBounds | null = null;
  groundY = 0;
  floorY = 0;

  // Windows.
  platforms: PetPlatform[] = [];
  currentSupport: PetPlatform | null = null;
  contactState: ContactState = 'desktop';
  lastImpulseAt = 0;
  lastSupportVx = 0;
  lastSupportVy = 0;
  pushTimer = 0;

  // Behaviour.
  behaviorWeights: BehaviorWeights = { stroll: 0.35, sprint: 0.15, explore: 0.2, rest: 0.15, chase: 0.15 };
  behavior: PetBehavior = 'stroll';
  behaviorTimer = 0;
  exploreTargetX = 0;
  restCount = 0;
  directionTimer = 0;
  idleTimer = 0;
  dizzyTimer = 0;
  jumpTimer = 0;
  landingTimer = 0;
  hitWallTimer = 0;
  spontaneousJumpTimer = 0;
  mouseX = 0;

  readonly deps: EngineDeps;
  // The rounded position the last steps want the window at; taken by the driver.
  private windowMove: Point | null = null;

  constructor(options: PetPhysicsOptions, deps: EngineDeps) {
    this.windowWidth = options.windowWidth;
    this.windowHeight = options.windowHeight;
    this.walkSpeed = options.walkSpeed ?? 40;
    this.runSpeed = options.runSpeed ?? 80;
    this.directionChangeInterval = options.directionChangeInterval ?? 4;
    this.idleProbability = options.idleProbability ?? 0.3;
    this.mouseAttraction = options.mouseAttraction ?? 0.15;
    this.mouseAttractionDistance = options.mouseAttractionDistance ?? 300;
    this.edgePadding = options.edgePadding ?? 2;
    this.gravity = options.gravity ?? 900;
    this.dizzyDuration = options.dizzyDuration ?? 1.5;
    this.jumpDuration = options.jumpDuration ?? 0.3;
    this.landingDuration = options.landingDuration ?? 0.4;
    this.hitWallDuration = options.hitWallDuration ?? 0.5;
    this.slideFriction = options.slideFriction ?? 0.92;
    this.interactionMode = options.interactionMode ?? 'standard';
    this.onStateChange = options.onStateChange;
    this.onFacingChange = options.onFacingChange;
    this.onContactChange = options.onContactChange;
    this.deps = deps;
  }

  private rand(): number {
    return this.deps.random();
  }

  /** +1 or -1 with equal chance. */
  private randomDirection(): 1 | -1 {
    return this.rand() > 0.5 ? 1 : -1;
  }

  private faceByVx(): void {
    this.onFacingChange?.(this.vx >= 0 ? 1 : -1);
  }

  private scaleDivisor(): number {
    return divisor(this.bounds?.scale);
  }

  // ---- lifecycle -------------------------------------------------------------------------

  /** Sets the motion going from the window's outer position (physical pixels; null when it
   *  could not be read): onto the ground when near it, with a fresh behaviour. */
  begin(outer: Point | null): void {
    this.placeAt(outer);
    if (Math.abs(this.y - this.groundY) < 10) this.y = this.groundY;
    this.pickBehavior();
    this.spontaneousJumpTimer = 8 + 15 * this.rand();
  }

  private placeAt(outer: Point | null): void {
    if (!outer || !finite(outer.x) || !finite(outer.y)) return;
    const s = this.scaleDivisor();
    this.x = outer.x / s;
    this.y = outer.y / s;
  }

  /** The horizontal screen position of a pointer event that reached the page. */
  pointerAt(screenX: number): void {
    if (finite(screenX)) this.mouseX = screenX;
  }

  configure(changes: PhysicsChanges): void {
    if (finite(changes.walkSpeed)) this.walkSpeed = changes.walkSpeed;
    if (finite(changes.gravity)) this.gravity = changes.gravity;
    if (finite(changes.idleProbability)) this.idleProbability = changes.idleProbability;
    if (finite(changes.mouseAttraction)) this.mouseAttraction = changes.mouseAttraction;
    if (isInteractionMode(changes.interactionMode)) this.interactionMode = changes.interactionMode;
  }

  setBehaviorWeights(weights: BehaviorWeights): void {
    const sum = weights.stroll + weights.sprint + weights.explore + weights.rest + weights.chase;
    if (!(Number.isFinite(sum) && sum > 0)) return;
    this.behaviorWeights = {
      stroll: weights.stroll / sum,
      sprint: weights.sprint / sum,
      explore: weights.explore / sum,
      rest: weights.rest / sum,
      chase: weights.chase / sum,
    };
  }

  setPlatforms(list: readonly PetPlatform[]): void {
    this.platforms = normalizePlatforms(list);
    if (this.platforms.length === 0) this.setContact('desktop');
  }

  onDragStart(): void {
    this.setState('dragged');
  }

  /** The pointer's release speed; the pet stays "dragged" until `releaseAt`. */
  onDragEnd(throwVx: number, throwVy: number): void {
    this.vx = finite(throwVx) ? throwVx * 0.4 : 0;
    this.vy = finite(throwVy) ? throwVy * 0.3 : 0;
  }

  /** The thrown pet jumps from the window's outer position (null: from where it was). */
  releaseAt(outer: Point | null): void {
    this.placeAt(outer);
    this.setState('jump');
  }

  setState(s: PetState): void {
    if (s === this.state) return;
    this.state = s;
    if (s === 'jump') this.jumpTimer = 0;
    this.onStateChange?.(s);
  }

  setContact(c: ContactState): void {
    if (c === this.contactState) return;
    this.contactState = c;
    this.onContactChange?.(c);
  }

  // ---- bounds and window -----------------------------------------------------------------

  /** A bounds answer (physical pixels), or null when the read failed. */
  setBounds(answer: ScreenBounds | null): void {
    const next = toLogicalBounds(answer);
    // A failed read keeps the last good bounds; the fixed ones only stand in for none at all.
    if (next) this.bounds = next;
    else if (!this.bounds) this.bounds = { ...FALLBACK_BOUNDS };
    this.recomputeGround();
  }

  recomputeGround(): void {
    const b = this.bounds;
    if (!b) return;
    this.groundY = b.y + b.height - this.windowHeight - this.edgePadding;
    this.floorY = this.groundY;
  }

  clampX(v: number): number {
    const b = this.bounds;
    if (!b) return v;
    const lo = b.x + this.edgePadding;
    const hi = b.x + b.width - this.windowWidth - this.edgePadding;
    return Math.min(Math.max(v, lo), hi);
  }

  moveWindow(): void {
    const rx = Math.round(this.x);
    const ry = Math.round(this.y);
    if (Math.abs(rx - Math.round(this.prevX)) < 1 && Math.abs(ry - Math.round(this.prevY)) < 1) return;
    this.prevX = this.x;
    this.prevY = this.y;
    // A later step of the same frame replaces it: the window goes to the latest place once.
    this.windowMove = { x: rx, y: ry };
  }

  /** Where the window should go after the steps so far, once; null when it stays. */
  takeWindowMove(): Point | null {
    const move = this.windowMove;
    this.windowMove = null;
    return move;
  }

  // ---- step ------------------------------------------------------------------------------

  /** Advances the pet by dt seconds. */
  step(dt: number, input: StepInput): void {
    if (finite(input.nowMs)) this.nowMs = input.nowMs;
    this.stepState(dt);
    this.applyMovingWindowImpulses();
    this.safetyClamp();
  }

  private stepState(dt: number): void {
    switch (this.state) {
      case 'dragged':
        return;
      case 'idle':
        return this.tickIdle(dt);
      case 'walk':
        return this.tickWalk(dt);
      case 'run':
        return this.tickRun(dt);
      case 'jump':
        return this.tickJump(dt);
      case 'falling':
        return this.tickFalling(dt);
      case 'landing':
        return this.tickLanding(dt);
      case 'dizzy':
        return this.tickDizzy(dt);
      case 'hitWall':
        return this.tickHitWall(dt);
      case 'slide':
        return this.tickSlide(dt);
      case 'perch':
        return this.tickPerch(dt);
      case 'bumped':
        return this.tickBumped(dt);
      case 'pushed':
        return this.tickPushed(dt);
    }
  }

  // ---- behaviours ------------------------------------------------------------------------

  pickBehavior(): void {
    if (!this.bounds) {
      this.startStroll();
      return;
    }
    const d = this.mouseX - (this.x + this.windowWidth / 2);
    const reach = Math.abs(d);
    if (
      reach > 30 &&
      reach < 0.4 * this.mouseAttractionDistance &&
      this.behaviorWeights.chase > 0.05 &&
      this.canReach(this.mouseX)
    ) {
      this.behavior = 'chase';
      this.behaviorTimer = 2 + 3 * this.rand();
      this.vx = Math.sign(d) * this.runSpeed;
      this.faceByVx();
      this.setState('run');
      return;
    }
    const r = this.rand();
    const w = this.behaviorWeights;
    let sum = w.stroll;
    if (r < sum) return this.startStroll();
    sum += w.explore;
    if (r < sum) return this.startExplore(this.bounds);
    sum += w.sprint;
    if (r < sum) return this.startSprint();
    sum += w.rest;
    if (r < sum) return this.startRest();
    this.startStroll();
    this.spontaneousJumpTimer = 2 + 5 * this.rand();
  }

  /** Whether the pet's centre can come within 15 of px, where a chase ends; a chase after a
   *  pointer beyond the edge would only run into the wall, again after every pick. */
  private canReach(px: number): boolean {
    const half = this.windowWidth / 2;
    return Math.abs(this.clampX(px - half) + half - px) < 15;
  }

  startStroll(): void {
    this.behavior = 'stroll';
    this.behaviorTimer = 4 + 6 * this.rand();
    const speed = this.walkSpeed * (0.6 + 0.4 * this.rand());
    this.vx = this.randomDirection() * speed;
    this.faceByVx();
    this.setState('walk');
  }

  startExplore(bounds: LogicalBounds): void {
    this.exploreTargetX = bounds.x + 50 + this.rand() * (bounds.width - this.windowWidth - 100);
    this.behavior = 'explore';
    this.behaviorTimer = 8 + 8 * this.rand();
    const speed = this.walkSpeed * (0.7 + 0.3 * this.rand());
    this.vx = (this.exploreTargetX > this.x ? 1 : -1) * speed;
    this.faceByVx();
    this.setState('walk');
  }

  startSprint(): void {
    this.behavior = 'sprint';
    this.behaviorTimer = 1.5 + 2 * this.rand();
    this.vx = this.randomDirection() * this.runSpeed;
    this.faceByVx();
    this.setState('run');
  }

  startRest(): void {
    this.behavior = 'rest';
    this.restCount++;
    this.behaviorTimer = this.restCount % 3 === 0 ? 5 + 8 * this.rand() : 2 + 3 * this.rand();
    this.idleTimer = this.behaviorTimer;
    this.vx = 0;
    this.setState('idle');
  }

  // ---- state steps -----------------------------------------------------------------------

  /** Floor lookup, then the carry; when the carry moved the pet, the floor under its new x. */
  private standAndCarry(dt: number, state: keyof typeof CARRY_FACTORS): void {
    this.floorY = this.resolveFloorY(this.x, this.y);
    const before = this.x;
    this.carryWithSupport(dt, CARRY_FACTORS[state][this.interactionMode]);
    if (this.x !== before) this.floorY = this.resolveFloorY(this.x, this.y);
    this.y = this.floorY;
  }

  /** After a sideways move on a floor: stand on whatever lies under the new x. */
  settleAfterMove(before: number): void {
    if (this.x === before) return;
    this.floorY = this.resolveFloorY(this.x, this.y);
    this.y = this.floorY;
  }

  tickIdle(dt: number): void {
    this.standAndCarry(dt, 'idle');
    const s = this.currentSupport;
    if (s && s.source === 'window' && s.kind !== 'tovelin-window') {
      this.setState('perch');
      return;
    }
    this.applyWorkAreaAvoidance();
    if (this.contactState === 'avoiding' && Math.abs(this.vx) > 8) {
      this.setState('walk');
      return;
    }
    this.behaviorTimer -= dt;
    this.idleTimer -= dt;
    if (this.behaviorTimer <= 0 || this.idleTimer <= 0) this.pickBehavior();
  }

  tickWalk(dt: number): void {
    this.standAndCarry(dt, 'walk');
    this.behaviorTimer -= dt;
    this.directionTimer -= dt;
    this.applyWorkAreaAvoidance();
    this.spontaneousJumpTimer -= dt;

    if (this.spontaneousJumpTimer <= 0 && this.rand() < 0.4) {
      this.vy = -300;
      this.spontaneousJumpTimer = 10 + 20 * this.rand();
      this.setState('jump');
      return;
    }

    if (this.behavior === 'explore') {
      const o = this.exploreTargetX - this.x;
      if (Math.abs(o) < 20) {
        this.vx = 0;
        this.idleTimer = 1 + 2 * this.rand();
        this.setState('idle');
        this.behaviorTimer = this.idleTimer;
        return;
      }
      this.vx = Math.sign(o) * this.walkSpeed * 0.8;
      this.faceByVx();
    } else if (this.mouseAttraction > 0) {
      const c = this.x + this.windowWidth / 2;
      const n = Math.abs(this.mouseX - c);
      if (n > 15 && n < this.mouseAttractionDistance) {
        // Applied once per frame, so it is deliberately not scaled by dt.
        this.vx +=
          Math.sign(this.mouseX - c) * this.mouseAttraction * (1 - n / this.mouseAttractionDistance) * 0.5 * this.walkSpeed;
        const cap = 1.2 * this.walkSpeed;
        if (Math.abs(this.vx) > cap) this.vx = Math.sign(this.vx) * cap;
      }
    }

    if (this.behavior === 'stroll' && this.directionTimer <= 0) {
      if (this.rand() < this.idleProbability * 0.5) {
        this.vx = 0;
        this.idleTimer = 1 + 3 * this.rand();
        this.setState('idle');
        return;
      }
      const dir = this.randomDirection();
      this.vx = dir * this.walkSpeed * (0.5 + 0.5 * this.rand());
      this.directionTimer = this.directionChangeInterval * (0.7 + 0.8 * this.rand());
      this.faceByVx();
    }

    this.walkOn(dt);
  }

  tickRun(dt: number): void {
    this.standAndCarry(dt, 'run');
    this.behaviorTimer -= dt;
    this.applyWorkAreaAvoidance();
    if (this.behavior === 'chase') {
      const o = this.mouseX - (this.x + this.windowWidth / 2);
      if (Math.abs(o) > 0.7 * this.mouseAttractionDistance || Math.abs(o) < 15) {
        this.vx *= 0.5;
        this.pickBehavior();
        return;
      }
      this.vx = Math.sign(o) * this.runSpeed;
      this.faceByVx();
    }
    this.walkOn(dt);
  }

  /** The sideways move of "walk" and "run": a wall ends it in "hitWall". */
  private walkOn(dt: number): void {
    const n = this.x + this.vx * dt;
    const clamped = this.clampX(n);
    if (clamped !== n) {
      const before = this.x;
      this.vx = 0;
      this.hitWallTimer = this.hitWallDuration;
      this.x = clamped;
      this.settleAfterMove(before);
      this.setState('hitWall');
      return;
    }
    this.x = n;
    this.floorY = this.resolveFloorY(this.x, this.y);
    this.y = this.floorY;
    if (this.behaviorTimer <= 0) this.pickBehavior();
    this.moveWindow();
  }

  tickJump(dt: number): void {
    this.jumpTimer += dt;
    this.vy += this.gravity * dt * 0.5;
    this.y += this.vy * dt;
    this.x = this.clampX(this.x + this.vx * dt * 0.3);
    if (this.jumpTimer >= this.jumpDuration || this.vy > 0) {
      this.jumpTimer = 0;
      this.setState('falling');
    }
    this.moveWindow();
  }

  tickFalling(dt: number): void {
    const h = this.windowHeight;
    const oldY = this.y;
    this.vy += this.gravity * dt;
    this.vx *= 0.995;
    const nx = this.x + this.vx * dt;
    let ny = this.y + this.vy * dt;
    const b = this.bounds;
    if (b && ny < b.y) {
      ny = b.y;
      this.vy = Math.abs(this.vy) * 0.2;
    }

    const oldBottom = oldY + h;
    const newBottom = ny + h;
    const centre = nx + this.windowWidth / 2;
    let f = this.groundY;
    for (const p of this.platforms) {
      if (!this.isUsablePlatform(p) || p.y >= this.groundY + h) continue;
      if (!(oldBottom <= p.y + 4 && newBottom >= p.y - 4)) continue;
      // Land only where the pet can also stand, or the safety check would take it for lost.
      if (b && p.y - h < b.y) continue;
      const margin = Math.min(20, floorMargin(this, p));
      if (centre < p.x - margin || centre > p.x + p.width + margin) continue;
      f = Math.min(f, p.y - h);
    }

    if (oldBottom <= f + h + 4 && newBottom >= f + h - 4) {
      const impact = Math.abs(this.vy);
      this.y = f;
      this.x = this.clampX(nx);
      this.vy = 0;
      if (impact > 300) {
        this.vx *= 0.3;
        this.dizzyTimer = this.dizzyDuration;
        this.setState('dizzy');
      } else if (Math.abs(this.vx) > 30) {
        this.setState('slide');
      } else if (impact > 30) {
        this.vx = 0;
        this.landingTimer = this.landingDuration;
        this.setState('landing');
      } else {
        this.vx = 0;
        this.pickBehavior();
      }
      return;
    }
    this.x = this.clampX(nx);
    this.y = ny;
    this.moveWindow();
  }

  tickLanding(dt: number): void {
    this.standAndCarry(dt, 'landing');
    this.landingTimer -= dt;
    if (this.landingTimer <= 0) this.pickBehavior();
  }

  tickDizzy(dt: number): void {
    this.standAndCarry(dt, 'dizzy');
    this.dizzyTimer -= dt;
    if (this.dizzyTimer <= 0) this.pickBehavior();
  }

  tickHitWall(dt: number): void {
    this.standAndCarry(dt, 'hitWall');
    this.hitWallTimer -= dt;
    if (this.hitWallTimer <= 0) this.pickBehavior();
  }

  tickSlide(dt: number): void {
    this.standAndCarry(dt, 'slide');
    this.vx *= this.slideFriction;
    const before = this.x;
    const n = this.x + this.vx * dt;
    const clamped = this.clampX(n);
    if (clamped !== n) {
      this.vx = 0;
      this.hitWallTimer = this.hitWallDuration * 0.5;
      this.x = clamped;
      this.settleAfterMove(before);
      this.setState('hitWall');
      return;
    }
    this.x = n;
    this.settleAfterMove(before);
    if (Math.abs(this.vx) < 5) {
      this.vx = 0;
      this.pickBehavior();
    }
    this.moveWindow();
  }

  tickPerch(dt: number): void {
    tickPerch(this, dt);
  }

  tickBumped(dt: number): void {
    tickBumped(this, dt);
  }

  tickPushed(dt: number): void {
    tickPushed(this, dt);
  }

  // ---- windows ---------------------------------------------------------------------------

  normalizePlatforms(list: readonly PetPlatform[]): PetPlatform[] {
    return normalizePlatforms(list);
  }

  clampImpulse(v: number, limit: number): number {
    return clampImpulse(v, limit);
  }

  isUsablePlatform(p: PetPlatform): boolean {
    return isUsablePlatform(this, p);
  }

  private petRect(): Rect {
    return { x: this.x, y: this.y, width: this.windowWidth, height: this.windowHeight };
  }

  intersects(p: PetPlatform, margin: number): boolean {
    return intersects(this.petRect(), p, margin);
  }

  getWindowEdgePressure(p: PetPlatform): EdgePressure | null {
    return windowEdgePressure(this.petRect(), p, WINDOW_PHYSICS[this.interactionMode]);
  }

  resolveFloorY(x: number, y: number): number {
    return resolveFloorY(this, x, y);
  }

  carryWithSupport(dt: number, factor: number): void {
    carryWithSupport(this, dt, factor);
  }

  applyWorkAreaAvoidance(): void {
    applyWorkAreaAvoidance(this);
  }

  applyMovingWindowImpulses(): void {
    applyMovingWindowImpulses(this);
  }

  tryCatchPlatform(p: PetPlatform): boolean {
    return tryCatchPlatform(this, p);
  }

  safetyClamp(): void {
    safetyClamp(this);
  }
}
