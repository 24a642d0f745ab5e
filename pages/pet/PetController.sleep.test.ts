// The pet page's parts with the real motion engine, at the rate the pacer drives it (50 ms
// frames, some of them 150 to 300 ms late): a sleep stops the motion only once the pet rests on
// its floor, and what the page shows agrees with what the pet does.
import { describe, expect, it, vi } from 'vitest';
import { cursor, pointer, press, settle, started, useControllerRig, type Rig } from './controllerTestkit';
import { seeded } from './physics/testkit';
import { PET_PHYSICS_OPTIONS } from './petPhysicsOptions';
import { displayState, drawingState } from './petState';
import type { SampledSurface } from './DesktopWorldBridge';

useControllerRig();

const CADENCE = [50, 50, 300, 50, 50, 150, 50, 50, 250];
const GROUND = 1080 - (PET_PHYSICS_OPTIONS.windowHeight - PET_PHYSICS_OPTIONS.footInset) - 4;

// the sleep cycle counts its seconds from the mount
let mountedAt = 0;

function motionRig(options: Parameters<typeof started>[0] = {}): Rig {
  mountedAt = Date.now();
  const r = started({ motion: true, holdBrain: true, random: seeded(7), ...options });
  // the pet window is where the page last put it
  r.outerPosition = async () => {
    const [x, y] = r.moves.at(-1) ?? [500, 400];
    return { x, y };
  };
  return r;
}

let beat = 0;
/** Runs the page's frames at the pacer's cadence until `done` holds or `limitMs` have passed. */
async function play(r: Rig, done: () => boolean, limitMs: number): Promise<number> {
  let spent = 0;
  while (!done() && spent < limitMs) {
    const ms = CADENCE[beat++ % CADENCE.length]!;
    await vi.advanceTimersByTimeAsync(ms);
    r.clock.t += ms;
    spent += ms;
    r.flushFrames();
    await settle();
  }
  return spent;
}

const engine = (r: Rig) => r.motion!.engine;
const running = (r: Rig) => r.motion!.running;

describe('PetController sleep and the motion', () => {
  it('a sleep chosen mid-jump lands first; a jump while it dozes shows as a jump', async () => {
    const r = motionRig();
    await play(r, () => running(r) && engine(r).y === GROUND, 2000);
    expect(running(r)).toBe(true);
    // dozing from the 63rd second; the sleep comes at the 73rd
    await play(r, () => Date.now() - mountedAt >= 72_600, 80_000);
    expect(r.store.getState().resolvedState).toBe('dozing');
    const e = engine(r);
    e.y = e.floorY = e.groundY;
    e.vx = 0;
    e.vy = -300;
    e.setState('jump');
    // read as the driver reads the engine's changes after a step
    r.motion!.deliverChanges();
    expect(r.store.getState().resolvedState).toBe('jump');
    await play(r, () => r.store.getState().sleeping, 1000);
    expect(['jump', 'falling']).toContain(e.state);
    expect(running(r)).toBe(true);
    expect(drawingState(r.store.getState())).toBe('awake');

    await play(r, () => !running(r), 5000);
    expect(running(r)).toBe(false);
    expect(['idle', 'walk']).toContain(e.state);
    expect(e.y).toBe(GROUND);
    // the window was sent to the floor too
    expect(r.moves.at(-1)![1]).toBe(GROUND);
    const s = r.store.getState();
    expect([s.asleep, displayState(s), drawingState(s)]).toEqual([true, 'sleep', 'asleep']);
    // asleep it stays still
    const frames = r.moves.length;
    await play(r, () => false, 3000);
    expect(r.moves.length).toBe(frames);
  }, 60_000);

  it('held up until it sleeps and let go, it falls to its floor and sleeps there', async () => {
    const r = motionRig();
    await play(r, () => running(r) && engine(r).y === GROUND, 2000);
    const e = engine(r);
    const x = Math.round(e.x);
    r.controller.onPointerDown(press(x + 100, GROUND + 130, 0));
    await settle();
    pointer('pointermove', x + 100, GROUND + 130 - 400);
    await play(r, () => r.moves.at(-1)?.[1] === GROUND - 400, 1000);
    expect(e.state).toBe('dragged');
    expect(r.store.getState().resolvedState).toBe('dragged');
    // held still: the pointer does not move for 73 s, and the sleep cycle puts the pet to sleep
    await play(r, () => r.store.getState().sleeping, 80_000);
    expect([e.state, running(r), r.store.getState().asleep]).toEqual(['dragged', true, false]);

    // what the page shows from the release on
    const shown: string[] = [];
    const unsubscribe = r.store.subscribe((s) => {
      if (shown.at(-1) !== s.resolvedState) shown.push(s.resolvedState);
    });
    pointer('pointerup', cursor.x, cursor.y, 0);
    await play(r, () => !running(r), 5000);
    unsubscribe();
    expect(shown).toEqual(['dragged', 'jump', 'falling', 'dizzy', 'sleep']);
    expect(running(r)).toBe(false);
    expect(e.y).toBe(GROUND);
    expect(r.moves.at(-1)![1]).toBe(GROUND);
    expect(displayState(r.store.getState())).toBe('sleep');
  }, 60_000);

  it('a sleeping pet picked up and thrown falls back to its floor and sleeps on', async () => {
    const r = motionRig();
    await play(r, () => r.store.getState().asleep, 80_000);
    expect(running(r)).toBe(false);
    const e = engine(r);
    const x = Math.round(e.x);
    // pressed and thrown without a move: the sleep cycle sleeps on
    r.controller.onPointerDown(press(x + 100, GROUND + 130, 0));
    expect(r.store.getState().asleep).toBe(false);
    await settle();
    r.moves.push([x, GROUND - 300]); // the window where the pointer let it go
    pointer('pointerup', x + 100, GROUND + 130, 0);
    await play(r, () => e.state === 'jump', 1000);
    expect(running(r)).toBe(true);
    await play(r, () => !running(r), 5000);
    expect([e.y, r.store.getState().sleeping, r.store.getState().asleep]).toEqual([GROUND, true, true]);
  }, 60_000);
});


