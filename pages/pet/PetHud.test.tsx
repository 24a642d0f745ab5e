import { cleanup, render } from '@testing-library/react';
import { afterEach, describe, expect, it } from 'vitest';
import { bubbleItems, currentBubble } from './bubble';
import { EdgeChip, hoverText, PetHud, ThoughtBubble } from './PetHud';
import { initialPetPageState, type PetPageState } from './petState';

const state = (changes: Partial<PetPageState> = {}): PetPageState => ({ ...initialPetPageState('off'), ...changes });
const texts = (s: PetPageState) => bubbleItems(s).map((i) => i.text);

afterEach(cleanup);

describe('HUD', () => {
  function hud(s: PetPageState) {
    const { container } = render(<PetHud state={s} />);
    return container.querySelector('.pet-hud')!;
  }

  it('shows the dot, the capped count and the lock, collapsed while nothing is going on', () => {
    const el = hud(state({ pendingCount: 100, kanbanActive: 15, kanbanBlocked: 5, locked: true, connected: true }));
    expect(el.getAttribute('data-expanded')).toBe('false');
    expect(el.querySelector('.hud-dot')?.className).toBe('hud-dot connected');
    expect(el.querySelector('.hud-count')?.textContent).toBe('99+');
    expect(el.querySelector('.hud-lock')).not.toBeNull();
    expect(el.querySelector('.hud-mode')).toBeNull();
    const offline = hud(state({ pendingCount: 0 }));
    expect(offline.querySelector('.hud-dot')?.className).toBe('hud-dot offline');
    expect(offline.querySelector('.hud-count')).toBeNull();
  });

  it.each([
    ['hover in mode off shows the work mode', { hovered: true, workMode: 'busy' }, '忙碌'],
    ['a drag near the top shows the edge', { dragging: true, snapEdge: 'top', mode: 'standard' }, '顶部'],
    ['a drag away from the edges', { dragging: true, snapEdge: 'none' }, '吸附'],
    ['window interaction on a window', { mode: 'standard', contact: 'window' }, '窗口'],
    ['window interaction, degraded, on the desktop', { mode: 'enhanced', capability: 'degraded' }, '降级'],
    ['window interaction on the desktop', { mode: 'standard', capability: 'full' }, '桌面'],
    ['window interaction, avoiding', { mode: 'standard', contact: 'avoiding' }, '避让'],
  ] as [string, Partial<PetPageState>, string][])('%s', (_name, changes, text) => {
    const el = hud(state(changes));
    expect(el.getAttribute('data-expanded')).toBe('true');
    expect(el.querySelector('.hud-mode')?.textContent).toBe(text);
  });
});

describe('edge chip and hover text', () => {
  it('shows the chip only while dragging at an edge', () => {
    expect(render(<EdgeChip state={state({ dragging: true, snapEdge: 'top' })} />).container.textContent).toBe('顶部吸附');
    cleanup();
    expect(render(<EdgeChip state={state({ dragging: true, snapEdge: 'none' })} />).container.innerHTML).toBe('');
    expect(render(<EdgeChip state={state({ dragging: false, snapEdge: 'left' })} />).container.innerHTML).toBe('');
  });

  it('names the mode, or the lock', () => {
    expect(hoverText({ locked: false, mode: 'enhanced' })).toBe('拖拽移动，点击打开快捷面板，宠物模式: 玩耍增强');
    expect(hoverText({ locked: true, mode: 'enhanced' })).toBe('位置已锁定，右键打开菜单');
  });
});

