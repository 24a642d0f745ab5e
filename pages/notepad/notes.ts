// The notepad's requests to the Notion tasks database.
import {
  names,
  notionJson,
  notionTodosDatabaseId,
  obj,
  queryResults,
  toCompanionTodo,
  type CompanionTodo,
} from '../shared/model';

export { priorityColour, type CompanionTodo } from '../shared/model';

export const LIST_SIZE = 8;

const LABELS: Record<string, string> = { High: '高', Medium: '中', Low: '低' };
export const priorityLabel = (priority: string): string => LABELS[priority] ?? '中';
// The row stripe's class: the three known priorities, yellow for anything else.
export const priorityClass = (priority: string): string =>
  priority === 'High' || priority === 'Low' ? priority.toLowerCase() : 'medium';

export async function fetchTagOptions(token: string): Promise<string[]> {
  const schema = obj(JSON.parse(await notionJson(token, `/v1/databases/${notionTodosDatabaseId}`, 'GET')) as unknown);
  return names(obj(obj(obj(schema.properties).Tags).multi_select).options);
}

export async function fetchOpenTodos(token: string, tag: string): Promise<CompanionTodo[]> {
  const open = { property: 'Status', checkbox: { equals: false } };
  const filter = tag ? { and: [open, { property: 'Tags', multi_select: { contains: tag } }] } : open;
  const pages = queryResults(
    await notionJson(token, `/v1/databases/${notionTodosDatabaseId}/query`, 'POST', {
      filter,
      sorts: [
        { property: 'Priority', direction: 'ascending' },
        { timestamp: 'created_time', direction: 'descending' },
      ],
      page_size: LIST_SIZE,
    }),
  );
  return pages.map(toCompanionTodo);
}
