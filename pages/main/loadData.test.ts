import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import {
  notionProjectsDatabaseId,
  notionReportsDatabaseId,
  notionTodosDatabaseId,
  setPageEnv,
  SETTINGS_KEY,
  TODOS_KEY,
} from '../shared/model';
import { projectPage, queryAnswer, reportPage, taskPage } from '../shared/model/notion/fixtures';
import { testEnv, type TestEnv } from '../shared/model/testEnv';
import { protectNotionToken, setTokenKeyStore, indexedDbKeyStore, type TokenKeyStore } from '../shared/model/tokenProtection';
import { loadData, queryFailure } from './loadData';
import { createMainWindowStore, settingsSaved, type MainWindowStore } from './store';

function memoryKeys(): TokenKeyStore {
  let key: CryptoKey | null = null;
  return {
    load: async () => key,
    keep: async (k) => (key ??= k),
  };
}

const paths = {
  todos: `/v1/databases/${notionTodosDatabaseId}/query`,
  reports: `/v1/databases/${notionReportsDatabaseId}/query`,
  projects: `/v1/databases/${notionProjectsDatabaseId}/query`,
};

type Answer = () => unknown;
let answers: Record<string, Answer>;
let env: TestEnv;
let log: { error: ReturnType<typeof vi.fn<(...data: unknown[]) => void>> };
let stores: MainWindowStore[] = [];

function start(storage: Record<string, string> = {}, nativeToken = '') {
  env = testEnv({
    storage,
    handlers: {
      get_notion_token: () => nativeToken,
      fetch_notion: (args) => {
        const answer = answers[String(args.path)];
        if (!answer) throw new Error(`unexpected request ${String(args.path)}`);
        return answer();
      },
    },
  });
  setPageEnv(env);
  const store = createMainWindowStore({ env, applyAppearance: () => undefined });
  stores.push(store);
  return store;
}

const notionCalls = () => env.channel.calls.filter((c) => c.cmd === 'fetch_notion');
const json = (value: unknown) => () => JSON.stringify(value);

beforeEach(() => {
  setTokenKeyStore(memoryKeys());
  log = { error: vi.fn() };
  answers = {
    [paths.todos]: json(queryAnswer([taskPage({ id: 't1', name: 'Write', tags: ['工作'] })])),
    [paths.reports]: json(queryAnswer([reportPage({ id: 'r1', date: '2026-01-09', content: ['Done'] })])),
    [paths.projects]: json(queryAnswer([projectPage({ id: 'p1', name: 'Tovelin' })])),
  };
});

afterEach(async () => {
  await Promise.all(stores.map(settingsSaved));
  stores = [];
  setPageEnv(null);
  setTokenKeyStore(indexedDbKeyStore);
});

