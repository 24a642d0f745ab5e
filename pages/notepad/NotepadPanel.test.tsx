import { act, cleanup, fireEvent, render } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { notionTodosDatabaseId } from '../shared/model';
import { deferred, fakeHost, type FakeHost } from '../shared/testing/fakeHost';
import { LEAVE_MS, NotepadPanel } from './NotepadPanel';

type Handler = (args: Record<string, unknown>) => unknown;

const page = (id: string, priority = 'Medium', tags: string[] = []) => ({
  id,
  properties: {
    Name: { title: [{ plain_text: `task ${id}` }] },
    Priority: { select: { name: priority } },
    Tags: { multi_select: tags.map((name) => ({ name })) },
  },
});

let host: FakeHost;
let handlers: Record<string, Handler>;
let pages: unknown[];
let tags: string[];

const SCHEMA = `/v1/databases/${notionTodosDatabaseId}`;
const QUERY = `${SCHEMA}/query`;

function notion(args: Record<string, unknown>): string {
  if (args.path === SCHEMA) return JSON.stringify({ properties: { Tags: { multi_select: { options: tags.map((name) => ({ name })) } } } });
  if (args.path === QUERY) return JSON.stringify({ results: pages });
  if (args.path === '/v1/pages') return JSON.stringify({ id: 'new' });
  return '{}';
}

beforeEach(() => {
  vi.useFakeTimers();
  localStorage.clear();
  localStorage.setItem('tovelin_settings', JSON.stringify({ notionToken: 'secret' }));
  pages = [];
  tags = [];
  handlers = { fetch_notion: notion };
  host = fakeHost(handlers, { label: 'notepad' });
});

afterEach(() => {
  cleanup();
  vi.useRealTimers();
  vi.restoreAllMocks();
  delete window.__TOVELIN__;
});

const settle = (ms = 0) => act(async () => void (await vi.advanceTimersByTimeAsync(ms)));
const notionCalls = (method?: string) => host.sent('fetch_notion').filter((args) => !method || args.method === method);
// Always awaited: an event delivered in an act left running mixes its updates into the next act
// and leaves the following tests rendering nothing.
const fire = (event: string, payload?: unknown) => host.deliver(event, payload);
const body = (args: Record<string, unknown> | undefined) => JSON.parse(String(args?.body)) as unknown;

async function mount() {
  const view = render(<NotepadPanel />);
  await settle();
  const el = view.container;
  const input = el.querySelector('input')!;
  return {
    ...view,
    input,
    rows: () => [...el.querySelectorAll('.np-name')].map((n) => n.textContent),
    text: (selector: string) => el.querySelector(selector)?.textContent,
    type: async (value: string) => {
      fireEvent.change(input, { target: { value } });
      fireEvent.keyDown(input, { key: 'Enter' });
      await settle();
    },
  };
}

