import { afterAll, afterEach, beforeAll, beforeEach, describe, expect, it } from 'vitest';
import { setPageEnv } from '../env';
import { testEnv, type TestEnv } from '../testEnv';
import {
  archiveProject,
  createProject,
  createReport,
  createTodo,
  fetchProjects,
  fetchReportContent,
  fetchReports,
  fetchTodos,
  setTodoDone,
} from './client';
import {
  blockList,
  dividerBlock,
  projectPage,
  queryAnswer,
  reportPage,
  taskPage,
  textBlock,
  todoBlock,
} from './fixtures';
import { notionProjectsDatabaseId as PROJECTS, notionReportsDatabaseId as REPORTS, notionTodosDatabaseId as TODOS } from './ids';
import { readNativeToken, sendNotionRequest } from './request';

let env: TestEnv;
let answers: ((args: Record<string, unknown>) => unknown)[];

beforeEach(() => {
  answers = [];
  env = testEnv({
    handlers: {
      fetch_notion: (args) => {
        const next = answers.shift();
        if (!next) throw new Error(`unexpected request ${String(args.path)}`);
        return next(args);
      },
      get_notion_token: () => 'secret_native',
    },
  });
  setPageEnv(env);
});
afterEach(() => setPageEnv(null));

const answer = (...values: unknown[]) => {
  for (const value of values) answers.push(() => (typeof value === 'string' ? value : JSON.stringify(value)));
};
const requests = () => env.channel.calls.filter((c) => c.cmd === 'fetch_notion').map((c) => c.args);

describe('the native proxy', () => {
  it('leaves out what is not given, and passes a rejection through unchanged', async () => {
    answer('{}', '{}');
    await sendNotionRequest('/v1/users/me');
    await sendNotionRequest('/v1/pages', 'POST', '{"a":1}', 'tok');
    expect(requests()).toEqual([
      { path: '/v1/users/me', method: 'GET' },
      { path: '/v1/pages', method: 'POST', body: '{"a":1}', token: 'tok' },
    ]);
    answers.push(() => {
      throw 'Notion API error (401 Unauthorized): {"code":"unauthorized"}';
    });
    await expect(fetchProjects('tok')).rejects.toBe('Notion API error (401 Unauthorized): {"code":"unauthorized"}');
    await expect(readNativeToken()).resolves.toBe('secret_native');
  });
});

