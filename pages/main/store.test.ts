import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { SettingsRecord, SETTINGS_KEY, TODOS_KEY, type AppSettings, type TodoRecord } from '../shared/model';
import { todoRecord } from '../shared/model/notion/fixtures';
import { testEnv, type TestEnv } from '../shared/model/testEnv';
import {
  indexedDbKeyStore,
  protectNotionToken,
  revealNotionToken,
  setTokenKeyStore,
  type TokenKeyStore,
} from '../shared/model/tokenProtection';
import { applyAppearance } from './appearance';
import {
  createMainWindowStore,
  settingsSaved,
  whenFirstLoadSettled,
  whenSettingsReady,
  type MainWindowStore,
} from './store';

function memoryKeys(): TokenKeyStore {
  let key: CryptoKey | null = null;
  return { load: async () => key, keep: async (k) => (key ??= k) };
}

let env: TestEnv;
let stores: MainWindowStore[];

function open(record?: unknown, options: { protection?: ConstructorParameters<typeof SettingsRecord>[1] } = {}) {
  env = testEnv({
    storage: record === undefined ? {} : { [SETTINGS_KEY]: typeof record === 'string' ? record : JSON.stringify(record) },
  });
  const settingsRecord = new SettingsRecord(env, options.protection, { warn: () => undefined });
  const store = createMainWindowStore({ env, record: settingsRecord, applyAppearance: () => undefined });
  stores.push(store);
  return store;
}

const stored = (): Record<string, unknown> => JSON.parse(env.storage.items.get(SETTINGS_KEY) ?? 'null');
const everything = () => [...env.storage.items.values()].join('\n');

beforeEach(() => {
  setTokenKeyStore(memoryKeys());
  stores = [];
});

afterEach(async () => {
  await Promise.all(stores.map(settingsSaved));
  setTokenKeyStore(indexedDbKeyStore);
  document.documentElement.removeAttribute('data-theme');
  document.documentElement.removeAttribute('style');
});