describe('list and filter', () => {
  it('lists all open tasks, sorted by priority then newest, with tags and labels', async () => {
    tags = ['工作', '生活'];
    pages = [page('a', 'High', ['工作', '生活', '暂停']), page('b', 'Urgent'), { id: 'c', properties: {} }];
    const { rows, text, container, input } = await mount();
    expect(rows()).toEqual(['task a', 'task b', '']);
    expect(text('.np-count')).toBe('3');
    expect(text('.np-sub')).toBe('1 个高优先级');
    expect(text('.np-tags')).toBe('工作 / 生活');
    expect([...container.querySelectorAll('.np-row')].map((r) => r.className)).toEqual([
      'np-row high',
      'np-row medium',
      'np-row medium',
    ]);
    expect([...container.querySelectorAll('.np-priority')].map((p) => p.textContent)).toEqual(['高', '中', '中']);
    expect([...container.querySelectorAll('.np-chip')].map((c) => c.textContent)).toEqual(['全部', '工作', '生活']);
    expect(container.querySelector('.np-chip.active')?.textContent).toBe('全部');
    expect(input.placeholder).toBe('快速记录任务');
    expect(notionCalls('GET')).toEqual([{ path: SCHEMA, method: 'GET', token: 'secret' }]);
    expect(body(notionCalls('POST')[0])).toEqual({
      filter: { property: 'Status', checkbox: { equals: false } },
      sorts: [
        { property: 'Priority', direction: 'ascending' },
        { timestamp: 'created_time', direction: 'descending' },
      ],
      page_size: 8,
    });
  });

  it('a stored filter narrows the query, the texts and new tasks; 全部 removes it', async () => {
    localStorage.setItem('tovelin_notepad_filter', '工作');
    tags = ['工作', '生活'];
    const { text, container, input, type, getByText } = await mount();
    expect(container.querySelector('.np-chip.active')?.textContent).toBe('工作');
    expect(text('.np-sub')).toBe('工作待办');
    expect(input.placeholder).toBe('添加到 工作');
    expect(text('.np-state-title')).toBe('工作 已清空');
    expect(text('.np-state-hint')).toBe('下面可以继续捕获新任务');
    expect((body(notionCalls('POST')[0]) as { filter: unknown }).filter).toEqual({
      and: [
        { property: 'Status', checkbox: { equals: false } },
        { property: 'Tags', multi_select: { contains: '工作' } },
      ],
    });

    await type('  写周报 ');
    const created = notionCalls('POST').find((c) => c.path === '/v1/pages');
    expect(body(created)).toEqual({
      parent: { database_id: notionTodosDatabaseId },
      properties: {
        Name: { title: [{ text: { content: '写周报' } }] },
        Priority: { select: { name: 'Medium' } },
        Status: { checkbox: false },
        Tags: { multi_select: [{ name: '工作' }] },
      },
    });
    expect(text('.np-tags')).toBe('工作');

    const queries = notionCalls('POST').filter((c) => c.path === QUERY).length;
    fireEvent.click(getByText('全部'));
    expect(container.querySelector('.np-skeleton')?.getAttribute('aria-label')).toBe('加载中');
    await settle();
    expect(localStorage.getItem('tovelin_notepad_filter')).toBeNull();
    expect(notionCalls('POST').filter((c) => c.path === QUERY)).toHaveLength(queries + 1);
    expect(text('.np-state-title')).toBe('全部完成');

    fireEvent.click(getByText('生活'));
    await settle();
    expect(localStorage.getItem('tovelin_notepad_filter')).toBe('生活');
  });

  it('a failed query is only logged and keeps the list; a failed tag read only warns', async () => {
    const error = vi.spyOn(console, 'error').mockImplementation(() => undefined);
    const warn = vi.spyOn(console, 'warn').mockImplementation(() => undefined);
    pages = [page('a')];
    handlers.fetch_notion = (args) => {
      if (args.method === 'GET') throw new Error('Notion API error (403 Forbidden): no');
      return notion(args);
    };
    const { rows, container, getByTitle } = await mount();
    expect(warn).toHaveBeenCalledWith('Failed to fetch tags:', expect.any(Error));
    expect(container.querySelector('.np-chips')).toBeNull();
    handlers.fetch_notion = () => {
      throw new Error('offline');
    };
    fireEvent.click(getByTitle('刷新'));
    await settle();
    expect(error).toHaveBeenCalledWith('Notepad fetchTodos error:', expect.any(Error));
    expect(rows()).toEqual(['task a']);
    expect(container.querySelector('.np-state')).toBeNull();
  });

  // How the list query fails -> what the body says; never that the list is done.
  it.each<[string, () => unknown]>([
    ['a refused token', () => Promise.reject('Notion API error (401 Unauthorized): {}')],
    ['no connection', () => Promise.reject("Couldn't connect to server")],
    ['a 429', () => Promise.reject('Notion API error (429 Too Many Requests, retry after 5 s): {}')],
    ['an answer that is not JSON', () => '{"results": ['],
    ['an answer without results', () => '{"object": "list"}'],
  ])('says so when the list fails with %s, and recovers with "重试"', async (_name, failing) => {
    vi.spyOn(console, 'error').mockImplementation(() => undefined);
    localStorage.setItem('tovelin_notepad_filter', '工作');
    handlers.fetch_notion = (args) => (args.path === QUERY ? failing() : notion(args));
    const { rows, text, container, getByText } = await mount();
    expect([text('.np-state-title'), text('.np-state-hint')]).toEqual([
      '便签加载失败',
      '无法从 Notion 读取待办，检查网络或 Token 后重试',
    ]);
    expect(container.textContent).not.toMatch(/全部完成|已清空/);
    pages = [page('a')];
    handlers.fetch_notion = notion;
    fireEvent.click(getByText('重试'));
    await settle();
    expect([rows(), container.querySelector('.np-state')]).toEqual([['task a'], null]);
  });

  it('over the rows of an earlier load, a failed refresh says the list is old', async () => {
    vi.spyOn(console, 'error').mockImplementation(() => undefined);
    pages = [page('a')];
    const { rows, text, getByTitle, getByText, container } = await mount();
    handlers.fetch_notion = () => Promise.reject('Timeout was reached');
    fireEvent.click(getByTitle('刷新'));
    await settle();
    expect([rows(), text('.np-failed span')]).toEqual([['task a'], '便签加载失败，显示的是上次的列表']);
    handlers.fetch_notion = notion;
    fireEvent.click(getByText('重试'));
    await settle();
    expect([rows(), container.querySelector('.np-failed')]).toEqual([['task a'], null]);
  });

  it('without a token shows the message, sends nothing and keeps typed text', async () => {
    localStorage.clear();
    const { text, input, type, container } = await mount();
    expect(text('.np-state-title')).toBe('未配置 Notion Token');
    expect(text('.np-state-hint')).toBe('在设置里连接 Notion 后同步任务');
    expect(container.querySelector('.np-chips')).toBeNull();
    await type('买牛奶');
    expect(input.value).toBe('买牛奶');
    expect(notionCalls()).toEqual([]);
  });

  // What the list answers once a token is stored after "未配置 Notion Token".
  it.each<[string, () => unknown, string]>([
    ['a task', () => JSON.stringify({ results: [page('a')] }), 'task a中'],
    ['no task', () => JSON.stringify({ results: [] }), '全部完成下面可以继续捕获新任务'],
    ['a failure', () => Promise.reject("Couldn't connect to server"), '便签加载失败无法从 Notion 读取待办，检查网络或 Token 后重试重试'],
  ])('a token stored later shows the placeholders until the list answers with %s', async (_name, answer, shown) => {
    vi.spyOn(console, 'error').mockImplementation(() => undefined);
    localStorage.clear();
    const { text } = await mount();
    expect(text('.np-body')).toBe('未配置 Notion Token在设置里连接 Notion 后同步任务');
    localStorage.setItem('tovelin_settings', JSON.stringify({ notionToken: 'secret' }));
    const held = deferred();
    handlers.fetch_notion = async (args) => (args.path === QUERY ? held.promise.then(answer) : notion(args));
    await fire('notepad-shown');
    expect(text('.np-body')).toBe('');
    expect(text('.np-skeleton')).toBe('');
    held.resolve(undefined);
    await settle();
    expect(text('.np-body')).toBe(shown);
  });
});

