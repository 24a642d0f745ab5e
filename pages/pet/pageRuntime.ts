// What the pet page takes from the shared page runtime, gathered in one place.
export { applyPlatformTag } from '../shared/platform';
export { getStoredNotionToken } from '../shared/model';
