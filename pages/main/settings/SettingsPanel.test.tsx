import { act, cleanup, fireEvent, render, screen } from '@testing-library/react';
import { afterEach, beforeAll, beforeEach, describe, expect, it, vi } from 'vitest';
import type { DownloadEvent, UpdateBinding, UpdaterBinding } from '../../shared/host/core';
import { createMainWindowStore, setMainWindowStore, settingsSaved, type MainWindowStore } from '../store';
import { deferred, fakeHost, useMemoryTokenKeys, type FakeHost } from '../../shared/testing/fakeHost';
import { forgetNativeTokenKey } from '../../shared/model/tokenProtection';
import { KEY_FILE_NOTE, SettingsPanel } from './SettingsPanel';

let store: MainWindowStore;

function freshStore(stored?: Record<string, unknown>) {
  if (stored) localStorage.setItem('tovelin_settings', JSON.stringify(stored));
  store = createMainWindowStore({ applyAppearance: () => undefined });
  setMainWindowStore(store);
}

async function mount() {
  const view = render(<SettingsPanel />);
  await act(async () => {});
  return view;
}

const field = (name: string) => screen.getByLabelText(name) as HTMLInputElement;
const message = () => document.querySelector('.sp-message')?.textContent ?? '';
const tone = () => document.querySelector<HTMLElement>('.sp-message')?.dataset.tone;
// The update bindings load on first use, so a step may take a few turns to show.
const shows = (text: string) => act(() => vi.waitFor(() => expect(message()).toBe(text)));
const choice = (group: string, id: string) =>
  document.querySelector(`[data-group="${group}"] [data-choice="${id}"]`) as HTMLButtonElement;

async function press(element: Element) {
  await act(async () => {
    fireEvent.click(element);
  });
}

beforeAll(async () => {
  await Promise.all([import('../../shared/host/updater'), import('../../shared/host/process'), import('../../shared/host/app')]);
});

beforeEach(() => {
  localStorage.clear();
  useMemoryTokenKeys();
  vi.spyOn(console, 'error').mockImplementation(() => {});
});
afterEach(() => {
  cleanup();
  vi.useRealTimers();
  setMainWindowStore(null);
  delete window.__TOVELIN__;
  vi.restoreAllMocks();
});

describe('pending values', () => {
  beforeEach(() => {
    fakeHost();
    freshStore({ notionToken: 'ntn_stored', aiEndpoint: 'http://127.0.0.1:9/v1', aiModel: 'DeepSeek-V3.2' });
  });

  it('reach the store only through the save button, the token trimmed and the rest as typed', async () => {
    const view = await mount();
    expect(field('Notion Token').value).toBe('ntn_stored');
    fireEvent.change(field('Notion Token'), { target: { value: 'ntn_typed' } });
    fireEvent.change(field('API 端点'), { target: { value: ' http://127.0.0.1:8/v1 ' } });
    fireEvent.change(field('模型'), { target: { value: 'deepseek-v4-flash-think' } });
    expect(store.getState().settings.notionToken).toBe('ntn_stored');

    // closing the drawer drops what was typed; reopening shows the stored values again
    view.unmount();
    await mount();
    expect(field('Notion Token').value).toBe('ntn_stored');
    expect(field('API 端点').value).toBe('http://127.0.0.1:9/v1');

    fireEvent.change(field('Notion Token'), { target: { value: '  ntn_pasted\t\n' } });
    fireEvent.change(field('API 端点'), { target: { value: ' http://127.0.0.1:8/v1 ' } });
    fireEvent.change(field('模型'), { target: { value: 'deepseek-v4-flash-think' } });
    await press(screen.getByText('保存设置'));
    const { settings } = store.getState();
    expect([settings.notionToken, settings.aiEndpoint, settings.aiModel]).toEqual([
      'ntn_pasted',
      ' http://127.0.0.1:8/v1 ',
      'deepseek-v4-flash-think',
    ]);
    await act(() => settingsSaved(store));
    const saved = localStorage.getItem('tovelin_settings') ?? '';
    expect(saved).toContain('tovelin-protected:');
    expect(saved).not.toContain('ntn_pasted');
  });

  it('follow the stored values when those change while the panel is open', async () => {
    await mount();
    fireEvent.change(field('Notion Token'), { target: { value: 'half typed' } });
    await act(async () => store.getState().updateSettings({ notionToken: 'ntn_from_native' }));
    expect(field('Notion Token').value).toBe('ntn_from_native');
  });

  it('"清除缓存" empties only the field and the native cache', async () => {
    const host = fakeHost();
    await mount();
    await press(screen.getByText('清除缓存'));
    expect(host.names()).toContain('clear_token_cache');
    expect(field('Notion Token').value).toBe('');
    expect(store.getState().settings.notionToken).toBe('ntn_stored');
  });

  it('a failed cache clear keeps the field', async () => {
    fakeHost({
      clear_token_cache: () => {
        throw new Error('no');
      },
    });
    await mount();
    await press(screen.getByText('清除缓存'));
    expect(field('Notion Token').value).toBe('ntn_stored');
  });
});

