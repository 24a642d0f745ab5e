import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { createKanbanStore } from './mind';
import type { DesktopWorldBridgeOptions, SampledSurface } from './DesktopWorldBridge';
import type { RecordStorage } from '../shared/model';
import { PetController, type PetControllerDeps, type PhysicsCreateOptions, type PhysicsPort } from './PetController';
import { createPetPageStore, type PetPageStore } from './petState';
import { petRuntime } from './runtime';
import type { CompanionWindow, PetWindowHost, PhysicalPoint } from './petWindow';

type Answer = unknown | ((args?: Record<string, unknown>) => unknown);

class FakePhysics implements PhysicsPort {
  calls: [string, ...unknown[]][] = [];
  starts = 0;
  stops = 0;
  start = async () => {
    this.starts += 1;
  };
  stop = () => {
    this.stops += 1;
  };
  configure = (c: Record<string, unknown>) => void this.calls.push(['configure', c]);
  setBehaviorWeights = (w: unknown) => void this.calls.push(['setBehaviorWeights', w]);
  setPlatforms = (l: unknown) => void this.calls.push(['setPlatforms', l]);
  onDragStart = () => void this.calls.push(['onDragStart']);
  onDragEnd = (vx: number, vy: number) => void this.calls.push(['onDragEnd', vx, vy]);
  named(name: string) {
    return this.calls.filter((c) => c[0] === name);
  }
}

class FakePanel implements CompanionWindow {
  moves: [number, number][] = [];
  hidden = 0;
  constructor(
    public visible: boolean,
    public position: PhysicalPoint,
  ) {}
  isVisible = async () => this.visible;
  outerPosition = async () => this.position;
  setLogicalPosition = async (x: number, y: number) => void this.moves.push([x, y]);
  hide = async () => {
    this.hidden += 1;
  };
}

interface Rig {
  controller: PetController;
  store: PetPageStore;
  physics: FakePhysics;
  physicsOptions: PhysicsCreateOptions | null;
  calls: [string, Record<string, unknown> | undefined][];
  moves: [number, number][];
  panels: Record<string, FakePanel>;
  bridges: { options: DesktopWorldBridgeOptions; started: number; stopped: number }[];
  emit: (event: string, payload: unknown) => void;
  unlistened: string[];
  storage: RecordStorage & { entries: Map<string, string> };
  frames: Map<number, (timestampMs: number) => void>;
  flushFrames: () => void;
  clock: { t: number };
  log: { info: unknown[][]; warn: unknown[][]; error: unknown[][] };
  answers: Map<string, Answer>;
  outerPosition: () => Promise<PhysicalPoint>;
}

