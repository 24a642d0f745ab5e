// The quick panel's view of the Notion tasks database: its two queries, the record mapping
// and the ordering of the rows.
import {
  notionJson,
  notionProjectsDatabaseId,
  notionTodosDatabaseId,
  queryResults,
  toCompanionTodo,
  type CompanionTodo,
} from '../shared/model';

export const SHOWN_TASKS = 4;

const RANK: Record<string, number> = { High: 0, Medium: 1, Low: 2 };

export const priorityRank = (priority: string): number => RANK[priority] ?? 1;

const SIDE_LABELS: Record<string, string> = { left: '左侧吸附', right: '右侧吸附', top: '上方吸附' };
export const sideLabel = (side: string): string => SIDE_LABELS[side] ?? '下方吸附';

// Array.prototype.sort is stable, so equal ranks keep the answer's order.
export function shownTasks(tasks: readonly CompanionTodo[]): CompanionTodo[] {
  return [...tasks].sort((a, b) => priorityRank(a.priority) - priorityRank(b.priority)).slice(0, SHOWN_TASKS);
}

// Open tasks, without those whose first project is archived (first 50 projects only).
export async function loadOpenTasks(token: string): Promise<CompanionTodo[]> {
  const projects = queryResults(
    await notionJson(token, `/v1/databases/${notionProjectsDatabaseId}/query`, 'POST', { page_size: 50 }),
  );
  const archived = new Set(projects.filter((p) => p.archived === true).map((p) => String(p.id)));
  const tasks = queryResults(
    await notionJson(token, `/v1/databases/${notionTodosDatabaseId}/query`, 'POST', {
      filter: { property: 'Status', checkbox: { equals: false } },
      sorts: [{ property: 'Priority', direction: 'ascending' }],
      page_size: 100,
    }),
  );
  return tasks.map(toCompanionTodo).filter((t) => t.projectId === undefined || !archived.has(t.projectId));
}

