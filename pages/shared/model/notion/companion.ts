// What the companion pages (quick panel, notepad) share about tasks: the no-token text, the
// priority colours and ticking a task off with the stored token.
import { getStoredNotionToken } from '../settings';
import { setTodoDone } from './client';

export const NO_TOKEN = '未配置 Notion Token';

export const PRIORITY_COLOURS: Record<string, string> = { High: '#ff453a', Medium: '#ffd60a', Low: '#30d158' };
export const priorityColour = (priority: string): string => PRIORITY_COLOURS[priority] ?? '#ffd60a';

// Ticks a task off with the stored token. False when there is no token (nothing is sent); a
// failed request is only logged, as the pages show nothing for it.
export async function completeWithStoredToken(id: string): Promise<boolean> {
  const token = await getStoredNotionToken();
  if (!token) return false;
  try {
    await setTodoDone(token, id, true);
  } catch (err) {
    console.error('Toggle failed:', err);
  }
  return true;
}