describe('settings and appearance', () => {
  const dark = { prefersDark: true };
  const light = { prefersDark: false };
  // stored record → settings fields, then what applyAppearance writes on the root element
  const cases: [string, unknown, { prefersDark: boolean }, Partial<AppSettings>, Record<string, string>][] = [
    ['no record', undefined, light, { theme: 'dark', accent: 'blue', fontSize: 'medium', glass: 'medium', transparency: 100, notionToken: '', aiModel: 'DeepSeek-V3.2' },
      { 'data-theme': 'dark', '--accent-primary': '#0a84ff', '--accent-bg': 'rgba(10,132,255,0.12)', '--font-size-base': '13px', '--font-scale': '1', '--glass-blur': '50px', '--glass-opacity': '0.7', '--bg-alpha': String(155 / 255) }],
    ['not JSON', '{theme', light, { theme: 'dark' }, { 'data-theme': 'dark' }],
    ['only a light theme', { theme: 'light' }, dark, { theme: 'light', accent: 'blue', transparency: 100 }, { 'data-theme': 'light', '--accent-text': '#0a84ff' }],
    ['auto on a light desktop', { theme: 'auto' }, light, { theme: 'auto' }, { 'data-theme': 'light' }],
    ['auto on a dark desktop', { theme: 'auto' }, dark, { theme: 'auto' }, { 'data-theme': 'dark' }],
    ['transparency 0', { transparency: 0 }, light, { transparency: 0 }, { '--bg-alpha': '1' }],
    ['transparency 175', { transparency: 175 }, light, { transparency: 175 }, { '--bg-alpha': String(80 / 255) }],
    ['purple, small, low glass', { accent: 'purple', fontSize: 'small', glass: 'low' }, light, { accent: 'purple' },
      { '--accent-primary': '#bf5af2', '--accent-bg': 'rgba(191,90,242,0.12)', '--font-size-base': '12px', '--font-scale': 'calc(12 / 13)', '--glass-blur': '30px', '--glass-opacity': '0.85' }],
    ['pink, large, high glass', { accent: 'pink', fontSize: 'large', glass: 'high' }, light, { accent: 'pink' },
      { '--accent-primary': '#ff375f', '--font-size-base': '14px', '--font-scale': 'calc(14 / 13)', '--glass-blur': '80px', '--glass-opacity': '0.55' }],
    // Values outside their sets count as the defaults.
    ['unknown theme, accent, size and glass', { theme: 'sepia', accent: 'teal', fontSize: 'huge', glass: 'max' }, light,
      { theme: 'dark', accent: 'blue', fontSize: 'medium', glass: 'medium' },
      { 'data-theme': 'dark', '--accent-primary': '#0a84ff', '--font-size-base': '13px', '--font-scale': '1', '--glass-blur': '50px' }],
    ['empty accent', { accent: '' }, light, { accent: 'blue' }, { '--accent-primary': '#0a84ff' }],
    ['transparency as text', { transparency: '80' }, light, { transparency: 100 }, { '--bg-alpha': String(155 / 255) }],
    ['transparency beyond the number range', '{"transparency": 1e999}', light, { transparency: 100 }, { '--bg-alpha': String(155 / 255) }],
    ['transparency above the slider', { transparency: 500 }, light, { transparency: 175 }, { '--bg-alpha': String(80 / 255) }],
    ['transparency below the slider', { transparency: -20 }, light, { transparency: 0 }, { '--bg-alpha': '1' }],
    ['a token that is not text', { notionToken: 42, aiEndpoint: null }, light, { notionToken: '', aiEndpoint: '' }, {}],
    ['fields beyond the nine', { theme: 'light', sidebar: { open: true } }, light, { theme: 'light', sidebar: { open: true } }, {}],
  ];

  it.each(cases)('%s', async (_name, record, desktop, settings, applied) => {
    const store = open(record);
    await whenSettingsReady(store);
    const loaded = store.getState().settings;
    expect(loaded).toMatchObject(settings);
    const root = document.createElement('div');
    applyAppearance(loaded, { root, prefersDark: () => desktop.prefersDark });
    for (const [name, value] of Object.entries(applied)) {
      const actual = name === 'data-theme' ? root.getAttribute(name) : root.style.getPropertyValue(name);
      expect(actual, name).toBe(value);
    }
  });

  it('follows the desktop when it switches while the theme is auto', async () => {
    const store = open({ theme: 'auto' });
    let prefersDark = false;
    const root = document.createElement('div');
    applyAppearance(store.getState().settings, { root, prefersDark: () => prefersDark });
    expect(root.getAttribute('data-theme')).toBe('light');
    prefersDark = true;
    applyAppearance(store.getState().settings, { root, prefersDark: () => prefersDark });
    expect(root.getAttribute('data-theme')).toBe('dark');
  });
});

describe('updateSettings', () => {
  it('saves, applies, announces and stores on every call, also without a change', async () => {
    env = testEnv();
    const applied: AppSettings[] = [];
    const store = createMainWindowStore({ env, applyAppearance: (s) => applied.push(s) });
    stores.push(store);
    await whenSettingsReady(store);
    store.getState().updateSettings({ transparency: 40, theme: 'light' });
    store.getState().updateSettings({ transparency: 40 });
    await settingsSaved(store);
    expect(applied.map((s) => s.transparency)).toEqual([40, 40]);
    expect(env.channel.emitted).toEqual([
      { target: null, event: 'settings-changed', payload: { transparency: 40 } },
      { target: null, event: 'settings-changed', payload: { transparency: 40 } },
    ]);
    expect(store.getState().settings).toMatchObject({ transparency: 40, theme: 'light' });
    expect(stored()).toMatchObject({ transparency: 40, theme: 'light', notionToken: '' });
  });

  it('keeps the change when the announcement or the write fails', async () => {
    env = testEnv();
    env.channel.emit = () => Promise.reject(new Error('no event channel'));
    const store = createMainWindowStore({ env, applyAppearance: () => undefined });
    env.storage.failWith = new Error('QuotaExceededError');
    store.getState().updateSettings({ accent: 'red' });
    await settingsSaved(store);
    expect(store.getState().settings.accent).toBe('red');
  });
});

