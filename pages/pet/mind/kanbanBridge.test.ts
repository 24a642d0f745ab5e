import { createServer, type IncomingHttpHeaders, type Server, type ServerResponse } from 'node:http';
import type { AddressInfo } from 'node:net';
import { afterAll, afterEach, beforeAll, beforeEach, describe, expect, it, vi } from 'vitest';
import { KanbanBridge, KANBAN_MAX_BYTES, type KanbanBridgeOptions } from './kanbanBridge';
import { emptyKanbanData, type KanbanData } from './kanbanData';
import { createKanbanStore } from './kanbanStore';
import { memoryStorage } from '../../shared/model/testEnv';
import { systemClock } from '../../shared/clock';

// The page's real clock and network; the tests drive the clock with fake timers.
const surroundings = { storage: null, fetch: (input: string, init: RequestInit) => globalThis.fetch(input, init), clock: systemClock };

const BOARD: KanbanData = {
  actions: [
    { title: '写周报', status: 'active', priority: 8 },
    { title: 'deploy', status: 'blocked', priority: 5 },
  ],
  completedToday: [{ title: 'old' }],
  exportedAt: '2026-03-05T08:00:00Z',
  stats: { pending: 0, active: 1, blocked: 1, completedToday: 1 },
};

// A document of exactly `size` bytes: the board with a long action list padded by one title.
function documentOfSize(size: number): string {
  const actions = Array.from({ length: 5000 }, (_, i) => ({ title: `a${i}`, status: 'pending', priority: 1 }));
  const doc = { ...BOARD, actions: [...actions, { title: '', status: 'done', priority: 0 }] };
  const bare = JSON.stringify(doc);
  doc.actions[doc.actions.length - 1]!.title = 'x'.repeat(size - Buffer.byteLength(bare));
  return JSON.stringify(doc);
}

// Waits on real I/O without moving the fake clock (vi.waitUntil would advance it).
async function until(condition: () => boolean): Promise<void> {
  for (let i = 0; i < 2000 && !condition(); i++) await new Promise((resolve) => setImmediate(resolve));
  expect(condition()).toBe(true);
}

interface Seen {
  method: string;
  url: string;
  headers: IncomingHttpHeaders;
}