function rig(
  options: { mode?: string; token?: string; ratio?: number; answers?: Record<string, Answer>; random?: () => number } = {},
): Rig {
  const ratio = options.ratio ?? 1;
  const entries = new Map<string, string>();
  if (options.mode !== undefined) entries.set('tovelin_window_interaction_mode', options.mode);
  const storage = {
    entries,
    getItem: (k: string) => entries.get(k) ?? null,
    setItem: (k: string, v: string) => void entries.set(k, v),
  };
  const answers = new Map<string, Answer>(
    Object.entries({
      get_notion_token: '',
      get_pending_count: 0,
      get_screen_bounds: { x: 0, y: 0, width: 1920 * ratio, height: 1080 * ratio, scale: ratio },
      ...options.answers,
    }),
  );
  const calls: Rig['calls'] = [];
  const moves: [number, number][] = [];
  const panels: Record<string, FakePanel> = {
    'fab-menu': new FakePanel(true, { x: 0, y: 0 }),
    quick: new FakePanel(false, { x: 0, y: 0 }),
    notepad: new FakePanel(false, { x: 0, y: 0 }),
  };
  const handlers = new Map<string, (e: { payload: unknown }) => void>();
  const unlistened: string[] = [];
  const frames = new Map<number, (timestampMs: number) => void>();
  let frameId = 0;
  const clock = { t: 0 };
  const log = { info: [] as unknown[][], warn: [] as unknown[][], error: [] as unknown[][] };
  const physics = new FakePhysics();
  const bridges: Rig['bridges'] = [];
  const r = { physicsOptions: null } as Rig;
  r.outerPosition = async () => ({ x: 500 * ratio, y: 400 * ratio });
  const host: PetWindowHost = {
    invoke: async (cmd, args) => {
      calls.push([cmd, args]);
      const answer = answers.get(cmd);
      const value = typeof answer === 'function' ? (answer as (a?: Record<string, unknown>) => unknown)(args) : answer;
      return await value;
    },
    outerPosition: () => r.outerPosition(),
    outerSize: async () => ({ width: 200 * ratio, height: 200 * ratio }),
    setLogicalPosition: async (x, y) => void moves.push([x, y]),
    cursorPosition: async () => {
      if (cursorFails) throw new Error('no pointer');
      return { x: cursor.x * ratio, y: cursor.y * ratio };
    },
    windowByLabel: async (label) => panels[label] ?? null,
    devicePixelRatio: () => ratio,
  };
  const store = createPetPageStore('off');
  // the page's real surroundings, with the fakes laid over them
  const deps: PetControllerDeps = {
    ...petRuntime(),
    ...(options.random ? { random: options.random } : {}),
    host,
    storage,
    listen: async (event, callback) => {
      handlers.set(event, callback);
      return () => void unlistened.push(event);
    },
    getStoredNotionToken: () => options.token ?? '',
    kanbanStore: createKanbanStore(null),
    createPhysics: (o) => {
      r.physicsOptions = o;
      return physics;
    },
    createWorldBridge: (o) => {
      const entry = { options: o, started: 0, stopped: 0 };
      bridges.push(entry);
      return {
        start: () => void (entry.started += 1),
        stop: () => {
          entry.stopped += 1;
          o.onSurfaces([], { capability: 'none', reason: 'window interaction disabled' });
        },
      };
    },
    character: () => null,
    document,
    now: () => clock.t,
    localHour: () => 12,
    requestFrame: (cb) => {
      frames.set(++frameId, cb);
      return frameId;
    },
    cancelFrame: (id) => void frames.delete(id),
    log: {
      info: (...a: unknown[]) => void log.info.push(a),
      warn: (...a: unknown[]) => void log.warn.push(a),
      error: (...a: unknown[]) => void log.error.push(a),
    },
  };
  const controller = new PetController(store, deps);
  Object.assign(r, {
    controller, store, physics, calls, moves, panels, bridges, unlistened, storage, frames, clock, log, answers,
    emit: (event: string, payload: unknown) => handlers.get(event)?.({ payload }),
    flushFrames: () => {
      const pending = [...frames.values()];
      frames.clear();
      for (const f of pending) f(clock.t);
    },
  });
  return r;
}

async function settle() {
  await vi.advanceTimersByTimeAsync(0);
}

// Runs the pending frame and lets its cursor read and window move complete.
async function frame(r: Rig) {
  r.flushFrames();
  await settle();
}

// Where the X server has the pointer; every pointer event but a replay puts it there.
const cursor = { x: 0, y: 0 };
let cursorFails = false;
const pointer = (type: string, screenX: number, screenY: number, buttons = 1, replay = false) => {
  if (!replay) Object.assign(cursor, { x: screenX, y: screenY });
  document.dispatchEvent(new MouseEvent(type, { screenX, screenY, buttons, bubbles: true }));
};
const press = (screenX: number, screenY: number, button = 0) => {
  Object.assign(cursor, { x: screenX, y: screenY });
  return { button, screenX, screenY };
};

const cmds = (r: Rig) => r.calls.map((c) => c[0]);