describe('the requests of the nine operations', () => {
  const created = { object: 'page', id: 'new-id', created_time: '2026-01-11T09:30:00.000Z' };
  // operation, answers, then each request as [method, path, body text]
  const cases: [string, () => Promise<unknown>, unknown[], [string, string, string | undefined][]][] = [
    ['fetchTodos', () => fetchTodos('tok'), [queryAnswer([])],
      [['POST', `/v1/databases/${TODOS}/query`, '{"sorts":[{"timestamp":"created_time","direction":"descending"}],"page_size":100}']]],
    ['createTodo with everything', () => createTodo('tok', 'Write', 'High', 'proj-1', ['工作', '暂停']), [created],
      [['POST', '/v1/pages', `{"parent":{"database_id":"${TODOS}"},"properties":{"Name":{"title":[{"text":{"content":"Write"}}]},"Priority":{"select":{"name":"High"}},"Status":{"checkbox":false},"Project":{"relation":[{"id":"proj-1"}]},"Tags":{"multi_select":[{"name":"工作"},{"name":"暂停"}]}}}`]]],
    ['createTodo with the defaults', () => createTodo('tok', 'Read', undefined, undefined, []), [created],
      [['POST', '/v1/pages', `{"parent":{"database_id":"${TODOS}"},"properties":{"Name":{"title":[{"text":{"content":"Read"}}]},"Priority":{"select":{"name":"Medium"}},"Status":{"checkbox":false}}}`]]],
    ['setTodoDone', () => setTodoDone('tok', 'task-1', true), [created],
      [['PATCH', '/v1/pages/task-1', '{"properties":{"Status":{"checkbox":true}}}']]],
    ['fetchReports', () => fetchReports('tok'), [queryAnswer([])],
      [['POST', `/v1/databases/${REPORTS}/query`, '{"sorts":[{"property":"Date","direction":"descending"}],"page_size":10}']]],
    ['fetchReportContent', () => fetchReportContent('tok', 'rep-1'), [blockList([textBlock('paragraph', ['x'])])],
      [['GET', '/v1/blocks/rep-1/children?page_size=100', undefined]]],
    ['fetchReportContent of a blank report', () => fetchReportContent('tok', 'rep-1'), [blockList([]), reportPage()],
      [['GET', '/v1/blocks/rep-1/children?page_size=100', undefined], ['GET', '/v1/pages/rep-1', undefined]]],
    ['createReport', () => createReport('tok', '2026-01-11', 'First\n\nSecond'), [created],
      [['POST', '/v1/pages', `{"parent":{"database_id":"${REPORTS}"},"properties":{"Name":{"title":[{"text":{"content":"日报 2026-01-11"}}]},"Date":{"date":{"start":"2026-01-11"}},"Content":{"rich_text":[{"type":"text","text":{"content":"First\\n\\nSecond"}}]}},"children":[{"type":"paragraph","paragraph":{"rich_text":[{"type":"text","text":{"content":"First"}}]}},{"type":"paragraph","paragraph":{"rich_text":[{"type":"text","text":{"content":"Second"}}]}}]}`]]],
    ['fetchProjects', () => fetchProjects('tok'), [queryAnswer([])],
      [['POST', `/v1/databases/${PROJECTS}/query`, '{"page_size":50}']]],
    ['archiveProject', () => archiveProject('tok', 'proj-1'), [created],
      [['PATCH', '/v1/pages/proj-1', '{"archived":true}']]],
    ['createProject', () => createProject('tok', 'Launch'), [created],
      [['POST', '/v1/pages', `{"parent":{"database_id":"${PROJECTS}"},"properties":{"Name":{"title":[{"text":{"content":"Launch"}}]}}}`]]],
  ];

  it.each(cases)('%s', async (_name, run, replies, expected) => {
    answer(...replies);
    await run();
    expect(requests()).toEqual(
      expected.map(([method, path, body]) => (body === undefined ? { path, method, token: 'tok' } : { path, method, body, token: 'tok' })),
    );
  });

  it('answers the new records', async () => {
    answer(created, created, created);
    await expect(createTodo('tok', 'Write', 'Low', 'proj-1', ['生活', '暂停'])).resolves.toEqual({
      id: 'new-id', name: 'Write', status: false, priority: 'Low', tags: ['生活', '暂停'], category: '生活', paused: true,
      projectId: 'proj-1', createdTime: '2026-01-11T09:30:00.000Z',
    });
    await expect(createProject('tok', 'Launch')).resolves.toEqual({ id: 'new-id', name: 'Launch', status: '' });
    await expect(createReport('tok', '2026-01-11', '\n  \nfirst line\nsecond')).resolves.toEqual({
      id: 'new-id', date: '2026-01-11', summary: '  ',
    });
  });

  it('refuses an answer without results or without a page id', async () => {
    answer({ object: 'error' }, { object: 'page' });
    await expect(fetchTodos('tok')).rejects.toThrow('without results');
    await expect(createProject('tok', 'x')).rejects.toThrow('without a page id');
  });
});

describe('records from Notion pages', () => {
  const savedTz = process.env.TZ;
  // A zone east of UTC, where the UTC date of an early-morning report is the day before.
  beforeAll(() => void (process.env.TZ = 'Asia/Shanghai'));
  afterAll(() => void (process.env.TZ = savedTz));

  it('maps tasks, dropping archived ones', async () => {
    answer(queryAnswer([
      taskPage({ id: 'a', name: 'Both', tags: ['工作', '生活'], priority: 'High', projects: ['p1', 'p2'], due: '2026-01-12', created: '2026-01-10T01:00:00.000Z' }),
      taskPage({ id: 'b', name: null, tags: ['暂停'], priority: null, status: true }),
      taskPage({ id: 'c', tags: ['生活'], priority: 'Urgent', due: '2026-01-13T09:00:00.000+08:00' }),
      taskPage({ id: 'gone', archived: true }),
    ]));
    const todos = await fetchTodos('tok');
    expect(todos).toEqual([
      { id: 'a', name: 'Both', status: false, priority: 'High', tags: ['工作', '生活'], category: '工作', paused: false, projectId: 'p1', dueDate: '2026-01-12', createdTime: '2026-01-10T01:00:00.000Z' },
      { id: 'b', name: '', status: true, priority: 'Medium', tags: ['暂停'], category: '项目', paused: true, createdTime: '2026-01-10T08:00:00.000Z' },
      { id: 'c', name: 'Task', status: false, priority: 'Urgent', tags: ['生活'], category: '生活', paused: false, dueDate: '2026-01-13T09:00:00.000+08:00', createdTime: '2026-01-10T08:00:00.000Z' },
    ]);
    expect(Object.keys(todos[1] ?? {})).not.toContain('projectId');
  });

  it('maps projects and reports', async () => {
    answer(
      queryAnswer([projectPage({ id: 'p1', name: 'Tovelin', status: 'Done', archived: true }), projectPage({ id: 'p2', name: null, status: null })]),
      queryAnswer([
        reportPage({ id: 'r1', date: '2026-01-09', content: ['Shipped', ' more'], summary: ['unused'] }),
        reportPage({ id: 'r2', date: null, summary: ['From summary'], created: '2026-01-09T17:30:00.000Z' }),
        reportPage({ id: 'r3', date: null, created: '2026-01-09T15:30:00.000Z' }),
      ]),
    );
    expect(await fetchProjects('tok')).toEqual([
      { id: 'p1', name: 'Tovelin', status: 'Done', archived: true },
      { id: 'p2', name: '', status: '', archived: false },
    ]);
    // 17:30 UTC is already the next morning in Shanghai; 15:30 is still the same evening.
    expect(await fetchReports('tok')).toEqual([
      { id: 'r1', date: '2026-01-09', summary: 'Shipped' },
      { id: 'r2', date: '2026-01-10', summary: 'From summary' },
      { id: 'r3', date: '2026-01-09', summary: '' },
    ]);
  });
});

