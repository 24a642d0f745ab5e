// The native commands and page events the pages use, with their argument and answer types.
// A command is named here and nowhere else: the pages call it through `commandsVia` (or the
// page's own `nativeCommands`), so a misspelt name or argument fails to compile.
import { pageEnv, type PageEnv } from './env';
import type { WindowInteractionMode } from './interactionMode';
import type { FreshStart } from './storageState';

type Nothing = Record<string, never>;

export interface MonitorArea {
  x: number;
  y: number;
  width: number;
  height: number;
}

// Sent to every page when the monitors or their work areas change.
export const MONITORS_CHANGED_EVENT = 'monitors-changed';

/** Each native command the pages call: the arguments it reads and the answer it gives. An
 *  answer a page cannot trust the shape of is `unknown`, and the page checks it. */
export interface CommandMap {
  get_platform: { args: Nothing; answer: string };
  get_notion_token: { args: Nothing; answer: string };
  clear_token_cache: { args: Nothing; answer: null };
  quit_app: { args: Nothing; answer: null };
  open_full_panel: { args: Nothing; answer: null };
  show_settings: { args: Nothing; answer: null };
  toggle_quick_panel: { args: Nothing; answer: null };
  toggle_notepad: { args: Nothing; answer: null };
  update_quick_panel_position: { args: Nothing; answer: null };
  show_fab_context_menu: { args: Nothing; answer: null };
  hide_fab_context_menu: { args: Nothing; answer: null };
  hide_pet: { args: Nothing; answer: null };
  get_pending_count: { args: { token?: string }; answer: unknown };
  fetch_notion: { args: { path: string; method: string; body?: string; token?: string }; answer: string };
  get_screen_bounds: { args: Nothing; answer: { x: number; y: number; width: number; height: number; scale: number } };
  // each monitor's work area, physical pixels
  get_monitor_areas: { args: Nothing; answer: MonitorArea[] };
  get_desktop_surfaces: { args: Nothing; answer: unknown };
  get_token_key: { args: Nothing; answer: { key?: unknown; store?: unknown; folded?: unknown } };
  seal_notion_token: { args: { token: string }; answer: unknown };
  open_notion_token: { args: { sealed: string }; answer: unknown };
  get_storage_state: { args: Nothing; answer: unknown };
  start_storage_afresh: { args: Nothing; answer: FreshStart };
}

export type CommandName = keyof CommandMap;
export type CommandArgs<C extends CommandName> = CommandMap[C]['args'];
export type CommandAnswer<C extends CommandName> = CommandMap[C]['answer'];

/** Whatever carries a command to the native side: the page channel, the pet window's host, a
 *  test's fake. */
export type CommandTransport = (cmd: string, args: Record<string, unknown>) => Promise<unknown>;

type ArgsOf<C extends CommandName> = CommandArgs<C> extends Nothing ? [] : [args: CommandArgs<C>];

/** The commands as typed calls over one transport. */
export function commandsVia(send: CommandTransport) {
  const call = <C extends CommandName>(cmd: C, ...args: ArgsOf<C>) =>
    send(cmd, (args[0] ?? {}) as Record<string, unknown>) as Promise<CommandAnswer<C>>;
  return {
    getPlatform: () => call('get_platform'),
    getNotionToken: () => call('get_notion_token'),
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
    getPendingCount: (token: string) => call('get_pending_count', { token }),
    fetchNotion: (args: CommandArgs<'fetch_notion'>) => call('fetch_notion', args),
    getScreenBounds: () => call('get_screen_bounds'),
    getMonitorAreas: () => call('get_monitor_areas'),
    getDesktopSurfaces: () => call('get_desktop_surfaces'),
    getTokenKey: () => call('get_token_key'),
    sealNotionToken: (token: string) => call('seal_notion_token', { token }),
    openNotionToken: (sealed: string) => call('open_notion_token', { sealed }),
    getStorageState: () => call('get_storage_state'),
    startStorageAfresh: () => call('start_storage_afresh'),
  };
}

export type NativeCommands = ReturnType<typeof commandsVia>;

/** The commands over a page's channel (the page's own unless given). */
export function commandsOf(env: PageEnv = pageEnv()): NativeCommands {
  return commandsVia((cmd, args) => env.channel.invoke(cmd, args));
}

/** The commands over the page's own channel, read at each call. */
export const nativeCommands: NativeCommands = commandsVia((cmd, args) => pageEnv().channel.invoke(cmd, args));

// Events the pages send each other.
export const pageEvents = {
  settingsChanged: (transparency: number, env: PageEnv = pageEnv()) =>
    env.channel.emit('settings-changed', { transparency }),
  setWindowInteractionMode: (mode: WindowInteractionMode, env: PageEnv = pageEnv()) =>
    env.channel.emit('set-window-interaction-mode', mode),
  toggleLock: (env: PageEnv = pageEnv()) => env.channel.emitTo('pet', 'toggle-lock'),
  toggleWindowInteraction: (env: PageEnv = pageEnv()) => env.channel.emitTo('pet', 'toggle-window-interaction'),
};
