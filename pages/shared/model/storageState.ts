// What became of the stored settings in this run, as the native side tells it.
export interface StorageState {
  // Changes last only until the program quits (a full or read-only disk, a copy beside another).
  sessionOnly: boolean;
  // Why, as said on standard error; null when all is well.
  notice: string | null;
  // Pieces of the data folder that are not as they must be (relative paths).
  damaged: string[];
  // The data folder.
  folder: string;
}

export interface FreshStart {
  // Where what was there is kept.
  copy: string;
  // The page storage starts afresh only at the next start.
  restart: boolean;
}

// The state from an answer of unknown shape; null when it is not one.
export function readStorageState(answer: unknown): StorageState | null {
  if (typeof answer !== 'object' || answer === null) return null;
  const value = answer as Record<string, unknown>;
  return {
    sessionOnly: value.sessionOnly === true,
    notice: typeof value.notice === 'string' ? value.notice : null,
    damaged: Array.isArray(value.damaged) ? value.damaged.filter((p): p is string => typeof p === 'string') : [],
    folder: typeof value.folder === 'string' ? value.folder : '',
  };
}
