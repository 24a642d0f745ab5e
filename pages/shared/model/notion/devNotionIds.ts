// Stand-in database ids for page tests and for page builds outside CMake; the program is
// built with the generated module instead.
export const notionTodosDatabaseId = '00000000-0000-4000-8000-0000000000a1';
export const notionProjectsDatabaseId = '00000000-0000-4000-8000-0000000000b2';
export const notionReportsDatabaseId = '00000000-0000-4000-8000-0000000000c3';
