import { act, cleanup, fireEvent, render, screen, within } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { notionProjectsDatabaseId, setPageEnv, type ProjectRecord, type TodoRecord } from '../../shared/model';
import { projectPage, queryAnswer } from '../../shared/model/notion/fixtures';
import { testEnv, type TestEnv } from '../../shared/model/testEnv';
import { createMainWindowStore, setMainWindowStore, whenSettingsReady, type MainWindowStore } from '../store';
import { TaskBoardPage } from './TaskBoardPage';
import { todo } from '../testRecords';

const TOKEN = ' secret_board ';


// A small Notion behind the native proxy: answers are held until the test releases them, and
// the next answer to a path can be made to fail.
interface Call {
  method: string;
  path: string;
  body: unknown;
  token: unknown;
  release: () => void;
}
let env: TestEnv;
let store: MainWindowStore;
let calls: Call[];
let failing: Set<string>;
let hold: boolean;
let projectPages: { id: string; name: string; archived: boolean }[];
let made: number;

function answer(method: string, path: string, body: Record<string, unknown> | undefined): unknown {
  if (failing.delete(`${method} ${path}`)) throw new Error('Notion API error (500 Internal Server Error): {}');
  if (method === 'POST' && path === '/v1/pages') {
    made += 1;
    return JSON.stringify({ id: `new-${made}`, created_time: '2026-03-10T02:00:00.000Z' });
  }
  if (method === 'PATCH' && body?.archived === true) {
    const id = path.split('/').pop();
    for (const p of projectPages) if (p.id === id) p.archived = true;
  }
  if (method === 'POST' && path === `/v1/databases/${notionProjectsDatabaseId}/query`) {
    return JSON.stringify(queryAnswer(projectPages.map((p) => projectPage(p))));
  }
  return '{}';
}

beforeEach(async () => {
  calls = [];
  failing = new Set();
  hold = false;
  made = 0;
  projectPages = [];
  env = testEnv({
    handlers: {
      fetch_notion: (args) =>
        new Promise((resolve, reject) => {
          const method = String(args.method);
          const path = String(args.path);
          const body = args.body === undefined ? undefined : (JSON.parse(String(args.body)) as Record<string, unknown>);
          const release = () => {
            try {
              resolve(answer(method, path, body));
            } catch (err) {
              reject(err);
            }
          };
          calls.push({ method, path, body, token: args.token, release });
          if (!hold) release();
        }),
    },
  });
  setPageEnv(env);
  store = createMainWindowStore({ env, applyAppearance: () => undefined });
  setMainWindowStore(store);
  await whenSettingsReady(store);
  store.setState({ settings: { ...store.getState().settings, notionToken: TOKEN } });
  vi.spyOn(console, 'error').mockImplementation(() => undefined);
});

afterEach(() => {
  cleanup();
  setMainWindowStore(null);
  setPageEnv(null);
  vi.restoreAllMocks();
});

function show(todos: TodoRecord[], projects: ProjectRecord[] = []) {
  store.setState({ todos, projects });
  return render(<TaskBoardPage />);
}

const row = (id: string) => document.querySelector<HTMLElement>(`[data-task-id="${id}"]`);
const groupIds = () => [...document.querySelectorAll<HTMLElement>('[data-group]')].map((g) => g.dataset.group);
const settle = () => act(async () => undefined);

