// The task snapshot `tovelin_todos`: the main window's last loaded tasks, read by the pet page.
import { TODOS_KEY } from './keys';
import { pageEnv, writeItem, type PageEnv, type RecordStorage } from './env';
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

// The stored list as it stands (its entries unchecked), empty when there is none. Throws when
// storage refuses the read or the text is not a JSON list, so a reader can keep what it had.
export function readTodoSnapshot(env: { storage: RecordStorage | null } = pageEnv()): unknown[] {
  const text = env.storage?.getItem(TODOS_KEY) ?? null;
  if (text === null || text === '') return [];
  const parsed: unknown = JSON.parse(text);
  if (!Array.isArray(parsed)) throw new TypeError('task snapshot is not a list');
  return parsed;
}
