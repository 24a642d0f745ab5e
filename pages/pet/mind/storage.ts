// The shared page storage, narrowed to what the mind uses so tests can hand in a map. The
// keys and the storage itself come from the shared model.
import { browserStorage, type PageStorage as SharedStorage } from '../../shared/model';

export type PageStorage = Pick<SharedStorage, 'getItem' | 'setItem'>;

export { KANBAN_ENDPOINT_KEY, KANBAN_KEY, TODOS_KEY } from '../../shared/model';

// The webview's storage, or null where the page may not reach it.
export const defaultPageStorage: () => PageStorage | null = browserStorage;
