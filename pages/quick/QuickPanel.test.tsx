import { act, cleanup, fireEvent, render } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import '../shared/host/window';
import '../shared/host/dpi';
import { notionProjectsDatabaseId, notionTodosDatabaseId } from '../shared/model';
import { deferred, fakeHost, type FakeHost } from '../shared/testing/fakeHost';
import { initialAlpha, QuickPanel } from './QuickPanel';

type Handler = (args: Record<string, unknown>) => unknown;

const task = (id: string, priority: string | null, projectId?: string) => ({
  id,
  properties: {
    Name: { title: [{ plain_text: `task ${id}` }] },
    Status: { checkbox: false },
    Priority: { select: priority === null ? null : { name: priority } },
    Tags: { multi_select: [] },
    Project: { relation: projectId ? [{ id: projectId }] : [] },
  },
});

let host: FakeHost;
let handlers: Record<string, Handler>;
let observed: (() => void) | null;
let panelHeight: number;

function answer(projects: unknown[], tasks: unknown[]): Handler {
  return (args) => {
    if (args.path === `/v1/databases/${notionProjectsDatabaseId}/query`) return JSON.stringify({ results: projects });
    if (args.path === `/v1/databases/${notionTodosDatabaseId}/query`) return JSON.stringify({ results: tasks });
    return '{}';
  };
}

beforeEach(() => {
  vi.useFakeTimers();
  localStorage.clear();
  localStorage.setItem('tovelin_settings', JSON.stringify({ notionToken: 'secret' }));
  observed = null;
  panelHeight = 0;
  handlers = { fetch_notion: answer([], []) };
  host = fakeHost(handlers, { label: 'quick' });
  vi.stubGlobal(
    'ResizeObserver',
    class {
      constructor(private readonly callback: (entries: unknown[]) => void) {}
      observe(element: Element) {
        // A scaled box, as during the opening animation, must not count.
        element.getBoundingClientRect = () => ({ height: panelHeight * 0.96 }) as DOMRect;
        observed = () => this.callback([{ borderBoxSize: [{ blockSize: panelHeight }] }]);
      }
      disconnect() {}
    },
  );
});

afterEach(() => {
  cleanup();
  vi.unstubAllGlobals();
  vi.useRealTimers();
  vi.restoreAllMocks();
  delete window.__TOVELIN__;
});

const settle = (ms = 0) => act(async () => void (await vi.advanceTimersByTimeAsync(ms)));
const commands = (cmd: string) => host.sent(cmd);
// Always awaited: an event delivered in an act left running mixes its updates into the next act
// and leaves the following tests rendering nothing.
const fire = (event: string, payload?: unknown) => host.deliver(event, payload);

async function mount() {
  const view = render(<QuickPanel />);
  await settle();
  const panel = view.container.querySelector('.quick-panel') as HTMLElement;
  const rows = () => [...panel.querySelectorAll('.qp-name')].map((n) => n.textContent);
  // What the body shows: the placeholders, a state's text or the rows.
  const shown = () =>
    panel.querySelector('.qp-skeleton')
      ? 'placeholders'
      : (panel.querySelector('.qp-state')?.textContent ?? rows().join(', '));
  return { ...view, panel, rows, shown };
}

describe('loading', () => {
  it('shows the two High and first two Medium tasks, the counts, and drops archived projects', async () => {
    handlers.fetch_notion = answer(
      [{ id: 'p-open', archived: false }, { id: 'p-old', archived: true }],
      [
        task('m1', 'Medium'),
        task('l1', 'Low'),
        task('h1', 'High'),
        task('m2', null),
        task('gone', 'High', 'p-old'),
        task('l2', 'Low', 'p-open'),
        task('m3', 'Medium'),
        task('h2', 'High'),
      ],
    );
    const { panel, rows, getByText } = await mount();
    expect(rows()).toEqual(['task h1', 'task h2', 'task m1', 'task m2']);
    expect(panel.querySelector('.qp-high')?.textContent).toBe('2 个高优先级');
    expect(panel.querySelector('.qp-footer')?.textContent).toBe('还有 3 个任务在主面板处理');
    expect(getByText('右侧吸附')).toBeTruthy();

    const [projects, tasks] = commands('fetch_notion');
    expect(projects).toEqual({
      path: `/v1/databases/${notionProjectsDatabaseId}/query`,
      method: 'POST',
      token: 'secret',
      body: '{"page_size":50}',
    });
    expect(JSON.parse(tasks!.body as string)).toEqual({
      filter: { property: 'Status', checkbox: { equals: false } },
      sorts: [{ property: 'Priority', direction: 'ascending' }],
      page_size: 100,
    });
  });

  it('without a token shows the message and sends nothing', async () => {
    localStorage.clear();
    const { panel } = await mount();
    expect(panel.querySelector('.qp-error')?.textContent).toBe('未配置 Notion Token');
    expect(commands('fetch_notion')).toHaveLength(0);
  });

  it('a failed load is logged and shown; the next load clears it', async () => {
    const log = vi.spyOn(console, 'error').mockImplementation(() => undefined);
    handlers.fetch_notion = () => 'not json';
    const { panel, rows } = await mount();
    expect(panel.querySelector('.qp-error')?.textContent).toBe('快捷面板加载失败');
    expect(log).toHaveBeenCalledWith('QuickPanel fetchAll error:', expect.anything());

    handlers.fetch_notion = answer([], [task('a', 'Low')]);
    fireEvent.click(panel.querySelector('[title="刷新"]')!);
    await settle();
    expect(panel.querySelector('.qp-error')).toBeNull();
    expect(rows()).toEqual(['task a']);
    expect(panel.querySelector('.qp-muted')?.textContent).toBe('当前无高优先级');
  });
});

