// Every page-storage key the pages use. All windows share one storage.
export const SETTINGS_KEY = 'tovelin_settings';
// An older spelling of the settings key, still read by the quick panel for its transparency.
export const LEGACY_SETTINGS_KEY = 'tovelin-settings';
export const TODOS_KEY = 'tovelin_todos';
export const KANBAN_KEY = 'tovelin_kanban';
export const KANBAN_ENDPOINT_KEY = 'tovelin_kanban_endpoint';
export const INTERACTION_MODE_KEY = 'tovelin_window_interaction_mode';
export const LEGACY_INTERACTION_KEY = 'tovelin_window_interaction';
export const NOTEPAD_FILTER_KEY = 'tovelin_notepad_filter';
export const WINDOW_GEOMETRY_KEY = 'tovelin_window_compact_v1';
// No longer used; the main window removes it at start.
export const OLD_WINDOW_KEY = 'tovelin_window';