describe('loadData', () => {
  it('copies the native token into the settings, and loads again with the stored one', async () => {
    const store = start({}, 'secret_env');
    await loadData({ store, log });
    expect(store.getState().settings.notionToken).toBe('secret_env');
    expect(env.channel.emitted).toContainEqual({ target: null, event: 'settings-changed', payload: { transparency: 100 } });
    // The token changed, so the shell loads once more.
    await loadData({ store, log });
    expect(env.channel.calls.filter((c) => c.cmd === 'get_notion_token')).toHaveLength(1);
    expect(notionCalls()).toHaveLength(6);
    expect(notionCalls().every((c) => c.args.token === 'secret_env')).toBe(true);
    expect(store.getState()).toMatchObject({ notionConnected: true });
    expect(store.getState().todos.map((t) => t.id)).toEqual(['t1']);
    expect(store.getState().reports).toEqual([{ id: 'r1', date: '2026-01-09', summary: 'Done' }]);
    expect(store.getState().projects).toEqual([{ id: 'p1', name: 'Tovelin', status: '进行中', archived: false }]);

    await settingsSaved(store);
    for (const value of env.storage.items.values()) expect(value).not.toContain('secret_env');
    expect(JSON.parse(env.storage.items.get(SETTINGS_KEY) ?? '{}').notionToken).toMatch(/^tovelin-protected:v2:/);
  });

  it('sends nothing without a token and keeps an earlier snapshot', async () => {
    const store = start({ [TODOS_KEY]: '[{"id":"old"}]' });
    await loadData({ store, log });
    expect(store.getState().notionConnected).toBe(false);
    expect(notionCalls()).toEqual([]);
    expect(env.storage.items.get(TODOS_KEY)).toBe('[{"id":"old"}]');
    expect(env.storage.items.has(SETTINGS_KEY)).toBe(false);
  });

  it('waits for the stored token to be revealed and uses it, trimmed', async () => {
    const sealed = await protectNotionToken('  secret_kept ');
    const store = start({ [SETTINGS_KEY]: JSON.stringify({ notionToken: sealed }) }, 'secret_env');
    expect(store.getState().settings.notionToken).toBe('');
    await loadData({ store, log });
    expect(env.channel.calls.some((c) => c.cmd === 'get_notion_token')).toBe(false);
    expect(notionCalls().map((c) => c.args.token)).toEqual(['secret_kept', 'secret_kept', 'secret_kept']);
  });

  it('keeps a stored token it cannot reveal, loading with the native one without copying it', async () => {
    const sealed = await protectNotionToken('secret_lost');
    setTokenKeyStore(memoryKeys()); // the key is gone
    const record = JSON.stringify({ notionToken: sealed, theme: 'light' });
    const store = start({ [SETTINGS_KEY]: record }, 'secret_env');
    await loadData({ store, log });
    expect(notionCalls().map((c) => c.args.token)).toEqual(['secret_env', 'secret_env', 'secret_env']);
    store.getState().updateSettings({ accent: 'green' });
    await settingsSaved(store);
    const saved = JSON.parse(env.storage.items.get(SETTINGS_KEY) ?? '{}');
    expect(saved).toMatchObject({ notionToken: sealed, accent: 'green', theme: 'light' });
  });

  it('stores only what the latest of two overlapping loads fetched', async () => {
    const store = start({ [SETTINGS_KEY]: JSON.stringify({ notionToken: 'secret' }) });
    let release: () => void = () => undefined;
    const held = new Promise<void>((resolve) => (release = resolve));
    answers[paths.todos] = async () => {
      await held;
      return JSON.stringify(queryAnswer([taskPage({ id: 'stale' })]));
    };
    const first = loadData({ store, log });
    await vi.waitFor(() => expect(notionCalls()).toHaveLength(3));
    answers[paths.todos] = json(queryAnswer([taskPage({ id: 'fresh' })]));
    answers[paths.projects] = json(queryAnswer([]));
    await loadData({ store, log });
    release();
    await first;
    expect(store.getState().todos.map((t) => t.id)).toEqual(['fresh']);
    expect(store.getState().projects).toEqual([]);
    expect(JSON.parse(env.storage.items.get(TODOS_KEY) ?? '[]')[0].id).toBe('fresh');
  });

  // A good load of t1, r1, p1, then a second load whose answers are t2, r2, p2 but for the
  // queries that fail: what each list holds afterwards, and the connection.
  const refused = 'Notion API error (401 Unauthorized): {"code":"unauthorized"}';
  const fails = (error: unknown) => () => {
    throw error;
  };
  it.each<[string, Partial<Record<keyof typeof paths, Answer>>, string, boolean, [string[], string[], string[]]]>([
    ['a 401 on the tasks', { todos: fails(refused) }, 'rejected', false, [[], [], []]],
    ['a 403 on the projects', { projects: fails('Notion API error (403 Forbidden): {}') }, 'rejected', false, [[], [], []]],
    ['a refused token beside an unreachable Notion', { todos: fails('Timeout was reached'), reports: fails(refused) }, 'rejected', false, [[], [], []]],
    ['no connection on the reports', { reports: fails("Couldn't connect to server") }, 'unreachable', false, [['t1'], ['r1'], ['p1']]],
    ['a 502 on the tasks', { todos: fails('Notion API error (502 Bad Gateway): upstream') }, 'unreachable', false, [['t1'], ['r1'], ['p1']]],
    ['a 404 on the projects', { projects: fails('Notion API error (404 Not Found): {}') }, 'unreachable', false, [['t1'], ['r1'], ['p1']]],
    ['a tasks answer without results', { todos: json({ object: 'list' }) }, 'unreachable', false, [['t1'], ['r1'], ['p1']]],
    ['a reports answer whose results are no list', { reports: json({ results: { id: 'r9' } }) }, 'unreachable', false, [['t1'], ['r1'], ['p1']]],
    ['a tasks answer that is not JSON', { todos: () => '{"results": [' }, 'unreachable', false, [['t1'], ['r1'], ['p1']]],
    ['a 429 on the projects', { projects: fails('Notion API error (429 Too Many Requests, retry after 5 s): {}') }, 'limited', false, [['t1'], ['r1'], ['p1']]],
    ['a 429 beside a 503', { todos: fails('Notion API error (429 Too Many Requests): {}'), reports: fails('Notion API error (503 Service Unavailable): x') }, 'limited', false, [['t1'], ['r1'], ['p1']]],
  ])('after %s', async (_name, failing, sync, connected, [todos, reports, projects]) => {
    const store = start({ [SETTINGS_KEY]: JSON.stringify({ notionToken: 'secret' }) });
    await loadData({ store, log });
    const snapshot = env.storage.items.get(TODOS_KEY);
    answers = {
      [paths.todos]: failing.todos ?? json(queryAnswer([taskPage({ id: 't2' })])),
      [paths.reports]: failing.reports ?? json(queryAnswer([reportPage({ id: 'r2', date: '2026-01-10' })])),
      [paths.projects]: failing.projects ?? json(queryAnswer([projectPage({ id: 'p2', name: 'Next' })])),
    };
    await loadData({ store, log });
    const state = store.getState();
    expect([state.sync, state.notionConnected]).toEqual([sync, connected]);
    expect([state.todos.map((t) => t.id), state.reports.map((r) => r.id), state.projects.map((p) => p.id)]).toEqual([
      todos,
      reports,
      projects,
    ]);
    const written = JSON.parse(env.storage.items.get(TODOS_KEY) ?? 'null') as { id: string }[];
    if (sync === 'rejected') expect(written).toEqual([]);
    else if (todos[0] === 't1') expect(env.storage.items.get(TODOS_KEY)).toBe(snapshot);
    else expect(written.map((t) => t.id)).toEqual(todos);
    expect(log.error).toHaveBeenCalled();
  });

  it('says when it last stored what Notion answered; no token leaves the lists alone', async () => {
    const store = start({ [SETTINGS_KEY]: JSON.stringify({ notionToken: 'secret' }) });
    expect([store.getState().sync, store.getState().lastSyncAt]).toEqual(['pending', null]);
    const synced = env.clock.now();
    await loadData({ store, log });
    expect([store.getState().sync, store.getState().lastSyncAt]).toEqual(['synced', synced]);
    answers[paths.todos] = fails('Timeout was reached');
    env.clock.advance(60_000);
    await loadData({ store, log });
    expect([store.getState().sync, store.getState().lastSyncAt]).toEqual(['unreachable', synced]);
    store.getState().updateSettings({ notionToken: '' });
    await loadData({ store, log });
    expect(store.getState()).toMatchObject({ sync: 'no-token', notionConnected: false });
    expect(store.getState().todos.map((t) => t.id)).toEqual(['t1']);
  });

  it.each<[string, unknown, string, number | null]>([
    ['a refused token', 'Notion API error (401 Unauthorized): {}', 'rejected', null],
    ['a 429 that says when', 'Notion API error (429 Too Many Requests, retry after 30 s): {}', 'limited', 30],
    ['a 429 that does not', 'Notion API error (429 Too Many Requests): {}', 'limited', null],
    ['a gateway', 'Notion API error (502 Bad Gateway): 429', 'unreachable', null],
    ['an error of the page', new SyntaxError('Unexpected end of JSON input'), 'unreachable', null],
    ['a transport text', 'Timeout was reached', 'unreachable', null],
  ])('reads %s', (_name, error, kind, retryAfter) => {
    const failure = queryFailure(error);
    expect([failure.kind, failure.kind === 'limited' ? failure.retryAfter : null]).toEqual([kind, retryAfter]);
  });

  it('sends nothing before the time a 429 asked to wait; a good load forgets it', async () => {
    const store = start({ [SETTINGS_KEY]: JSON.stringify({ notionToken: 'secret' }) });
    answers[paths.reports] = fails('Notion API error (429 Too Many Requests, retry after 30 s): {}');
    await loadData({ store, log });
    expect(store.getState()).toMatchObject({ sync: 'limited', retryAt: env.clock.now() + 30_000, loading: false });
    answers[paths.reports] = json(queryAnswer([]));
    env.clock.advance(10_000);
    const waits: number[] = [];
    const sleep = async (ms: number) => {
      waits.push(ms);
      expect(notionCalls()).toHaveLength(3);
      expect(store.getState().loading).toBe(true);
      env.clock.advance(ms);
    };
    await loadData({ store, log, sleep });
    expect(waits).toEqual([20_000]);
    expect(notionCalls()).toHaveLength(6);
    expect(store.getState()).toMatchObject({ sync: 'synced', retryAt: null, loading: false });
    await loadData({ store, log, sleep });
    expect(waits).toEqual([20_000]);
  });

  it('turns a failed native token query into a disconnected window', async () => {
    const store = start();
    env.channel.handlers.get_notion_token = () => {
      throw 'no bridge';
    };
    await loadData({ store, log });
    expect(log.error).toHaveBeenCalledWith('loadData error:', 'no bridge');
    expect(store.getState().notionConnected).toBe(false);
  });
});
