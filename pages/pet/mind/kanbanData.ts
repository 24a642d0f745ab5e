// The kanban feed's document as the pet reads it.
import { finite } from '../../shared/numbers';

export type KanbanActionStatus = 'pending' | 'active' | 'blocked' | 'done';

export interface KanbanAction {
  // plain text, never markup
  title: string;
  // one of KanbanActionStatus; "" for a status the feed invented
  status: KanbanActionStatus | '';
  // 7 or more is high priority unless done
  priority: number;
}

export interface KanbanStats {
  pending: number;
  active: number;
  blocked: number;
  completedToday: number;
}

export interface KanbanData {
  actions: KanbanAction[];
  // the entries are not read
  completedToday: unknown[];
  exportedAt: string;
  stats: KanbanStats;
}

export function emptyKanbanData(): KanbanData {
  return {
    actions: [],
    completedToday: [],
    exportedAt: '',
    stats: { pending: 0, active: 0, blocked: 0, completedToday: 0 },
  };
}

export const HIGH_PRIORITY = 7;

const STATUSES: readonly string[] = ['pending', 'active', 'blocked', 'done'];

function isRecord(value: unknown): value is Record<string, unknown> {
  return typeof value === 'object' && value !== null && !Array.isArray(value);
}

// A count goes into the badge and into comparisons: anything but a non-negative whole number is 0.
function count(value: unknown): number {
  return typeof value === 'number' && Number.isInteger(value) && value >= 0 ? value : 0;
}

// Titles end up in a one-line bubble; control characters (line breaks, NULs) become spaces.
function plainTitle(value: unknown): string {
  if (typeof value !== 'string') return '';
  return value.replace(/[\u0000-\u001f\u007f-\u009f]+/g, ' ').trim();
}

function action(value: Record<string, unknown>): KanbanAction {
  const status = typeof value.status === 'string' && STATUSES.includes(value.status) ? value.status : '';
  const priority = finite(value.priority) ? value.priority : 0;
  return { title: plainTitle(value.title), status: status as KanbanActionStatus | '', priority };
}

// Accepts an object with an `actions` list and a `stats` object, and gives back a clean copy
// whose fields all have their types (wrong ones become their empty values; entries of
// `actions` that are not objects are dropped). Anything else is refused with a message.
export function parseKanbanData(doc: unknown): { ok: true; data: KanbanData } | { ok: false; error: string } {
  if (!isRecord(doc)) return { ok: false, error: 'kanban document is not an object' };
  if (!Array.isArray(doc.actions)) return { ok: false, error: 'kanban document has no actions list' };
  if (!isRecord(doc.stats)) return { ok: false, error: 'kanban document has no stats object' };
  const stats = doc.stats;
  return {
    ok: true,
    data: {
      actions: doc.actions.filter(isRecord).map(action),
      completedToday: Array.isArray(doc.completedToday) ? doc.completedToday : [],
      exportedAt: typeof doc.exportedAt === 'string' ? doc.exportedAt : '',
      stats: {
        pending: count(stats.pending),
        active: count(stats.active),
        blocked: count(stats.blocked),
        completedToday: count(stats.completedToday),
      },
    },
  };
}
