// The window-interaction mode: how strongly the pet reacts to the user's other windows.
// Written by the pet page and the main window's settings, read by the context menu too.
import { INTERACTION_MODE_KEY, LEGACY_INTERACTION_KEY } from './keys';
import { pageEnv, readItem, writeItem, type RecordStorage } from './env';

export interface ModeEnv {
  storage: RecordStorage | null;
}

export type WindowInteractionMode = 'off' | 'standard' | 'enhanced';

export { INTERACTION_MODE_KEY, LEGACY_INTERACTION_KEY };

export const interactionModeLabels: Readonly<Record<WindowInteractionMode, string>> = {
  off: '安静工作',
  standard: '标准陪伴',
  enhanced: '玩耍增强',
};

export const interactionModeDescriptions: Readonly<Record<WindowInteractionMode, string>> = {
  off: '只保留基础移动，不读取外部窗口位置',
  standard: '感知窗口位置，轻量站立、避让和推动反馈',
  enhanced: '更明显的跳跃、滑动和窗口物理反馈',
};

export function isInteractionMode(value: unknown): value is WindowInteractionMode {
  return value === 'off' || value === 'standard' || value === 'enhanced';
}

// The older key decides only when the mode key holds no valid mode.
export function readInteractionMode(env: ModeEnv = pageEnv()): WindowInteractionMode {
  const stored = readItem(INTERACTION_MODE_KEY, env);
  if (isInteractionMode(stored)) return stored;
  return readItem(LEGACY_INTERACTION_KEY, env) === 'true' ? 'standard' : 'off';
}

// A full or unavailable storage only loses the carry-over to the next start.
export function writeInteractionMode(mode: WindowInteractionMode, env: ModeEnv = pageEnv()): void {
  if (!writeItem(INTERACTION_MODE_KEY, mode, env)) return;
  writeItem(LEGACY_INTERACTION_KEY, mode !== 'off' ? 'true' : 'false', env);
}

export function nextInteractionMode(mode: WindowInteractionMode | string): WindowInteractionMode {
  if (mode === 'off') return 'standard';
  if (mode === 'standard') return 'enhanced';
  return 'off';
}
