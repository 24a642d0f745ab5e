// The native host as the pages see it. The program injects `window.__TOVELIN__` before any
// page script runs; these wrappers give it types and a clear failure outside the program.

export type EventCallback<T> = (event: { event: string; payload: T }) => void;
export type UnlistenFn = () => void;

export interface HostBridge {
  label: string;
  invoke(cmd: string, args?: Record<string, unknown>): Promise<unknown>;
  listen(event: string, callback: (payload: unknown) => void): number;
  unlisten(event: string, id: number): void;
}

declare global {
  interface Window {
    __TOVELIN__?: HostBridge;
  }
}

function host(): HostBridge {
  const bridge = window.__TOVELIN__;
  if (!bridge) throw new Error('Tovelin host bridge is not available');
  return bridge;
}

export function hasHost(): boolean {
  return typeof window !== 'undefined' && window.__TOVELIN__ !== undefined;
}

export async function invoke<T = unknown>(cmd: string, args: Record<string, unknown> = {}): Promise<T> {
  return (await host().invoke(cmd, args)) as T;
}

export function currentLabel(): string {
  return host().label;
}

export async function listen<T = unknown>(event: string, callback: EventCallback<T>): Promise<UnlistenFn> {
  const bridge = host();
  const id = bridge.listen(event, (payload) => callback({ event, payload: payload as T }));
  return () => bridge.unlisten(event, id);
}

export async function emit(event: string, payload?: unknown): Promise<void> {
  await invoke('plugin:event|emit', { event, payload: payload ?? null });
}

export async function emitTo(target: string, event: string, payload?: unknown): Promise<void> {
  await invoke('plugin:event|emit_to', { target, event, payload: payload ?? null });
}
