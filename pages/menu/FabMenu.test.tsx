import { act, cleanup, fireEvent, render, screen } from '@testing-library/react';
import { StrictMode } from 'react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { FabMenu } from './FabMenu';
import { failureMessage } from './items';
import { deferred, fakeHost, type Answer } from '../shared/testing/fakeHost';

type Answers = Record<string, Answer>;
const menuHost = (answers: Answers = {}) => fakeHost(answers, { label: 'fab-menu' });
const HIDE: [string, Record<string, unknown>] = ['plugin:window|hide', { label: 'fab-menu' }];

async function mount() {
  const view = render(
    <StrictMode>
      <FabMenu />
    </StrictMode>,
  );
  await act(async () => {});
  return view;
}

function item(label: string | RegExp) {
  return screen.getByRole('menuitem', { name: label });
}

async function click(label: string | RegExp) {
  await act(async () => {
    fireEvent.click(item(label));
  });
}


beforeEach(() => {
  localStorage.clear();
  vi.spyOn(console, 'error').mockImplementation(() => {});
});
afterEach(() => {
  cleanup();
  delete window.__TOVELIN__;
  vi.restoreAllMocks();
});

describe('FabMenu', () => {
  it('lists the entries with their hints, separators and the danger entry', async () => {
    menuHost();
    localStorage.setItem('tovelin_window_interaction_mode', 'off');
    const { container } = await mount();
    const menu = screen.getByRole('menu', { name: 'Tovelin FAB menu' });
    const rows = [...menu.children].map((el) =>
      el.getAttribute('role') === 'separator'
        ? '---'
        : [el.querySelector('.fab-menu-label')?.textContent, el.querySelector('.fab-menu-hint')?.textContent ?? null],
    );
    expect(rows).toEqual([
      ['焦点行动', '快捷入口'],
      ['便签记录', '新增待办'],
      ['主面板', '打开 Tovelin'],
      '---',
      ['设置', '账号与外观'],
      '---',
      ['宠物模式: 安静工作', '切换到标准陪伴'],
      ['锁定/解锁宠物', '位置状态'],
      ['隐藏宠物', '保留后台'],
      '---',
      ['退出 Tovelin', null],
    ]);
    expect(item(/退出 Tovelin/).dataset.danger).toBe('true');
    expect(container.querySelectorAll('[data-danger]')).toHaveLength(1);
    expect(item(/焦点行动/).querySelector('svg')?.getAttribute('width')).toBe('14');
  });

  it.each([
    ['standard', '宠物模式: 标准陪伴', '切换到玩耍增强'],
    ['enhanced', '宠物模式: 玩耍增强', '切换到安静工作'],
    ['bogus', '宠物模式: 安静工作', '切换到标准陪伴'],
  ])('names the stored mode %s and the next one', async (stored, label, hint) => {
    menuHost();
    localStorage.setItem('tovelin_window_interaction_mode', stored);
    await mount();
    const entry = item(/宠物模式/);
    expect(entry.querySelector('.fab-menu-label')?.textContent).toBe(label);
    expect(entry.querySelector('.fab-menu-hint')?.textContent).toBe(hint);
  });

  it.each([
    ['焦点行动', ['toggle_quick_panel']],
    ['便签记录', ['toggle_notepad']],
    ['主面板', ['open_full_panel']],
    ['设置', ['show_settings']],
    ['隐藏宠物', ['hide_pet']],
  ])('%s invokes its command, then hides the menu', async (label, commands) => {
    const host = menuHost();
    await mount();
    await click(new RegExp(label));
    expect(host.calls).toEqual([...commands.map((c) => [c, {}]), HIDE]);
  });

  it.each([
    ['锁定/解锁宠物', 'toggle-lock'],
    ['宠物模式', 'toggle-window-interaction'],
  ])('%s sends %s to the pet only, without payload, then hides', async (label, event) => {
    const host = menuHost();
    await mount();
    await click(new RegExp(label));
    expect(host.calls).toEqual([['plugin:event|emit_to', { target: 'pet', event, payload: null }], HIDE]);
  });

  it('switching the mode relabels the entry; reopened, it reads what the pet page stored', async () => {
    const host = menuHost();
    localStorage.setItem('tovelin_window_interaction_mode', 'off');
    await mount();
    await click(/宠物模式/);
    expect(item(/宠物模式/).textContent).toBe('宠物模式: 标准陪伴切换到玩耍增强');
    expect(localStorage.getItem('tovelin_window_interaction_mode')).toBe('off');

    // Elsewhere the mode went on to "enhanced"; the next opening focuses the menu.
    localStorage.setItem('tovelin_window_interaction_mode', 'enhanced');
    const panel = screen.getByRole('menu');
    await host.deliver('tovelin://focus');
    expect(item(/宠物模式/).textContent).toBe('宠物模式: 玩耍增强切换到安静工作');
    // A fresh panel element, so the entry animation plays at every opening.
    expect(screen.getByRole('menu')).not.toBe(panel);
  });

  it('quit does not hide the menu', async () => {
    const host = menuHost();
    await mount();
    await click(/退出 Tovelin/);
    expect(host.calls).toEqual([['quit_app', {}]]);
  });

  it('takes one action at a time and keeps the running mark until the hide answered', async () => {
    const command = deferred();
    const hide = deferred();
    const host = menuHost({
      toggle_notepad: () => command.promise,
      'plugin:window|hide': () => hide.promise,
    });
    await mount();
    await click(/便签记录/);
    const items = screen.getAllByRole('menuitem');
    expect(items.every((b) => (b as HTMLButtonElement).disabled)).toBe(true);
    expect(items.filter((b) => b.dataset.running === 'true').map((b) => b.dataset.id)).toEqual(['notepad']);

    await click(/焦点行动/);
    expect(host.names()).toEqual(['toggle_notepad']);

    await act(async () => command.resolve(null));
    expect(host.names()).toEqual(['toggle_notepad', 'plugin:window|hide']);
    expect(item(/便签记录/).dataset.running).toBe('true');
    await act(async () => hide.resolve(null));
    expect(screen.getAllByRole('menuitem').some((b) => (b as HTMLButtonElement).disabled)).toBe(false);
    expect(screen.queryByText(/操作失败/)).toBeNull();
  });

  it.each([
    ['an error text', () => Promise.reject('Notepad window not found'), 'Notepad window not found'],
    ['an error object', () => Promise.reject(new Error('boom')), 'boom'],
    ['an empty text', () => Promise.reject(''), '操作失败'],
    ['nothing', () => Promise.reject(undefined), '操作失败'],
  ])('a command rejecting with %s shows the failure and stays open', async (_what, answer, message) => {
    const host = menuHost({ toggle_notepad: answer });
    await mount();
    await click(/便签记录/);
    expect(screen.getByText(/^操作失败：/).textContent).toBe('操作失败：' + message);
    expect(host.names()).toEqual(['toggle_notepad']);
    expect(vi.mocked(console.error).mock.calls.map((c) => c[0])).toEqual(['fab menu action failed: notepad']);
    expect((item(/便签记录/) as HTMLButtonElement).disabled).toBe(false);

    // The next opening clears it.
    await host.deliver('tovelin://focus');
    expect(screen.queryByText(/^操作失败：/)).toBeNull();
  });

  it('a refused event send shows the failure; a retry clears it first', async () => {
    let refuse = true;
    const host = menuHost({
      'plugin:event|emit_to': () => (refuse ? Promise.reject('event target refused') : null),
    });
    await mount();
    await click(/锁定/);
    expect(screen.getByText(/^操作失败：/).textContent).toBe('操作失败：event target refused');
    refuse = false;
    await click(/锁定/);
    expect(screen.queryByText(/^操作失败：/)).toBeNull();
    expect(host.names()).toEqual(['plugin:event|emit_to', 'plugin:event|emit_to', 'plugin:window|hide']);
  });

  it('a failing hide of its own window is ignored', async () => {
    const host = menuHost({ 'plugin:window|hide': () => Promise.reject('hide failed') });
    await mount();
    await click(/设置/);
    expect(host.names()).toEqual(['show_settings', 'plugin:window|hide']);
    expect(screen.queryByText(/^操作失败：/)).toBeNull();
    expect((item(/设置/) as HTMLButtonElement).disabled).toBe(false);
  });

  it('closes on Escape anywhere and when it loses focus, not on other keys or on focus', async () => {
    const host = menuHost();
    await mount();
    await host.deliver('tovelin://focus');
    await act(async () => {
      fireEvent.keyDown(window, { key: 'Enter' });
    });
    expect(host.calls).toEqual([]);
    await act(async () => {
      fireEvent.keyDown(item(/主面板/), { key: 'Escape' });
    });
    expect(host.calls).toEqual([HIDE]);
    await host.deliver('tovelin://blur');
    expect(host.calls).toEqual([HIDE, HIDE]);
  });

  it('shows no item hovered at an opening until the pointer moves from where it last was', async () => {
    const host = menuHost();
    await mount();
    const pointerAt = async (x: number, y: number) => {
      await act(async () => {
        // jsdom has no PointerEvent; the menu reads the screen coordinates alone
        const event = new MouseEvent('pointermove', { bubbles: true, screenX: x, screenY: y });
        item(/主面板/).dispatchEvent(event);
      });
    };
    const resting = () => screen.getByRole('menu').dataset.pointer;
    await host.deliver('tovelin://focus');
    expect(resting()).toBe('resting');
    await pointerAt(40, 50);
    expect(resting()).toBeUndefined();
    // Closed after a click, opened again elsewhere: the engine replays the old place.
    await host.deliver('tovelin://blur');
    await host.deliver('tovelin://focus');
    expect(resting()).toBe('resting');
    await pointerAt(40, 50);
    expect(resting()).toBe('resting');
    await pointerAt(41, 50);
    expect(resting()).toBeUndefined();
  });

  it('drops its focus subscription and key handler when unmounted', async () => {
    const host = menuHost();
    const view = await mount();
    view.unmount();
    expect(host.listening()).toBe(0);
    await act(async () => {
      fireEvent.keyDown(window, { key: 'Escape' });
    });
    expect(host.calls).toEqual([]);
  });
});

describe('failureMessage', () => {
  it.each([
    [new Error(''), '操作失败'],
    [null, '操作失败'],
    [42, '42'],
  ])('turns %o into %s', (value, text) => {
    expect(failureMessage(value)).toBe(text);
  });
});
