// The goals board's groups, derived from the loaded tasks and projects, the priority filter
// and the search text.
import type { ProjectRecord, TodoRecord } from '../../shared/model';

export type PriorityFilter = 'all' | 'High' | 'Medium' | 'Low';

export const FILTERS: readonly { value: PriorityFilter; label: string }[] = [
  { value: 'all', label: '全部' },
  { value: 'High', label: '高' },
  { value: 'Medium', label: '中' },
  { value: 'Low', label: '低' },
];

export type GroupId = '__work' | '__life' | '__projects' | '__other';

export interface TaskGroup {
  id: Exclude<GroupId, '__projects'>;
  name: string;
  tasks: TodoRecord[];
}

export interface ProjectEntry {
  id: string;
  name: string;
  tasks: TodoRecord[];
  done: number;
  total: number;
}

export interface Board {
  // In board order; the project entries go between life and inbox.
  work: TaskGroup | null;
  life: TaskGroup | null;
  projects: ProjectEntry[];
  other: TaskGroup | null;
  empty: boolean;
}

const WORK = '工作';
const LIFE = '生活';

export function visibleTasks(
  todos: readonly TodoRecord[],
  projects: readonly ProjectRecord[],
  filter: PriorityFilter,
  search: string,
): TodoRecord[] {
  const q = search.trim().toLowerCase();
  const archived = new Set(projects.filter((p) => p.archived === true).map((p) => p.id));
  return todos.filter(
    (t) =>
      (filter === 'all' || t.priority === filter) &&
      (q === '' || t.name.toLowerCase().includes(q)) &&
      !(t.projectId !== undefined && archived.has(t.projectId)),
  );
}

export function buildBoard(
  todos: readonly TodoRecord[],
  projects: readonly ProjectRecord[],
  filter: PriorityFilter,
  search: string,
): Board {
  const visible = visibleTasks(todos, projects, filter, search);
  const loose = visible.filter((t) => t.projectId === undefined);
  const group = (id: TaskGroup['id'], name: string, tasks: TodoRecord[]): TaskGroup | null =>
    tasks.length > 0 ? { id, name, tasks } : null;

  const work = group('__work', WORK, loose.filter((t) => t.tags.includes(WORK)));
  const life = group('__life', LIFE, loose.filter((t) => t.tags.includes(LIFE)));
  const other = group('__other', '收件箱', loose.filter((t) => !t.tags.includes(WORK) && !t.tags.includes(LIFE)));
  const entries: ProjectEntry[] = [];
  for (const project of projects) {
    if (project.archived === true) continue;
    const tasks = visible.filter((t) => t.projectId === project.id);
    if (tasks.length === 0) continue;
    const done = tasks.filter((t) => t.status).length;
    entries.push({ id: project.id, name: project.name, tasks, done, total: tasks.length });
  }
  return { work, life, projects: entries, other, empty: !work && !life && !other && entries.length === 0 };
}

// Open tasks first, then the done ones, each in task order.
export function splitDone(tasks: readonly TodoRecord[]): { open: TodoRecord[]; done: TodoRecord[] } {
  return { open: tasks.filter((t) => !t.status), done: tasks.filter((t) => t.status) };
}

export function doneToggleLabel(doneCount: number, shown: boolean): string {
  return shown ? '收起已完成' : `已完成(${doneCount})`;
}

// Ids of groups and projects whose bodies start hidden on every visit.
export const INITIALLY_COLLAPSED: readonly string[] = ['__other'];
