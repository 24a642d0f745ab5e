import { act, cleanup, fireEvent, render, screen } from '@testing-library/react';
import { afterEach, beforeAll, describe, expect, it, vi } from 'vitest';
import { fakeHost } from '../../shared/testing/fakeHost';
import { DAMAGED_NOTE, FRESH_START_LABEL, SESSION_ONLY_NOTE, StorageNotice } from './StorageNotice';

const folder = '/home/u/.local/share/com.tovelin.app';

async function mount() {
  render(<StorageNotice />);
  await act(async () => {});
}

beforeAll(async () => {
  await import('../../shared/host/process');
});
afterEach(() => {
  cleanup();
  delete window.__TOVELIN__;
});

describe('StorageNotice', () => {
  it.each<[string, object | null, string[]]>([
    ['all is well', { sessionOnly: false, notice: null, damaged: [], folder }, []],
    ['no answer', null, []],
    ['a full disk', { sessionOnly: true, notice: 'settings cannot be stored (…)', damaged: [], folder }, [SESSION_ONLY_NOTE]],
    ['a damaged profile', { sessionOnly: false, notice: null, damaged: ['token-key'], folder }, [DAMAGED_NOTE]],
  ])('says what cannot be kept: %s', async (_name, state, notes) => {
    fakeHost({ get_storage_state: () => state });
    await mount();
    for (const note of [SESSION_ONLY_NOTE, DAMAGED_NOTE]) {
      expect(screen.queryAllByText(note)).toHaveLength(notes.includes(note) ? 1 : 0);
    }
    expect(screen.queryByText('settings cannot be stored (…)') !== null).toBe(notes.includes(SESSION_ONLY_NOTE));
  });

  it.each([
    [false, `原有数据已保存在 ${folder}/damaged-x`],
    [true, `原有数据已保存在 ${folder}/damaged-x，正在重新启动…`],
  ])('starts afresh with a copy kept (restart %s)', async (restart, said) => {
    const relaunch = vi.fn(async () => {});
    const host = fakeHost(
      {
        get_storage_state: () => ({ sessionOnly: false, notice: null, damaged: ['localstorage'], folder }),
        start_storage_afresh: () => ({ copy: `${folder}/damaged-x`, restart }),
      },
      { process: { relaunch, exit: async () => {} } },
    );
    await mount();
    expect(screen.getByText(`${folder}/localstorage`)).toBeTruthy();
    await act(async () => {
      fireEvent.click(screen.getByText(FRESH_START_LABEL));
    });
    expect(host.sent('start_storage_afresh')).toHaveLength(1);
    expect(screen.getByText(said)).toBeTruthy();
    expect(screen.queryByText(DAMAGED_NOTE)).toBeNull();
    expect(relaunch).toHaveBeenCalledTimes(restart ? 1 : 0);
  });
});
