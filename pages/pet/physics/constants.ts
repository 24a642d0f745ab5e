import type { InteractionMode, LogicalBounds, PetState } from './types';

/** Used until the first successful bounds read. */
export const FALLBACK_BOUNDS: Readonly<LogicalBounds> = { x: 0, y: 25, width: 1920, height: 990, scale: 1 };

export const MAX_PLATFORMS = 24;
export const MIN_PLATFORM_WIDTH = 120;
export const MIN_PLATFORM_HEIGHT = 80;

/** How strongly windows act on the pet; one set per interaction mode. */
export interface WindowPhysics {
  movingFloorMargin: number;
  movingFloorTolerance: number;
  carryMaxVx: number;
  carryMaxVy: number;
  perchDamping: number;
  perchLostShare: number;
  perchLostMax: number;
  catchMaxGap: number;
  catchMargin: number;
  catchMaxVx: number;
  impulsePauseMs: number;
  pushMax: number;
  bumpVy: number;
  bumpAboveSpeed: number;
  pushDamping: number;
  pressureReach: number;
  pressureAllowance: number;
  pressureBase: number;
  pressureSpeedShare: number;
  pressureSpeedMax: number;
  pressureVerticalMax: number;
  pressureBumpSpeed: number;
}

export const WINDOW_PHYSICS: Readonly<Record<InteractionMode, Readonly<WindowPhysics>>> = {
  standard: {
    movingFloorMargin: 24,
    movingFloorTolerance: 32,
    carryMaxVx: 210,
    carryMaxVy: 96,
    perchDamping: 0.93,
    perchLostShare: 0.42,
    perchLostMax: 150,
    catchMaxGap: 30,
    catchMargin: 24,
    catchMaxVx: 150,
    impulsePauseMs: 76,
    pushMax: 240,
    bumpVy: -82,
    bumpAboveSpeed: 220,
    pushDamping: 0.91,
    pressureReach: 52,
    pressureAllowance: -22,
    pressureBase: 54,
    pressureSpeedShare: 0.38,
    pressureSpeedMax: 210,
    pressureVerticalMax: 22,
    pressureBumpSpeed: 210,
  },
  enhanced: {
    movingFloorMargin: 34,
    movingFloorTolerance: 42,
    carryMaxVx: 340,
    carryMaxVy: 180,
    perchDamping: 0.96,
    perchLostShare: 0.62,
    perchLostMax: 260,
    catchMaxGap: 42,
    catchMargin: 34,
    catchMaxVx: 260,
    impulsePauseMs: 58,
    pushMax: 420,
    bumpVy: -150,
    bumpAboveSpeed: 300,
    pushDamping: 0.96,
    pressureReach: 72,
    pressureAllowance: -34,
    pressureBase: 86,
    pressureSpeedShare: 0.52,
    pressureSpeedMax: 360,
    pressureVerticalMax: 40,
    pressureBumpSpeed: 280,
  },
};

export const STILL_FLOOR_MARGIN = 14;
export const STILL_FLOOR_TOLERANCE = 24;

type CarryState = Extract<PetState, 'idle' | 'walk' | 'run' | 'landing' | 'dizzy' | 'hitWall' | 'slide' | 'perch'>;

/** Share of the supporting window's speed the pet takes over in each standing state. */
export const CARRY_FACTORS: Readonly<Record<CarryState, Readonly<Record<InteractionMode, number>>>> = {
  idle: { standard: 0.56, enhanced: 0.72 },
  walk: { standard: 0.36, enhanced: 0.58 },
  run: { standard: 0.24, enhanced: 0.42 },
  landing: { standard: 0.4, enhanced: 0.58 },
  dizzy: { standard: 0.24, enhanced: 0.24 },
  hitWall: { standard: 0.26, enhanced: 0.26 },
  slide: { standard: 0.18, enhanced: 0.32 },
  perch: { standard: 0.72, enhanced: 0.92 },
};
