// The pet's motion engine: a state machine advanced by `step`, which picks what the pet does
// next and treats the user's windows as floors, perches and pushers. It reads and moves nothing
// itself: the page's driver hands it the screen bounds, positions and pointer, runs its steps and
// sends the window where `takeWindowMove` says.
import { finite } from '../../shared/numbers';
import { pickBehavior, startExplore } from './behaviors';
import { FALLBACK_BOUNDS, WINDOW_PHYSICS } from './constants';
import {
  tickDizzy,
  tickFalling,
  tickHitWall,
  tickIdle,
  tickJump,
  tickLanding,
  tickRun,
  tickSlide,
  tickWalk,
} from './groundStates';
import { nearestMonitor, normalizeMonitors, windowFloor, type MonitorRect } from './monitors';
import { intersects, normalizePlatforms, windowEdgePressure, type Rect } from './platforms';
import {
  applyMovingWindowImpulses,
  resolveFloorY,
  safetyClamp,
  tickBumped,
  tickPerch,
  tickPushed,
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
  PetBody,
  PhysicsChange,
  PhysicsChanges,
  Point,
  ScreenBounds,
  StepInput,
} from './types';

// Held or off its floor: a start picks no behaviour in these, which would stand the pet on its
// floor at once.
const IN_THE_AIR: ReadonlySet<PetState> = new Set<PetState>(['dragged', 'jump', 'falling', 'bumped']);

// One record per value, made at its first use: a walk reports its facing on every step, and
// the changes leave no garbage behind.
const STATE_RECORDS = new Map<PetState, PhysicsChange>();
const CONTACT_RECORDS = new Map<ContactState, PhysicsChange>();
function stateChange(state: PetState): PhysicsChange {
  let record = STATE_RECORDS.get(state);
  if (!record) STATE_RECORDS.set(state, (record = { kind: 'state', state }));
  return record;
}
function contactChange(contact: ContactState): PhysicsChange {
  let record = CONTACT_RECORDS.get(contact);
  if (!record) CONTACT_RECORDS.set(contact, (record = { kind: 'contact', contact }));
  return record;
}
const FACING_RIGHT: PhysicsChange = { kind: 'facing', direction: 1 };
const FACING_LEFT: PhysicsChange = { kind: 'facing', direction: -1 };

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

export class PetPhysics implements PetBody {
  // Options.
  readonly windowWidth: number;
  readonly windowHeight: number;
  readonly footLine: number;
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
  /** The monitors' rectangles, logical pixels; none: the bounds are one monitor. */
  monitors: MonitorRect[] = [];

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
  // The changes since the driver last took them, oldest first. Two lists take turns so that
  // reading them leaves no garbage on every frame.
  private changes: PhysicsChange[] = [];
  private taken: PhysicsChange[] = [];

  constructor(options: PetPhysicsOptions, deps: EngineDeps) {
    this.windowWidth = options.windowWidth;
    this.windowHeight = options.windowHeight;
    this.footLine = options.windowHeight - (options.footInset ?? 0);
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
    this.deps = deps;
  }

  private scaleDivisor(): number {
    return divisor(this.bounds?.scale);
  }

  // ---- lifecycle -------------------------------------------------------------------------

