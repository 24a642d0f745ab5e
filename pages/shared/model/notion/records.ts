// The three records the pages hold, and how a Notion page of each database maps to them.
import { localDateText } from '../../localDate';
import { firstPlainText, list, names, obj, str, type Json } from './json';

export type TodoPriority = 'High' | 'Medium' | 'Low';
export type TodoCategory = '工作' | '生活' | '项目';

export const WORK_TAG = '工作';
export const LIFE_TAG = '生活';
export const PAUSED_TAG = '暂停';

// A task of the tasks database. The main window fills every field; the companion pages the
// `CompanionTodo` part. Keys are listed in the order the task snapshot stores them.
export interface TodoRecord {
  id: string;
  name: string;
  status: boolean;
  // Normally one of TodoPriority; another option name is kept as Notion gives it.
  priority: TodoPriority | (string & {});
  tags: string[];
  category: TodoCategory;
  paused: boolean;
  projectId?: string;
  // Begins with year-month-day.
  dueDate?: string;
  createdTime: string;
}

export type CompanionTodo = Pick<TodoRecord, 'id' | 'name' | 'status' | 'priority' | 'tags' | 'projectId'>;

export interface ProjectRecord {
  id: string;
  name: string;
  status: string;
  // Absent on a project just created.
  archived?: boolean;
}

export interface ReportRecord {
  id: string;
  date: string;
  summary: string;
}

export function categoryOf(tags: readonly string[]): TodoCategory {
  if (tags.includes(WORK_TAG)) return WORK_TAG;
  if (tags.includes(LIFE_TAG)) return LIFE_TAG;
  return '项目';
}

// The fields every page reads from a task page.
export function toCompanionTodo(page: Json): CompanionTodo {
  const props = obj(page.properties);
  const priority = str(obj(obj(props.Priority).select).name);
  const project = str(obj(list(obj(props.Project).relation)[0]).id);
  const record: CompanionTodo = {
    id: str(page.id) ?? '',
    name: firstPlainText(obj(props.Name).title) ?? '',
    status: obj(props.Status).checkbox === true,
    priority: priority ?? 'Medium',
    tags: names(obj(props.Tags).multi_select),
  };
  if (project !== undefined) record.projectId = project;
  return record;
}

// The main window's full record, its keys in snapshot order.
export function toTodoRecord(page: Json): TodoRecord {
  const base = toCompanionTodo(page);
  const due = str(obj(obj(obj(page.properties)['Due Date']).date).start);
  return {
    id: base.id,
    name: base.name,
    status: base.status,
    priority: base.priority,
    tags: base.tags,
    category: categoryOf(base.tags),
    paused: base.tags.includes(PAUSED_TAG),
    ...(base.projectId !== undefined ? { projectId: base.projectId } : {}),
    ...(due !== undefined ? { dueDate: due } : {}),
    createdTime: str(page.created_time) ?? '',
  };
}

export function toProjectRecord(page: Json): ProjectRecord {
  const props = obj(page.properties);
  return {
    id: str(page.id) ?? '',
    name: firstPlainText(obj(props.Name).title) ?? '',
    status: str(obj(obj(props.Status).status).name) ?? '',
    archived: page.archived === true,
  };
}

// A report without a Date lists under the local calendar day it was created on.
export function reportDateOf(page: Json): string {
  const date = str(obj(obj(obj(page.properties).Date).date).start);
  if (date) return date;
  const created = str(page.created_time) ?? '';
  const moment = new Date(created);
  return Number.isNaN(moment.getTime()) ? created.slice(0, 10) : localDateText(moment);
}

export function toReportRecord(page: Json): ReportRecord {
  const props = obj(page.properties);
  return {
    id: str(page.id) ?? '',
    date: reportDateOf(page),
    summary: firstPlainText(obj(props.Content).rich_text) || firstPlainText(obj(props.Summary).rich_text) || '',
  };
}
