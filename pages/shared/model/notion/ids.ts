// The user's three Notion databases. The build generates the module with the configured ids
// (cmake/notion_ids.cmake) and points `tovelin-notion-ids` at it; page tests and builds
// outside CMake get stand-in ids (devNotionIds.ts).
export { notionProjectsDatabaseId, notionReportsDatabaseId, notionTodosDatabaseId } from 'tovelin-notion-ids';
