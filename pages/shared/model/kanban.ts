// The kanban feed's address (set in the main window's settings, read by the pet page when it
// loads) and the last feed the pet page received.
import { KANBAN_ENDPOINT_KEY, KANBAN_KEY } from './keys';
import { pageEnv, readItem, writeItem, type RecordStorage } from './env';

interface KanbanEnv {
  storage: RecordStorage | null;
}

export function readKanbanEndpoint(env: KanbanEnv = pageEnv()): string {
  return readItem(KANBAN_ENDPOINT_KEY, env) ?? '';
}

export function writeKanbanEndpoint(address: string, env: KanbanEnv = pageEnv()): void {
  writeItem(KANBAN_ENDPOINT_KEY, address, env);
}

// A copy that nothing reads back; a full storage only loses it.
export function writeKanbanSnapshot(data: unknown, env: KanbanEnv = pageEnv()): void {
  writeItem(KANBAN_KEY, JSON.stringify(data), env);
}