describe('KanbanBridge against a feed on 127.0.0.1', () => {
  let server: Server;
  let base: string;
  const seen: Seen[] = [];
  const held: ServerResponse[] = [];

  const json = (res: ServerResponse, body: string, cors = true, status = 200) => {
    res.writeHead(status, {
      'Content-Type': 'application/json',
      ...(cors ? { 'Access-Control-Allow-Origin': '*' } : {}),
    });
    res.end(body);
  };

  beforeAll(async () => {
    server = createServer((req, res) => {
      seen.push({ method: req.method ?? '', url: req.url ?? '', headers: req.headers });
      switch (req.url) {
        case '/valid':
          return json(res, JSON.stringify(BOARD));
        case '/no-cors':
          return json(res, JSON.stringify(BOARD), false);
        case '/empty':
          return json(res, JSON.stringify(emptyKanbanData()));
        case '/list':
          return json(res, '[]');
        case '/no-stats':
          return json(res, '{"actions":[]}');
        case '/not-json':
          return json(res, '<html>busy</html>');
        case '/wrong-types':
          return json(res, '{"actions":[{"title":{"x":1},"status":"later","priority":9}],"stats":{"active":"3","blocked":null}}');
        case '/unavailable':
          return json(res, 'down', true, 503);
        case '/at-limit':
          return json(res, documentOfSize(KANBAN_MAX_BYTES));
        case '/over-limit-declared':
          return json(res, documentOfSize(KANBAN_MAX_BYTES + 1));
        case '/over-limit-chunked': {
          res.writeHead(200, { 'Content-Type': 'application/json', 'Access-Control-Allow-Origin': '*' });
          const chunk = Buffer.alloc(64 * 1024, 0x20);
          for (let sent = 0; sent <= KANBAN_MAX_BYTES; sent += chunk.length) res.write(chunk);
          return res.end('{}');
        }
        case '/held':
          held.push(res);
          return;
        default:
          res.writeHead(404);
          res.end();
      }
    });
    await new Promise<void>((resolve) => server.listen(0, '127.0.0.1', resolve));
    base = `http://127.0.0.1:${(server.address() as AddressInfo).port}`;
  });
  afterAll(async () => {
    server.closeAllConnections();
    await new Promise((resolve) => server.close(resolve));
  });

  let warn: ReturnType<typeof vi.spyOn>;
  let bridges: KanbanBridge[];
  beforeEach(() => {
    // only the timers the bridge uses: the HTTP stack keeps its real ones
    vi.useFakeTimers({ toFake: ['setTimeout', 'clearTimeout', 'setInterval', 'clearInterval', 'Date'] });
    seen.length = 0;
    bridges = [];
    warn = vi.spyOn(console, 'warn').mockImplementation(() => {});
  });
  afterEach(() => {
    for (const b of bridges) b.dispose();
    for (const res of held.splice(0)) res.destroy();
    warn.mockRestore();
    vi.useRealTimers();
  });

  function connect(path: string | null, options: Partial<KanbanBridgeOptions> = {}) {
    const store = createKanbanStore(memoryStorage(path === null ? {} : { tovelin_kanban_endpoint: base + path }));
    const data: KanbanData[] = [];
    const errors: string[] = [];
    const bridge = new KanbanBridge({
      ...surroundings,
      endpoint: store.getState().endpoint,
      onData: (d) => {
        data.push(d);
        store.getState().setData(d);
      },
      onError: (m) => errors.push(m),
      storage: null,
      ...options,
    });
    bridges.push(bridge);
    return { bridge, store, data, errors };
  }

  it('reads a valid feed with a simple GET into the store and its storage copy', async () => {
    const storage = memoryStorage({ tovelin_kanban_endpoint: `${base}/valid` });
    const store = createKanbanStore(storage);
    const bridge = new KanbanBridge({ ...surroundings, endpoint: store.getState().endpoint, onData: (d) => store.getState().setData(d) });
    bridges.push(bridge);
    vi.setSystemTime(1234);
    await bridge.fetchNow();
    expect(store.getState().data).toEqual(BOARD);
    expect(JSON.parse(storage.items.get('tovelin_kanban') ?? '')).toEqual(BOARD);
    expect(bridge.lastData).toEqual(BOARD);
    expect(bridge.lastFetch).toBe(1234);
    // a CORS-simple request: GET with a safelisted Accept header, so no preflight is needed
    // and the feed only has to send Access-Control-Allow-Origin
    expect(seen).toHaveLength(1);
    expect(seen[0]).toMatchObject({ method: 'GET', url: '/valid', headers: { accept: 'application/json' } });
    expect(seen[0]?.headers.cookie).toBeUndefined();
    expect(warn).not.toHaveBeenCalled();
  });

  // jsdom does not enforce CORS, so the feed without Access-Control-Allow-Origin reads here as
  // well; the real engine refuses it, which the end-to-end tests cover.
  it.each(['/valid', '/no-cors'])('reads %s in jsdom', async (path) => {
    const { bridge, data } = connect(path);
    await bridge.fetchNow();
    expect(data).toEqual([BOARD]);
  });

  it('replaces earlier data with an empty board', async () => {
    const { bridge, store } = connect('/valid');
    await bridge.fetchNow();
    const empty = new KanbanBridge({ ...surroundings, endpoint: `${base}/empty`, onData: (d) => store.getState().setData(d) });
    bridges.push(empty);
    await empty.fetchNow();
    expect(store.getState().data).toEqual(emptyKanbanData());
  });

  it.each([
    ['/unavailable', 'HTTP 503'],
    ['/list', 'kanban document is not an object'],
    ['/no-stats', 'kanban document has no stats object'],
    ['/not-json', expect.stringMatching(/^invalid JSON: /)],
    ['/over-limit-declared', `response larger than ${KANBAN_MAX_BYTES} bytes`],
    ['/over-limit-chunked', `response larger than ${KANBAN_MAX_BYTES} bytes`],
  ])('a failing %s keeps the previous data and logs %s', async (path, message) => {
    const { bridge, store, data, errors } = connect('/valid');
    await bridge.fetchNow();
    const failing = new KanbanBridge({ ...surroundings, endpoint: base + path, onData: (d) => data.push(d), onError: (m) => errors.push(m) });
    bridges.push(failing);
    await failing.fetchNow();
    expect(errors).toEqual([message]);
    expect(warn).toHaveBeenCalledWith('[KanbanBridge] fetch error:', message);
    expect(data).toEqual([BOARD]);
    expect(store.getState().data).toEqual(BOARD);
    expect(failing.lastData).toEqual(emptyKanbanData());
    expect(failing.lastFetch).toBe(0);
  });

  // Reading no further leaves the engine downloading the rest; only the aborted request ends it.
  it.each(['/unavailable', '/not-json', '/over-limit-declared', '/over-limit-chunked'])(
    'a refused answer from %s aborts its request',
    async (path) => {
      const signals: AbortSignal[] = [];
      const { bridge, errors } = connect(path, {
        fetch: (input, init) => {
          if (init.signal) signals.push(init.signal);
          return globalThis.fetch(input, init);
        },
      });
      await bridge.fetchNow();
      expect(errors).toHaveLength(1);
      expect(signals.map((s) => s.aborted)).toEqual([true]);
    },
  );

  it('accepts a long board of exactly the size limit', async () => {
    const { bridge, data } = connect('/at-limit');
    await bridge.fetchNow();
    expect(data[0]?.actions).toHaveLength(5001);
  });

  it('cleans wrong types inside an accepted document', async () => {
    const { bridge, data } = connect('/wrong-types');
    await bridge.fetchNow();
    expect(data).toEqual([
      {
        actions: [{ title: '', status: '', priority: 9 }],
        completedToday: [],
        exportedAt: '',
        stats: { pending: 0, active: 0, blocked: 0, completedToday: 0 },
      },
    ]);
  });

  it('an unreachable feed is a failure', async () => {
    const closed = createServer();
    await new Promise<void>((resolve) => closed.listen(0, '127.0.0.1', resolve));
    const port = (closed.address() as AddressInfo).port;
    await new Promise((resolve) => closed.close(resolve));
    const bridge = new KanbanBridge({ ...surroundings, endpoint: `http://127.0.0.1:${port}/`, onError: () => {} });
    bridges.push(bridge);
    await bridge.fetchNow();
    expect(warn).toHaveBeenCalledWith('[KanbanBridge] fetch error:', expect.any(String));
  });

  it('gives up on a silent feed after 10 s and keeps one request in flight', async () => {
    const { bridge, data, errors } = connect('/held');
    const first = bridge.fetchNow();
    const second = bridge.fetchNow();
    expect(second).toBe(first);
    await until(() => seen.length === 1);
    vi.advanceTimersByTime(9999);
    await new Promise((resolve) => setImmediate(resolve));
    expect(errors).toEqual([]);
    vi.advanceTimersByTime(1);
    await first;
    expect(errors).toEqual(['no answer within 10000 ms']);
    expect(data).toEqual([]);
    expect(seen).toHaveLength(1);
    // the next attempt starts afresh
    const third = bridge.fetchNow();
    expect(third).not.toBe(first);
    await until(() => seen.length === 2);
  });

  it('polls at once and every 30 s until stopped', async () => {
    const { bridge, data } = connect('/valid');
    bridge.start();
    bridge.start();
    await bridge.fetchNow();
    expect(seen).toHaveLength(1);
    vi.advanceTimersByTime(29999);
    expect(seen).toHaveLength(1);
    vi.advanceTimersByTime(1);
    await bridge.fetchNow(); // joins the tick's request
    expect(seen).toHaveLength(2);
    expect(data).toHaveLength(2);
    bridge.stop();
    vi.advanceTimersByTime(120000);
    await Promise.resolve();
    expect(seen).toHaveLength(2);
  });

  it('skips a poll tick while the previous request still runs', async () => {
    const { bridge, errors } = connect('/held', { interval: 4000 });
    bridge.start();
    await until(() => seen.length === 1);
    vi.advanceTimersByTime(8000);
    await new Promise((resolve) => setImmediate(resolve));
    expect(seen).toHaveLength(1);
    vi.advanceTimersByTime(2000); // gives up at 10 s; the tick at 12 s asks again
    await until(() => errors.length === 1);
    vi.advanceTimersByTime(2000);
    await until(() => seen.length === 2);
  });

  it('never fetches without an address', async () => {
    const blank = connect(null);
    const spaces = connect(null, { endpoint: '   ' });
    for (const { bridge } of [blank, spaces]) {
      expect(bridge.source).toBe('disabled');
      bridge.start();
      await bridge.fetchNow();
    }
    expect(vi.getTimerCount()).toBe(0);
    vi.advanceTimersByTime(90000);
    expect(seen).toHaveLength(0);
    expect(blank.store.getState().data).toEqual(emptyKanbanData());
  });

  it('falls back to the stored address when none is given', async () => {
    const bridge = new KanbanBridge({ ...surroundings, storage: memoryStorage({ tovelin_kanban_endpoint: `${base}/valid` }) });
    bridges.push(bridge);
    expect(bridge.source).toBe('remote');
    await bridge.fetchNow();
    expect(seen).toHaveLength(1);
  });

  it('drops a request that is still running when disposed, and fetches nothing after', async () => {
    const { bridge, data, errors } = connect('/held');
    const running = bridge.fetchNow();
    await until(() => seen.length === 1);
    bridge.dispose();
    await running;
    bridge.start();
    await bridge.fetchNow();
    expect(data).toEqual([]);
    expect(errors).toEqual([]);
    expect(seen).toHaveLength(1);
  });
});

describe('KanbanStore', () => {
  it('starts empty with the address of page load, and a failing storage loses only the copy', () => {
    const storage = memoryStorage({ tovelin_kanban_endpoint: 'http://127.0.0.1:9/feed', tovelin_kanban: '{"stale":1}' });
    const store = createKanbanStore(storage);
    expect(store.getState()).toMatchObject({ data: emptyKanbanData(), endpoint: 'http://127.0.0.1:9/feed' });
    storage.setItem('tovelin_kanban_endpoint', 'http://127.0.0.1:9/other');
    expect(store.getState().endpoint).toBe('http://127.0.0.1:9/feed');

    const broken = createKanbanStore(memoryStorage({}, new Error('quota')));
    expect(broken.getState().endpoint).toBe('');
    broken.getState().setData(BOARD);
    expect(broken.getState().data).toEqual(BOARD);
    expect(createKanbanStore(null).getState().endpoint).toBe('');
  });
});
