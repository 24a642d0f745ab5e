import { act, cleanup, fireEvent, render, screen, waitFor } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { notionProjectsDatabaseId, notionTodosDatabaseId, type ProjectRecord, type ReportRecord, type TodoRecord } from '../shared/model';
import { projectPage, queryAnswer, taskPage } from '../shared/model/notion/fixtures';
import { MainWindowApp } from './MainWindowApp';
import { resetGeometryRestore } from './shell/useWindowGeometry';
import { createMainWindowStore, setMainWindowStore, type MainWindowState, type MainWindowStore } from './store';
import { fakeHost, useMemoryTokenKeys, type FakeHost } from '../shared/testing/fakeHost';

let store: MainWindowStore;
let host: FakeHost;

const todo = (id: string, name: string, status = false): TodoRecord => ({
  id,
  name,
  status,
  priority: 'Medium',
  tags: [],
  category: '项目',
  paused: false,
  createdTime: '2026-12-01T00:00:00.000Z',
});

async function mount(records: { todos?: TodoRecord[]; projects?: ProjectRecord[]; reports?: ReportRecord[] } = {}) {
  const view = render(<MainWindowApp />);
  await act(async () => {});
  await act(async () => {
    const state = store.getState();
    if (records.todos) state.setTodos(records.todos);
    if (records.projects) state.setProjects(records.projects);
    if (records.reports) state.setReports(records.reports);
  });
  return view;
}

const drawer = () => screen.queryByTestId('settings-drawer');
const palette = () => screen.queryByTestId('search-palette');
const query = () => screen.getByPlaceholderText('搜索任务、项目、日报...') as HTMLInputElement;
const key = (init: KeyboardEventInit) => act(async () => void window.dispatchEvent(new KeyboardEvent('keydown', { ...init, cancelable: true })));
const ctrlK = () => key({ key: 'k', ctrlKey: true });
const click = (element: Element) => act(async () => void fireEvent.click(element));

beforeEach(() => {
  localStorage.clear();
  useMemoryTokenKeys();
  resetGeometryRestore();
  vi.spyOn(console, 'error').mockImplementation(() => {});
  host = fakeHost({ get_notion_token: () => '', 'plugin:window|available_monitors': () => [] });
  store = createMainWindowStore({ applyAppearance: () => undefined });
  setMainWindowStore(store);
});
afterEach(() => {
  cleanup();
  setMainWindowStore(null);
  delete window.__TOVELIN__;
  vi.restoreAllMocks();
});

describe('drawer and search', () => {
  it('Ctrl+K and Cmd+K toggle the search, Ctrl+Shift+K does nothing', async () => {
    await mount();
    const event = new KeyboardEvent('keydown', { key: 'k', ctrlKey: true, cancelable: true });
    await act(async () => void window.dispatchEvent(event));
    expect(event.defaultPrevented).toBe(true);
    expect(palette()).toBeTruthy();
    expect(document.activeElement).toBe(query());
    await key({ key: 'k', metaKey: true });
    expect(palette()).toBeNull();
    await key({ key: 'K', ctrlKey: true, shiftKey: true });
    expect(palette()).toBeNull();
    await key({ key: 'k' });
    expect(palette()).toBeNull();
  });

  it('Ctrl+K over the open drawer closes it and opens the search; Escape closes one layer at a time', async () => {
    await mount();
    await click(screen.getByLabelText('设置'));
    expect(drawer()).toBeTruthy();
    await ctrlK();
    expect(drawer()).toBeNull();
    expect(palette()).toBeTruthy();
    await key({ key: 'Escape' });
    expect(palette()).toBeNull();
    await click(screen.getByLabelText('设置'));
    await key({ key: 'Escape' });
    expect(drawer()).toBeNull();
  });

  it('"open-settings" closes the search and opens the drawer', async () => {
    await mount();
    await ctrlK();
    await host.deliver('open-settings');
    expect(palette()).toBeNull();
    expect(drawer()).toBeTruthy();
  });

  it('the drawer closes from its button and the dimmed area, not from clicks inside it', async () => {
    await mount();
    const settingsButton = screen.getByLabelText('设置');
    await click(settingsButton);
    expect(settingsButton.classList.contains('active')).toBe(true);
    await click(screen.getByText('外观'));
    expect(drawer()).toBeTruthy();
    await click(drawer()!);
    expect(drawer()).toBeNull();
    await click(settingsButton);
    await click(screen.getByLabelText('关闭设置'));
    expect(drawer()).toBeNull();
    // the title-bar button toggles it
    await click(settingsButton);
    await click(settingsButton);
    expect(drawer()).toBeNull();
  });

  it('the search button closes the drawer; the backdrop and the close button close the search; each opening starts empty', async () => {
    await mount();
    await click(screen.getByLabelText('设置'));
    await click(screen.getByLabelText('搜索'));
    expect(drawer()).toBeNull();
    fireEvent.change(query(), { target: { value: 'abc' } });
    await click(palette()!);
    expect(palette()).toBeNull();
    await ctrlK();
    expect(query().value).toBe('');
    await click(screen.getByLabelText('关闭搜索'));
    expect(palette()).toBeNull();
  });
});