// An xterm under the pet as the bridge delivers it.
function xterm(x: number, y: number, id = 'x11:7', width = 600): SampledSurface {
  return { id, app: 'xterm', kind: 'external-window', x, y, width, height: 300, focused: false, zIndex: 1, vx: 0, vy: 0, moving: false };
}

describe('PetController asleep on a window', () => {
  const TOP = 700;
  it.each<[string, string, () => number, boolean, number, (w: SampledSurface) => SampledSurface[], 'carried' | 'falls']>([
    ['the sleep cycle', 'moves', seeded(7), true, 80_000, (w) => [{ ...w, x: w.x + 40, y: w.y - 60 }], 'carried'],
    ['the sleep cycle', 'closes', seeded(7), true, 80_000, () => [], 'falls'],
    ['the sleep cycle', 'is minimised', seeded(7), true, 80_000, () => [xterm(1300, 300, 'x11:9')], 'falls'],
    ['the sleep cycle in the enhanced mode', 'closes', seeded(7), true, 80_000, () => [], 'falls'],
    // every draw 0.99: the brain naps after its first rest, long before the sleep cycle would
    ["the brain's nap", 'moves', () => 0.99, false, 20_000, (w) => [{ ...w, x: w.x - 40, y: w.y + 90 }], 'carried'],
    ["the brain's nap", 'closes', () => 0.99, false, 20_000, () => [], 'falls'],
  ])('asleep by %s, the window %s', async (path, _what, random, holdBrain, limit, after, ends) => {
    const r = motionRig({ mode: path.includes('enhanced') ? 'enhanced' : 'standard', random, holdBrain });
    const bridge = r.bridges[0]!;
    // as wide as the screen, so the pet walking about before it sleeps stays on it
    const window = xterm(0, TOP, 'x11:7', 1920);
    const deliver = (list: SampledSurface[]) => bridge.options.onSurfaces(list, { capability: 'full' });
    deliver([window]);
    await play(r, () => r.store.getState().asleep, limit);
    const e = engine(r);
    expect([e.y, r.store.getState().contact, running(r)]).toEqual([TOP - 200, 'window', false]);
    // asleep on a window it learns of its floor by a slow sample; the samples come on
    expect([bridge.paused, bridge.resting]).toEqual([false, true]);
    const shown: string[] = [displayState(r.store.getState())];
    const unsubscribe = r.store.subscribe((s) => {
      const look = displayState(s);
      if (shown.at(-1) !== look) shown.push(look);
    });
    const x = e.x;
    deliver(after(window));
    const spent = await play(r, () => !running(r) && r.store.getState().asleep, 5000);
    unsubscribe();
    expect(spent).toBeLessThan(3000);
    expect(r.store.getState().sleeping || r.store.getState().behavior === 'sleep').toBe(true);
    expect(shown).not.toContain('yawn');
    if (ends === 'carried') {
      const moved = after(window)[0]!;
      const to = Math.min(Math.max(x + moved.x - window.x, 4), 1920 - 204);
      expect([e.x, e.y]).toEqual([to, moved.y - 200]);
      expect(r.moves.at(-1)).toEqual([Math.round(to), moved.y - 200]);
      expect(shown).toEqual(['sleep']);
      expect(bridge.resting).toBe(true);
    } else {
      // the fall's looks, then the sleeping look again on the floor below, with no samples there
      expect(shown.slice(0, 2)).toEqual(['sleep', 'falling']);
      expect(shown.at(-1)).toBe('sleep');
      expect(e.y).toBe(GROUND);
      expect(r.moves.at(-1)![1]).toBe(GROUND);
      expect(r.store.getState().contact).toBe('desktop');
      expect([bridge.paused, bridge.resting]).toEqual([true, false]);
    }
  }, 60_000);
});
