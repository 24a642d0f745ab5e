import { addDays, dayText, parseDayText } from './calendarDays';

// The fields of the store's records that the figures read.
export interface StatsTodo {
  status: boolean;
  priority: string;
  projectId?: string;
  dueDate?: string;
}
export interface StatsReport {
  date: string;
}
export interface StatsProject {
  id: string;
  name: string;
}

export interface ProjectProgress {
  done: number;
  total: number;
}

export interface ReportStats {
  todayDone: number;
  allDone: number;
  pending: number;
  high: number;
  streak: number;
  totalReports: number;
  // In the order the names first occur in the task list.
  byProject: Map<string, ProjectProgress>;
}

export const INBOX_PROJECT = '收件箱';
export const UNNAMED_PROJECT = '未命名';

// A date with a time of day still belongs to its calendar day.
export const dayOf = (date: string | undefined): string => (date ?? '').slice(0, 10);

export function reportStats(
  todos: readonly StatsTodo[],
  reports: readonly StatsReport[],
  projects: readonly StatsProject[],
  day: string,
): ReportStats {
  const projectNames = new Map(projects.map((project) => [project.id, project.name]));
  const byProject = new Map<string, ProjectProgress>();
  let todayDone = 0;
  let allDone = 0;
  let high = 0;
  for (const todo of todos) {
    if (todo.status) {
      allDone += 1;
      if (dayOf(todo.dueDate) === day) todayDone += 1;
    } else if (todo.priority === 'High') {
      high += 1;
    }
    const name =
      todo.projectId === undefined ? INBOX_PROJECT : projectNames.get(todo.projectId) || UNNAMED_PROJECT;
    const progress = byProject.get(name) ?? { done: 0, total: 0 };
    progress.total += 1;
    if (todo.status) progress.done += 1;
    byProject.set(name, progress);
  }
  return {
    todayDone,
    allDone,
    pending: todos.length - allDone,
    high,
    streak: reportStreak(reports, day),
    totalReports: reports.length,
    byProject,
  };
}

// Consecutive calendar days with a report, ending at `day`.
export function reportStreak(reports: readonly StatsReport[], day: string): number {
  const reported = new Set(reports.map((report) => dayOf(report.date)));
  let cursor = parseDayText(day);
  let streak = 0;
  while (cursor && reported.has(dayText(cursor))) {
    streak += 1;
    cursor = addDays(cursor, -1);
  }
  return streak;
}
