import type { RecordStorage } from '../../shared/model';

// Page storage for tests: a map, with an optional failure on every access.
export function memoryStorage(initial: Record<string, string> = {}, failWith?: Error): RecordStorage & { items: Map<string, string> } {
  const items = new Map(Object.entries(initial));
  return {
    items,
    getItem(key) {
      if (failWith) throw failWith;
      return items.get(key) ?? null;
    },
    setItem(key, value) {
      if (failWith) throw failWith;
      items.set(key, value);
    },
  };
}

// Plays back fixed draws, then repeats the last one.
export function draws(...values: number[]): () => number {
  let i = 0;
  return () => values[Math.min(i++, values.length - 1)] ?? 0;
}