describe('goals board view', () => {
  it('starts with the inbox collapsed and everything else open; filter and search narrow the board', () => {
    show(
      [
        todo('Weekly Report', { priority: 'High', tags: ['工作'] }),
        todo('gym', { tags: ['生活'], priority: 'Low' }),
        todo('idea'),
        todo('site', { projectId: 'p1', status: true }),
      ],
      [{ id: 'p1', name: '官网', status: '', archived: false }],
    );
    expect(groupIds()).toEqual(['__work', '__life', '__projects', '__other']);
    expect(row('idea')).toBeNull(); // the inbox body is hidden
    expect(screen.getByText('已完成(1)')).toBeTruthy();
    expect(row('site')).toBeNull();

    fireEvent.click(screen.getByRole('button', { name: '高' }));
    fireEvent.change(screen.getByPlaceholderText('搜索任务'), { target: { value: 'report' } });
    expect(groupIds()).toEqual(['__work']);
    fireEvent.change(screen.getByPlaceholderText('搜索任务'), { target: { value: 'zzz' } });
    expect(screen.getByText('没有匹配任务')).toBeTruthy();
    fireEvent.click(screen.getByLabelText('清空搜索'));
    fireEvent.click(screen.getByRole('button', { name: '全部' }));
    fireEvent.click(screen.getByText('收件箱'));
    expect(row('idea')).not.toBeNull();
  });

  it('starts over on every visit: filter, search, collapsed and done lists', () => {
    const first = show([todo('idea'), todo('w', { tags: ['工作'] }), todo('d', { tags: ['工作'], status: true })]);
    fireEvent.click(screen.getByText('收件箱'));
    fireEvent.click(screen.getByText('已完成(1)'));
    fireEvent.click(screen.getByRole('button', { name: '低' }));
    fireEvent.change(screen.getByPlaceholderText('搜索任务'), { target: { value: 'x' } });
    first.unmount();
    render(<TaskBoardPage />);
    expect((screen.getByPlaceholderText('搜索任务') as HTMLInputElement).value).toBe('');
    expect(screen.getByRole('button', { name: '全部' }).getAttribute('aria-pressed')).toBe('true');
    expect(row('idea')).toBeNull();
    expect(row('w')).not.toBeNull();
    expect(row('d')).toBeNull();
  });

  it('shows the empty state without tasks', () => {
    show([]);
    expect(screen.getByText('暂无任务')).toBeTruthy();
    expect(screen.getByText('新增一个任务后，这里会按项目自动归组。')).toBeTruthy();
  });

  it.each([
    ['succeeds', false, 'true'],
    ['fails and is put back', true, 'false'],
  ])('ticking a task shows it done at once and %s', async (_name, fails, after) => {
    show([todo('t1', { tags: ['工作'] }), todo('t0', { tags: ['工作'], status: true })]);
    fireEvent.click(screen.getByText('已完成(1)'));
    expect(screen.getByText('收起已完成')).toBeTruthy();
    hold = true;
    if (fails) failing.add('PATCH /v1/pages/t1');
    fireEvent.click(within(row('t1')!).getByRole('checkbox'));
    expect(row('t1')?.dataset.done).toBe('true');
    expect(calls.map((c) => [c.method, c.path, c.body, c.token])).toEqual([
      ['PATCH', '/v1/pages/t1', { properties: { Status: { checkbox: true } } }, TOKEN],
    ]);
    await act(async () => calls[0]?.release());
    expect(row('t1')?.dataset.done).toBe(after);
    expect(console.error).not.toHaveBeenCalled();
    // The task snapshot is left for the next data load.
    expect(env.storage.items.get('tovelin_todos')).toBeUndefined();
  });

  it('adds a task with project and tag once, however often Enter is pressed', async () => {
    show([todo('old', { tags: ['工作'] })], [{ id: 'p1', name: '官网', status: '', archived: false }]);
    fireEvent.click(screen.getByText('新增任务'));
    const name = screen.getByPlaceholderText('任务名称...');
    expect(document.activeElement).toBe(name);
    fireEvent.change(name, { target: { value: '  写文案  ' } });
    fireEvent.change(screen.getByLabelText('优先级'), { target: { value: 'High' } });
    fireEvent.change(screen.getByLabelText('项目'), { target: { value: 'p1' } });
    fireEvent.click(screen.getByRole('button', { name: '工作' }));
    hold = true;
    fireEvent.keyDown(name, { key: 'Enter' });
    fireEvent.keyDown(name, { key: 'Enter' });
    expect(screen.getByRole('button', { name: '...' })).toHaveProperty('disabled', true);
    expect(calls).toHaveLength(1);
    expect(calls[0]?.body).toMatchObject({
      properties: {
        Name: { title: [{ text: { content: '写文案' } }] },
        Priority: { select: { name: 'High' } },
        Project: { relation: [{ id: 'p1' }] },
        Tags: { multi_select: [{ name: '工作' }] },
      },
    });
    await act(async () => calls[0]?.release());
    expect(store.getState().todos.map((t) => t.id)).toEqual(['new-1', 'old']);
    expect(env.storage.items.get('tovelin_todos')).toBeUndefined();
    expect(screen.queryByPlaceholderText('任务名称...')).toBeNull();
    // Opened again, the form starts over.
    fireEvent.click(screen.getByText('新增任务'));
    expect((screen.getByLabelText('优先级') as HTMLSelectElement).value).toBe('Medium');
    expect((screen.getByLabelText('项目') as HTMLSelectElement).value).toBe('');
  });

  it('keeps the form filled when adding fails', async () => {
    show([]);
    failing.add('POST /v1/pages');
    fireEvent.click(screen.getByText('新增任务'));
    fireEvent.change(screen.getByPlaceholderText('任务名称...'), { target: { value: '写文案' } });
    fireEvent.click(screen.getByRole('button', { name: '添加' }));
    await settle();
    expect(console.error).toHaveBeenCalledWith('Add todo failed:', expect.any(Error));
    expect((screen.getByPlaceholderText('任务名称...') as HTMLInputElement).value).toBe('写文案');
    expect(store.getState().todos).toEqual([]);
    expect(screen.getByRole('button', { name: '添加' })).toHaveProperty('disabled', false);
  });

  it('creates a project once on a double Enter and chooses it; a failure changes nothing', async () => {
    show([], [{ id: 'p1', name: '官网', status: '', archived: false }]);
    fireEvent.click(screen.getByText('新增任务'));
    fireEvent.change(screen.getByPlaceholderText('任务名称...'), { target: { value: '写文案' } });
    fireEvent.change(screen.getByLabelText('项目'), { target: { value: '__new__' } });
    expect(screen.getByRole('button', { name: '添加' })).toHaveProperty('disabled', true);
    const projectName = screen.getByPlaceholderText('项目名称...');
    expect(document.activeElement).toBe(projectName);

    failing.add('POST /v1/pages');
    fireEvent.change(projectName, { target: { value: '发布会' } });
    fireEvent.click(screen.getByRole('button', { name: '创建' }));
    await settle();
    expect(console.error).toHaveBeenCalledWith('Create project failed:', expect.any(Error));
    expect(store.getState().projects).toHaveLength(1);

    hold = true;
    fireEvent.keyDown(projectName, { key: 'Enter' });
    fireEvent.keyDown(projectName, { key: 'Enter' });
    expect(calls.filter((c) => c.path === '/v1/pages')).toHaveLength(2); // the failed one and this one
    await act(async () => calls.at(-1)?.release());
    expect(store.getState().projects.map((p) => p.name)).toEqual(['官网', '发布会']);
    expect((screen.getByLabelText('项目') as HTMLSelectElement).value).toBe('new-1');
    expect(screen.getByRole('button', { name: '添加' })).toHaveProperty('disabled', false);
  });

  it('closes a project without asking; a failed close leaves the board as it was', async () => {
    projectPages = [
      { id: 'p1', name: '官网', archived: false },
      { id: 'p2', name: '发布会', archived: false },
    ];
    show(
      [todo('a', { projectId: 'p1' }), todo('b', { projectId: 'p2' })],
      projectPages.map((p) => ({ id: p.id, name: p.name, status: '', archived: false })),
    );
    failing.add('PATCH /v1/pages/p2');
    const close = (id: string) =>
      fireEvent.click(within(document.querySelector<HTMLElement>(`[data-project-id="${id}"]`)!).getByTitle('关闭项目'));
    close('p2');
    await settle();
    expect(console.error).toHaveBeenCalledWith('Close project failed:', expect.any(Error));
    expect(row('b')).not.toBeNull();

    close('p1');
    await settle();
    expect(calls.slice(-2).map((c) => [c.method, c.path, c.body])).toEqual([
      ['PATCH', '/v1/pages/p1', { archived: true }],
      ['POST', `/v1/databases/${notionProjectsDatabaseId}/query`, { page_size: 50 }],
    ]);
    expect(row('a')).toBeNull();
    expect(row('b')).not.toBeNull();
  });

  it('draws a project bar from its done share and collapses it from the header, not the close button', () => {
    show(
      [todo('a', { projectId: 'p1', status: true }), todo('b', { projectId: 'p1' }), todo('c', { projectId: 'p1' })],
      [{ id: 'p1', name: '官网', status: '', archived: false }],
    );
    const card = document.querySelector<HTMLElement>('[data-project-id="p1"]')!;
    expect(card.querySelector<HTMLElement>('.goals-progress-fill')?.style.width).toMatch(/^33\.33/);
    expect(within(card).getByText('1/3')).toBeTruthy();
    failing.add('PATCH /v1/pages/p1');
    fireEvent.click(within(card).getByTitle('关闭项目'));
    expect(row('b')).not.toBeNull();
    fireEvent.click(within(card).getByText('官网'));
    expect(row('b')).toBeNull();
  });
});
