// What the end-to-end tests see of the pet and how they pin it: only the test host's pet page
// has this, and the test host defines `window.__TOVELIN_TEST__` at document start, before the
// page's scripts. Without it the page's parts are left as they are.
import type { Clock } from '../../shared/clock';
import { finite } from '../../shared/numbers';
import { seeded } from '../physics/testkit';
import type { PetPhysics, PetState } from '../physics';
import type { PetControllerDeps } from '../petDeps';

export interface PetPins {
  // draw the pet's randomness from a generator seeded with this number
  seed?: number;
  // keep the brain in the behaviour it starts in ("idle")
  holdBrain?: boolean;
  // run the sleep cycle's one-second ticks this many times faster
  sleepSpeed?: number;
}

export interface PhysicsSnapshot {
  state: PetState;
  x: number;
  y: number;
  vx: number;
  vy: number;
  // the position last handed to the window
  sentX: number;
  sentY: number;
  groundY: number;
  floorY: number;
  // from the window's top down to the character's paws: y + footLine stands on the floor
  footLine: number;
  contact: string;
  running: boolean;
  // the page's monotonic clock, milliseconds
  at: number;
}

interface TestHooks {
  pet?: PetPins;
  // the engine as it is now, null before the page created it
  petPhysics?: () => PhysicsSnapshot | null;
  // the engine at each change of its state, oldest first
  petStates?: PhysicsSnapshot[];
  // where the engine found the pet window when it first began to roam
  petStart?: { x: number; y: number } | null;
  // the sleep cycle's ticks so far (it yawns at the 60th after the last pointer move, sleeps at the 73rd)
  sleepTicks?: number;
}

const KEPT_STATES = 500;

/** A clock whose timeouts never fire: the brain stays in the behaviour it entered. */
function heldClock(clock: Clock): Clock {
  return { ...clock, setTimeout: () => 0, clearTimeout: () => {} };
}

/** A clock whose intervals run `speed` times faster, counting their runs. */
function hurriedClock(clock: Clock, speed: number, counted: () => void): Clock {
  return {
    ...clock,
    setInterval: (callback, ms) =>
      clock.setInterval(() => {
        counted();
        callback();
      }, ms / speed),
  };
}

/** The page's parts as the test host asked for them; `deps` itself outside the test host. */
export function withTestHooks(
  deps: PetControllerDeps,
  scope: { __TOVELIN_TEST__?: unknown } = window as never,
): PetControllerDeps {
  const hooks = scope.__TOVELIN_TEST__;
  if (typeof hooks !== 'object' || hooks === null) return deps;
  const h = hooks as TestHooks;
  const pins = h.pet ?? {};

  let engine: PetPhysics | null = null;
  let driver: { running?: boolean } = {};
  const snapshot = (): PhysicsSnapshot | null =>
    engine && {
      state: engine.state,
      x: engine.x,
      y: engine.y,
      vx: engine.vx,
      vy: engine.vy,
      sentX: Math.round(engine.prevX),
      sentY: Math.round(engine.prevY),
      groundY: engine.groundY,
      floorY: engine.floorY,
      footLine: engine.footLine,
      contact: engine.contactState,
      running: driver.running === true,
      at: deps.now(),
    };
  const states: PhysicsSnapshot[] = [];
  h.petStates = states;
  h.petPhysics = snapshot;
  h.petStart = null;
  h.sleepTicks = 0;
  const sleepSpeed = pins.sleepSpeed;

  return {
    ...deps,
    ...(finite(pins.seed) ? { random: seeded(pins.seed) } : {}),
    ...(pins.holdBrain ? { brainClock: heldClock(deps.clock) } : {}),
    ...(finite(sleepSpeed) && sleepSpeed > 0
      ? { sleepClock: hurriedClock(deps.clock, sleepSpeed, () => void (h.sleepTicks = (h.sleepTicks ?? 0) + 1)) }
      : {}),
    createPhysics: (options, d) => {
      const created = deps.createPhysics(
        {
          ...options,
          onStateChange: (state) => {
            const now = snapshot();
            if (now) states.push(now);
            if (states.length > KEPT_STATES) states.shift();
            options.onStateChange(state);
          },
        },
        d,
      );
      driver = created as { running?: boolean };
      engine = (created as { engine?: PetPhysics }).engine ?? null;
      const start = created.start.bind(created);
      created.start = async () => {
        await start();
        if (h.petStart === null && engine && driver.running) h.petStart = { x: engine.x, y: engine.y };
      };
      return created;
    },
  };
}