describe('search palette in the window', () => {
  const records = {
    todos: [todo('t1', 'Plan the garden'), todo('t2', 'plan trip', true)],
    projects: [{ id: 'p1', name: 'Planning', status: '', archived: true }],
    reports: [{ id: 'r1', date: '2026-12-14', summary: 'Planned less' }],
  };
  const rows = () => screen.queryAllByRole('option');
  const highlighted = () => rows().findIndex((row) => row.getAttribute('aria-selected') === 'true');

  it('shows the blank and no-hit states', async () => {
    await mount(records);
    await ctrlK();
    fireEvent.change(query(), { target: { value: '   ' } });
    expect(screen.getByText('输入关键词开始搜索')).toBeTruthy();
    fireEvent.change(query(), { target: { value: 'zzz' } });
    expect(screen.getByText('无结果')).toBeTruthy();
    // with no hits the keys do nothing
    fireEvent.keyDown(query(), { key: 'ArrowDown' });
    fireEvent.keyDown(query(), { key: 'Enter' });
    expect(palette()).toBeTruthy();
  });

  it('groups hits, moves the highlight with the arrows and opens the chosen hit\'s page', async () => {
    await mount(records);
    await ctrlK();
    fireEvent.change(query(), { target: { value: 'PLAN' } });
    expect(screen.getAllByRole('heading', { level: 3 }).map((h) => h.textContent)).toEqual(['任务', '项目', '日报']);
    expect(rows().map((row) => row.textContent)).toEqual(['Plan the garden未完成', 'plan trip已完成', 'Planning', '2026-12-14Planned less']);
    expect(highlighted()).toBe(0);
    for (const k of ['ArrowDown', 'ArrowDown', 'ArrowDown', 'ArrowDown']) fireEvent.keyDown(query(), { key: k });
    expect(highlighted()).toBe(3);
    fireEvent.keyDown(query(), { key: 'ArrowUp' });
    expect(highlighted()).toBe(2);
    // a new query puts the highlight back on the first hit
    fireEvent.change(query(), { target: { value: '2026-12' } });
    expect(highlighted()).toBe(0);
    await act(async () => void fireEvent.keyDown(query(), { key: 'Enter' }));
    expect(palette()).toBeNull();
    expect(store.getState().currentPage).toBe('reports');
  });

  it('pointing highlights a hit and clicking chooses it', async () => {
    await mount(records);
    await ctrlK();
    fireEvent.change(query(), { target: { value: 'plan' } });
    fireEvent.mouseEnter(rows()[2]!);
    expect(highlighted()).toBe(2);
    await click(rows()[2]!);
    expect(store.getState().currentPage).toBe('goals');
    expect(palette()).toBeNull();
  });
});

