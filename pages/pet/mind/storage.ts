// The shared page storage, narrowed to what the mind uses so tests can hand in a map.
export interface PageStorage {
  getItem(key: string): string | null;
  setItem(key: string, value: string): void;
}

// The webview's storage, or null where the page may not reach it.
export function defaultPageStorage(): PageStorage | null {
  try {
    return typeof window !== 'undefined' ? window.localStorage : null;
  } catch {
    return null;
  }
}

export const TODOS_KEY = 'tovelin_todos';
export const KANBAN_KEY = 'tovelin_kanban';
export const KANBAN_ENDPOINT_KEY = 'tovelin_kanban_endpoint';