describe('controls that act at once', () => {
  let host: FakeHost;
  beforeEach(() => {
    host = fakeHost();
    freshStore();
  });

  it('the mode is stored and announced, and shown chosen when the panel opens again', async () => {
    const view = await mount();
    expect(choice('行为模式', 'off').getAttribute('aria-checked')).toBe('true');
    await press(choice('行为模式', 'enhanced'));
    expect(localStorage.getItem('tovelin_window_interaction_mode')).toBe('enhanced');
    expect(localStorage.getItem('tovelin_window_interaction')).toBe('true');
    expect(host.emitted('set-window-interaction-mode')).toEqual(['enhanced']);
    expect(screen.getByText('更明显的跳跃、滑动和窗口物理反馈')).toBeTruthy();
    view.unmount();
    await mount();
    expect(choice('行为模式', 'enhanced').getAttribute('aria-checked')).toBe('true');
  });

  it('every step of the transparency slider sends one "settings-changed"', async () => {
    await mount();
    const slider = field('透明度');
    expect(slider.value).toBe('100');
    for (const value of ['101', '102', '0']) fireEvent.change(slider, { target: { value } });
    await act(async () => {});
    expect(host.emitted('settings-changed')).toEqual([{ transparency: 101 }, { transparency: 102 }, { transparency: 0 }]);
    expect(store.getState().settings.transparency).toBe(0);
  });

  it.each([
    { group: '主题模式', id: 'light', field: 'theme' },
    { group: '主题色', id: 'pink', field: 'accent' },
    { group: '字体大小', id: 'large', field: 'fontSize' },
  ])('$group "$id" is stored at once', async ({ group, id, field: name }) => {
    await mount();
    await press(choice(group, id));
    expect(store.getState().settings[name]).toBe(id);
    expect(choice(group, id).getAttribute('aria-checked')).toBe('true');
  });

  it('each edit of the kanban address writes its key and the settings copy', async () => {
    localStorage.setItem('tovelin_kanban_endpoint', 'http://127.0.0.1:8765/kanban.json');
    await mount();
    const input = field('Quorrel 看板端点');
    expect(input.value).toBe('http://127.0.0.1:8765/kanban.json');
    fireEvent.change(input, { target: { value: 'http://127.0.0.1:9000/k.json' } });
    expect(localStorage.getItem('tovelin_kanban_endpoint')).toBe('http://127.0.0.1:9000/k.json');
    expect(store.getState().settings.kanbanEndpoint).toBe('http://127.0.0.1:9000/k.json');
  });
});