describe('the stored token', () => {
  it('holds the token protected, in the store in the clear', async () => {
    const store = open({ theme: 'light' });
    store.getState().updateSettings({ notionToken: 'secret_new' });
    await settingsSaved(store);
    expect(store.getState().settings.notionToken).toBe('secret_new');
    expect(everything()).not.toContain('secret_new');
    await expect(revealNotionToken(String(stored().notionToken))).resolves.toBe('secret_new');
  });

  it('is ready only once the stored token is revealed, and the first save waits for it', async () => {
    const sealed = await protectNotionToken('secret_kept');
    const store = open({ notionToken: sealed, theme: 'light' });
    expect(store.getState()).toMatchObject({ settingsReady: false, settings: { notionToken: '' } });
    store.getState().updateSettings({ accent: 'green' });
    await whenSettingsReady(store);
    expect(store.getState().settings).toMatchObject({ notionToken: 'secret_kept', accent: 'green' });
    await settingsSaved(store);
    await expect(revealNotionToken(String(stored().notionToken))).resolves.toBe('secret_kept');
    expect(stored()).toMatchObject({ accent: 'green', theme: 'light' });
  });

  it('keeps a token it cannot reveal as it stands, until a new token is set', async () => {
    const sealed = await protectNotionToken('secret_lost');
    setTokenKeyStore(memoryKeys());
    const store = open({ notionToken: sealed });
    await whenSettingsReady(store);
    expect(store.getState()).toMatchObject({ storedTokenUnreadable: true, settings: { notionToken: '' } });
    store.getState().updateSettings({ glass: 'high' });
    await settingsSaved(store);
    expect(stored()).toMatchObject({ notionToken: sealed, glass: 'high' });
    // The settings form saves its token field along with the rest: left empty, it keeps the token.
    store.getState().updateSettings({ notionToken: '', aiEndpoint: 'http://127.0.0.1:9/ai' });
    await settingsSaved(store);
    expect(stored()).toMatchObject({ notionToken: sealed, aiEndpoint: 'http://127.0.0.1:9/ai' });
    expect(store.getState().storedTokenUnreadable).toBe(true);
    store.getState().updateSettings({ notionToken: 'secret_typed' });
    await settingsSaved(store);
    expect(store.getState().storedTokenUnreadable).toBe(false);
    await expect(revealNotionToken(String(stored().notionToken))).resolves.toBe('secret_typed');
  });

  it('stores a clear token of an older record protected right after the start', async () => {
    const record = { notionToken: 'secret_legacy', theme: 'light', transparency: 'odd' };
    const store = open(record);
    expect(store.getState().settings.notionToken).toBe('secret_legacy');
    await settingsSaved(store);
    expect(everything()).not.toContain('secret_legacy');
    // Only the token changed; the rest stands as it was stored.
    expect({ ...stored(), notionToken: 'x' }).toEqual({ ...record, notionToken: 'x' });
    await expect(revealNotionToken(String(stored().notionToken))).resolves.toBe('secret_legacy');
  });

  it('writes saves one at a time, the latest record last', async () => {
    let releaseFirst: () => void = () => undefined;
    const firstHeld = new Promise<void>((resolve) => (releaseFirst = resolve));
    const protect = vi.fn(async (clear: string) => {
      if (clear === 'secret_one') await firstHeld;
      return protectNotionToken(clear);
    });
    const store = open({}, { protection: { protect, reveal: revealNotionToken } });
    store.getState().updateSettings({ notionToken: 'secret_one' });
    await vi.waitFor(() => expect(protect).toHaveBeenCalledTimes(1));
    // The slider: one save per step while the first is still being protected.
    for (const transparency of [10, 20, 30]) store.getState().updateSettings({ notionToken: 'secret_two', transparency });
    releaseFirst();
    await settingsSaved(store);
    expect(protect.mock.calls.map(([clear]) => clear)).toEqual(['secret_one', 'secret_two']);
    expect(stored().transparency).toBe(30);
    await expect(revealNotionToken(String(stored().notionToken))).resolves.toBe('secret_two');
  });

  it('writes nothing when protecting fails', async () => {
    const store = open({ theme: 'light' }, {
      protection: { protect: () => Promise.reject(new Error('no key store')), reveal: revealNotionToken },
    });
    store.getState().updateSettings({ notionToken: 'secret_new', theme: 'dark' });
    await settingsSaved(store);
    expect(stored()).toEqual({ theme: 'light' });
    expect(everything()).not.toContain('secret_new');
    expect(store.getState().settings.theme).toBe('dark');
  });
});

