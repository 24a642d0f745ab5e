// The main window's Notion operations. Each takes the token first and sends its request
// through the native proxy; JSON keys are sent in the order written here. Every operation
// rejects with the proxy's error text or the error of reading the answer; none retries or logs.
import { allPlainText, list, obj, parseObject, queryResults, str, type Json } from './json';
import { notionProjectsDatabaseId, notionReportsDatabaseId, notionTodosDatabaseId } from './ids';
import {
  categoryOf,
  PAUSED_TAG,
  toProjectRecord,
  toReportRecord,
  toTodoRecord,
  type ProjectRecord,
  type ReportRecord,
  type TodoRecord,
} from './records';
import { notionJson as send } from './request';
import { cutAtCodePoint, MAX_FRAGMENT, splitAtCodePoints } from './text';

export const NO_CONTENT = '无内容';
// Notion takes at most this many blocks in one request.
export const MAX_BLOCKS = 100;
export const SUMMARY_LENGTH = 50;

// Ids come from Notion's answers; encoded so that they can only name one page.
const pagePath = (id: string): string => `/v1/pages/${encodeURIComponent(id)}`;
const blockChildrenPath = (id: string): string => `/v1/blocks/${encodeURIComponent(id)}/children`;
const queryPath = (databaseId: string): string => `/v1/databases/${databaseId}/query`;

const title = (content: string) => ({ title: [{ text: { content } }] });

function createdPage(text: string): Json {
  const page = parseObject(text);
  if (typeof page.id !== 'string') throw new Error('Notion answer without a page id');
  return page;
}

export async function fetchTodos(token: string): Promise<TodoRecord[]> {
  const pages = queryResults(
    await send(token, queryPath(notionTodosDatabaseId), 'POST', {
      sorts: [{ timestamp: 'created_time', direction: 'descending' }],
      page_size: 100,
    }),
  );
  return pages.filter((page) => page.archived !== true).map(toTodoRecord);
}

export async function createTodo(
  token: string,
  name: string,
  priority: string = 'Medium',
  projectId?: string,
  tags?: readonly string[],
): Promise<TodoRecord> {
  const properties: Json = {
    Name: title(name),
    Priority: { select: { name: priority } },
    Status: { checkbox: false },
  };
  if (projectId) properties.Project = { relation: [{ id: projectId }] };
  if (tags && tags.length > 0) properties.Tags = { multi_select: tags.map((tag) => ({ name: tag })) };
  const page = createdPage(
    await send(token, '/v1/pages', 'POST', { parent: { database_id: notionTodosDatabaseId }, properties }),
  );
  const given = [...(tags ?? [])];
  return {
    id: page.id as string,
    name,
    status: false,
    priority,
    tags: given,
    category: categoryOf(given),
    paused: given.includes(PAUSED_TAG),
    ...(projectId ? { projectId } : {}),
    createdTime: str(page.created_time) ?? '',
  };
}

export async function setTodoDone(token: string, id: string, done: boolean): Promise<void> {
  await send(token, pagePath(id), 'PATCH', { properties: { Status: { checkbox: done } } });
}

export async function fetchReports(token: string): Promise<ReportRecord[]> {
  const pages = queryResults(
    await send(token, queryPath(notionReportsDatabaseId), 'POST', {
      sorts: [{ property: 'Date', direction: 'descending' }],
      page_size: 10,
    }),
  );
  return pages.map(toReportRecord);
}

const BLOCK_PREFIX: Record<string, string> = {
  paragraph: '',
  heading_1: '# ',
  heading_2: '## ',
  heading_3: '### ',
  bulleted_list_item: '- ',
  numbered_list_item: '1. ',
};

// One line per block the report body can hold; other block types give nothing.
export function blockLine(block: Json): string {
  const type = str(block.type) ?? '';
  const content = obj(block[type]);
  const text = allPlainText(content.rich_text);
  if (type === 'to_do') return `${content.checked === true ? '[x]' : '[ ]'} ${text}`;
  const prefix = BLOCK_PREFIX[type];
  return prefix === undefined ? '' : prefix + text;
}

export async function fetchReportContent(token: string, id: string): Promise<string> {
  const blocks = list(parseObject(await send(token, `${blockChildrenPath(id)}?page_size=100`, 'GET')).results);
  const text = blocks
    .map((block) => blockLine(obj(block)))
    .filter((line) => line !== '')
    .join('\n');
  if (text.trim() !== '') return text;
  const props = obj(parseObject(await send(token, pagePath(id), 'GET')).properties);
  return allPlainText(obj(props.Content).rich_text) || allPlainText(obj(props.Summary).rich_text) || NO_CONTENT;
}

const paragraph = (line: string) => ({
  type: 'paragraph',
  paragraph: { rich_text: splitAtCodePoints(line).map((content) => ({ type: 'text', text: { content } })) },
});

// One paragraph per non-empty line; a line longer than one fragment goes as several, and
// blocks beyond what one request takes are appended in batches.
export async function createReport(token: string, date: string, text: string): Promise<ReportRecord> {
  const lines = text.split('\n').filter((line) => line !== '');
  const blocks = lines.map(paragraph);
  const page = createdPage(
    await send(token, '/v1/pages', 'POST', {
      parent: { database_id: notionReportsDatabaseId },
      properties: {
        Name: title(`日报 ${date}`),
        Date: { date: { start: date } },
        Content: { rich_text: [{ type: 'text', text: { content: cutAtCodePoint(text, MAX_FRAGMENT) } }] },
      },
      children: blocks.slice(0, MAX_BLOCKS),
    }),
  );
  const id = page.id as string;
  for (let start = MAX_BLOCKS; start < blocks.length; start += MAX_BLOCKS) {
    await send(token, blockChildrenPath(id), 'PATCH', { children: blocks.slice(start, start + MAX_BLOCKS) });
  }
  return { id, date, summary: cutAtCodePoint(lines[0] ?? '', SUMMARY_LENGTH) };
}

export async function fetchProjects(token: string): Promise<ProjectRecord[]> {
  return queryResults(await send(token, queryPath(notionProjectsDatabaseId), 'POST', { page_size: 50 })).map(
    toProjectRecord,
  );
}

export async function archiveProject(token: string, id: string): Promise<void> {
  await send(token, pagePath(id), 'PATCH', { archived: true });
}

export async function createProject(token: string, name: string): Promise<ProjectRecord> {
  const page = createdPage(
    await send(token, '/v1/pages', 'POST', {
      parent: { database_id: notionProjectsDatabaseId },
      properties: { Name: title(name) },
    }),
  );
  return { id: page.id as string, name, status: '' };
}

export const notionClient = {
  fetchTodos,
  createTodo,
  setTodoDone,
  fetchReports,
  fetchReportContent,
  createReport,
  fetchProjects,
  archiveProject,
  createProject,
};

export type NotionClient = typeof notionClient;