describe('the drawer and the keyboard', () => {
  it('takes the focus, keeps Tab inside and gives the focus back on Escape', async () => {
    await mount();
    const opener = screen.getByLabelText('设置');
    opener.focus();
    await click(opener);
    const panel = screen.getByRole('dialog');
    expect(document.activeElement).toBe(screen.getByLabelText('关闭设置'));
    const items = [...panel.querySelectorAll<HTMLElement>('button, input, select, textarea')].filter((e) => !e.matches(':disabled'));
    const tab = (shiftKey: boolean) => act(async () => void fireEvent.keyDown(document.activeElement!, { key: 'Tab', shiftKey }));
    items.at(-1)!.focus();
    await tab(false);
    expect(document.activeElement).toBe(items[0]);
    await tab(true);
    expect(document.activeElement).toBe(items.at(-1));
    // a focus that strays behind the overlay comes back
    await act(async () => void screen.getByLabelText('搜索').focus());
    expect(panel.contains(document.activeElement)).toBe(true);
    await key({ key: 'Escape' });
    expect(drawer()).toBeNull();
    expect(document.activeElement).toBe(opener);
  });

  it('leaves the focus in the search when Ctrl+K replaces the drawer', async () => {
    await mount();
    await click(screen.getByLabelText('设置'));
    await ctrlK();
    expect(document.activeElement).toBe(query());
  });
});

describe('page area, title bar and start-up', () => {
  // What the last load found -> the page area, the title bar's status and the settings' dot.
  it.each<[string, Partial<MainWindowState>, string, string | null, string]>([
    ['nothing yet', {}, 'placeholders', null, '同步中'],
    ['no token', { sync: 'no-token' }, 'notice', '未配置 Notion Token', 'Offline'],
    ['a refused token', { sync: 'rejected', lastSyncAt: 1 }, 'notice', 'Notion 拒绝了这个 Token', 'Offline'],
    ['Notion unreachable before any good load', { sync: 'unreachable' }, 'notice', '无法连接 Notion', 'Offline'],
    ['Notion unreachable after a good load', { sync: 'unreachable', lastSyncAt: 1 }, 'agenda', null, 'Offline'],
    ['Notion limiting before any good load', { sync: 'limited' }, 'notice', 'Notion 正在限制请求频率', 'Offline'],
    ['Notion limiting after a good load', { sync: 'limited', lastSyncAt: 1 }, 'agenda', null, 'Offline'],
    ['a good load', { sync: 'synced', lastSyncAt: 1 }, 'agenda', null, 'Connected'],
  ])('after %s', async (_name, state, area, title, status) => {
    await mount({ todos: [todo('t1', 'Write')] });
    const { sync = 'pending', ...rest } = state;
    await act(async () => {
      store.getState().setSync(sync);
      store.setState(rest);
    });
    expect(document.querySelector('.mw-page-area')?.getAttribute('data-page')).toBe(area);
    expect(document.querySelector('.mw-notice-title')?.textContent ?? null).toBe(title);
    expect(document.querySelector('.mw-status')?.textContent).toBe(status);
    expect(screen.queryByTestId('stale-note') !== null).toBe((sync === 'unreachable' || sync === 'limited') && area === 'agenda');
    if (sync === 'no-token') expect(document.querySelector('.mw-notice-hint')?.textContent).toBe('在设置里连接 Notion 后同步任务');
    // Nothing claims the tasks are done for a token Notion refused.
    expect(screen.queryByText('任务已清空')).toBeNull();
    if (sync === 'no-token' || sync === 'rejected') {
      await click(screen.getByText('打开设置'));
      expect(drawer()).toBeTruthy();
      await waitFor(() => expect(document.querySelector('.sp-connection')?.textContent).toContain('未连接'));
    }
  });

  it('asks for the token at mount and subscribes to "open-settings", undoing it at unmount', async () => {
    const view = await mount();
    expect(host.names()).toContain('get_notion_token');
    expect(host.listening('open-settings')).toBe(1);
    view.unmount();
    expect(host.listening('open-settings')).toBe(0);
    expect(host.listening('tovelin://resized')).toBe(0);
  });

  it('logs a failed "open-settings" subscription', async () => {
    host.bridge.listen = () => Promise.reject(new Error('refused'));
    await mount();
    expect(console.error).toHaveBeenCalledWith('listen open-settings failed:', expect.any(Error));
  });

  it('restores the stored geometry and saves it again on every resize and move', async () => {
    localStorage.setItem('tovelin_window_compact_v1', JSON.stringify({ width: 800, height: 900, x: 10, y: 20 }));
    localStorage.setItem('tovelin_window', '{}');
    const answers: Record<string, unknown> = {
      'plugin:window|inner_size': { width: 660, height: 1000 },
      'plugin:window|outer_position': { x: 40, y: 60 },
      'plugin:window|scale_factor': 2,
    };
    host = fakeHost({
      get_notion_token: () => '',
      'plugin:window|available_monitors': () => [],
      ...Object.fromEntries(Object.entries(answers).map(([k, v]) => [k, () => v])),
    });
    await mount();
    expect(localStorage.getItem('tovelin_window')).toBeNull();
    const sets = host.calls.filter(([cmd]) => cmd.startsWith('plugin:window|set_'));
    expect(sets.map(([cmd, args]) => [cmd, args?.value])).toEqual([
      ['plugin:window|set_size', { type: 'Logical', width: 360, height: 540 }],
      ['plugin:window|set_position', { type: 'Logical', x: 10, y: 20 }],
    ]);
    await host.deliver('tovelin://resized', { width: 660, height: 1000 });
    await act(async () => {});
    expect(JSON.parse(localStorage.getItem('tovelin_window_compact_v1')!)).toEqual({ width: 330, height: 500, x: 20, y: 30 });
  });

  it('dragging the title bar starts the window drag, its buttons do not', async () => {
    await mount();
    const bar = document.querySelector('.mw-titlebar')!;
    fireEvent.mouseDown(screen.getByText('Tovelin'), { button: 0 });
    fireEvent.mouseDown(screen.getByLabelText('最小化'), { button: 0 });
    fireEvent.mouseDown(bar, { button: 2 });
    await click(screen.getByLabelText('最小化'));
    await click(screen.getByLabelText('关闭'));
    expect(host.names().filter((name) => name.startsWith('plugin:window|') && !name.includes('size') && !name.includes('position') && !name.includes('monitors') && !name.includes('scale'))).toEqual([
      'plugin:window|start_dragging',
      'plugin:window|minimize',
      'plugin:window|hide',
    ]);
  });
});

