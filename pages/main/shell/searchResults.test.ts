import { describe, expect, it } from 'vitest';
import { groupResults, moveHighlight, searchRecords, type SearchSources } from './searchResults';

const todo = (id: string, name: string, status = false) => ({ id, name, status });
const sources: SearchSources = {
  todos: [todo('t1', 'Write Report draft'), todo('t2', '整理 report 模板', true), todo('t3', 'Buy milk')],
  projects: [{ id: 'p1', name: 'Quarterly REPORT' }, { id: 'p2', name: 'Garden' }],
  reports: [
    { id: 'r1', date: '2026-12-15', summary: 'Finished the report layout' },
    { id: 'r2', date: '2026-11-30', summary: '回顾' },
    { id: 'r3', date: '2026-12-01', summary: '' },
  ],
};

describe('searchRecords', () => {
  it.each([
    { query: '', ids: [] },
    { query: '   ', ids: [] },
    { query: 'nothing like it', ids: [] },
    // case-insensitive, tasks then projects then reports, done tasks included
    { query: '  REPORT ', ids: ['todo:t1', 'todo:t2', 'project:p1', 'report:r1'] },
    // a year and a month find that month's reports by their date
    { query: '2026-12', ids: ['report:r1', 'report:r3'] },
    { query: '回顾', ids: ['report:r2'] },
    { query: 'milk', ids: ['todo:t3'] },
  ])('"$query" finds $ids', ({ query, ids }) => {
    expect(searchRecords(query, sources).map((r) => `${r.type}:${r.id}`)).toEqual(ids);
  });

  it('labels each kind of hit and names the page that opens it', () => {
    expect(searchRecords('report', sources)).toEqual([
      { id: 't1', type: 'todo', label: 'Write Report draft', sublabel: '未完成', page: 'goals' },
      { id: 't2', type: 'todo', label: '整理 report 模板', sublabel: '已完成', page: 'goals' },
      { id: 'p1', type: 'project', label: 'Quarterly REPORT', page: 'goals' },
      { id: 'r1', type: 'report', label: '2026-12-15', sublabel: 'Finished the report layout', page: 'reports' },
    ]);
  });

  it('keeps the first 20 hits: 30 matching tasks crowd out projects and reports', () => {
    const many: SearchSources = {
      todos: Array.from({ length: 30 }, (_, i) => todo(`t${i}`, `plan ${i}`)),
      projects: [{ id: 'p', name: 'plan B' }],
      reports: [{ id: 'r', date: '2026-12-01', summary: 'plan' }],
    };
    const found = searchRecords('plan', many);
    expect(found).toHaveLength(20);
    expect(found.every((r) => r.type === 'todo')).toBe(true);
    expect(found.map((r) => r.id)).toEqual(Array.from({ length: 20 }, (_, i) => `t${i}`));
  });
});

describe('groupResults and moveHighlight', () => {
  it('groups by type in first-seen order while keeping flat indices', () => {
    const groups = groupResults(searchRecords('report', sources));
    expect(groups.map((g) => [g.label, g.entries.map((e) => e.index)])).toEqual([
      ['任务', [0, 1]],
      ['项目', [2]],
      ['日报', [3]],
    ]);
  });

  it.each([
    { index: 0, key: 'ArrowDown', count: 3, next: 1 },
    { index: 2, key: 'ArrowDown', count: 3, next: 2 },
    { index: 0, key: 'ArrowUp', count: 3, next: 0 },
    { index: 2, key: 'ArrowUp', count: 3, next: 1 },
    { index: 0, key: 'ArrowDown', count: 0, next: 0 },
  ] as const)('$key from $index of $count goes to $next', ({ index, key, count, next }) => {
    expect(moveHighlight(index, key, count)).toBe(next);
  });
});
