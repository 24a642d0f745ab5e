// Notion answers for tests, typed against the official SDK's response types so that the
// mappings are tested against the shapes Notion really returns (API version 2022-06-28).
import type {
  BlockObjectResponse,
  GetDatabaseResponse,
  ListBlockChildrenResponse,
  PageObjectResponse,
  PartialUserObjectResponse,
  QueryDatabaseResponse,
  TextRichTextItemResponse,
} from '@notionhq/client/build/src/api-endpoints';
import { notionProjectsDatabaseId, notionReportsDatabaseId, notionTodosDatabaseId } from './ids';
import type { TodoRecord } from './records';

type Properties = PageObjectResponse['properties'];

const user: PartialUserObjectResponse = { object: 'user', id: 'ee5f0f84-409a-440f-983a-a5315961c6e4' };
const EDITED = '2026-01-10T08:00:00.000Z';

export function richText(content: string): TextRichTextItemResponse {
  return {
    type: 'text',
    text: { content, link: null },
    annotations: { bold: false, italic: false, strikethrough: false, underline: false, code: false, color: 'default' },
    plain_text: content,
    href: null,
  };
}

const texts = (contents: readonly string[]) => contents.map(richText);

let serial = 0;
// A page id in Notion's form, unique within a test run.
export function pageId(): string {
  serial += 1;
  return `00000000-0000-4000-8000-${String(serial).padStart(12, '0')}`;
}

function page(databaseId: string, properties: Properties, id: string, created: string, archived: boolean): PageObjectResponse {
  return {
    object: 'page',
    id,
    created_time: created,
    last_edited_time: EDITED,
    created_by: user,
    last_edited_by: user,
    cover: null,
    icon: null,
    parent: { type: 'database_id', database_id: databaseId },
    archived,
    in_trash: false,
    properties,
    url: `https://www.notion.so/${id.replace(/-/g, '')}`,
    public_url: null,
  };
}

export interface TaskFixture {
  id?: string;
  name?: string | null;
  status?: boolean;
  priority?: string | null;
  tags?: string[];
  projects?: string[];
  due?: string | null;
  created?: string;
  archived?: boolean;
}

export function taskPage(task: TaskFixture = {}): PageObjectResponse {
  return page(
    notionTodosDatabaseId,
    {
      Name: { id: 'title', type: 'title', title: task.name === null ? [] : texts([task.name ?? 'Task']) },
      Status: { id: 'st', type: 'checkbox', checkbox: task.status ?? false },
      Priority: {
        id: 'pr',
        type: 'select',
        select: task.priority === null ? null : { id: 'p1', name: task.priority ?? 'Medium', color: 'default' },
      },
      Tags: {
        id: 'tg',
        type: 'multi_select',
        multi_select: (task.tags ?? []).map((name, i) => ({ id: `t${i}`, name, color: 'default' as const })),
      },
      Project: { id: 'pj', type: 'relation', relation: (task.projects ?? []).map((id) => ({ id })) },
      'Due Date': {
        id: 'dd',
        type: 'date',
        date: task.due ? { start: task.due, end: null, time_zone: null } : null,
      },
    },
    task.id ?? pageId(),
    task.created ?? '2026-01-10T08:00:00.000Z',
    task.archived ?? false,
  );
}

export function projectPage(project: { id?: string; name?: string | null; status?: string | null; archived?: boolean } = {}): PageObjectResponse {
  return page(
    notionProjectsDatabaseId,
    {
      Name: { id: 'title', type: 'title', title: project.name === null ? [] : texts([project.name ?? 'Project']) },
      Status: {
        id: 'ps',
        type: 'status',
        status: project.status === null ? null : { id: 's1', name: project.status ?? '进行中', color: 'blue' },
      },
    },
    project.id ?? pageId(),
    '2026-01-05T08:00:00.000Z',
    project.archived ?? false,
  );
}

