// The native commands and page events the pages use, with their argument and answer types.
import { pageEnv, type PageEnv } from './env';
import type { WindowInteractionMode } from './interactionMode';

const call = <T = null>(cmd: string, args?: Record<string, unknown>, env: PageEnv = pageEnv()): Promise<T> =>
  env.channel.invoke<T>(cmd, args);

export const nativeCommands = {
  getPlatform: () => call<string>('get_platform'),
  getNotionToken: () => call<string>('get_notion_token'),
  clearTokenCache: () => call('clear_token_cache'),
  quitApp: () => call('quit_app'),
  openFullPanel: () => call('open_full_panel'),
  showSettings: () => call('show_settings'),
  toggleQuickPanel: () => call('toggle_quick_panel'),
  toggleNotepad: () => call('toggle_notepad'),
  updateQuickPanelPosition: () => call('update_quick_panel_position'),
  showFabContextMenu: () => call('show_fab_context_menu'),
  hideFabContextMenu: () => call('hide_fab_context_menu'),
  hidePet: () => call('hide_pet'),
  showPet: () => call('show_pet'),
  getPendingCount: (token?: string) => call<number>('get_pending_count', token === undefined ? {} : { token }),
  fetchKanban: (url?: string) => call<string>('fetch_kanban', url === undefined ? {} : { url }),
};

export type NativeCommands = typeof nativeCommands;

// Events the pages send each other.
export const pageEvents = {
  settingsChanged: (transparency: number, env: PageEnv = pageEnv()) =>
    env.channel.emit('settings-changed', { transparency }),
  setWindowInteractionMode: (mode: WindowInteractionMode, env: PageEnv = pageEnv()) =>
    env.channel.emit('set-window-interaction-mode', mode),
  toggleLock: (env: PageEnv = pageEnv()) => env.channel.emitTo('pet', 'toggle-lock'),
  toggleWindowInteraction: (env: PageEnv = pageEnv()) => env.channel.emitTo('pet', 'toggle-window-interaction'),
};