describe('every answer Notion gives, through the real load', () => {
  const TASKS = `/v1/databases/${notionTodosDatabaseId}/query`;
  const good = (args: Record<string, unknown>, id: string) =>
    JSON.stringify(
      queryAnswer(
        args.path === TASKS
          ? [taskPage({ id, name: `Task ${id}`, priority: 'High' })]
          : String(args.path).includes(notionProjectsDatabaseId)
            ? [projectPage({ id: `p-${id}`, name: `Project ${id}` })]
            : [],
      ),
    );
  const rejects = (text: string) => () => {
    throw text;
  };
  const answers = (text: string) => () => text;
  type Kind = [name: string, tasks: (args: Record<string, unknown>) => string, sync: string, status: string, notice: string | null, stale: RegExp | null];
  // The tasks query answers as the row says; the reports and projects queries answer well.
  const kinds: Kind[] = [
    ['2xx of the right shape', (args) => good(args, 'new'), 'synced', 'Connected', null, null],
    ['2xx that is not JSON', answers('{"results": [{"id": "x"'), 'unreachable', 'Offline', '无法连接 Notion', /^无法连接 Notion，显示 \d\d:\d\d 上次同步的数据$/],
    ['2xx of another shape', answers('{"object": "list", "results": {"id": "x"}}'), 'unreachable', 'Offline', '无法连接 Notion', /^无法连接 Notion，/],
    ['401', rejects('Notion API error (401 Unauthorized): {"code":"unauthorized"}'), 'rejected', 'Offline', 'Notion 拒绝了这个 Token', null],
    ['403', rejects('Notion API error (403 Forbidden): {"code":"restricted_resource"}'), 'rejected', 'Offline', 'Notion 拒绝了这个 Token', null],
    ['404', rejects('Notion API error (404 Not Found): {"code":"object_not_found"}'), 'unreachable', 'Offline', '无法连接 Notion', /^无法连接 Notion，/],
    ['429 with Retry-After', rejects('Notion API error (429 Too Many Requests, retry after 30 s): {"code":"rate_limited"}'), 'limited', 'Offline', 'Notion 正在限制请求频率', /^Notion 正在限制请求频率，请在 \d\d:\d\d:\d\d 之后重试，显示 \d\d:\d\d 上次同步的数据$/],
    ['429 without Retry-After', rejects('Notion API error (429 Too Many Requests): {"code":"rate_limited"}'), 'limited', 'Offline', 'Notion 正在限制请求频率', /^Notion 正在限制请求频率，请稍后重试，显示/],
    ['5xx', rejects('Notion API error (503 Service Unavailable): upstream'), 'unreachable', 'Offline', '无法连接 Notion', /^无法连接 Notion，/],
    ['a network error', rejects("Couldn't connect to server"), 'unreachable', 'Offline', '无法连接 Notion', /^无法连接 Notion，/],
    ['a time-out', rejects('Timeout was reached'), 'unreachable', 'Offline', '无法连接 Notion', /^无法连接 Notion，/],
  ];
  let tasks: (args: Record<string, unknown>) => string;
  let round: string;
  // Holds every answer until released.
  let gate: Promise<void>;
  let release: () => void = () => undefined;
  const hold = () => (gate = new Promise<void>((resolve) => (release = resolve)));

  beforeEach(() => {
    host = fakeHost({
      get_notion_token: () => 'secret',
      'plugin:window|available_monitors': () => [],
      fetch_notion: async (args) => {
        await gate;
        return args.path === TASKS ? tasks(args) : good(args, round);
      },
    });
    round = 'new';
    gate = Promise.resolve();
  });

  const view = () => ({
    sync: store.getState().sync,
    status: document.querySelector('.mw-status')?.textContent,
    notice: document.querySelector('.mw-notice-title')?.textContent ?? null,
    stale: screen.queryByTestId('stale-note')?.querySelector('span')?.textContent ?? null,
    tasks: [...document.querySelectorAll('.agenda-row-name')].map((e) => e.textContent),
    projects: store.getState().projects.map((p) => p.name),
    allDone: ['今天的待办已经清空', '任务已清空', '全部完成'].some((text) => document.body.textContent?.includes(text)),
  });
  const settled = () => waitFor(() => expect(store.getState().loading).toBe(false));

  it.each(kinds)('on the first load, %s', async (_name, answer, sync, status, notice) => {
    tasks = answer;
    await act(async () => void render(<MainWindowApp />));
    await waitFor(() => expect(store.getState().sync).not.toBe('pending'));
    await settled();
    const seen = view();
    expect([seen.sync, seen.status, seen.notice]).toEqual([sync, status, notice]);
    expect(seen.allDone).toBe(false);
    // the snapshot the pet reads: empty for a refused token, else untouched by a failure
    if (sync === 'rejected') expect(localStorage.getItem('tovelin_todos')).toBe('[]');
    else if (sync !== 'synced') expect(localStorage.getItem('tovelin_todos')).toBeNull();
  });

  it.each(kinds)('on a refresh after a good load, %s', async (_name, answer, sync, status, notice, stale) => {
    round = 'old';
    tasks = (args) => good(args, 'old');
    await act(async () => void render(<MainWindowApp />));
    await waitFor(() => expect(view().tasks).toContain('Task old'));
    await settled();
    const snapshot = localStorage.getItem('tovelin_todos');
    round = 'new';
    tasks = answer;
    await click(screen.getByText('刷新'));
    await settled();
    const seen = view();
    expect([seen.sync, seen.status]).toEqual([sync, status]);
    if (sync === 'synced') expect([seen.tasks, seen.projects]).toEqual([['Task new'], ['Project new']]);
    else if (sync === 'rejected') {
      // nothing may stand for a refused token: the notice, and an empty snapshot
      expect([seen.notice, seen.tasks, seen.projects, localStorage.getItem('tovelin_todos')]).toEqual([notice, [], [], '[]']);
    } else {
      // what the good load left, under the note saying why
      expect([seen.notice, seen.tasks, seen.projects, localStorage.getItem('tovelin_todos')]).toEqual([null, ['Task old'], ['Project old'], snapshot]);
      expect(seen.stale).toMatch(stale!);
    }
    expect(seen.allDone).toBe(false);
  });

  const queries = () => host.sent('fetch_notion').filter((args) => args.path === TASKS).length;
  const refused = rejects('Notion API error (401 Unauthorized): {"code":"unauthorized"}');

  it('gets out of a refused token: "重试" beside "打开设置", then saving the same token', async () => {
    tasks = refused;
    await act(async () => void render(<MainWindowApp />));
    await waitFor(() => expect(store.getState().sync).toBe('rejected'));
    await settled();
    const actions = [...document.querySelectorAll('.mw-notice-actions button')].map((b) => b.textContent);
    expect(actions).toEqual(['打开设置', '重试']);
    // Notion takes the token again
    tasks = (args) => good(args, 'back');
    await click(screen.getByText('重试'));
    await settled();
    expect([view().sync, view().status, view().tasks]).toEqual(['synced', 'Connected', ['Task back']]);

    tasks = refused;
    await click(screen.getByText('刷新'));
    await settled();
    expect(view().sync).toBe('rejected');
    tasks = (args) => good(args, 'saved');
    await click(screen.getByText('打开设置'));
    const before = queries();
    await click(screen.getByText('保存设置'));
    await settled();
    expect(queries()).toBe(before + 1);
    expect([view().sync, view().status, view().tasks]).toEqual(['synced', 'Connected', ['Task saved']]);
  });

  it('loads when the window is shown after a failed load, one load at a time', async () => {
    const shown = (hidden: boolean) =>
      act(async () => {
        Object.defineProperty(document, 'hidden', { configurable: true, get: () => hidden });
        document.dispatchEvent(new Event('visibilitychange'));
      });
    tasks = rejects('Timeout was reached');
    await act(async () => void render(<MainWindowApp />));
    await waitFor(() => expect(store.getState().sync).toBe('unreachable'));
    await settled();
    const failed = queries();
    await shown(true);
    expect(queries()).toBe(failed);
    hold();
    tasks = (args) => good(args, 'shown');
    await shown(false);
    await waitFor(() => expect(queries()).toBe(failed + 1));
    // in flight: "重试" waits, and showing again starts nothing
    expect((screen.getByText('重试').closest('button') as HTMLButtonElement).disabled).toBe(true);
    await shown(true);
    await shown(false);
    expect(queries()).toBe(failed + 1);
    release();
    await settled();
    expect([view().sync, view().tasks]).toEqual(['synced', ['Task shown']]);
    // after a good load, showing the window loads nothing
    await shown(true);
    await shown(false);
    expect(queries()).toBe(failed + 1);
    delete (document as { hidden?: boolean }).hidden;
  });

  it('says "同步中" until the first load has an outcome, and "刷新" waits while a load runs', async () => {
    hold();
    tasks = (args) => good(args, 'first');
    await act(async () => void render(<MainWindowApp />));
    await waitFor(() => expect(queries()).toBeGreaterThan(0));
    expect(document.querySelector('.mw-status')?.textContent).toBe('同步中');
    expect(document.querySelector('.mw-status')?.getAttribute('data-status')).toBe('syncing');
    release();
    await settled();
    expect(view().status).toBe('Connected');
    hold();
    const refresh = screen.getByText('刷新').closest('button')!;
    await click(refresh);
    expect([refresh.disabled, refresh.getAttribute('aria-busy')]).toEqual([true, 'true']);
    expect(view().status).toBe('Connected');
    release();
    await settled();
    expect([refresh.disabled, refresh.getAttribute('aria-busy')]).toEqual([false, 'false']);
  });
});
