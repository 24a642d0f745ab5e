// The notepad's requests to the Notion tasks database.
import { notionTodosDatabaseId } from '../shared/notionIds';
import { names, notion, obj, queryResults, toTodoRecord, type Json, type TodoRecord } from '../shared/notionTasks';

export { priorityColour, type TodoRecord } from '../shared/notionTasks';

export const LIST_SIZE = 8;

const LABELS: Record<string, string> = { High: '高', Medium: '中', Low: '低' };
export const priorityLabel = (priority: string): string => LABELS[priority] ?? '中';
// The row stripe's class: the three known priorities, yellow for anything else.
export const priorityClass = (priority: string): string =>
  priority === 'High' || priority === 'Low' ? priority.toLowerCase() : 'medium';

export async function fetchTagOptions(token: string): Promise<string[]> {
  const schema = obj(JSON.parse(await notion(token, `/v1/databases/${notionTodosDatabaseId}`, 'GET')) as unknown);
  return names(obj(obj(obj(schema.properties).Tags).multi_select).options);
}

export async function fetchOpenTodos(token: string, tag: string): Promise<TodoRecord[]> {
  const open = { property: 'Status', checkbox: { equals: false } };
  const filter = tag ? { and: [open, { property: 'Tags', multi_select: { contains: tag } }] } : open;
  const pages = queryResults(
    await notion(token, `/v1/databases/${notionTodosDatabaseId}/query`, 'POST', {
      filter,
      sorts: [
        { property: 'Priority', direction: 'ascending' },
        { timestamp: 'created_time', direction: 'descending' },
      ],
      page_size: LIST_SIZE,
    }),
  );
  return pages.map(toTodoRecord);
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