describe('fetchReportContent', () => {
  it('turns each block into a line by its type', async () => {
    answer(blockList([
      textBlock('heading_1', ['Day']),
      textBlock('heading_2', ['Work']),
      textBlock('heading_3', ['Morning']),
      textBlock('paragraph', ['Wrote ', 'tests']),
      textBlock('paragraph', []),
      textBlock('bulleted_list_item', ['one']),
      textBlock('numbered_list_item', ['first']),
      textBlock('numbered_list_item', ['second']),
      todoBlock(['done thing'], true),
      todoBlock(['open thing'], false),
      dividerBlock(),
    ]));
    await expect(fetchReportContent('tok', 'r')).resolves.toBe(
      '# Day\n## Work\n### Morning\nWrote tests\n- one\n1. first\n1. second\n[x] done thing\n[ ] open thing',
    );
  });

  const blank = blockList([textBlock('paragraph', []), textBlock('paragraph', ['   ']), dividerBlock()]);
  it.each([
    ['Content', reportPage({ content: ['All ', 'of it'], summary: ['no'] }), 'All of it'],
    ['Summary', reportPage({ summary: ['Short', ' form'] }), 'Short form'],
    ['nothing', reportPage(), '无内容'],
  ])('falls back to the page’s %s when the blocks are blank', async (_name, page, text) => {
    answer(blank, page);
    await expect(fetchReportContent('tok', 'r')).resolves.toBe(text);
  });
});

describe('createReport within the Notion API limits', () => {
  const created = { object: 'page', id: 'rep-9', created_time: '2026-01-11T09:30:00.000Z' };
  type Body = { properties: { Content: { rich_text: { text: { content: string } }[] } }; children: { paragraph: { rich_text: { text: { content: string } }[] } }[] };
  const bodyOf = (i: number) => JSON.parse(String(requests()[i]?.body)) as Body;
  const fragments = (block: Body['children'][number] | undefined) => (block?.paragraph.rich_text ?? []).map((f) => f.text.content);

  it('sends a long line as fragments of at most 2000, never splitting a character', async () => {
    const line = 'a'.repeat(1999) + '😀' + 'b'.repeat(2500);
    answer(created);
    await createReport('tok', '2026-01-11', line);
    const body = bodyOf(0);
    const pieces = fragments(body.children[0]);
    expect(pieces.map((p) => p.length)).toEqual([1999, 2000, 502]);
    expect(pieces.join('')).toBe(line);
    expect(body.properties.Content.rich_text[0]?.text.content).toBe('a'.repeat(1999));
  });

  it('appends blocks past the first 100 in batches of 100', async () => {
    const text = Array.from({ length: 250 }, (_, i) => `line ${i + 1}`).join('\n');
    answer(created, { object: 'list', results: [] }, { object: 'list', results: [] });
    await expect(createReport('tok', '2026-01-11', text)).resolves.toMatchObject({ id: 'rep-9', summary: 'line 1' });
    const [first, second, third] = requests();
    expect(bodyOf(0).children).toHaveLength(100);
    expect([second?.method, second?.path, third?.path]).toEqual(['PATCH', '/v1/blocks/rep-9/children', '/v1/blocks/rep-9/children']);
    const appended = [1, 2].map((i) => JSON.parse(String(requests()[i]?.body)).children as Body['children']);
    expect(appended.map((batch) => batch.length)).toEqual([100, 50]);
    expect(fragments(appended[1]?.[49])).toEqual(['line 250']);
    expect(first?.token).toBe('tok');
  });

  it('cuts the summary to 50 on a character boundary', async () => {
    answer(created);
    await expect(createReport('tok', '2026-01-11', 'x'.repeat(49) + '😀 and more')).resolves.toMatchObject({ summary: 'x'.repeat(49) });
  });
});