describe('launch at login', () => {
  function autostart(enabled: boolean, fail?: string) {
    const state = { enabled, calls: [] as string[] };
    return {
      state,
      binding: {
        isEnabled: async () => state.enabled,
        enable: async () => {
          state.calls.push('enable');
          if (fail) throw new Error(fail);
          state.enabled = true;
        },
        disable: async () => {
          state.calls.push('disable');
          if (fail) throw new Error(fail);
          state.enabled = false;
        },
      },
    };
  }
  const switchOf = () => screen.getByRole('switch', { name: '开机自启动' });

  it('follows the entry, reports each change and clears the message after 3 s', async () => {
    vi.useFakeTimers();
    const { state, binding } = autostart(true);
    fakeHost({}, { autostart: binding });
    freshStore();
    await mount();
    expect(switchOf().getAttribute('aria-checked')).toBe('true');
    await press(switchOf());
    expect(state.calls).toEqual(['disable']);
    expect(switchOf().getAttribute('aria-checked')).toBe('false');
    expect(message()).toBe('已关闭开机自启');
    await act(() => vi.advanceTimersByTimeAsync(2999));
    expect(message()).toBe('已关闭开机自启');
    await act(() => vi.advanceTimersByTimeAsync(1));
    expect(message()).toBe('');
    await press(switchOf());
    expect(message()).toBe('已开启开机自启');
    expect(switchOf().getAttribute('aria-checked')).toBe('true');
  });

  it('reports a failure for 5 s and keeps the switch', async () => {
    vi.useFakeTimers();
    const { binding } = autostart(false, 'folder is read-only');
    fakeHost({}, { autostart: binding });
    freshStore();
    await mount();
    await press(switchOf());
    expect(switchOf().getAttribute('aria-checked')).toBe('false');
    expect(message()).toBe('自启设置失败: folder is read-only');
    expect(tone()).toBe('failure');
    expect(console.error).toHaveBeenCalledWith('Autostart toggle failed:', expect.any(Error));
    await act(() => vi.advanceTimersByTimeAsync(4999));
    expect(message()).not.toBe('');
    await act(() => vi.advanceTimersByTimeAsync(1));
    expect(message()).toBe('');
  });

  it('starts off when the entry cannot be queried', async () => {
    fakeHost({}, {
      autostart: { isEnabled: () => Promise.reject(new Error('x')), enable: async () => {}, disable: async () => {} },
    });
    freshStore();
    await mount();
    expect(switchOf().getAttribute('aria-checked')).toBe('false');
  });
});

describe('update check', () => {
  // An updater whose check and download the test scripts step by step.
  function fakeUpdater() {
    const check = deferred<UpdateBinding | null>();
    const download = deferred<void>();
    let onEvent: ((event: DownloadEvent) => void) | undefined;
    const options: unknown[] = [];
    const update = {
      version: '2.19.0',
      downloadAndInstall: async (handler?: (event: DownloadEvent) => void, opts?: unknown) => {
        onEvent = handler;
        options.push(opts);
        return download.promise;
      },
    } as unknown as UpdateBinding;
    const updater: UpdaterBinding = {
      check: (opts) => {
        options.push(opts);
        return check.promise;
      },
    };
    return { updater, update, check, download, options, send: (event: DownloadEvent) => act(async () => onEvent?.(event)) };
  }
  const button = () => document.querySelector('.sp-check') as HTMLButtonElement;

  async function start(fake: ReturnType<typeof fakeUpdater>, relaunch = async () => {}) {
    vi.useFakeTimers();
    fakeHost({}, { updater: fake.updater, process: { relaunch: vi.fn(relaunch), exit: async () => {} } });
    freshStore();
    await mount();
    await press(button());
    return window.__TOVELIN__!.process!.relaunch as ReturnType<typeof vi.fn>;
  }

  it('shows "已是最新版本" for 8 s when there is nothing newer', async () => {
    const fake = fakeUpdater();
    await start(fake);
    expect(message()).toBe('检查中...');
    expect(button().disabled).toBe(true);
    expect(button().textContent).toBe('检查中...');
    await act(async () => fake.check.resolve(null));
    await shows('已是最新版本');
    expect(button().disabled).toBe(false);
    expect(fake.options).toEqual([{ timeout: 30000 }]);
    // waiting for the text may have moved the clock by a few steps
    await act(() => vi.advanceTimersByTimeAsync(7000));
    expect(message()).toBe('已是最新版本');
    await act(() => vi.advanceTimersByTimeAsync(1000));
    expect(message()).toBe('');
  });

  it('follows the download with its size, installs and relaunches', async () => {
    const fake = fakeUpdater();
    const relaunch = await start(fake);
    await act(async () => fake.check.resolve(fake.update));
    await shows('发现 v2.19.0，下载中...');
    await fake.send({ event: 'Started', data: { contentLength: 3 * 1024 * 1024 + 100 * 1024 } });
    expect(message()).toBe('发现 v2.19.0，下载 3.1 MB...');
    await fake.send({ event: 'Progress', data: { chunkLength: 4096 } });
    expect(message()).toBe('发现 v2.19.0，下载中...');
    await fake.send({ event: 'Finished' });
    expect(message()).toBe('下载完成，安装中...');
    expect(relaunch).not.toHaveBeenCalled();
    await act(async () => fake.download.resolve());
    await shows('安装完成，即将重启...');
    expect(tone()).toBe('success');
    expect(relaunch).toHaveBeenCalledTimes(1);
    expect(fake.options).toEqual([{ timeout: 30000 }, { timeout: 120000 }]);
  });

  it('a download without a total length keeps "下载中..." until it finishes', async () => {
    const fake = fakeUpdater();
    await start(fake);
    await act(async () => fake.check.resolve(fake.update));
    await shows('发现 v2.19.0，下载中...');
    for (const contentLength of [null, 0]) {
      await fake.send({ event: 'Started', data: { contentLength } });
      expect(message()).toBe('发现 v2.19.0，下载中...');
    }
    await fake.send({ event: 'Finished' });
    expect(message()).toBe('下载完成，安装中...');
  });

  it.each([
    {
      name: 'a failed check',
      run: (f: ReturnType<typeof fakeUpdater>) => f.check.reject(new Error('timed out after 30000 ms')),
      shown: '检查失败: timed out after 30000 ms',
      logged: 'Update check failed:',
    },
    {
      name: 'a failed download, rejected with a bare text',
      run: (f: ReturnType<typeof fakeUpdater>) => {
        f.check.resolve(f.update);
        return Promise.resolve().then(() => f.download.reject('update refused: signature does not verify'));
      },
      shown: '下载失败: update refused: signature does not verify',
      logged: 'Update download failed:',
    },
  ])('$name is reported', async ({ run, shown, logged }) => {
    const fake = fakeUpdater();
    const relaunch = await start(fake);
    await act(async () => {
      await run(fake);
    });
    await shows(shown);
    expect(tone()).toBe('failure');
    expect(console.error).toHaveBeenCalledWith(logged, expect.anything());
    expect(relaunch).not.toHaveBeenCalled();
  });

  it('a failed relaunch asks for a manual restart', async () => {
    const fake = fakeUpdater();
    await start(fake, () => Promise.reject(new Error('no exec')));
    await act(async () => fake.check.resolve(fake.update));
    await shows('发现 v2.19.0，下载中...');
    await act(async () => fake.download.resolve());
    await shows('安装完成，请手动重启 Tovelin');
    expect(tone()).toBe('failure');
    expect(console.error).toHaveBeenCalledWith('Relaunch after update failed:', expect.any(Error));
  });

  it('message timers are never cancelled: an earlier 3 s timer clears a later check\'s text', async () => {
    vi.useFakeTimers();
    const fake = fakeUpdater();
    const binding = { isEnabled: async () => false, enable: async () => {}, disable: async () => {} };
    fakeHost({}, { autostart: binding, updater: fake.updater });
    freshStore();
    await mount();
    await press(screen.getByRole('switch', { name: '开机自启动' }));
    await act(() => vi.advanceTimersByTimeAsync(2000));
    await press(button());
    expect(message()).toBe('检查中...');
    await act(() => vi.advanceTimersByTimeAsync(1001));
    expect(message()).toBe('');
    expect(button().disabled).toBe(true);
  });
});

