// The quick panel's view of the Notion tasks database: its two queries, the record mapping
// and the ordering of the rows.
import { invoke } from '../shared/host/core';
import { notionProjectsDatabaseId, notionTodosDatabaseId } from '../shared/notionIds';

export interface TodoRecord {
  id: string;
  name: string;
  status: boolean;
  priority: string;
  tags: string[];
  projectId?: string;
}

export const SHOWN_TASKS = 4;

const RANK: Record<string, number> = { High: 0, Medium: 1, Low: 2 };
export const PRIORITY_COLOURS: Record<string, string> = { High: '#ff453a', Medium: '#ffd60a', Low: '#30d158' };

export const priorityRank = (priority: string): number => RANK[priority] ?? 1;
export const priorityColour = (priority: string): string => PRIORITY_COLOURS[priority] ?? '#ffd60a';

const SIDE_LABELS: Record<string, string> = { left: '左侧吸附', right: '右侧吸附', top: '上方吸附' };
export const sideLabel = (side: string): string => SIDE_LABELS[side] ?? '下方吸附';

// Array.prototype.sort is stable, so equal ranks keep the answer's order.
export function shownTasks(tasks: readonly TodoRecord[]): TodoRecord[] {
  return [...tasks].sort((a, b) => priorityRank(a.priority) - priorityRank(b.priority)).slice(0, SHOWN_TASKS);
}

export function notion(token: string, path: string, method: string, body?: unknown): Promise<string> {
  const args: Record<string, unknown> = { path, method, token };
  if (body !== undefined) args.body = JSON.stringify(body);
  return invoke<string>('fetch_notion', args);
}

type Json = Record<string, unknown>;
const obj = (value: unknown): Json => (value !== null && typeof value === 'object' ? (value as Json) : {});
const list = (value: unknown): unknown[] => (Array.isArray(value) ? value : []);

function results(text: string): Json[] {
  const parsed = obj(JSON.parse(text) as unknown);
  if (!Array.isArray(parsed.results)) throw new Error('Notion answer without results');
  return parsed.results.map(obj);
}

export function toRecord(page: Json): TodoRecord {
  const props = obj(page.properties);
  const first = obj(list(obj(props.Name).title)[0]);
  const priority = obj(obj(props.Priority).select).name;
  const project = obj(list(obj(props.Project).relation)[0]).id;
  const record: TodoRecord = {
    id: String(page.id ?? ''),
    name: typeof first.plain_text === 'string' ? first.plain_text : '',
    status: obj(props.Status).checkbox === true,
    priority: typeof priority === 'string' ? priority : 'Medium',
    tags: list(obj(props.Tags).multi_select)
      .map((t) => obj(t).name)
      .filter((n): n is string => typeof n === 'string'),
  };
  if (typeof project === 'string') record.projectId = project;
  return record;
}

// Open tasks, without those whose first project is archived (first 50 projects only).
export async function loadOpenTasks(token: string): Promise<TodoRecord[]> {
  const projects = results(
    await notion(token, `/v1/databases/${notionProjectsDatabaseId}/query`, 'POST', { page_size: 50 }),
  );
  const archived = new Set(projects.filter((p) => p.archived === true).map((p) => String(p.id)));
  const tasks = results(
    await notion(token, `/v1/databases/${notionTodosDatabaseId}/query`, 'POST', {
      filter: { property: 'Status', checkbox: { equals: false } },
      sorts: [{ property: 'Priority', direction: 'ascending' }],
      page_size: 100,
    }),
  );
  return tasks.map(toRecord).filter((t) => t.projectId === undefined || !archived.has(t.projectId));
}

export function completeTask(token: string, id: string): Promise<string> {
  // The id comes from an answer; encoded so it can only name a page.
  return notion(token, `/v1/pages/${encodeURIComponent(id)}`, 'PATCH', { properties: { Status: { checkbox: true } } });
}
