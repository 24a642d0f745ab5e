// The task snapshot `tovelin_todos`: the main window's last loaded tasks, read by the pet page.
import { TODOS_KEY } from './keys';
import { pageEnv, readItem, writeItem, type PageEnv } from './env';
import type { TodoRecord } from './notion/records';

// The stored form of one task: its keys in this order, the optional two only when set.
function snapshotOf(todo: TodoRecord): TodoRecord {
  const { id, name, status, priority, tags, category, paused, projectId, dueDate, createdTime } = todo;
  return {
    id,
    name,
    status,
    priority,
    tags,
    category,
    paused,
    ...(projectId !== undefined ? { projectId } : {}),
    ...(dueDate !== undefined ? { dueDate } : {}),
    createdTime,
  };
}

// A failed write is ignored.
export function writeTodoSnapshot(todos: readonly TodoRecord[], env: PageEnv = pageEnv()): void {
  writeItem(TODOS_KEY, JSON.stringify(todos.map(snapshotOf)), env);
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