describe('store operations', () => {
  const todo = (id: string, extra: Partial<TodoRecord> = {}) => todoRecord({ id, name: `task ${id}`, ...extra });

  it('starts on the agenda with empty lists, disconnected', () => {
    const store = open();
    expect(store.getState()).toMatchObject({ currentPage: 'agenda', todos: [], reports: [], projects: [], notionConnected: false });
    store.getState().setCurrentPage('reports');
    store.getState().setNotionConnected(true);
    expect(store.getState()).toMatchObject({ currentPage: 'reports', notionConnected: true });
  });

  it('writes the task snapshot only from setTodos, keys in record order', () => {
    const store = open();
    store.getState().setTodos([todo('a', { projectId: 'p', dueDate: '2026-01-12' }), todo('b')]);
    const snapshot = env.storage.items.get(TODOS_KEY) ?? '';
    expect(Object.keys(JSON.parse(snapshot)[0])).toEqual([
      'id', 'name', 'status', 'priority', 'tags', 'category', 'paused', 'projectId', 'dueDate', 'createdTime',
    ]);
    store.getState().addTodo(todo('c'));
    store.getState().updateTodo('a', { status: true, name: 'renamed' });
    expect(store.getState().todos.map((t) => [t.id, t.status, t.name])).toEqual([
      ['c', false, 'task c'],
      ['a', true, 'renamed'],
      ['b', false, 'task b'],
    ]);
    expect(env.storage.items.get(TODOS_KEY)).toBe(snapshot);
  });

  it('changes nothing visible for an unknown id, and survives a refused snapshot write', () => {
    const store = open();
    store.getState().setTodos([todo('a')]);
    const before = store.getState().todos;
    store.getState().updateTodo('missing', { status: true });
    expect(store.getState().todos).toEqual(before);
    env.storage.failWith = new Error('QuotaExceededError');
    store.getState().setTodos([todo('b')]);
    expect(store.getState().todos.map((t) => t.id)).toEqual(['b']);
  });

  it('settles the first load once a load has an outcome, and at once after that', async () => {
    const store = open();
    let settled = false;
    void whenFirstLoadSettled(store).then(() => (settled = true));
    store.getState().setTodos([todo('a')]);
    await Promise.resolve();
    expect(settled).toBe(false);
    store.getState().setSync('unreachable');
    await Promise.resolve();
    expect(settled).toBe(true);
    await expect(whenFirstLoadSettled(store)).resolves.toBeUndefined();
  });

  it('replaces reports and projects', () => {
    const store = open();
    store.getState().setReports([{ id: 'r', date: '2026-01-09', summary: 's' }]);
    store.getState().setProjects([{ id: 'p', name: 'P', status: '', archived: true }]);
    expect(store.getState().reports).toHaveLength(1);
    expect(store.getState().projects[0]?.archived).toBe(true);
  });
});