describe('a load while the body shows a text', () => {
  const TASKS = `/v1/databases/${notionTodosDatabaseId}/query`;
  // Before the load: what the panel shows, and what it shows while the task query is held.
  const before: [string, () => void, string][] = [
    ['未配置 Notion Token', () => localStorage.clear(), 'placeholders'],
    ['a failure over no rows', () => void (handlers.fetch_notion = () => 'not json'), 'placeholders'],
    ['a list', () => void (handlers.fetch_notion = answer([], [task('old', 'High')])), 'task old'],
  ];
  const answers: [string, () => unknown, string][] = [
    ['a task', () => JSON.stringify({ results: [task('a', 'Low')] }), 'task a'],
    ['no task', () => JSON.stringify({ results: [] }), '全部完成'],
    ['a failure', () => Promise.reject("Couldn't connect to server"), '快捷面板加载失败'],
  ];
  const cases = before.flatMap(([from, arrange, held]) =>
    answers.map(([to, reply, after]) => [from, to, arrange, held, reply, after] as const),
  );
  it.each(cases)('after %s, a load answered with %s', async (_from, _to, arrange, held, reply, after) => {
    vi.spyOn(console, 'error').mockImplementation(() => undefined);
    arrange();
    const { shown } = await mount();
    localStorage.setItem('tovelin_settings', JSON.stringify({ notionToken: 'secret' }));
    const query = deferred();
    handlers.fetch_notion = (args) => (args.path === TASKS ? query.promise.then(reply) : answer([], [])(args));
    await fire('quick-panel-shown');
    await settle();
    expect(shown()).toBe(held);
    query.resolve(undefined);
    await settle();
    expect(shown()).toBe(after);
  });
});

describe('completing', () => {
  it('drops the task at once and keeps it dropped when the request succeeds', async () => {
    handlers.fetch_notion = answer([], [task('a', 'High'), task('b', 'Low')]);
    const { panel, rows } = await mount();
    fireEvent.click(panel.querySelector('.qp-check')!);
    expect(rows()).toEqual(['task b']);
    await settle();
    expect(rows()).toEqual(['task b']);
    expect(commands('fetch_notion').at(-1)).toEqual({
      path: '/v1/pages/a',
      method: 'PATCH',
      token: 'secret',
      body: '{"properties":{"Status":{"checkbox":true}}}',
    });
    expect(panel.querySelector('.qp-notice')).toBeNull();
  });

  it('a failed tick puts the row back in its place and says so until the panel reopens', async () => {
    const log = vi.spyOn(console, 'error').mockImplementation(() => undefined);
    handlers.fetch_notion = answer([], [task('a', 'High'), task('b', 'Medium'), task('c', 'Medium')]);
    const { panel, rows } = await mount();
    const load = handlers.fetch_notion;
    handlers.fetch_notion = (args) => {
      if (args.method === 'PATCH') throw new Error('Notion API error (500 Internal Server Error): x');
      return load(args);
    };
    fireEvent.click(panel.querySelectorAll('.qp-check')[1]!);
    expect(rows()).toEqual(['task a', 'task c']);
    await settle();
    expect(rows()).toEqual(['task a', 'task b', 'task c']);
    expect(panel.querySelector('[role="alert"]')?.textContent).toBe('完成失败，任务已放回');
    expect(log).toHaveBeenCalledWith('Toggle failed:', expect.any(Error));

    await fire('quick-panel-shown');
    await settle();
    expect(panel.querySelector('.qp-notice')).toBeNull();
    expect(rows()).toEqual(['task a', 'task b', 'task c']);
  });

  it('a load answering during a tick does not bring the ticked row back', async () => {
    handlers.fetch_notion = answer([], [task('a', 'High'), task('b', 'Low')]);
    const { panel, rows } = await mount();
    const load = handlers.fetch_notion;
    handlers.fetch_notion = (args) =>
      args.method === 'PATCH' ? new Promise((resolve) => setTimeout(() => resolve('{}'), 500)) : load(args);
    fireEvent.click(panel.querySelector('.qp-check')!);
    fireEvent.click(panel.querySelector('[title="刷新"]')!);
    await settle();
    expect(rows()).toEqual(['task b']);
    await settle(500);
    expect(rows()).toEqual(['task b']);
  });

  it('a token gone since the load drops the task and shows the message', async () => {
    handlers.fetch_notion = answer([], [task('a', 'High')]);
    const { panel, rows } = await mount();
    localStorage.clear();
    fireEvent.click(panel.querySelector('.qp-check')!);
    await settle();
    expect(rows()).toEqual([]);
    expect(panel.querySelector('.qp-error')?.textContent).toBe('未配置 Notion Token');
    expect(commands('fetch_notion').some((args) => args.method === 'PATCH')).toBe(false);
  });
});

