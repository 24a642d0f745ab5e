// The native host as the pages see it. The program injects `window.__TOVELIN__` before any
// page script runs; these wrappers give it types and a clear failure outside the program.

export type EventCallback<T> = (event: { event: string; payload: T }) => void;
export type UnlistenFn = () => void;

export interface AutostartBinding {
  enable(): Promise<void>;
  disable(): Promise<void>;
  isEnabled(): Promise<boolean>;
}

export interface ProcessBinding {
  exit(code?: number): Promise<void>;
  relaunch(): Promise<void>;
}

export interface ShellBinding {
  open(address: string): Promise<void>;
}

export type DownloadEvent =
  | { event: 'Started'; data: { contentLength: number | null } }
  | { event: 'Progress'; data: { chunkLength: number } }
  | { event: 'Finished' };

export interface UpdateBinding {
  rid: number;
  available: boolean;
  currentVersion: string;
  version: string;
  date: string | null;
  body: string | null;
  rawJson: Record<string, unknown>;
  download(onEvent?: (event: DownloadEvent) => void, options?: { timeout?: number }): Promise<void>;
  install(): Promise<void>;
  downloadAndInstall(onEvent?: (event: DownloadEvent) => void, options?: { timeout?: number }): Promise<void>;
  close(): Promise<void>;
}

export interface UpdaterBinding {
  check(options?: { timeout?: number }): Promise<UpdateBinding | null>;
}

export interface HostBridge {
  label: string;
  // How the program draws: "software" when GL is a software rasteriser, else "gpu".
  drawing?: string;
  invoke(cmd: string, args?: Record<string, unknown>): Promise<unknown>;
  // Runs fn; the calls it makes synchronously reach the program in one message.
  together?<T>(fn: () => T): T;
  // Resolves with the listener's id once the program accepted the subscription.
  listen(event: string, callback: (payload: unknown) => void): Promise<number> | number;
  unlisten(event: string, id: number): Promise<void> | void;
  // Tells the program the page is up; it loads the hidden windows' pages after the pet's.
  __ready?(): Promise<void>;
  // The plugin bindings, injected after the core object.
  autostart?: AutostartBinding;
  process?: ProcessBinding;
  shell?: ShellBinding;
  updater?: UpdaterBinding;
}

declare global {
  interface Window {
    __TOVELIN__?: HostBridge;
  }
}

export function host(): HostBridge {
  const bridge = typeof window !== 'undefined' ? window.__TOVELIN__ : undefined;
  if (!bridge) throw new Error('Tovelin host bridge is not available');
  return bridge;
}

export function hasHost(): boolean {
  return typeof window !== 'undefined' && window.__TOVELIN__ !== undefined;
}

// One plugin binding, or a clear failure when the program did not inject it.
export function binding<K extends 'autostart' | 'process' | 'shell' | 'updater'>(name: K): NonNullable<HostBridge[K]> {
  const value = host()[name];
  if (!value) throw new Error(`Tovelin ${name} binding is not available`);
  return value as NonNullable<HostBridge[K]>;
}

export async function invoke<T = unknown>(cmd: string, args: Record<string, unknown> = {}): Promise<T> {
  return (await host().invoke(cmd, args)) as T;
}

// Runs fn; the host calls it starts synchronously reach the program in one message, and each
// promise settles as if it had gone alone. Every message wakes both processes, so what a page
// needs at one moment is best asked at once. Without the host it simply runs fn.
export function together<T>(fn: () => T): T {
  const bridge = typeof window !== 'undefined' ? window.__TOVELIN__ : undefined;
  return bridge?.together ? bridge.together(fn) : fn();
}

export function reportReady(): void {
  if (hasHost()) void host().__ready?.();
}

export function currentLabel(): string {
  return host().label;
}

export async function listen<T = unknown>(event: string, callback: EventCallback<T>): Promise<UnlistenFn> {
  const bridge = host();
  const id = await bridge.listen(event, (payload) => callback({ event, payload: payload as T }));
  return () => {
    void bridge.unlisten(event, id);
  };
}

export async function emit(event: string, payload?: unknown): Promise<void> {
  await invoke('plugin:event|emit', { event, payload: payload ?? null });
}

export async function emitTo(target: string, event: string, payload?: unknown): Promise<void> {
  await invoke('plugin:event|emit_to', { target, event, payload: payload ?? null });
}