describe('capture and completion', () => {
  it('a new task goes first and the eighth drops off; blank input sends nothing', async () => {
    pages = Array.from({ length: 8 }, (_, i) => page(`t${i + 1}`));
    const { rows, type, input } = await mount();
    await type('   ');
    expect(input.value).toBe('   ');
    expect(notionCalls().filter((c) => c.path === '/v1/pages')).toEqual([]);
    await type('新任务');
    expect(input.value).toBe('');
    expect(rows()).toEqual(['新任务', 'task t1', 'task t2', 'task t3', 'task t4', 'task t5', 'task t6', 'task t7']);
  });

  it('a failed creation keeps the text and says so, also after reopening; the next success clears both', async () => {
    const error = vi.spyOn(console, 'error').mockImplementation(() => undefined);
    pages = [page('a')];
    handlers.fetch_notion = (args) => {
      if (args.path === '/v1/pages') throw new Error('Notion API error (400 Bad Request): x');
      return notion(args);
    };
    const { rows, type, input, text } = await mount();
    await type('买牛奶');
    expect(input.value).toBe('买牛奶');
    expect(rows()).toEqual(['task a']);
    expect(text('[role="alert"]')).toBe('添加失败，内容已保留');
    expect(error).toHaveBeenCalledWith('Create todo failed:', expect.any(Error));

    await fire('notepad-shown');
    expect(input.value).toBe('买牛奶');
    expect(text('.np-notice')).toBe('添加失败，内容已保留');

    handlers.fetch_notion = notion;
    await type(input.value);
    expect(input.value).toBe('');
    expect(text('.np-notice')).toBeUndefined();
    expect(rows()).toEqual(['买牛奶', 'task a']);
  });

  it('a creation Notion takes under the failure bar reads the list again', async () => {
    vi.spyOn(console, 'error').mockImplementation(() => undefined);
    pages = [page('a')];
    const { rows, type, getByTitle, container } = await mount();
    handlers.fetch_notion = () => Promise.reject('Timeout was reached');
    fireEvent.click(getByTitle('刷新'));
    await settle();
    expect(container.querySelector('.np-failed')).not.toBeNull();
    handlers.fetch_notion = notion;
    pages = [page('new'), page('b')];
    await type('新任务');
    expect([rows(), container.querySelector('.np-failed')]).toEqual([['task new', 'task b'], null]);
  });

  it('a slow failed creation puts its text before what was typed meanwhile', async () => {
    vi.spyOn(console, 'error').mockImplementation(() => undefined);
    handlers.fetch_notion = (args) =>
      args.path === '/v1/pages'
        ? new Promise((_resolve, reject) => setTimeout(() => reject(new Error('offline')), 500))
        : notion(args);
    const { type, input } = await mount();
    await type('第一条');
    expect(input.value).toBe('');
    fireEvent.change(input, { target: { value: '第二' } });
    await settle(500);
    expect(input.value).toBe('第一条 第二');
  });

  it('a ticked task leaves after 300 ms when its request succeeds, whatever follows', async () => {
    pages = [page('a', 'High'), page('b')];
    const { rows, container } = await mount();
    fireEvent.click(container.querySelector('.np-check')!);
    await settle(0);
    expect(container.querySelector('.np-row')?.classList.contains('leaving')).toBe(true);
    // A query answering meanwhile still has the task; it goes anyway.
    await fire('notepad-shown');
    await settle(299);
    expect(rows()).toEqual(['task a', 'task b']);
    await settle(1);
    expect(rows()).toEqual(['task b']);
    expect(container.querySelector('.leaving')).toBeNull();
    expect(notionCalls('PATCH')).toEqual([
      { path: '/v1/pages/a', method: 'PATCH', token: 'secret', body: '{"properties":{"Status":{"checkbox":true}}}' },
    ]);
  });

  // How long the tick request takes to answer and whether it fails.
  it.each([
    ['a fast failure', 0, true],
    ['a slow failure', 800, true],
    ['a slow success', 800, false],
  ])('%s: the row stays leaving until the answer, then goes or comes back', async (_name, delay, fails) => {
    const error = vi.spyOn(console, 'error').mockImplementation(() => undefined);
    pages = [page('a', 'High'), page('b')];
    const answerTick = (resolve: (text: string) => void, reject: (err: Error) => void) =>
      fails ? reject(new Error('Notion API error (500 Internal Server Error): x')) : resolve('{}');
    handlers.fetch_notion = (args) =>
      args.method === 'PATCH'
        ? new Promise((resolve, reject) => setTimeout(() => answerTick(resolve, reject), delay))
        : notion(args);
    const { rows, container, text } = await mount();
    fireEvent.click(container.querySelector('.np-check')!);
    if (delay > LEAVE_MS) {
      await settle(delay - 1);
      expect(rows()).toEqual(['task a', 'task b']);
      expect(container.querySelector('.np-row')?.classList.contains('leaving')).toBe(true);
      await settle(1);
    } else {
      await settle(delay);
    }
    expect(container.querySelector('.leaving')).toBeNull();
    expect(rows()).toEqual(fails ? ['task a', 'task b'] : ['task b']);
    expect(text('[role="alert"]')).toBe(fails ? '完成失败，任务已放回' : undefined);
    expect(error.mock.calls.some((c) => c[0] === 'Toggle failed:')).toBe(fails);
  });
});

