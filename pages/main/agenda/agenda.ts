// What the agenda shows, derived from the loaded tasks and projects for one local "today".
import type { ProjectRecord, TodoRecord } from '../../shared/model';

export interface ProjectProgress {
  id: string;
  name: string;
  done: number;
  total: number;
}

export interface AgendaView {
  overdue: TodoRecord[];
  dueToday: TodoRecord[];
  highPriority: TodoRecord[];
  openCount: number;
  doneCount: number;
  urgent: boolean;
  // The entries shown, most remaining first.
  projects: ProjectProgress[];
}

export const INBOX_KEY = '__inbox__';
export const INBOX_NAME = '收件箱';
export const SHOWN_PROJECTS = 5;

const dueDay = (todo: TodoRecord): string | undefined => todo.dueDate?.slice(0, 10);

export function agendaView(todos: readonly TodoRecord[], projects: readonly ProjectRecord[], today: string): AgendaView {
  const archived = new Set(projects.filter((p) => p.archived === true).map((p) => p.id));
  const visible = todos.filter((t) => t.projectId === undefined || !archived.has(t.projectId));
  const open = visible.filter((t) => !t.status);

  const overdue = open.filter((t) => {
    const due = dueDay(t);
    return due !== undefined && due < today;
  });
  const dueToday = open.filter((t) => dueDay(t) === today);
  const highPriority = open.filter((t) => {
    const due = dueDay(t);
    return t.priority === 'High' && (due === undefined || due > today);
  });

  // Map keeps the order in which groups first occur; the sort below is stable.
  const groups = new Map<string, ProjectProgress>();
  const named = new Map(projects.filter((p) => p.name !== '').map((p) => [p.id, p.name]));
  for (const todo of visible) {
    // A task whose project is not listed (or has no name) counts in the one inbox row.
    const key = todo.projectId !== undefined && named.has(todo.projectId) ? todo.projectId : INBOX_KEY;
    let entry = groups.get(key);
    if (!entry) {
      entry = { id: key, name: named.get(key) ?? INBOX_NAME, done: 0, total: 0 };
      groups.set(key, entry);
    }
    entry.total += 1;
    if (todo.status) entry.done += 1;
  }
  const ranked = [...groups.values()].sort((a, b) => b.total - b.done - (a.total - a.done));

  return {
    overdue,
    dueToday,
    highPriority,
    openCount: open.length,
    doneCount: visible.length - open.length,
    urgent: overdue.length + dueToday.length + highPriority.length > 0,
    projects: ranked.slice(0, SHOWN_PROJECTS),
  };
}

export const ADVICE_QUESTION = '根据以下任务状态，给出今天的工作建议（简洁，2-3句话，估算处理时间）：';

export function advicePrompt(view: Pick<AgendaView, 'overdue' | 'dueToday' | 'highPriority'>): string {
  const groups = [
    view.overdue.map((t) => `- [逾期] ${t.name}（优先级: ${t.priority}）`),
    view.dueToday.map((t) => `- [今日截止] ${t.name}（优先级: ${t.priority}）`),
    view.highPriority.map((t) => `- [高优] ${t.name}`),
  ]
    .filter((lines) => lines.length > 0)
    .map((lines) => lines.join('\n'));
  return `${ADVICE_QUESTION}\n${groups.length > 0 ? groups.join('\n') : '（暂无紧急任务）'}`;
}

// Advice is asked for by itself only when the page is shown, and only for something urgent.
export function asksAdviceOnShow(state: { urgent: boolean; advice: string | null; dismissed: boolean }): boolean {
  return state.urgent && state.advice === null && !state.dismissed;
}

const WEEKDAYS = ['日', '一', '二', '三', '四', '五', '六'];

export function heroDate(moment: Date): string {
  return `${moment.getMonth() + 1}月${moment.getDate()}日 周${WEEKDAYS[moment.getDay()]}`;
}