describe('overlapping loads', () => {
  // Two loads whose task queries answer in the given order; the second load is the newer one.
  it.each([
    ['the older answers last', ['first', 'second']],
    ['the older answers first', ['second', 'first']],
  ] as const)('the newest load wins when %s', async (_name, order) => {
    handlers.fetch_notion = answer([], [task('old', 'High')]);
    const { panel, rows } = await mount();
    const held: Record<string, () => void> = {};
    const lists = { first: [task('stale', 'High')], second: [task('fresh', 'High')] };
    let loads = 0;
    handlers.fetch_notion = (args) => {
      if (args.path !== `/v1/databases/${notionTodosDatabaseId}/query`) return answer([], [])(args);
      const which = loads++ === 0 ? 'first' : 'second';
      return new Promise((resolve) => {
        held[which] = () => resolve(JSON.stringify({ results: lists[which] }));
      });
    };
    fireEvent.click(panel.querySelector('[title="刷新"]')!);
    await settle();
    await fire('quick-panel-shown');
    await settle();
    for (const which of order) {
      held[which]!();
      await settle();
      expect(rows()).not.toContain('task stale');
    }
    expect(rows()).toEqual(['task fresh']);
  });

  it('an older failure does not hide the newer list', async () => {
    vi.spyOn(console, 'error').mockImplementation(() => undefined);
    const { panel, rows } = await mount();
    let fail: (() => void) | undefined;
    handlers.fetch_notion = (args) =>
      args.path === `/v1/databases/${notionTodosDatabaseId}/query`
        ? new Promise((_resolve, reject) => (fail = () => reject(new Error('late'))))
        : '{"results":[]}';
    fireEvent.click(panel.querySelector('[title="刷新"]')!);
    await settle();
    handlers.fetch_notion = answer([], [task('fresh', 'Low')]);
    fireEvent.click(panel.querySelector('[title="刷新"]')!);
    await settle();
    fail!();
    await settle();
    expect(panel.querySelector('.qp-error')).toBeNull();
    expect(rows()).toEqual(['task fresh']);
  });
});

describe('closing and shortcuts', () => {
  const hides = () => commands('plugin:window|hide');

  it('animates for 200 ms, then hides; a shown event clears a stuck close', async () => {
    const { panel } = await mount();
    fireEvent.click(panel.querySelector('[title="关闭面板"]')!);
    expect(panel.classList.contains('hiding')).toBe(true);
    await settle(199);
    expect(hides()).toHaveLength(0);
    await settle(1);
    expect(hides()).toEqual([{ label: 'quick' }]);
    expect(panel.classList.contains('hiding')).toBe(false);

    handlers['plugin:window|hide'] = () => {
      throw new Error('gone');
    };
    fireEvent.click(panel.querySelector('[title="关闭面板"]')!);
    await settle(200);
    expect(panel.classList.contains('hiding')).toBe(true);
    const before = commands('fetch_notion').length;
    await fire('quick-panel-shown');
    await settle();
    expect(panel.classList.contains('hiding')).toBe(false);
    expect(commands('fetch_notion').length).toBeGreaterThan(before);
  });

  it('opens the main window and closes only when that succeeds', async () => {
    const { panel, getByText } = await mount();
    handlers.open_full_panel = () => {
      throw new Error('no window');
    };
    fireEvent.click(getByText('打开主面板'));
    await settle(300);
    expect(panel.classList.contains('hiding')).toBe(false);
    expect(hides()).toHaveLength(0);

    delete handlers.open_full_panel;
    fireEvent.click(getByText('打开主面板'));
    await settle();
    expect(panel.classList.contains('hiding')).toBe(true);
    await settle(200);
    expect(hides()).toHaveLength(1);
  });

  it('the notepad shortcut starts closing, then toggles the notepad', async () => {
    const { panel, getByText } = await mount();
    fireEvent.click(getByText('写便签'));
    expect(panel.classList.contains('hiding')).toBe(true);
    await settle();
    expect(commands('toggle_notepad')).toHaveLength(1);
    expect(hides()).toHaveLength(0);
    await settle(200);
    expect(hides()).toHaveLength(1);
  });
});

