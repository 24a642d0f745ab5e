// Every record the pages keep in page storage, the Notion records and client, and the native
// commands, over one page environment.
export * from './env';
export * from './keys';
export * from './settings';
export * from './settingsRecord';
export * from './interactionMode';
export * from './notepadFilter';
export * from './kanban';
export * from './windowGeometry';
export * from './todoSnapshot';
export * from './commands';
export * from './storageState';
export * from './notion/ids';
export * from './notion/json';
export * from './notion/records';
export * from './notion/request';
export * from './notion/client';
export * from './notion/text';
export * from './notion/companion';