let current: Rig | null = null;
function started(options: Parameters<typeof rig>[0] = {}, stored: Record<string, string> = {}) {
  current = rig(options);
  for (const [key, value] of Object.entries(stored)) current.storage.entries.set(key, value);
  current.controller.mount();
  return current;
}

beforeEach(() => {
  cursorFails = false;
  vi.useFakeTimers();
  localStorage.clear();
});

afterEach(() => {
  current?.controller.unmount();
  current = null;
  vi.useRealTimers();
  localStorage.clear();
});

describe('PetController drag', () => {
  it('moves the pet and the visible panels with the pointer, once per frame, then throws', async () => {
    const r = started({ ratio: 2 });
    r.panels.quick!.visible = true;
    r.panels.quick!.position = { x: 1440, y: 800 }; // logical (720, 400): 220 right of the pet
    await settle();
    r.controller.onPointerDown(press(600, 500, 0));
    expect(r.store.getState().dragging).toBe(true);
    expect(r.physics.named('onDragStart')).toHaveLength(1);
    await settle();
    expect(r.panels['fab-menu']!.hidden).toBe(1);
    expect(cmds(r)).toContain('get_screen_bounds');

    for (const [i, x] of [610, 640, 680, 720].entries()) {
      r.clock.t = 1000 + i * 16;
      pointer('pointermove', x, 520);
    }
    expect(r.frames.size).toBe(1);
    await frame(r);
    expect(r.moves).toEqual([[620, 420]]);
    expect(r.panels.quick!.moves).toEqual([[840, 420]]);
    expect(r.panels.notepad!.moves).toEqual([]);

    r.clock.t = 1064;
    pointer('pointerup', 740, 520, 0);
    await settle();
    // the release puts the pet where the pointer was let go
    expect(r.moves.at(-1)).toEqual([640, 420]);
    const [, vx, vy] = r.physics.named('onDragEnd')[0]!;
    // two samples: the frame's read (720 at 1048) and the release's (740 at 1064)
    expect(vx).toBeCloseTo(20 / 0.016, 6);
    expect(vy).toBe(0);
    expect(r.store.getState()).toMatchObject({ dragging: false, snapEdge: 'none' });
    expect(cmds(r)).toContain('update_quick_panel_position');
  });

  it('clamps the pet and marks the snap edge without moving onto it', async () => {
    const r = started();
    await settle();
    r.controller.onPointerDown(press(500, 500, 0));
    await settle();
    pointer('pointermove', 500 - 485, 500); // target x 15: 13 px from the left limit
    await frame(r);
    expect(r.store.getState().snapEdge).toBe('left');
    expect(r.moves.at(-1)).toEqual([15, 400]);
    pointer('pointermove', 500 - 1000, 500 + 2000);
    await frame(r);
    expect(r.store.getState().snapEdge).toBe('left');
    expect(r.moves.at(-1)).toEqual([2, 878]);
    pointer('pointermove', 900, 300); // target (900, 200)
    await frame(r);
    expect(r.store.getState().snapEdge).toBe('none');
  });

  it('drags anywhere without an edge when the screen bounds cannot be read', async () => {
    const r = started({ answers: { get_screen_bounds: () => Promise.reject(new Error('no monitor')) } });
    await settle();
    r.controller.onPointerDown(press(500, 500, 0));
    await settle();
    pointer('pointermove', -1000, -1000);
    await frame(r);
    expect(r.moves.at(-1)).toEqual([-1000, -1100]);
    expect(r.store.getState().snapEdge).toBe('none');
  });

  it('a release during the start reads ends the drag once they finish', async () => {
    const r = started();
    await settle();
    let release: (p: PhysicalPoint) => void = () => {};
    r.outerPosition = () => new Promise((resolve) => (release = resolve));
    r.controller.onPointerDown(press(500, 500, 0));
    pointer('pointermove', 560, 500);
    await frame(r);
    pointer('pointerup', 560, 500, 0);
    await settle();
    expect(r.physics.named('onDragEnd')).toEqual([]);
    expect(r.store.getState().dragging).toBe(true);
    release({ x: 100, y: 100 });
    await settle();
    expect(r.moves.at(-1)).toEqual([160, 100]);
    expect(r.physics.named('onDragEnd')).toHaveLength(1);
    expect(r.store.getState().dragging).toBe(false);
  });

  it('a drag that rests before the release throws with speed 0', async () => {
    const r = started();
    await settle();
    r.controller.onPointerDown(press(500, 500, 0));
    await settle();
    for (let i = 0; i < 5; i++) {
      r.clock.t = i * 16;
      pointer('pointermove', 520 + i * 20, 500);
      await frame(r);
    }
    r.clock.t = 64 + 500;
    pointer('pointerup', 600, 500, 0);
    await settle();
    expect(r.physics.named('onDragEnd')).toEqual([['onDragEnd', 0, 0]]);
  });

  it('moves without a frame when frames stall, still once for many pointer moves', async () => {
    const r = started();
    await settle();
    r.controller.onPointerDown(press(500, 500));
    await settle();
    pointer('pointermove', 520, 500);
    pointer('pointermove', 560, 510);
    await vi.advanceTimersByTimeAsync(19);
    expect(r.moves).toEqual([]);
    await vi.advanceTimersByTimeAsync(1);
    expect(r.moves).toEqual([[560, 410]]);
    await frame(r); // the stalled frame, when it finally comes, moves nothing more
    expect(r.moves).toEqual([[560, 410]]);
  });

  it('follows the real cursor, not a replayed stale pointer position', async () => {
    const r = started();
    await settle();
    r.controller.onPointerDown(press(500, 500));
    await settle();
    pointer('pointermove', 540, 500);
    await frame(r);
    pointer('pointermove', 580, 500);
    pointer('pointermove', 500, 500, 1, true); // the press again, after the window moved
    await frame(r);
    expect(r.moves).toEqual([[540, 400], [580, 400]]);
    pointer('pointerup', 500, 500, 0, true);
    await settle();
    expect(r.moves.at(-1)).toEqual([580, 400]);
  });

  it('falls back to the events when the cursor cannot be read', async () => {
    const r = started();
    await settle();
    r.controller.onPointerDown(press(500, 500));
    await settle();
    cursorFails = true;
    pointer('pointermove', 530, 520);
    await frame(r);
    expect(r.moves).toEqual([[530, 420]]);
  });

  it('ignores moves with other buttons and presses of other buttons', async () => {
    const r = started();
    await settle();
    r.controller.onPointerDown(press(500, 500, 2));
    expect(r.physics.named('onDragStart')).toEqual([]);
    r.controller.onPointerDown(press(500, 500, 0));
    await settle();
    pointer('pointermove', 700, 500, 3);
    expect(r.frames.size).toBe(0);
  });
});