describe('window size', () => {
  it.each([
    [300, { width: 300, height: 326 }],
    [101.2, { width: 300, height: 128 }],
    [9, null],
    [0, null],
  ])('a panel %s px high', async (height, size) => {
    await mount();
    panelHeight = height;
    observed?.();
    await settle();
    const sets = commands('plugin:window|set_size');
    if (size === null) {
      expect(sets).toHaveLength(0);
      expect(commands('update_quick_panel_position')).toHaveLength(0);
    } else {
      expect(sets).toEqual([{ label: 'quick', value: { type: 'Logical', ...size } }]);
      expect(commands('update_quick_panel_position')).toHaveLength(1);
    }
  });
});

describe('window size while hidden', () => {
  it('takes each rendered height in one step, without the size observer', async () => {
    // A hidden page runs no size observers: only what a render measures can size the window.
    const computed = window.getComputedStyle.bind(window);
    const style = vi.spyOn(window, 'getComputedStyle').mockImplementation((element, pseudo) =>
      element instanceof HTMLElement && element.classList.contains('quick-panel')
        ? ({ height: `${panelHeight}px` } as CSSStyleDeclaration)
        : computed(element, pseudo),
    );
    panelHeight = 180.4;
    handlers.fetch_notion = answer([], []);
    await mount();
    const heights = () =>
      commands('plugin:window|set_size').map((args) => (args.value as { height: number }).height);
    expect(heights()).toEqual([207]);

    // The opening's reload lists more tasks: the window grows once, straight to the new height.
    handlers.fetch_notion = answer([], [task('h1', 'High'), task('m1', 'Medium')]);
    panelHeight = 300;
    await fire('quick-panel-shown');
    await settle();
    observed?.();
    await settle();
    expect(heights()).toEqual([207, 326]);
    expect(commands('update_quick_panel_position')).toHaveLength(2);
    style.mockRestore();
  });
});

describe('look and events', () => {
  it.each([
    ['transparency 175', '{"notionToken":"x","transparency":175}', null, 80 / 255],
    ['no record', null, null, 0.6],
    ['no transparency', '{"theme":"dark"}', null, 155 / 255],
    ['the older key', '', '{"transparency":55}', 200 / 255],
    ['an unreadable record', '{oops', null, 0.6],
  ])('alpha with %s', (_name, current, older, alpha) => {
    localStorage.clear();
    if (current !== null) localStorage.setItem('tovelin_settings', current);
    if (older !== null) localStorage.setItem('tovelin-settings', older);
    expect(initialAlpha()).toBeCloseTo(alpha, 10);
  });

  it('follows settings, placement and direction events', async () => {
    const { panel, getByText } = await mount();
    // The stored record holds only the token: transparency 100.
    expect(Number(panel.style.getPropertyValue('--bg-alpha'))).toBeCloseTo(155 / 255, 10);
    await fire('settings-changed', { transparency: 175 });
    expect(Number(panel.style.getPropertyValue('--bg-alpha'))).toBeCloseTo(80 / 255, 10);
    await fire('settings-changed', {});
    expect(Number(panel.style.getPropertyValue('--bg-alpha'))).toBeCloseTo(155 / 255, 10);
    await fire('settings-changed', { transparency: 0 });
    expect(panel.style.getPropertyValue('--bg-alpha')).toBe('1');

    await fire('companion-placement', { side: 'top', vertical: 'above', gap: 10 });
    expect(panel.className).toBe('quick-panel above top');
    expect(panel.dataset.side).toBe('top');
    expect(getByText('上方吸附')).toBeTruthy();
    await fire('quick-panel-direction', 'below');
    expect(panel.className).toBe('quick-panel below top');
    await fire('companion-placement', { side: 'bottom', vertical: 'below', gap: 10 });
    expect(panel.className).toBe('quick-panel below bottom');
    expect(getByText('下方吸附')).toBeTruthy();
  });

  it('the lock dims the panel and switches back from its own button', async () => {
    const { panel } = await mount();
    fireEvent.click(panel.querySelector('[title="锁定（鼠标穿透）"]')!);
    expect(panel.classList.contains('passthrough')).toBe(true);
    fireEvent.click(panel.querySelector('[title="解锁（恢复正常交互）"]')!);
    expect(panel.classList.contains('passthrough')).toBe(false);
  });
});
