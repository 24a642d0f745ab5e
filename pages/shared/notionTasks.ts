// The companion pages' requests to the Notion tasks database, through the native proxy.
import { invoke } from './host/core';
import { getStoredNotionToken } from './localSettings';

export interface TodoRecord {
  id: string;
  name: string;
  status: boolean;
  priority: string;
  tags: string[];
  projectId?: string;
}

export const NO_TOKEN = '未配置 Notion Token';

export type Json = Record<string, unknown>;
export const obj = (value: unknown): Json => (value !== null && typeof value === 'object' ? (value as Json) : {});
export const list = (value: unknown): unknown[] => (Array.isArray(value) ? value : []);
export const names = (value: unknown): string[] =>
  list(value)
    .map((entry) => obj(entry).name)
    .filter((name): name is string => typeof name === 'string');

export const PRIORITY_COLOURS: Record<string, string> = { High: '#ff453a', Medium: '#ffd60a', Low: '#30d158' };
export const priorityColour = (priority: string): string => PRIORITY_COLOURS[priority] ?? '#ffd60a';

export function notion(token: string, path: string, method: string, body?: unknown): Promise<string> {
  const args: Record<string, unknown> = { path, method, token };
  if (body !== undefined) args.body = JSON.stringify(body);
  return invoke<string>('fetch_notion', args);
}

// The pages of a query answer; an answer without a result list is a failure.
export function queryResults(text: string): Json[] {
  const parsed = obj(JSON.parse(text) as unknown);
  if (!Array.isArray(parsed.results)) throw new Error('Notion answer without results');
  return parsed.results.map(obj);
}

export function toTodoRecord(page: Json): TodoRecord {
  const props = obj(page.properties);
  const first = obj(list(obj(props.Name).title)[0]);
  const priority = obj(obj(props.Priority).select).name;
  const project = obj(list(obj(props.Project).relation)[0]).id;
  const record: TodoRecord = {
    id: String(page.id ?? ''),
    name: typeof first.plain_text === 'string' ? first.plain_text : '',
    status: obj(props.Status).checkbox === true,
    priority: typeof priority === 'string' ? priority : 'Medium',
    tags: names(obj(props.Tags).multi_select),
  };
  if (typeof project === 'string') record.projectId = project;
  return record;
}

export function completeTodo(token: string, id: string): Promise<string> {
  // The id comes from an answer; encoded so it can only name a page.
  return notion(token, `/v1/pages/${encodeURIComponent(id)}`, 'PATCH', { properties: { Status: { checkbox: true } } });
}

// Ticks a task off with the stored token. False when there is no token (nothing is sent); a
// failed request is only logged, as the pages show nothing for it.
export async function completeWithStoredToken(id: string): Promise<boolean> {
  const token = await getStoredNotionToken();
  if (!token) return false;
  try {
    await completeTodo(token, id);
  } catch (err) {
    console.error('Toggle failed:', err);
  }
  return true;
}