describe('PetController click', () => {
  it.each([
    [4, true],
    [5, false],
  ])('a press and release %i px apart is a click: %s', async (distance, click) => {
    const r = started();
    await settle();
    r.controller.onPointerDown(press(500, 500, 0));
    await settle();
    r.clock.t = 5;
    pointer('pointermove', 502, 500);
    await frame(r);
    r.clock.t = 20;
    pointer('pointerup', 500 + distance, 500, 0);
    r.controller.onClick();
    await settle();
    const toggles = cmds(r).filter((c) => c === 'toggle_quick_panel' || c === 'hide_fab_context_menu');
    expect(toggles).toEqual(click ? ['hide_fab_context_menu', 'toggle_quick_panel'] : []);
    const end = r.physics.named('onDragEnd')[0]!;
    if (click) expect(end).toEqual(['onDragEnd', 0, 0]);
    else expect(end[1]).toBeGreaterThan(0);
  });

  it('right-click shows the menu after the hide has answered, either way', async () => {
    let answerHide: (v: unknown) => void = () => {};
    const r = started({
      answers: {
        hide_fab_context_menu: () => new Promise((resolve) => (answerHide = resolve)),
        show_fab_context_menu: () => Promise.reject(new Error('FAB menu window not found')),
      },
    });
    await settle();
    const event = { preventDefault: vi.fn() };
    r.controller.onContextMenu(event);
    expect(event.preventDefault).toHaveBeenCalled();
    await settle();
    expect(cmds(r)).not.toContain('show_fab_context_menu');
    answerHide(null);
    await settle();
    expect(cmds(r).slice(-2)).toEqual(['hide_fab_context_menu', 'show_fab_context_menu']);
    expect(r.log.error).toEqual([['show_fab_context_menu failed:', new Error('FAB menu window not found')]]);
  });
});

