import { createStore, type StoreApi } from 'zustand/vanilla';
import { emptyKanbanData, type KanbanData } from './kanbanData';
import { KANBAN_ENDPOINT_KEY, KANBAN_KEY, type PageStorage } from './storage';

export interface KanbanStoreState {
  // the last accepted document
  data: KanbanData;
  // the feed address as it was when the page loaded
  endpoint: string;
  setData(data: KanbanData): void;
}

export type KanbanStore = StoreApi<KanbanStoreState>;

export function createKanbanStore(storage: PageStorage | null): KanbanStore {
  let endpoint = '';
  try {
    endpoint = storage?.getItem(KANBAN_ENDPOINT_KEY) ?? '';
  } catch {
    endpoint = '';
  }
  return createStore<KanbanStoreState>()((set) => ({
    data: emptyKanbanData(),
    endpoint,
    setData(data) {
      set({ data });
      try {
        storage?.setItem(KANBAN_KEY, JSON.stringify(data));
      } catch {
        // a full or unavailable storage only loses a copy that nothing reads back
      }
    },
  }));
}

