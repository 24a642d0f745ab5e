// The user's three Notion databases, fixed when the program is built.
export const notionTodosDatabaseId = '8d3f2b6a-41c7-4e9b-a5d2-7c1e0f9b3a64';
export const notionProjectsDatabaseId = '2a9e7c15-6b0d-4f83-9e21-c4b8d05f7e19';
export const notionReportsDatabaseId = 'f61b04d8-93ae-47c2-b8e5-0d2a7f3c9b56';