describe('footer', () => {
  it.each([
    { answer: () => '2.18.11', shown: 'Tovelin v2.18.11' },
    {
      answer: () => {
        throw new Error('no');
      },
      shown: 'Tovelin',
    },
  ])('shows "$shown"', async ({ answer, shown }) => {
    fakeHost({ 'plugin:app|version': answer });
    freshStore();
    await mount();
    await act(async () => {});
    expect(document.querySelector('.sp-footer span')?.textContent).toBe(shown);
  });

  it('shows the connection state', async () => {
    fakeHost();
    freshStore();
    await mount();
    expect(screen.getByText('未连接')).toBeTruthy();
    await act(async () => store.getState().setNotionConnected(true));
    expect(screen.getByText('已连接')).toBeTruthy();
  });

  it.each([
    ['key-file', true],
    ['secret-service', false],
  ] as const)('says once when the token key is kept in a file (%s)', async (store, said) => {
    forgetNativeTokenKey();
    fakeHost({ get_token_key: () => ({ key: btoa('k'.repeat(32)), store }) });
    freshStore();
    await mount();
    await act(async () => {});
    expect(screen.queryAllByText(KEY_FILE_NOTE)).toHaveLength(said ? 1 : 0);
    forgetNativeTokenKey();
  });

  it('says nothing about the key when the key cannot be had', async () => {
    forgetNativeTokenKey();
    fakeHost();
    freshStore();
    await mount();
    expect(screen.queryByText(KEY_FILE_NOTE)).toBeNull();
  });
});
