import { readFileSync } from 'node:fs';
import { resolve } from 'node:path';
import { act, cleanup, fireEvent, render } from '@testing-library/react';
import { Profiler, StrictMode } from 'react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { createKanbanStore } from './mind';
import type { PhysicsPort } from './motion';
import type { PetControllerDeps } from './petDeps';
import { BREATH_MS, BREATH_STEPS, breathStep } from './breathing';
import { PetPage } from './PetPage';
import { petRuntime } from './runtime';

function deps() {
  const bridges: { mode: string; running: boolean }[] = [];
  const handlers = new Map<string, Set<(e: { payload: unknown }) => void>>();
  const calls: string[] = [];
  const entries = new Map<string, string>([['tovelin_window_interaction_mode', 'standard']]);
  const physics: PhysicsPort = {
    start: async () => {}, stop: () => {}, configure: () => {}, setBehaviorWeights: () => {},
    setPlatforms: () => {}, setMonitors: () => {}, onDragStart: () => {}, onDragEnd: () => {}, settle: () => false,
  };
  const d: PetControllerDeps = {
    ...petRuntime(),
    host: {
      invoke: async (cmd) => {
        calls.push(cmd);
        return null;
      },
      outerPosition: async () => ({ x: 0, y: 0 }),
      outerSize: async () => ({ width: 200, height: 200 }),
      setLogicalPosition: async () => {},
      cursorPosition: async () => ({ x: 0, y: 0 }),
      windowByLabel: async () => null,
      devicePixelRatio: () => 1,
    },
    storage: { getItem: (k) => entries.get(k) ?? null, setItem: (k, v) => void entries.set(k, v) },
    listen: async (event, cb) => {
      const set = handlers.get(event) ?? new Set();
      set.add(cb);
      handlers.set(event, set);
      return () => void set.delete(cb);
    },
    getStoredNotionToken: () => '',
    kanbanStore: createKanbanStore(null),
    createPhysics: () => physics,
    createWorldBridge: (o) => {
      const b = { mode: o.mode, running: false };
      bridges.push(b);
      return { start: () => void (b.running = true), stop: () => void (b.running = false), pause: () => {}, resume: () => {}, rest: () => {} };
    },
    localHour: () => 12,
    log: { info: () => {}, warn: () => {}, error: () => {} },
  };
  return { d, bridges, handlers, calls };
}

beforeEach(() => vi.useFakeTimers());
afterEach(() => {
  cleanup();
  vi.useRealTimers();
});

describe('PetPage', () => {
  it('renders the parts in order with the state as data attributes', async () => {
    const { d, handlers } = deps();
    const { container } = render(<StrictMode><PetPage deps={d} /></StrictMode>);
    await act(() => vi.advanceTimersByTimeAsync(0));
    const root = container.firstElementChild as HTMLElement;
    expect(root.className).toBe('pet-window');
    expect({ ...root.dataset }).toEqual({
      state: 'idle', drawing: 'awake', mode: 'leisure', dragging: 'false', windowInteraction: 'true',
      locked: 'false', snapEdge: 'none', contact: 'desktop', reducedMotion: 'false',
    });
    expect([...root.children].map((e) => e.className)).toEqual(['pet-snap-rails', 'pet-view']);
    const view = root.querySelector('.pet-view') as HTMLElement;
    expect([...view.children].map((e) => e.className).slice(0, 3)).toEqual(['pet-anchor-halo', 'pet-stage', 'pet-hud']);
    expect(view.querySelector('.pet-edge-chip')).toBeNull();
    expect([...view.querySelector('.pet-stage')!.children].map((e) => e.className)).toEqual([
      'pet-control-ring', 'pet-mode-beacon', '',
    ]);
    expect(view.querySelector('canvas')?.width).toBe(150);
    expect(view.title).toBe('拖拽移动，点击打开快捷面板，宠物模式: 标准陪伴');

    await act(async () => handlers.get('toggle-lock')?.forEach((cb) => cb({ payload: null })));
    expect(root.dataset.locked).toBe('true');
    expect(view.title).toBe('位置已锁定，右键打开菜单');
    expect(root.querySelector('.thought-bubble')?.textContent).toBe('位置已锁定');

    fireEvent.pointerEnter(view);
    expect(root.querySelector('.pet-hud')?.getAttribute('data-expanded')).toBe('true');
  });

  it('strict mode leaves exactly one running bridge and one set of listeners', async () => {
    const { d, bridges, handlers } = deps();
    render(<StrictMode><PetPage deps={d} /></StrictMode>);
    await act(() => vi.advanceTimersByTimeAsync(0));
    expect(bridges.filter((b) => b.running)).toHaveLength(1);
    const live = () => [...handlers].filter(([, set]) => set.size > 0).map(([event, set]) => [event, set.size]);
    expect(live().sort()).toEqual([['set-window-interaction-mode', 1], ['toggle-lock', 1], ['toggle-window-interaction', 1]]);
    cleanup();
    expect(bridges.filter((b) => b.running)).toHaveLength(0);
    expect(live()).toEqual([]);
  });

  it('a right-click keeps the page menu closed and opens ours', async () => {
    const { d, calls } = deps();
    const { container } = render(<PetPage deps={d} />);
    const view = container.querySelector('.pet-view')!;
    const event = new MouseEvent('contextmenu', { bubbles: true, cancelable: true });
    view.dispatchEvent(event);
    await act(() => vi.advanceTimersByTimeAsync(0));
    expect(event.defaultPrevented).toBe(true);
    expect(calls.filter((c) => c.includes('fab'))).toEqual(['hide_fab_context_menu', 'show_fab_context_menu']);
  });
});

