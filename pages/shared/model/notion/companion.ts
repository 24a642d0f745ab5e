// What the companion pages (quick panel, notepad) share about tasks: the no-token text, the
// failure notes, the priority colours, the token a list loads with and ticking a task off with
// the stored token.
import { getStoredNotionToken } from '../settings';
import { setTodoDone } from './client';
import type { CompanionTodo } from './records';

export const NO_TOKEN = '未配置 Notion Token';
export const NO_TOKEN_HINT = '在设置里连接 Notion 后同步任务';
export const TICK_FAILED = '完成失败，任务已放回';

export const PRIORITY_COLOURS: Record<string, string> = { High: '#ff453a', Medium: '#ffd60a', Low: '#30d158' };
export const priorityColour = (priority: string): string => PRIORITY_COLOURS[priority] ?? '#ffd60a';

// What a companion list shows while it loads: its error line and its rows.
export interface CompanionList {
  showError(text: string): void;
  showTasks(tasks: CompanionTodo[]): void;
}

// The stored token a list loads with, or null when there is nothing to load: a newer load has
// begun (`current()` is false) or no token is stored, which the list shows as NO_TOKEN over no
// rows. With a token, the error line is cleared.
export async function tokenForListLoad(current: () => boolean, list: CompanionList): Promise<string | null> {
  const token = await getStoredNotionToken();
  if (!current()) return null;
  if (!token) {
    list.showError(NO_TOKEN);
    list.showTasks([]);
    return null;
  }
  list.showError('');
  return token;
}

export type TickOutcome = 'done' | 'no-token' | 'failed';

// Ticks a task off with the stored token; without a token nothing is sent. A failure is logged
// and reported, so the page can put the task back.
export async function completeWithStoredToken(id: string): Promise<TickOutcome> {
  const token = await getStoredNotionToken();
  if (!token) return 'no-token';
  try {
    await setTodoDone(token, id, true);
    return 'done';
  } catch (err) {
    console.error('Toggle failed:', err);
    return 'failed';
  }
}
