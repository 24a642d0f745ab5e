// The main window's data load: the token (stored, else the native one, copied into the
// settings), then the tasks, reports and projects at once. Only the latest load stores what
// it fetched. Never rejects.
import { notionClient, pageEnv, readNativeToken, type NotionClient, type PageEnv, type TodoRecord } from '../shared/model';
import { getMainWindowStore, whenSettingsReady, type MainWindowStore } from './store';

// How a failed query failed: Notion refused the token (401, 403), Notion could not be
// reached (the proxy's transport description, a time-out, a 5xx), or anything else (another
// 4xx, an answer that does not map), which still means Notion took the token.
export type QueryFailure = 'rejected' | 'unreachable' | 'other';

const API_ERROR = /^Notion API error \((\d{3})\b/;

export function queryFailure(error: unknown): QueryFailure {
  // The proxy rejects with a text; the page's own parsing and mapping throw errors.
  if (typeof error !== 'string') return 'other';
  const status = API_ERROR.exec(error)?.[1];
  if (status === undefined) return 'unreachable';
  if (status === '401' || status === '403') return 'rejected';
  return status.startsWith('5') ? 'unreachable' : 'other';
}

export interface LoadDataDeps {
  store?: MainWindowStore;
  client?: Pick<NotionClient, 'fetchTodos' | 'fetchReports' | 'fetchProjects'>;
  readNativeToken?: () => Promise<string>;
  env?: PageEnv;
  log?: Pick<Console, 'error'>;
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
    if (failures.includes('rejected')) {
      // Nothing may be shown for a token Notion refuses; the page area says why.
      latest.setTodos([]);
      latest.setReports([]);
      latest.setProjects([]);
      latest.setSync('rejected');
      return;
    }
    if (failures.includes('unreachable')) {
      // The lists and the snapshot stay as the last good load left them, all three together:
      // tasks of one load beside the projects of another would not add up.
      latest.setSync('unreachable');
      return;
    }
    // A query Notion answered with another failure keeps what that list held before: an
    // empty list would tell the agenda and the pet that every task is done.
    if (todos.ok) latest.setTodos(todos.list as TodoRecord[]);
    if (reports.ok) latest.setReports(reports.list);
    if (projects.ok) latest.setProjects(projects.list);
    latest.setSync('synced', (deps.env ?? pageEnv()).clock.now());
  } catch (error) {
    log.error('loadData error:', error);
    store.getState().setSync('no-token');
  }
}