  /** Sets the motion going from the window's outer position (physical pixels; null when it
   *  could not be read): onto the ground when near it, with a fresh behaviour. A pet held or in
   *  the air when the motion stopped carries on from there: it falls to a floor. */
  begin(outer: Point | null): void {
    this.placeAt(outer);
    if (!IN_THE_AIR.has(this.state)) {
      const ground = this.groundAt(this.x, this.y);
      if (Math.abs(this.y - ground) < 10) this.y = ground;
      this.pickBehavior();
    }
    this.spontaneousJumpTimer = 8 + 15 * this.deps.random();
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

  /** The monitors' rectangles in logical pixels (their work areas where known); an empty list
   *  makes the bounds one floor. The next step stands the pet on them. */
  setMonitors(rects: ReadonlyArray<MonitorRect>): void {
    this.monitors = normalizeMonitors(rects);
  }

  /** With the motion stopped and a new list of windows: keeps the resting pet where it rests.
   *  A window it rests on that moved carries it to its new place; when that window is gone or
   *  no longer under it, the pet falls (the state becomes "falling") and true is answered:
   *  the motion must run again. */
  settle(): boolean {
    const old = this.currentSupport;
    if (old) {
      const now = this.platforms.find((p) => p.id === old.id);
      if (now && (now.x !== old.x || now.y !== old.y)) {
        this.x = this.clampX(this.x + now.x - old.x);
        this.y += now.y - old.y;
      }
    }
    const floor = this.resolveFloorY(this.x, this.y);
    if (floor - this.y > 1) {
      // as when a perch is lost: the fall starts with some speed
      this.vx = 0;
      this.vy = 80;
      this.setState('falling');
      this.moveWindow();
      return true;
    }
    this.y = this.floorY = floor;
    this.moveWindow();
    return false;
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
    this.changes.push(stateChange(s));
  }

  setContact(c: ContactState): void {
    if (c === this.contactState) return;
    this.contactState = c;
    this.changes.push(contactChange(c));
  }

  face(direction: 1 | -1): void {
    this.changes.push(direction > 0 ? FACING_RIGHT : FACING_LEFT);
  }

  /** The state, contact and facing changes since the last call, oldest first; the list is the
   *  caller's to read until the next call. */
  takeChanges(): readonly PhysicsChange[] {
    const out = this.changes;
    this.taken.length = 0;
    this.changes = this.taken;
    this.taken = out;
    return out;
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
    this.groundY = b.y + b.height - this.footLine - this.edgePadding;
    this.floorY = this.groundY;
  }

  /** The ground line for a pet at (x, y): the bottom of the monitors under its window, at or
   *  below its feet; the bounds' ground line without monitors or where none shows it. */
  groundAt(x: number, y: number): number {
    if (this.monitors.length === 0) return this.groundY;
    const floor = windowFloor(this.monitors, x, x + this.windowWidth, y + this.footLine);
    if (floor === null) return this.groundY;
    const b = this.bounds;
    const bottom = b ? Math.min(floor, b.y + b.height) : floor;
    return bottom - this.footLine - this.edgePadding;
  }

  /** Whether a monitor shows a floor under both edges of a pet at (x, y). */
  canStandAt(x: number, y: number): boolean {
    return this.monitors.length === 0 || windowFloor(this.monitors, x, x + this.windowWidth, y + this.footLine) !== null;
  }

  /** Where a lost pet is put back: the middle of the ground line, or of the nearest monitor's
   *  floor when no monitor shows that. */
  restingPlace(): Point {
    const b = this.bounds ?? FALLBACK_BOUNDS;
    let x = b.x + b.width / 2 - this.windowWidth / 2;
    if (this.monitors.length === 0) return { x, y: this.groundY };
    let top = this.y;
    if (!this.canStandAt(x, this.groundY)) {
      const m = nearestMonitor(this.monitors, this.x + this.windowWidth / 2, this.y + this.footLine);
      if (m) {
        x = m.x + m.width / 2 - this.windowWidth / 2;
        top = m.y;
      }
    }
    return { x, y: this.groundAt(x, Math.min(top, this.groundY)) };
  }

  clampX(v: number): number {
    const b = this.bounds;
    if (!b) return v;
    const lo = b.x + this.edgePadding;
    const hi = b.x + b.width - this.windowWidth - this.edgePadding;
    const c = Math.min(Math.max(v, lo), hi);
    if (this.monitors.length === 0 || this.canStandAt(c, this.y) || !this.canStandAt(this.x, this.y)) return c;
    // Where no monitor shows a floor the way ends: at the last place toward c that has one.
    let ok = this.x;
    let bad = c;
    for (let i = 0; i < 20 && Math.abs(bad - ok) > 0.01; i++) {
      const mid = (ok + bad) / 2;
      if (this.canStandAt(mid, this.y)) ok = mid;
      else bad = mid;
    }
    return ok;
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

  /** Advances the pet by dt seconds; what changed is read afterwards with `takeChanges`. */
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
        return tickIdle(this, dt);
      case 'walk':
        return tickWalk(this, dt);
      case 'run':
        return tickRun(this, dt);
      case 'jump':
        return tickJump(this, dt);
      case 'falling':
        return tickFalling(this, dt);
      case 'landing':
        return tickLanding(this, dt);
      case 'dizzy':
        return tickDizzy(this, dt);
      case 'hitWall':
        return tickHitWall(this, dt);
      case 'slide':
        return tickSlide(this, dt);
      case 'perch':
        return tickPerch(this, dt);
      case 'bumped':
        return tickBumped(this, dt);
      case 'pushed':
        return tickPushed(this, dt);
    }
  }

  // ---- behaviours ------------------------------------------------------------------------

  pickBehavior(): void {
    pickBehavior(this);
  }

  startExplore(bounds: LogicalBounds): void {
    startExplore(this, bounds);
  }

  /** After a sideways move on a floor: stand on whatever lies under the new x. */
  settleAfterMove(before: number): void {
    if (this.x === before) return;
    this.floorY = this.resolveFloorY(this.x, this.y);
    this.y = this.floorY;
  }

  // ---- windows ---------------------------------------------------------------------------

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

  applyMovingWindowImpulses(): void {
    applyMovingWindowImpulses(this);
  }

  safetyClamp(): void {
    safetyClamp(this);
  }
}
