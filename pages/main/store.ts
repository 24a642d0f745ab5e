// The main window's page state: the page shown, the loaded Notion records, the connection
// flag and the settings. Views subscribe through selectors (`useMainWindowStore`).
import { useStore } from 'zustand';
import { createStore, type StoreApi } from 'zustand/vanilla';
import {
  pageEnv,
  pageEvents,
  SettingsRecord,
  writeTodoSnapshot,
  type AppSettings,
  type PageEnv,
  type ProjectRecord,
  type ReportRecord,
  type TodoRecord,
} from '../shared/model';
import { applyAppearance } from './appearance';

export type MainPage = 'agenda' | 'reports' | 'goals';

// What the last data load found: nothing yet, no token, Notion answered every query as
// expected, Notion refused the token, Notion is limiting requests, or no good answer came back
// (Notion unreachable, or an answer that is not what a query gives).
export type SyncState = 'pending' | 'no-token' | 'synced' | 'rejected' | 'limited' | 'unreachable';

export interface MainWindowState {
  currentPage: MainPage;
  todos: TodoRecord[];
  reports: ReportRecord[];
  projects: ProjectRecord[];
  notionConnected: boolean;
  sync: SyncState;
  // When a load last stored what Notion answered (page clock, ms); null before the first.
  lastSyncAt: number | null;
  // While limited: the earliest time (page clock, ms) Notion takes requests again, when it said.
  retryAt: number | null;
  // True while a data load runs.
  loading: boolean;
  // Bumped by `requestSync`; the shell loads on every change.
  syncRequests: number;
  settings: AppSettings;
  // False until the stored token is revealed; `settings.notionToken` is "" until then.
  settingsReady: boolean;
  // True when a token is stored but cannot be revealed (it is kept as it stands).
  storedTokenUnreadable: boolean;

  setCurrentPage(page: MainPage): void;
  setTodos(todos: TodoRecord[]): void;
  addTodo(todo: TodoRecord): void;
  updateTodo(id: string, change: Partial<TodoRecord>): void;
  setReports(reports: ReportRecord[]): void;
  setProjects(projects: ProjectRecord[]): void;
  setNotionConnected(connected: boolean): void;
  // Records a load's outcome; the connection flag follows it.
  setSync(sync: SyncState, at?: number): void;
  setLoading(loading: boolean): void;
  setRetryAt(retryAt: number | null): void;
  // Asks the shell for a fresh load (saving the settings, whether or not the token changed).
  requestSync(): void;
  updateSettings(change: Partial<AppSettings>): void;
}

export type MainWindowStore = StoreApi<MainWindowState>;

export interface MainWindowStoreOptions {
  env?: PageEnv;
  record?: SettingsRecord;
  applyAppearance?: (record: AppSettings) => void;
}

// Settings of each store, for the page functions below.
const records = new WeakMap<MainWindowStore, SettingsRecord>();

export function createMainWindowStore(options: MainWindowStoreOptions = {}): MainWindowStore {
  const env = options.env ?? pageEnv();
  const record = options.record ?? new SettingsRecord(env);
  const apply = options.applyAppearance ?? ((settings: AppSettings) => applyAppearance(settings));
  let tokenTouched = false;

  const store = createStore<MainWindowState>()((set, get) => ({
    currentPage: 'agenda',
    todos: [],
    reports: [],
    projects: [],
    notionConnected: false,
    sync: 'pending',
    lastSyncAt: null,
    retryAt: null,
    loading: false,
    syncRequests: 0,
    settings: record.initial,
    settingsReady: false,
    storedTokenUnreadable: false,

    setCurrentPage: (currentPage) => set({ currentPage }),
    setTodos: (todos) => {
      set({ todos });
      writeTodoSnapshot(todos, env);
    },
    addTodo: (todo) => set({ todos: [todo, ...get().todos] }),
    updateTodo: (id, change) =>
      set({ todos: get().todos.map((todo) => (todo.id === id ? { ...todo, ...change } : todo)) }),
    setReports: (reports) => set({ reports }),
    setProjects: (projects) => set({ projects }),
    setNotionConnected: (notionConnected) => set({ notionConnected }),
    setSync: (sync, at) =>
      set({ sync, notionConnected: sync === 'synced', ...(at === undefined ? {} : { lastSyncAt: at }) }),
    setLoading: (loading) => set({ loading }),
    setRetryAt: (retryAt) => set({ retryAt }),
    requestSync: () => set({ syncRequests: get().syncRequests + 1 }),
    updateSettings: (change) => {
      // The settings form saves every field: a token left as it shows (empty while a stored one
      // cannot be read) does not set it, so that stored token is kept.
      const touchesToken = 'notionToken' in change && change.notionToken !== get().settings.notionToken;
      if (touchesToken) tokenTouched = true;
      const next: AppSettings = { ...get().settings, ...change };
      void record.save(next, touchesToken);
      apply(next);
      pageEvents.settingsChanged(next.transparency, env).catch(() => undefined);
      set({ settings: next, storedTokenUnreadable: record.tokenUnreadable && !tokenTouched });
    },
  }));

  void record.ready.then((revealed) => {
    const { settings } = store.getState();
    // A token set meanwhile wins over the one revealed from storage.
    const notionToken = tokenTouched ? settings.notionToken : revealed.notionToken;
    store.setState({
      settings: { ...settings, notionToken },
      settingsReady: true,
      storedTokenUnreadable: record.tokenUnreadable && !tokenTouched,
    });
  });
  records.set(store, record);
  return store;
}

function once(store: MainWindowStore, holds: (state: MainWindowState) => boolean): Promise<void> {
  if (holds(store.getState())) return Promise.resolve();
  return new Promise((resolve) => {
    const stop = store.subscribe((state) => {
      if (!holds(state)) return;
      stop();
      resolve();
    });
  });
}

// Resolves once the store's settings hold the revealed token.
export function whenSettingsReady(store: MainWindowStore): Promise<void> {
  return once(store, (state) => state.settingsReady);
}

// Resolves once the first data load has an outcome: the board shows what it loaded, or why not.
export function whenFirstLoadSettled(store: MainWindowStore): Promise<void> {
  return once(store, (state) => state.sync !== 'pending');
}

// Resolves once every settings save handed in so far is written (tests, e2e waits).
export function settingsSaved(store: MainWindowStore): Promise<void> {
  return records.get(store)?.flushed() ?? Promise.resolve();
}

let mainStore: MainWindowStore | null = null;

// The page's one store, created on first use (when the page script starts).
export function getMainWindowStore(): MainWindowStore {
  mainStore ??= createMainWindowStore();
  return mainStore;
}

// Tests only: a fresh store for the next test (or the page's default on next use).
export function setMainWindowStore(store: MainWindowStore | null): void {
  mainStore = store;
}

export function useMainWindowStore<T>(selector: (state: MainWindowState) => T): T {
  return useStore(getMainWindowStore(), selector);
}

// Page functions.
export function loadSettings(store: MainWindowStore = getMainWindowStore()): AppSettings {
  return store.getState().settings;
}

// Writes the whole record as given, its token included.
export function saveSettings(settings: AppSettings, store: MainWindowStore = getMainWindowStore()): Promise<void> {
  return records.get(store)?.save(settings, true) ?? Promise.resolve();
}
