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

export interface Point {
  x: number;
  y: number;
}

/** The pet window as the engine needs it; both calls may fail and the engine copes. */
export interface PetWindowPort {
  /** Outer position of the pet window, physical pixels. */
  outerPosition(): Promise<Point>;
  /** Moves the pet window to a logical position. */
  setPosition(logicalX: number, logicalY: number): Promise<void>;
}

/** Where pointer moves come from (the page's document by default). */
export interface PointerSource {
  addEventListener(type: 'pointermove', listener: (event: { screenX: number }) => void): void;
  removeEventListener(type: 'pointermove', listener: (event: { screenX: number }) => void): void;
}

/** Everything the engine takes from its surroundings; the real ones are the defaults. */
export interface PhysicsDeps {
  /** Monotonic clock in milliseconds, on the same timeline as frame timestamps. */
  now: () => number;
  requestFrame: (callback: (timestampMs: number) => void) => number;
  cancelFrame: (id: number) => void;
  /** Uniform numbers in [0, 1). */
  random: () => number;
  getScreenBounds: () => Promise<ScreenBounds>;
  window: PetWindowPort;
  pointer: PointerSource | null;
  warn: (message: string, details: unknown) => void;
}

export interface PetPhysicsOptions {
  windowWidth: number;
  windowHeight: number;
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
  onStateChange?: (state: PetState) => void;
  onFacingChange?: (direction: 1 | -1) => void;
  onContactChange?: (contact: ContactState) => void;
}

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
