import { describe, expect, it, vi } from 'vitest';
import type { SampledSurface } from './DesktopWorldBridge';
import { cmds, forgetStarted, frame, pointer, press, settle, started, useControllerRig } from './controllerTestkit';
import { BUBBLE_ROTATION_MS, currentBubble } from './bubble';
import { displayState } from './petState';

useControllerRig();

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
    const updates = vi.fn();
    const unsubscribe = r.store.subscribe(updates);
    r.bridges[0]!.options.onSurfaces([surface], { capability: 'degraded', reason: 'x' });
    unsubscribe();
    expect(updates).not.toHaveBeenCalled();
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

describe('PetController desktop sampling', () => {
  it('samples only while the pet is shown and awake; showing or waking resumes at once', async () => {
    const r = started({ mode: 'standard', random: () => 0 });
    await settle();
    const visibility = vi.spyOn(document, 'visibilityState', 'get');
    const show = (state: 'hidden' | 'visible') => {
      visibility.mockReturnValue(state);
      document.dispatchEvent(new Event('visibilitychange'));
    };
    expect(r.bridges[0]!.paused).toBe(false);
    show('hidden');
    expect(r.bridges[0]!.paused).toBe(true);
    // a mode chosen while hidden brings a bridge that waits as well
    r.emit('set-window-interaction-mode', 'enhanced');
    const bridge = r.bridges[1]!;
    expect(bridge).toMatchObject({ started: 1, paused: true });
    show('visible');
    expect(bridge).toMatchObject({ paused: false, resumed: 1 });
    visibility.mockRestore();

    // so long without the pointer the sleep cycle holds the pet asleep and its motion stops
    await vi.advanceTimersByTimeAsync(74_000);
    expect(r.store.getState().sleeping).toBe(true);
    expect(bridge.paused).toBe(true);
    pointer('pointermove', 900, 900, 0);
    expect(bridge).toMatchObject({ paused: false, resumed: 2 });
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

  it('the engine reporting the same facing on every step keeps the drawing pace; a turn draws at once', async () => {
    const r = started({ paced: true });
    const facing = r.physicsOptions!.onFacingChange;
    // a drawing loop on the pacer, as the character's renderer runs
    let drawn = 0;
    const draw = () => {
      drawn += 1;
      facing(1);
      r.pacer!.requestFrame(draw);
    };
    r.pacer!.requestFrame(draw);
    for (let t = 0; t < 1000; t += 4) {
      await vi.advanceTimersByTimeAsync(4);
      r.flushFrames();
    }
    expect(drawn).toBeGreaterThanOrEqual(20);
    expect(drawn).toBeLessThanOrEqual(22);
    const before = drawn;
    facing(-1);
    r.flushFrames();
    expect(drawn).toBe(before + 1);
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
    forgetStarted();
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

describe('PetController bubble rotation', () => {
  it('turns while the bubble has two things to say; asleep, nothing changes the page for a minute', async () => {
    const r = started({ holdBrain: true });
    await settle();
    // locked, it says so and how it feels, by turns
    r.emit('toggle-lock', null);
    const texts = new Set<string | undefined>();
    for (let i = 0; i < 3; i++) {
      await vi.advanceTimersByTimeAsync(BUBBLE_ROTATION_MS);
      texts.add(currentBubble(r.store.getState())?.text);
    }
    expect(texts.size).toBe(2);

    await vi.advanceTimersByTimeAsync(74_000);
    expect(displayState(r.store.getState())).toBe('sleep');
    // the fields each write changed
    const changes: string[] = [];
    const stop = r.store.subscribe((now, before) => {
      const keys = Object.keys(now) as (keyof typeof now)[];
      changes.push(keys.filter((key) => now[key] !== before[key]).join());
    });
    await vi.advanceTimersByTimeAsync(60_000);
    stop();
    expect(changes).toEqual([]);
  });
});

describe('PetController asleep', () => {
  it('no timer wakes the sleeping page every second; a move wakes the pet and it yawns 60 s later', async () => {
    // the periods of the page's intervals each time one runs
    const ran: number[] = [];
    const fake = globalThis.setInterval;
    const spy = vi
      .spyOn(globalThis, 'setInterval')
      .mockImplementation(((callback: () => void, ms: number) =>
        fake(() => {
          ran.push(ms);
          callback();
        }, ms)) as typeof setInterval);
    try {
      const r = started({ holdBrain: true });
      await settle();
      await vi.advanceTimersByTimeAsync(74_000);
      expect(r.store.getState().asleep).toBe(true);
      ran.length = 0;
      await vi.advanceTimersByTimeAsync(60_000);
      expect(ran.filter((ms) => ms <= 1000)).toEqual([]);

      pointer('pointermove', 900, 900);
      expect(r.store.getState().sleeping).toBe(false);
      await vi.advanceTimersByTimeAsync(59_000);
      expect(r.store.getState().resolvedState).not.toBe('yawn');
      await vi.advanceTimersByTimeAsync(1_000);
      expect(r.store.getState().resolvedState).toBe('yawn');
    } finally {
      spy.mockRestore();
    }
  });
});
