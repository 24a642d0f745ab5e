// What the search palette finds in the loaded records: plain substring matches, no scoring.

export type SearchResultType = 'todo' | 'project' | 'report';

export interface SearchResult {
  id: string;
  type: SearchResultType;
  label: string;
  sublabel?: string;
  // The page that choosing the hit opens.
  page: 'goals' | 'reports';
}

export const searchGroupLabels: Readonly<Record<SearchResultType, string>> = {
  todo: '任务',
  project: '项目',
  report: '日报',
};

export const SEARCH_RESULT_LIMIT = 20;

// The fields the search reads; the store's records carry more.
export interface SearchSources {
  todos: readonly { id: string; name: string; status: boolean }[];
  projects: readonly { id: string; name: string }[];
  reports: readonly { id: string; date: string; summary: string }[];
}

export function searchRecords(query: string, { todos, projects, reports }: SearchSources): SearchResult[] {
  const q = query.trim().toLowerCase();
  if (q === '') return [];
  const results: SearchResult[] = [];
  for (const todo of todos) {
    if (todo.name.toLowerCase().includes(q)) {
      results.push({ id: todo.id, type: 'todo', label: todo.name, sublabel: todo.status ? '已完成' : '未完成', page: 'goals' });
    }
  }
  for (const project of projects) {
    if (project.name.toLowerCase().includes(q)) {
      results.push({ id: project.id, type: 'project', label: project.name, page: 'goals' });
    }
  }
  for (const report of reports) {
    if (report.date.includes(q) || report.summary.toLowerCase().includes(q)) {
      results.push({ id: report.id, type: 'report', label: report.date, sublabel: report.summary, page: 'reports' });
    }
  }
  return results.slice(0, SEARCH_RESULT_LIMIT);
}

export interface SearchGroup {
  type: SearchResultType;
  label: string;
  // Each entry with its index in the flat list, which the highlight counts in.
  entries: { result: SearchResult; index: number }[];
}

// Groups in the order their types first occur.
export function groupResults(results: readonly SearchResult[]): SearchGroup[] {
  const groups: SearchGroup[] = [];
  results.forEach((result, index) => {
    let group = groups.find((g) => g.type === result.type);
    if (!group) {
      group = { type: result.type, label: searchGroupLabels[result.type], entries: [] };
      groups.push(group);
    }
    group.entries.push({ result, index });
  });
  return groups;
}

// The highlight after an arrow key; stays put when there is nothing to move to.
export function moveHighlight(index: number, key: 'ArrowDown' | 'ArrowUp', count: number): number {
  if (key === 'ArrowDown') return Math.max(0, Math.min(index + 1, count - 1));
  return Math.max(index - 1, 0);
}
