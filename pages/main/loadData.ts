// The main window's data load: the token (stored, else the native one, copied into the
// settings), then the tasks, reports and projects at once. Only the latest load stores what
// it fetched. Never rejects.
import { notionClient, pageEnv, readNativeToken, type NotionClient, type PageEnv, type TodoRecord } from '../shared/model';
import { getMainWindowStore, whenSettingsReady, type MainWindowStore } from './store';

// How a failed query failed: Notion refused the token (401, 403), Notion is limiting requests
// (429, with the seconds its Retry-After asked for), or no good answer came back: Notion
// unreachable (the proxy's transport description, a time-out, a 5xx), another 4xx, or an
// answer that does not parse or is not a query result.
export type QueryFailure =
  | { kind: 'rejected' }
  | { kind: 'limited'; retryAfter: number | null }
  | { kind: 'unreachable' };

const API_ERROR = /^Notion API error \((\d{3})\b[^,)]*(?:, retry after (\d+) s)?\)/;

export function queryFailure(error: unknown): QueryFailure {
  // The proxy rejects with a text; the page's own parsing and mapping throw errors.
  const match = typeof error === 'string' ? API_ERROR.exec(error) : null;
  const status = match?.[1];
  if (status === '401' || status === '403') return { kind: 'rejected' };
  if (status === '429') return { kind: 'limited', retryAfter: match?.[2] === undefined ? null : Number(match[2]) };
  return { kind: 'unreachable' };
}

export interface LoadDataDeps {
  store?: MainWindowStore;
  client?: Pick<NotionClient, 'fetchTodos' | 'fetchReports' | 'fetchProjects'>;
  readNativeToken?: () => Promise<string>;
  env?: PageEnv;
  log?: Pick<Console, 'error'>;
  sleep?: (ms: number) => Promise<void>;
}

const generations = new WeakMap<MainWindowStore, number>();

export async function loadData(deps: LoadDataDeps = {}): Promise<void> {
  const store = deps.store ?? getMainWindowStore();
  const client = deps.client ?? notionClient;
  const nativeToken = deps.readNativeToken ?? (() => readNativeToken(deps.env));
  const log = deps.log ?? console;
  const generation = (generations.get(store) ?? 0) + 1;
  generations.set(store, generation);
  const current = () => generations.get(store) === generation;

  const clock = (deps.env ?? pageEnv()).clock;
  store.getState().setLoading(true);
  try {
    await whenSettingsReady(store);
    // A load started while this one waited does the work.
    if (!current()) return;
    const stored = store.getState().settings.notionToken.trim();
    const token = stored || (await nativeToken());
    const state = store.getState();
    if (!token) {
      state.setSync('no-token');
      return;
    }
    // A stored token that cannot be read is kept; the native one is used without copying it.
    if (!stored && !state.storedTokenUnreadable) state.updateSettings({ notionToken: token });

    // Notion asked for a pause: nothing is sent before it ends.
    const retryAt = store.getState().retryAt;
    const wait = retryAt === null ? 0 : retryAt - clock.now();
    if (wait > 0) await (deps.sleep ?? sleep)(wait);
    if (!current()) return;

    type Settled<T> = { ok: true; list: T[] } | { ok: false; failure: QueryFailure };
    const settle = async <T,>(name: string, run: () => Promise<T[]>): Promise<Settled<T>> => {
      try {
        return { ok: true, list: await run() };
      } catch (error) {
        log.error(`${name} error:`, error);
        return { ok: false, failure: queryFailure(error) };
      }
    };
    const [todos, reports, projects] = await Promise.all([
      settle('fetchTodos', () => client.fetchTodos(token)),
      settle('fetchReports', () => client.fetchReports(token)),
      settle('fetchProjects', () => client.fetchProjects(token)),
    ]);
    if (!current()) return;
    const latest = store.getState();
    const failures = [todos, reports, projects].flatMap((r) => (r.ok ? [] : [r.failure]));
    if (failures.some((f) => f.kind === 'rejected')) {
      // Nothing may be shown for a token Notion refuses; the page area says why.
      latest.setTodos([]);
      latest.setReports([]);
      latest.setProjects([]);
      latest.setRetryAt(null);
      latest.setSync('rejected');
      return;
    }
    // Any other failure keeps the lists and the snapshot as the last good load left them, all
    // three together (tasks of one load beside the projects of another would not add up), and
    // an empty list never tells the agenda and the pet that every task is done.
    const limits = failures.flatMap((f) => (f.kind === 'limited' ? [f] : []));
    if (limits.length > 0) {
      const seconds = Math.max(...limits.map((f) => f.retryAfter ?? 0));
      latest.setRetryAt(seconds > 0 ? clock.now() + seconds * 1000 : null);
      latest.setSync('limited');
      return;
    }
    latest.setRetryAt(null);
    if (failures.length > 0) {
      latest.setSync('unreachable');
      return;
    }
    if (todos.ok) latest.setTodos(todos.list as TodoRecord[]);
    if (reports.ok) latest.setReports(reports.list);
    if (projects.ok) latest.setProjects(projects.list);
    latest.setSync('synced', clock.now());
  } catch (error) {
    log.error('loadData error:', error);
    store.getState().setSync('no-token');
  } finally {
    if (current()) store.getState().setLoading(false);
  }
}

const sleep = (ms: number) => new Promise<void>((resolve) => setTimeout(resolve, ms));
