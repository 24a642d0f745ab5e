// The main window's data load: the token (stored, else the native one, copied into the
// settings), then the tasks, reports and projects at once. Only the latest load stores what
// it fetched. Never rejects.
import { notionClient, readNativeToken, type NotionClient, type PageEnv, type TodoRecord } from '../shared/model';
import { getMainWindowStore, whenSettingsReady, type MainWindowStore } from './store';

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
      state.setNotionConnected(false);
      return;
    }
    // A stored token that cannot be read is kept; the native one is used without copying it.
    if (!stored && !state.storedTokenUnreadable) state.updateSettings({ notionToken: token });
    state.setNotionConnected(true);

    const settle = async <T,>(name: string, run: () => Promise<T[]>): Promise<T[] | null> => {
      try {
        return await run();
      } catch (error) {
        log.error(`${name} error:`, error);
        return null;
      }
    };
    const [todos, reports, projects] = await Promise.all([
      settle('fetchTodos', () => client.fetchTodos(token)),
      settle('fetchReports', () => client.fetchReports(token)),
      settle('fetchProjects', () => client.fetchProjects(token)),
    ]);
    if (!current()) return;
    const latest = store.getState();
    // A failed tasks query keeps the tasks and the snapshot from before: an empty list would
    // tell the agenda and the pet that every task is done.
    if (todos) latest.setTodos(todos as TodoRecord[]);
    latest.setReports(reports ?? []);
    latest.setProjects(projects ?? []);
  } catch (error) {
    log.error('loadData error:', error);
    store.getState().setNotionConnected(false);
  }
}