describe('PetPage drawing', () => {
  // the page's own style sheet, so the computed styles are the ones the webview applies
  const css = readFileSync(resolve(__dirname, 'pet.css'), 'utf8');

  function asleepRig() {
    const { d } = deps();
    const frames = new Map<number, (ts: number) => void>();
    let id = 0;
    const page: PetControllerDeps = {
      ...d,
      // the brain never chooses to sleep: idle and walk by turns
      random: () => 0,
      now: () => Date.now(),
      requestFrame: (cb) => {
        frames.set(++id, cb);
        return id;
      },
      cancelFrame: (frame) => void frames.delete(frame),
    };
    const runFrames = () => {
      const due = [...frames.values()];
      frames.clear();
      for (const cb of due) cb(Date.now());
    };
    return { page, frames, runFrames };
  }

  // the canvas's look and animation as the style sheet and its own style give them
  const look = (canvas: HTMLElement) => {
    const style = getComputedStyle(canvas);
    return [style.opacity, style.getPropertyValue('animation'), canvas.style.transform];
  };
  // somewhere in its breath, by the canvas's own style; no animation runs
  const steps = Array.from({ length: BREATH_STEPS }, (_, i) => breathStep(i));
  const BREATHING = expect.toSatisfy(
    ([opacity, animation, transform]: string[]) =>
      animation === 'none' && steps.some((l) => String(l.opacity) === opacity && `scale(${l.scale})` === transform),
  );
  const STILL = ['0.35', 'none', ''];
  function withStyleSheet() {
    const style = document.createElement('style');
    style.textContent = css;
    document.head.append(style);
    return () => style.remove();
  }

  it('asleep, the HUD and the bubble animate nothing and the canvas breathes in a few held steps, with no frames', async () => {
    const unstyle = withStyleSheet();
    const { page, frames, runFrames } = asleepRig();
    const { container } = render(<PetPage deps={page} />);
    await act(() => vi.advanceTimersByTimeAsync(0));
    const root = container.firstElementChild as HTMLElement;
    const bubble = () => root.querySelector('.thought-bubble') as HTMLElement;
    const hud = root.querySelector('.pet-hud') as HTMLElement;
    const canvas = root.querySelector('.pet-stage canvas') as HTMLElement;
    const animation = (element: Element) => getComputedStyle(element).getPropertyValue('animation');
    expect(animation(bubble())).toBe('thought-in 0.22s ease-out');
    expect(getComputedStyle(hud).transition).not.toBe('none');

    // a minute and more without the pointer: the sleep cycle holds the pet asleep
    await act(() => vi.advanceTimersByTimeAsync(74_000));
    runFrames();
    expect(root.dataset.drawing).toBe('asleep');
    expect(animation(bubble())).toBe('none');
    expect(getComputedStyle(hud).transition).toBe('none');
    expect(animation(canvas)).toBe('none');
    // the page asks for no frame while it sleeps; the canvas's look changes a few times a breath,
    // through the breath's curve from rest to its top and back
    const looks: string[] = [];
    const seen = () => `${canvas.style.opacity} ${canvas.style.transform}`;
    looks.push(seen());
    for (let t = 0; t < 2 * BREATH_MS; t += 25) {
      await act(() => vi.advanceTimersByTimeAsync(25));
      expect(frames.size).toBe(0);
      if (seen() !== looks.at(-1)) looks.push(seen());
    }
    expect(looks.length).toBeLessThanOrEqual(2 * BREATH_STEPS + 1);
    expect(new Set(looks)).toEqual(new Set(['0.35 scale(1)', '0.25 scale(0.96)']));
    expect(root.getAttribute('style')).toBe(null);

    // the pointer wakes it: the breath stops and the styles come back
    await act(async () => document.dispatchEvent(new MouseEvent('pointermove', { screenX: 900, screenY: 900 })));
    expect(root.dataset.drawing).toBe('awake');
    expect([canvas.style.opacity, canvas.style.transform]).toEqual(['', '']);
    expect(getComputedStyle(hud).transition).not.toBe('none');
    unstyle();
    // a minute and more of the page's timers on a loaded machine
  }, 20_000);

  it('asleep, the brain goes on idling and walking by turns and the page renders nothing for it', async () => {
    const { page, runFrames } = asleepRig();
    let renders = 0;
    const { container } = render(
      <Profiler id="pet" onRender={() => void (renders += 1)}>
        <PetPage deps={page} />
      </Profiler>,
    );
    await act(() => vi.advanceTimersByTimeAsync(74_000));
    const root = container.firstElementChild as HTMLElement;
    expect([root.dataset.state, root.dataset.drawing]).toEqual(['sleep', 'asleep']);
    renders = 0;
    for (let t = 0; t < 60_000; t += 500) {
      await act(() => vi.advanceTimersByTimeAsync(500));
      runFrames();
    }
    expect(renders).toBe(0);
    await act(async () => document.dispatchEvent(new MouseEvent('pointermove', { screenX: 900, screenY: 900 })));
    expect(root.dataset.drawing).toBe('awake');
    expect(renders).toBeGreaterThan(0);
  }, 20_000);

  it.each([
    // every draw 0: the brain idles and walks by turns; a minute without the pointer
    ['the sleep cycle', () => 0, 74_000],
    // every draw 0.99: the brain naps after its first rest, long before the sleep cycle would
    ["the brain's nap", () => 0.99, 8_000],
  ])('asleep by %s, the pet has the one sleeping look', async (_path, random, after) => {
    const unstyle = withStyleSheet();
    const { page } = asleepRig();
    const { container } = render(<PetPage deps={{ ...page, random }} />);
    await act(() => vi.advanceTimersByTimeAsync(after));
    const root = container.firstElementChild as HTMLElement;
    const canvas = root.querySelector('.pet-stage canvas') as HTMLElement;
    expect([root.dataset.state, root.dataset.drawing]).toEqual(['sleep', 'asleep']);
    expect(root.querySelector('.thought-bubble')?.textContent).toBe('zzZ');
    expect(look(canvas)).toEqual(BREATHING);
    unstyle();
  }, 20_000);

  it('with reduced motion, the sleeping pet holds still at its resting look', async () => {
    const unstyle = withStyleSheet();
    const listeners = new Set<() => void>();
    const preference = {
      matches: true,
      addEventListener: (_type: 'change', listener: () => void) => void listeners.add(listener),
      removeEventListener: (_type: 'change', listener: () => void) => void listeners.delete(listener),
    };
    const { page } = asleepRig();
    const { container } = render(<PetPage deps={{ ...page, reducedMotion: () => preference }} />);
    await act(() => vi.advanceTimersByTimeAsync(74_000));
    const root = container.firstElementChild as HTMLElement;
    const canvas = root.querySelector('.pet-stage canvas') as HTMLElement;
    expect([root.dataset.state, root.dataset.drawing]).toEqual(['sleep', 'asleep']);
    expect(look(canvas)).toEqual(STILL);
    await act(() => vi.advanceTimersByTimeAsync(BREATH_MS));
    expect(look(canvas)).toEqual(STILL);
    // the desktop lets motion back: it breathes; asks again: it holds still
    preference.matches = false;
    await act(async () => listeners.forEach((l) => l()));
    expect(look(canvas)).toEqual(BREATHING);
    preference.matches = true;
    await act(async () => listeners.forEach((l) => l()));
    expect(look(canvas)).toEqual(STILL);
    unstyle();
  }, 20_000);
});
