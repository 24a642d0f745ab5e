// Shapes the motion engine works with. Positions are logical screen pixels (x right, y down),
// speeds pixels per second, times seconds unless a name says milliseconds.

export type PetState =
  | 'dragged'
  | 'idle'
  | 'walk'
  | 'run'
  | 'jump'
  | 'falling'
  | 'landing'
  | 'dizzy'
  | 'hitWall'
  | 'slide'
  | 'perch'
  | 'bumped'
  | 'pushed';

export type PetBehavior = 'stroll' | 'sprint' | 'explore' | 'rest' | 'chase';

export type ContactState = 'desktop' | 'window' | 'pushed' | 'avoiding';

export type InteractionMode = 'standard' | 'enhanced';

export type BehaviorWeights = Record<PetBehavior, number>;

/** One desktop window as the engine sees it; built by the pet page from the bridge's surfaces. */
export interface PetPlatform {
  id: string;
  x: number;
  y: number;
  width: number;
  height: number;
  source: 'window';
  kind: 'external-window' | 'tovelin-window';
  focused: boolean;
  vx?: number;
  vy?: number;
  moving: boolean;
}

/** What `get_screen_bounds` answers: the usable rectangle in physical pixels and the scale. */
export interface ScreenBounds {
  x: number;
  y: number;
  width: number;
  height: number;
  scale: number;
}

/** The usable rectangle in logical pixels, with the scale it was divided by. */
export type LogicalBounds = ScreenBounds;

export type { MonitorRect } from './monitors';

export interface Point {
  x: number;
  y: number;
}

/** What the engine takes from its surroundings. */
export interface EngineDeps {
  /** Uniform numbers in [0, 1). */
  random: () => number;
  warn: (message: string, details: unknown) => void;
}

/** What one step sees of the world besides the engine's own state and the pointer. */
export interface StepInput {
  /** Monotonic time of the step, milliseconds. */
  nowMs: number;
}

export interface PetPhysicsOptions {
  windowWidth: number;
  windowHeight: number;
  /** How far above the window's bottom edge the character's feet are drawn. */
  footInset?: number;
  walkSpeed?: number;
  runSpeed?: number;
  directionChangeInterval?: number;
  idleProbability?: number;
  mouseAttraction?: number;
  mouseAttractionDistance?: number;
  edgePadding?: number;
  gravity?: number;
  dizzyDuration?: number;
  jumpDuration?: number;
  landingDuration?: number;
  hitWallDuration?: number;
  slideFriction?: number;
  interactionMode?: InteractionMode;
}

/** A change a step (or a call from the page) made, recorded for the page to read afterwards. */
export type PhysicsChange =
  | { readonly kind: 'state'; readonly state: PetState }
  | { readonly kind: 'contact'; readonly contact: ContactState }
  | { readonly kind: 'facing'; readonly direction: 1 | -1 };

export interface PhysicsChanges {
  walkSpeed?: number;
  gravity?: number;
  idleProbability?: number;
  mouseAttraction?: number;
  interactionMode?: InteractionMode;
}

export interface EdgePressure {
  dir: 1 | -1;
  strength: number;
  bump: boolean;
}

/** The engine as the window side of its physics works on it. */
export interface MotionBody {
  readonly windowWidth: number;
  readonly windowHeight: number;
  /** From the window's top edge down to the character's feet: what stands on a floor. */
  readonly footLine: number;
  readonly walkSpeed: number;
  readonly runSpeed: number;
  readonly edgePadding: number;
  readonly gravity: number;
  readonly landingDuration: number;
  readonly interactionMode: InteractionMode;
  readonly bounds: LogicalBounds | null;
  readonly groundY: number;
  readonly platforms: readonly PetPlatform[];
  readonly state: PetState;
  readonly nowMs: number;
  readonly deps: EngineDeps;
  x: number;
  y: number;
  vx: number;
  vy: number;
  floorY: number;
  currentSupport: PetPlatform | null;
  lastImpulseAt: number;
  lastSupportVx: number;
  lastSupportVy: number;
  pushTimer: number;
  behaviorTimer: number;
  idleTimer: number;
  landingTimer: number;
  setState(s: PetState): void;
  setContact(c: ContactState): void;
  /** The way the pet faces now, recorded whether or not it turned. */
  face(direction: 1 | -1): void;
  pickBehavior(): void;
  moveWindow(): void;
  clampX(v: number): number;
  settleAfterMove(before: number): void;
  intersects(p: PetPlatform, margin: number): boolean;
  getWindowEdgePressure(p: PetPlatform): EdgePressure | null;
  /** The ground line under a pet at (x, y), by the monitors when known. */
  groundAt(x: number, y: number): number;
  /** Whether a monitor shows a floor under a pet at (x, y). */
  canStandAt(x: number, y: number): boolean;
  /** Where a lost pet is put back. */
  restingPlace(): Point;
}

/** The engine as its floor and air states and its choice of behaviour work on it. */
export interface PetBody extends MotionBody {
  readonly directionChangeInterval: number;
  readonly idleProbability: number;
  readonly mouseAttraction: number;
  readonly mouseAttractionDistance: number;
  readonly dizzyDuration: number;
  readonly jumpDuration: number;
  readonly hitWallDuration: number;
  readonly slideFriction: number;
  readonly behaviorWeights: BehaviorWeights;
  readonly contactState: ContactState;
  readonly mouseX: number;
  behavior: PetBehavior;
  exploreTargetX: number;
  restCount: number;
  directionTimer: number;
  dizzyTimer: number;
  jumpTimer: number;
  hitWallTimer: number;
  spontaneousJumpTimer: number;
}
