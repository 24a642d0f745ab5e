import { describe, expect, it } from 'vitest';
import {
  interactionModeLabels,
  isInteractionMode,
  nextInteractionMode,
  readInteractionMode,
  writeInteractionMode,
  type ModeEnv,
  type WindowInteractionMode,
} from './interactionMode';

describe('window-interaction mode storage', () => {
  function storage(entries: Record<string, string>): ModeEnv & { entries: Record<string, string> } {
    return {
      entries,
      storage: {
        getItem: (key) => entries[key] ?? null,
        setItem: (key, value) => {
          entries[key] = value;
        },
      },
    };
  }

  it.each([
    [{}, 'off'],
    [{ tovelin_window_interaction: 'true' }, 'standard'],
    [{ tovelin_window_interaction: 'false' }, 'off'],
    [{ tovelin_window_interaction: 'yes' }, 'off'],
    [{ tovelin_window_interaction_mode: 'enhanced', tovelin_window_interaction: 'false' }, 'enhanced'],
    [{ tovelin_window_interaction_mode: 'off', tovelin_window_interaction: 'true' }, 'off'],
    [{ tovelin_window_interaction_mode: 'Standard', tovelin_window_interaction: 'true' }, 'standard'],
    [{ tovelin_window_interaction_mode: 'Standard' }, 'off'],
    [{ tovelin_window_interaction_mode: '', tovelin_window_interaction: 'true' }, 'standard'],
  ] as [Record<string, string>, WindowInteractionMode][])('reads %j as %s', (entries, mode) => {
    expect(readInteractionMode(storage(entries))).toBe(mode);
  });

  it.each([
    ['enhanced', 'true'],
    ['standard', 'true'],
    ['off', 'false'],
  ] as [WindowInteractionMode, string][])('writes %s with the older key %s', (mode, legacy) => {
    const s = storage({});
    writeInteractionMode(mode, s);
    expect(s.entries).toEqual({ tovelin_window_interaction_mode: mode, tovelin_window_interaction: legacy });
    expect(readInteractionMode(s)).toBe(mode);
  });

  it('uses the page storage by default', () => {
    localStorage.clear();
    writeInteractionMode('enhanced');
    expect(localStorage.getItem('tovelin_window_interaction')).toBe('true');
    expect(readInteractionMode()).toBe('enhanced');
    localStorage.clear();
  });

  it('checks, advances and labels modes', () => {
    expect(['off', 'standard', 'enhanced', 'Off', '', null, 1].map(isInteractionMode)).toEqual([
      true, true, true, false, false, false, false,
    ]);
    expect(nextInteractionMode('off')).toBe('standard');
    expect(nextInteractionMode('standard')).toBe('enhanced');
    expect(nextInteractionMode('enhanced')).toBe('off');
    expect(nextInteractionMode('other')).toBe('off');
    expect(interactionModeLabels).toEqual({ off: '安静工作', standard: '标准陪伴', enhanced: '玩耍增强' });
  });
});
