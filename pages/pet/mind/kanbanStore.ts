import { createStore, type StoreApi } from 'zustand/vanilla';
import { emptyKanbanData, type KanbanData } from './kanbanData';
import { readKanbanEndpoint, writeKanbanSnapshot, type RecordStorage } from '../../shared/model';

export interface KanbanStoreState {
  // the last accepted document
  data: KanbanData;
  // the feed address as it was when the page loaded
  endpoint: string;
  setData(data: KanbanData): void;
}

export type KanbanStore = StoreApi<KanbanStoreState>;

export function createKanbanStore(storage: RecordStorage | null): KanbanStore {
  const endpoint = readKanbanEndpoint({ storage });
  return createStore<KanbanStoreState>()((set) => ({
    data: emptyKanbanData(),
    endpoint,
    setData(data) {
      set({ data });
      writeKanbanSnapshot(data, { storage });
    },
  }));
}