describe('PetController lock', () => {
  it('stops the physics, refuses drags, keeps clicks; unlock starts it again', async () => {
    const r = started();
    await settle();
    // drag some distance first, so the next click must not inherit the moved mark
    r.controller.onPointerDown(press(500, 500, 0));
    await settle();
    pointer('pointermove', 600, 500);
    pointer('pointerup', 600, 500, 0);
    r.controller.onClick();
    await settle();
    expect(cmds(r)).not.toContain('toggle_quick_panel');

    r.emit('toggle-lock', null);
    expect(r.store.getState().locked).toBe(true);
    const stops = r.physics.stops;
    const starts = r.physics.starts;
    expect(stops).toBeGreaterThan(0);
    const moves = r.moves.length;
    r.controller.onPointerDown(press(500, 500, 0));
    pointer('pointermove', 700, 700);
    await frame(r);
    expect(r.moves.length).toBe(moves);
    expect(r.physics.named('onDragStart')).toHaveLength(1);
    expect(r.store.getState().dragging).toBe(false);
    r.controller.onClick();
    await settle();
    expect(cmds(r)).toContain('toggle_quick_panel');

    // the brain keeps choosing behaviours for a while: none of them starts the physics
    await vi.advanceTimersByTimeAsync(120_000);
    expect(r.physics.starts).toBe(starts);
    // so long without the pointer, the sleep cycle holds the pet asleep; a move wakes it
    expect(r.store.getState().sleeping).toBe(true);
    pointer('pointermove', 900, 900, 0);
    expect(r.store.getState().sleeping).toBe(false);
    expect(r.physics.starts).toBe(starts);

    r.emit('toggle-lock', null);
    expect(r.store.getState().locked).toBe(false);
    // unlocked, the physics runs again unless the pet has meanwhile gone to sleep
    if (r.store.getState().behavior === 'sleep') expect(r.physics.starts).toBe(starts);
    else expect(r.physics.starts).toBeGreaterThan(starts);
  });
});