describe('overlapping queries', () => {
  // 工作 is chosen first, then 生活; their answers arrive in the given order.
  it.each([
    ['the older answers first', ['工作', '生活']],
    ['the older answers last', ['生活', '工作']],
  ])('switching chips quickly lists the last chip\'s tasks when %s', async (_name, order) => {
    tags = ['工作', '生活'];
    pages = [page('all')];
    const { rows, container, getByText } = await mount();
    const held: Record<string, () => void> = {};
    handlers.fetch_notion = (args) => {
      if (args.path !== QUERY) return notion(args);
      const tag = JSON.stringify(body(args)).includes('工作') ? '工作' : '生活';
      return new Promise((resolve) => {
        held[tag] = () => resolve(JSON.stringify({ results: [page(tag === '工作' ? 'work' : 'life')] }));
      });
    };
    fireEvent.click(getByText('工作'));
    await settle();
    fireEvent.click(getByText('生活'));
    await settle();
    let newestIn = false;
    for (const tag of order) {
      held[tag]!();
      await settle();
      newestIn ||= tag === '生活';
      expect(rows()).not.toContain('task work');
      // The placeholders stay until the newest answer is in.
      expect(container.querySelector('.np-skeleton') === null).toBe(newestIn);
    }
    expect(rows()).toEqual(['task life']);
    expect(container.querySelector('.np-chip.active')?.textContent).toBe('生活');
  });
});

describe('window', () => {
  it('on notepad-shown requeries without placeholders, empties the input and focuses it after 80 ms', async () => {
    const { input, container } = await mount();
    fireEvent.change(input, { target: { value: 'draft' } });
    const queries = notionCalls('POST').length;
    await fire('notepad-shown');
    expect(container.querySelector('.np-skeleton')).toBeNull();
    expect(input.value).toBe('');
    await settle(79);
    expect(document.activeElement).not.toBe(input);
    await settle(1);
    expect(document.activeElement).toBe(input);
    expect(notionCalls('POST')).toHaveLength(queries + 1);
  });

  it('hides 150 ms after losing the focus, even when it comes back meanwhile', async () => {
    await mount();
    const hides = () => host.sent('plugin:window|hide');
    await fire('tovelin://blur');
    await settle(100);
    await fire('tovelin://focus');
    await settle(49);
    expect(hides()).toHaveLength(0);
    await settle(1);
    expect(hides()).toEqual([{ label: 'notepad' }]);
  });
});