describe('thought bubble', () => {
  it('a notification stands alone, with priority', () => {
    const s = state({ notification: '有 1 个任务逾期了！', resolvedState: 'jump', locked: true, pendingCount: 3 });
    expect(bubbleItems(s)).toEqual([{ text: '有 1 个任务逾期了！', priority: true }]);
    for (let tick = 0; tick < 4; tick++) expect(currentBubble({ ...s, bubbleTick: tick })?.text).toBe('有 1 个任务逾期了！');
  });

  it.each([
    ['dizzy', '晕了...'], ['falling', '啊啊啊!'], ['jump', '哇!'], ['hitWall', '好痛!'], ['slide', '刹不住!'],
    ['bumped', '被窗口碰到了'], ['pushed', '让一下~'], ['landing', '呼...'], ['run', '冲啊!'],
  ])('the state %s says only %s', (resolvedState, text) => {
    expect(bubbleItems(state({ resolvedState, locked: true, hovered: true }))).toEqual([{ text, priority: true }]);
  });

  it('otherwise collects the items in order', () => {
    const s = state({
      resolvedState: 'perch', hovered: true, contact: 'avoiding', locked: true, workMode: 'anxious',
      pendingCount: 120, moodText: '(;;ω;;)', emotionMood: '开心', behavior: 'walk', connected: true,
    });
    expect(texts(s)).toEqual(['窗口上', '避开工作区', '位置已锁定', '任务有点多...', '120个待办', '(;;ω;;)', '开心', '已连接', '焦虑']);
    expect(texts(state({ behavior: 'walk', hovered: true }))).toEqual(['散步中~', '闲逛']);
    expect(texts(state({ behavior: 'sleep' }))).toEqual(['zzZ']);
    expect(texts(state({ workMode: 'alert' }))).toEqual(['有逾期任务!']);
    expect(texts(state({ workMode: 'celebrate' }))).toEqual(['干得漂亮!']);
    expect(texts(state({ emotionMood: '~' }))).toEqual([]);
    expect(texts(state({ hovered: true, workMode: 'busy' })).at(-1)).toBe('忙碌');
  });

  it('says only that it sleeps while asleep, whichever part put it to sleep', () => {
    // what the pet reported over a sleeping pet: the mind's mood, the brain's walk, a late task
    const busy = { workMode: 'alert', moodText: '🚶', emotionMood: '精力充沛!', pendingCount: 3, locked: true, hovered: true } as const;
    for (const asleep of [
      { behavior: 'sleep', resolvedState: 'sleep' },
      { asleep: true, sleeping: true, behavior: 'walk', resolvedState: 'sleep' },
      { asleep: true, behavior: 'idle', resolvedState: 'interact' },
    ] as Partial<PetPageState>[]) {
      expect(texts(state({ ...busy, ...asleep }))).toEqual(['zzZ']);
    }
    // a notification still stands alone; a pet still falling says so
    expect(texts(state({ ...busy, asleep: true, notification: '有 1 个任务逾期了！' }))).toEqual(['有 1 个任务逾期了！']);
    expect(texts(state({ ...busy, sleeping: true, resolvedState: 'falling' }))).toEqual(['啊啊啊!']);
  });

  it('held by the pointer, the pet is not strolling', () => {
    const s = state({ behavior: 'walk', hovered: true, dragging: true, resolvedState: 'dragged' });
    expect(texts(s)).toEqual(['闲逛']);
  });

  it('rotates through the list and shows nothing for an empty one', () => {
    const s = state({ locked: true, pendingCount: 2 });
    expect([0, 1, 2].map((bubbleTick) => currentBubble({ ...s, bubbleTick })?.text)).toEqual(['位置已锁定', '2个待办', '位置已锁定']);
    expect(currentBubble(state())).toBeNull();
  });

  it('keeps one element across text changes so the entry animation does not replay', () => {
    const { container, rerender } = render(<ThoughtBubble state={state({ locked: true })} />);
    const first = container.querySelector('.thought-bubble');
    expect(first?.getAttribute('data-priority')).toBeNull();
    rerender(<ThoughtBubble state={state({ notification: 'hi' })} />);
    const second = container.querySelector('.thought-bubble');
    expect(second).toBe(first);
    expect(second?.textContent).toBe('hi');
    expect(second?.getAttribute('data-priority')).toBe('true');
    rerender(<ThoughtBubble state={state()} />);
    expect(container.querySelector('.thought-bubble')).toBeNull();
  });
});