describe('PetController window-interaction mode', () => {
  it.each([['Standard'], [null], [3], [{ mode: 'off' }], [''], ['enhanced ']])(
    'ignores "set-window-interaction-mode" with %j',
    async (payload) => {
      const r = started({ mode: 'off' });
      await settle();
      const configures = r.physics.named('configure').length;
      r.emit('set-window-interaction-mode', payload);
      expect(r.store.getState().mode).toBe('off');
      expect(r.bridges).toEqual([]);
      expect(r.storage.entries.get('tovelin_window_interaction_mode')).toBe('off');
      expect(r.physics.named('configure')).toHaveLength(configures);
    },
  );

  it('writes the stored mode back at mount and runs one bridge for it', async () => {
    const r = started({ mode: 'standard' });
    expect(r.storage.entries.get('tovelin_window_interaction')).toBe('true');
    expect(r.bridges.map((b) => [b.options.mode, b.started])).toEqual([['standard', 1]]);
    expect(r.physicsOptions?.interactionMode).toBe('standard');

    const surface: SampledSurface = {
      id: '0x1', app: 'xterm', kind: 'external-window', x: 10, y: 600, width: 500, height: 300,
      focused: true, zIndex: 2, title: 'term', vx: 40, vy: 0, moving: true,
    };
    r.bridges[0]!.options.onSurfaces([surface], { capability: 'degraded', reason: 'x' });
    expect(r.store.getState().capability).toBe('degraded');
    expect(r.physics.named('setPlatforms').at(-1)?.[1]).toEqual([
      { id: '0x1', x: 10, y: 600, width: 500, height: 300, kind: 'external-window', focused: true, vx: 40, vy: 0, moving: true, source: 'window' },
    ]);
    r.bridges[0]!.options.onError?.(new Error('boom'));
    expect(r.log.warn).toContainEqual(['[Pet] desktop world sampling failed:', new Error('boom')]);
  });

  it('cycles the mode on "toggle-window-interaction", replacing or stopping the bridge', async () => {
    const r = started({ mode: 'standard' });
    await settle();
    r.store.setState({ contact: 'window' });
    r.emit('toggle-window-interaction', null);
    expect(r.store.getState().mode).toBe('enhanced');
    expect(r.bridges.map((b) => [b.options.mode, b.started, b.stopped])).toEqual([
      ['standard', 1, 1],
      ['enhanced', 1, 0],
    ]);
    expect(r.physics.named('configure').at(-1)).toEqual(['configure', { interactionMode: 'enhanced' }]);
    expect(r.storage.entries.get('tovelin_window_interaction_mode')).toBe('enhanced');

    r.emit('toggle-window-interaction', null);
    expect(r.store.getState()).toMatchObject({ mode: 'off', capability: 'none', contact: 'desktop' });
    expect(r.bridges[1]!.stopped).toBe(1);
    expect(r.bridges).toHaveLength(2);
    expect(r.physics.named('setPlatforms').at(-1)).toEqual(['setPlatforms', []]);
    expect(r.physics.named('configure').at(-1)).toEqual(['configure', { interactionMode: 'standard' }]);
    expect(r.storage.entries.get('tovelin_window_interaction')).toBe('false');

    r.emit('set-window-interaction-mode', 'standard');
    expect(r.bridges.map((b) => b.options.mode)).toEqual(['standard', 'enhanced', 'standard']);
  });
});

describe('PetController pending count', () => {
  it('asks get_notion_token on every poll without a stored token', async () => {
    const r = started();
    await settle();
    await vi.advanceTimersByTimeAsync(60_000);
    expect(cmds(r).filter((c) => c === 'get_notion_token')).toHaveLength(2);
    expect(cmds(r)).not.toContain('get_pending_count');
    expect(r.store.getState()).toMatchObject({ connected: false, pendingCount: 0 });
  });

  it('counts with the stored token, and a failed count is 0', async () => {
    let count: () => unknown = () => 7;
    const r = started({ token: ' secret ', answers: { get_pending_count: () => count() } });
    await settle();
    expect(r.calls.find((c) => c[0] === 'get_pending_count')?.[1]).toEqual({ token: 'secret' });
    expect(cmds(r)).not.toContain('get_notion_token');
    expect(r.store.getState()).toMatchObject({ connected: true, pendingCount: 7 });
    count = () => Promise.reject(new Error('Notion API error (401 Unauthorized): {}'));
    await vi.advanceTimersByTimeAsync(60_000);
    expect(r.store.getState()).toMatchObject({ connected: true, pendingCount: 0 });
  });

  it('never starts a poll while the previous one is still waiting', async () => {
    let answer: (v: unknown) => void = () => {};
    const r = started({ answers: { get_notion_token: 'tok', get_pending_count: () => new Promise((resolve) => (answer = resolve)) } });
    await vi.advanceTimersByTimeAsync(180_000);
    expect(cmds(r).filter((c) => c === 'get_pending_count')).toHaveLength(1);
    answer(3);
    await settle();
    expect(r.store.getState().pendingCount).toBe(3);
    await vi.advanceTimersByTimeAsync(60_000);
    expect(cmds(r).filter((c) => c === 'get_pending_count')).toHaveLength(2);
  });
});