export function reportPage(
  report: { id?: string; date?: string | null; content?: string[]; summary?: string[]; created?: string } = {},
): PageObjectResponse {
  return page(
    notionReportsDatabaseId,
    {
      Name: { id: 'title', type: 'title', title: texts([`日报 ${report.date ?? ''}`]) },
      Date: {
        id: 'dt',
        type: 'date',
        date: report.date ? { start: report.date, end: null, time_zone: null } : null,
      },
      Content: { id: 'ct', type: 'rich_text', rich_text: texts(report.content ?? []) },
      Summary: { id: 'sm', type: 'rich_text', rich_text: texts(report.summary ?? []) },
    },
    report.id ?? pageId(),
    report.created ?? '2026-01-10T08:00:00.000Z',
    false,
  );
}

export function queryAnswer(results: PageObjectResponse[]): QueryDatabaseResponse {
  return { object: 'list', type: 'page_or_database', page_or_database: {}, next_cursor: null, has_more: false, results };
}

const blockBase = (parentId: string) => ({
  object: 'block' as const,
  id: pageId(),
  parent: { type: 'page_id' as const, page_id: parentId },
  created_time: EDITED,
  created_by: user,
  last_edited_time: EDITED,
  last_edited_by: user,
  has_children: false,
  archived: false,
  in_trash: false,
});

type TextBlockType = 'paragraph' | 'heading_1' | 'heading_2' | 'heading_3' | 'bulleted_list_item' | 'numbered_list_item';

export function textBlock(type: TextBlockType, fragments: string[], parentId = 'report'): BlockObjectResponse {
  const base = blockBase(parentId);
  const rich_text = texts(fragments);
  switch (type) {
    case 'paragraph':
      return { ...base, type, paragraph: { rich_text, color: 'default' } };
    case 'heading_1':
      return { ...base, type, heading_1: { rich_text, color: 'default', is_toggleable: false } };
    case 'heading_2':
      return { ...base, type, heading_2: { rich_text, color: 'default', is_toggleable: false } };
    case 'heading_3':
      return { ...base, type, heading_3: { rich_text, color: 'default', is_toggleable: false } };
    case 'bulleted_list_item':
      return { ...base, type, bulleted_list_item: { rich_text, color: 'default' } };
    case 'numbered_list_item':
      return { ...base, type, numbered_list_item: { rich_text, color: 'default' } };
  }
}

export function todoBlock(fragments: string[], checked: boolean, parentId = 'report'): BlockObjectResponse {
  return { ...blockBase(parentId), type: 'to_do', to_do: { rich_text: texts(fragments), color: 'default', checked } };
}

export function dividerBlock(parentId = 'report'): BlockObjectResponse {
  return { ...blockBase(parentId), type: 'divider', divider: {} };
}

export function blockList(results: BlockObjectResponse[]): ListBlockChildrenResponse {
  return { object: 'list', type: 'block', block: {}, next_cursor: null, has_more: false, results };
}

export function tasksSchema(tagOptions: string[]): GetDatabaseResponse {
  return {
    object: 'database',
    id: notionTodosDatabaseId,
    title: texts(['Tasks']),
    description: [],
    icon: null,
    cover: null,
    properties: {
      Name: { id: 'title', name: 'Name', type: 'title', title: {}, description: null },
      Tags: {
        id: 'tg',
        name: 'Tags',
        type: 'multi_select',
        multi_select: { options: tagOptions.map((name, i) => ({ id: `o${i}`, name, color: 'default', description: null })) },
        description: null,
      },
    },
    parent: { type: 'workspace', workspace: true },
    created_by: user,
    last_edited_by: user,
    is_inline: false,
    created_time: EDITED,
    last_edited_time: EDITED,
    archived: false,
    in_trash: false,
    url: 'https://www.notion.so/tasks',
    public_url: null,
  };
}

// A task as the main window holds it, for tests that start from records rather than pages.
export function todoRecord(fields: Partial<TodoRecord> = {}): TodoRecord {
  return {
    id: 'todo',
    name: 'todo',
    status: false,
    priority: 'Medium',
    tags: [],
    category: '项目',
    paused: false,
    createdTime: '2026-01-10T08:00:00.000Z',
    ...fields,
  };
}
