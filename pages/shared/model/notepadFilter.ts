// The notepad's tag filter: kept when not empty, removed when empty.
import { NOTEPAD_FILTER_KEY } from './keys';
import { pageEnv, readItem, removeItem, writeItem, type PageEnv } from './env';

export function readNotepadFilter(env: PageEnv = pageEnv()): string {
  return readItem(NOTEPAD_FILTER_KEY, env) ?? '';
}

// Without page storage the filter lasts until the page reloads.
export function writeNotepadFilter(filter: string, env: PageEnv = pageEnv()): void {
  if (filter) writeItem(NOTEPAD_FILTER_KEY, filter, env);
  else removeItem(NOTEPAD_FILTER_KEY, env);
}