describe('PetController parts', () => {
  it('presents the resolved state and empties its mood text after the row time', async () => {
    const r = started();
    await settle();
    r.physicsOptions!.onStateChange('jump');
    expect(r.store.getState()).toMatchObject({ resolvedState: 'jump', moodText: '哇!' });
    await vi.advanceTimersByTimeAsync(1199);
    expect(r.store.getState().moodText).toBe('哇!');
    await vi.advanceTimersByTimeAsync(1);
    expect(r.store.getState().moodText).toBe('');
  });

  it('a second notification shows for its full time', async () => {
    const r = started();
    await settle();
    r.controller.notify('first', 6000);
    await vi.advanceTimersByTimeAsync(2000);
    r.controller.notify('second', 6000);
    await vi.advanceTimersByTimeAsync(5999);
    expect(r.store.getState().notification).toBe('second');
    await vi.advanceTimersByTimeAsync(1);
    expect(r.store.getState().notification).toBeNull();
  });

  it('a busy task snapshot at start gives the physics the busy preset from its creation', async () => {
    const r = started({}, { tovelin_todos: JSON.stringify([{ status: false, dueDate: '' }]) });
    expect(r.store.getState().workMode).toBe('busy');
    expect(r.physics.named('configure')[0]).toEqual(['configure', { walkSpeed: 50, idleProbability: 0.2 }]);
  });

  it('an overdue task notifies through the brain', async () => {
    const r = started({}, { tovelin_todos: JSON.stringify([{ status: false, dueDate: '2000-01-01' }]) });
    expect(r.store.getState()).toMatchObject({ workMode: 'alert', notification: '有 1 个任务逾期了！' });
  });

  it('while the sleep cycle holds the pet asleep, the brain starts no walk; a pointer move wakes it', async () => {
    // every draw 0: the brain idles 3 s, walks 5 s, idles 3 s, and so on
    const r = started({ random: () => 0 });
    await settle();
    await vi.advanceTimersByTimeAsync(74_000);
    expect(r.store.getState().sleeping).toBe(true);
    const starts = r.physics.starts;
    const walks = () => r.store.getState().behavior;
    const seen = new Set<string>();
    for (let i = 0; i < 20; i++) {
      await vi.advanceTimersByTimeAsync(1000);
      seen.add(walks());
    }
    expect(seen).toContain('walk');
    expect(r.physics.starts).toBe(starts);
    pointer('pointermove', 900, 900, 0);
    expect(r.store.getState().sleeping).toBe(false);
    expect(r.physics.starts).toBe(starts + 1);
  });

  it('marks the page hidden while the document is hidden', async () => {
    const r = started();
    const visibility = vi.spyOn(document, 'visibilityState', 'get');
    visibility.mockReturnValue('hidden');
    document.dispatchEvent(new Event('visibilitychange'));
    expect(r.store.getState().hidden).toBe(true);
    visibility.mockReturnValue('visible');
    document.dispatchEvent(new Event('visibilitychange'));
    expect(r.store.getState().hidden).toBe(false);
    visibility.mockRestore();
  });

  it('unmount removes the listeners, stops the parts and polls no more', async () => {
    const r = started({ mode: 'enhanced' });
    await settle();
    r.controller.unmount();
    current = null;
    expect(r.unlistened.sort()).toEqual(['set-window-interaction-mode', 'toggle-lock', 'toggle-window-interaction']);
    expect(r.bridges[0]!.stopped).toBe(1);
    expect(r.physics.stops).toBeGreaterThan(0);
    const count = r.calls.length;
    await vi.advanceTimersByTimeAsync(300_000);
    expect(r.calls.length).toBe(count);
    r.emit('toggle-lock', null);
    expect(r.store.getState().locked).toBe(false);
  });
});
