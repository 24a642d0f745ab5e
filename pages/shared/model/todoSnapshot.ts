// The task snapshot `tovelin_todos`: the main window's last loaded tasks, read by the pet page.
import { TODOS_KEY } from './keys';
import { pageEnv, readItem, writeItem, type PageEnv } from './env';
import type { TodoRecord } from './notion/records';

// Keys in record order; a failed write is ignored.
export function writeTodoSnapshot(todos: readonly TodoRecord[], env: PageEnv = pageEnv()): void {
  writeItem(TODOS_KEY, JSON.stringify(todos), env);
}

// The stored list as it stands, or null when absent or not a JSON list.
export function readTodoSnapshot(env: PageEnv = pageEnv()): unknown[] | null {
  const text = readItem(TODOS_KEY, env);
  if (text === null) return null;
  try {
    const parsed: unknown = JSON.parse(text);
    return Array.isArray(parsed) ? parsed : null;
  } catch {
    return null;
  }
}
