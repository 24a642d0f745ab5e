import { describe, expect, it } from 'vitest';
import type { ProjectRecord } from '../../shared/model';
import { buildBoard, doneToggleLabel, splitDone, type Board, type PriorityFilter } from './board';
import { todo } from '../testRecords';


const todos = [
  todo('Weekly report', { priority: 'High', tags: ['工作'] }),
  todo('gym', { priority: 'Low', tags: ['生活'] }),
  todo('both', { tags: ['工作', '生活'] }),
  todo('inbox-idea', { tags: ['暂停'] }),
  todo('REPORT draft', { priority: 'High', projectId: 'site' }),
  todo('site copy', { projectId: 'site', status: true }),
  todo('old report', { priority: 'High', projectId: 'gone' }),
  todo('beyond', { projectId: 'not-loaded' }),
  todo('odd priority', { priority: 'Urgent' }),
];
const projects: ProjectRecord[] = [
  { id: 'site', name: '官网', status: '进行中' },
  { id: 'gone', name: '旧项目', status: '', archived: true },
  { id: 'empty', name: '空项目', status: '' },
];

// The board as ids: group id -> task ids; project entries as "project:" + id.
function shape(board: Board): Record<string, string[]> {
  const out: Record<string, string[]> = {};
  for (const g of [board.work, board.life]) if (g) out[g.id] = g.tasks.map((t) => t.id);
  for (const p of board.projects) out[`project:${p.id}`] = p.tasks.map((t) => t.id);
  if (board.other) out[board.other.id] = board.other.tasks.map((t) => t.id);
  return out;
}

describe('goals board grouping, filter and search', () => {
  it.each<[string, PriorityFilter, string, Record<string, string[]>]>([
    [
      'everything',
      'all',
      '',
      {
        __work: ['Weekly report', 'both'],
        __life: ['gym', 'both'],
        'project:site': ['REPORT draft', 'site copy'],
        __other: ['inbox-idea', 'odd priority'],
      },
    ],
    ['high only', 'High', '', { __work: ['Weekly report'], 'project:site': ['REPORT draft'] }],
    ['high and "Report" in any case', 'High', ' Report ', { __work: ['Weekly report'], 'project:site': ['REPORT draft'] }],
    ['search alone', 'all', 'report', { __work: ['Weekly report'], 'project:site': ['REPORT draft'] }],
    ['blanks filter nothing', 'all', '   ', {
      __work: ['Weekly report', 'both'],
      __life: ['gym', 'both'],
      'project:site': ['REPORT draft', 'site copy'],
      __other: ['inbox-idea', 'odd priority'],
    }],
    ['a project whose tasks are all filtered out leaves', 'Low', '', { __life: ['gym'] }],
    ['nothing matches', 'Medium', 'zzz', {}],
  ])('%s', (_name, filter, search, expected) => {
    const board = buildBoard(todos, projects, filter, search);
    expect(shape(board)).toEqual(expected);
    expect(board.empty).toBe(Object.keys(expected).length === 0);
  });

  it('counts project progress over its visible tasks', () => {
    const [site] = buildBoard(todos, projects, 'all', '').projects;
    expect(site).toMatchObject({ id: 'site', name: '官网', done: 1, total: 2 });
  });

  it('keeps store order for tasks and projects', () => {
    const list = [todo('b', { projectId: 'p2' }), todo('a', { projectId: 'p1' }), todo('c', { projectId: 'p2' })];
    const ps: ProjectRecord[] = [
      { id: 'p1', name: 'one', status: '', archived: false },
      { id: 'p2', name: 'two', status: '', archived: false },
    ];
    expect(shape(buildBoard(list, ps, 'all', ''))).toEqual({ 'project:p1': ['a'], 'project:p2': ['b', 'c'] });
  });

  it('lists open tasks before done ones, and labels the toggle', () => {
    const { open, done } = splitDone([todo('d1', { status: true }), todo('o1'), todo('d2', { status: true }), todo('o2')]);
    expect(open.map((t) => t.id)).toEqual(['o1', 'o2']);
    expect(done.map((t) => t.id)).toEqual(['d1', 'd2']);
    expect(doneToggleLabel(2, false)).toBe('已完成(2)');
    expect(doneToggleLabel(2, true)).toBe('收起已完成');
  });
});
