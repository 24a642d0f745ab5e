// The notepad's requests to the Notion tasks database.
import { invoke } from '../shared/host/core';
import { notionTodosDatabaseId } from '../shared/notionIds';

export interface TodoRecord {
  id: string;
  name: string;
  status: boolean;
  priority: string;
  tags: string[];
}

export const LIST_SIZE = 8;

const COLOURS: Record<string, string> = { High: '#ff453a', Medium: '#ffd60a', Low: '#30d158' };
const LABELS: Record<string, string> = { High: '高', Medium: '中', Low: '低' };
export const priorityColour = (priority: string): string => COLOURS[priority] ?? '#ffd60a';
export const priorityLabel = (priority: string): string => LABELS[priority] ?? '中';
// The row stripe's class: the three known priorities, yellow for anything else.
export const priorityClass = (priority: string): string =>
  priority === 'High' || priority === 'Low' ? priority.toLowerCase() : 'medium';

function notion(token: string, path: string, method: string, body?: unknown): Promise<string> {
  const args: Record<string, unknown> = { path, method, token };
  if (body !== undefined) args.body = JSON.stringify(body);
  return invoke<string>('fetch_notion', args);
}

type Json = Record<string, unknown>;
const obj = (value: unknown): Json => (value !== null && typeof value === 'object' ? (value as Json) : {});
const list = (value: unknown): unknown[] => (Array.isArray(value) ? value : []);
const names = (value: unknown): string[] =>
  list(value)
    .map((entry) => obj(entry).name)
    .filter((name): name is string => typeof name === 'string');

export async function fetchTagOptions(token: string): Promise<string[]> {
  const schema = obj(JSON.parse(await notion(token, `/v1/databases/${notionTodosDatabaseId}`, 'GET')) as unknown);
  return names(obj(obj(obj(schema.properties).Tags).multi_select).options);
}

function toRecord(page: Json): TodoRecord {
  const props = obj(page.properties);
  const first = obj(list(obj(props.Name).title)[0]);
  const priority = obj(obj(props.Priority).select).name;
  return {
    id: String(page.id ?? ''),
    name: typeof first.plain_text === 'string' ? first.plain_text : '',
    status: false,
    priority: typeof priority === 'string' ? priority : 'Medium',
    tags: names(obj(props.Tags).multi_select),
  };
}

export async function fetchOpenTodos(token: string, tag: string): Promise<TodoRecord[]> {
  const open = { property: 'Status', checkbox: { equals: false } };
  const filter = tag ? { and: [open, { property: 'Tags', multi_select: { contains: tag } }] } : open;
  const answer = obj(
    JSON.parse(
      await notion(token, `/v1/databases/${notionTodosDatabaseId}/query`, 'POST', {
        filter,
        sorts: [
          { property: 'Priority', direction: 'ascending' },
          { timestamp: 'created_time', direction: 'descending' },
        ],
        page_size: LIST_SIZE,
      }),
    ) as unknown,
  );
  if (!Array.isArray(answer.results)) throw new Error('Notion answer without results');
  return answer.results.map((page) => toRecord(obj(page)));
}

export function completeTodo(token: string, id: string): Promise<string> {
  // The id comes from an answer; encoded so it can only name a page.
  return notion(token, `/v1/pages/${encodeURIComponent(id)}`, 'PATCH', { properties: { Status: { checkbox: true } } });
}

export async function createTodo(token: string, name: string, tag: string): Promise<TodoRecord> {
  const properties: Json = {
    Name: { title: [{ text: { content: name } }] },
    Priority: { select: { name: 'Medium' } },
    Status: { checkbox: false },
  };
  if (tag) properties.Tags = { multi_select: [{ name: tag }] };
  const answer = obj(
    JSON.parse(
      await notion(token, '/v1/pages', 'POST', { parent: { database_id: notionTodosDatabaseId }, properties }),
    ) as unknown,
  );
  if (typeof answer.id !== 'string') throw new Error('Notion answer without a page id');
  return { id: answer.id, name, status: false, priority: 'Medium', tags: tag ? [tag] : [] };
}
