import { afterEach, describe, expect, it } from 'vitest';
import { reportStats, type StatsTodo } from './reportStats';

const savedZone = process.env.TZ;
afterEach(() => {
  process.env.TZ = savedZone;
});

const reportsOn = (...dates: string[]) => dates.map((date) => ({ date }));

describe.each(['America/New_York', 'Etc/GMT+8'])('streak in %s', (zone) => {
  // New York's clocks jump forward on 2026-03-08, a day of 23 hours; November's day has 25.
  it.each([
    ['three days across the March change', reportsOn('2026-03-09', '2026-03-08', '2026-03-07'), '2026-03-09', 3],
    ['across the November change', reportsOn('2026-11-02', '2026-11-01', '2026-10-31'), '2026-11-02', 3],
    ['a date with a time of day still marks its day',
      reportsOn('2026-03-09', '2026-03-08T23:30:00.000-05:00', '2026-03-07T00:15:00+08:00'), '2026-03-09', 3],
    ['a one-day gap ends it', reportsOn('2026-03-09', '2026-03-08', '2026-03-06'), '2026-03-09', 2],
    ['none on the report day', reportsOn('2026-03-08', '2026-03-07'), '2026-03-09', 0],
    ['two reports of one day count once', reportsOn('2026-03-09', '2026-03-09'), '2026-03-09', 1],
    ['across the turn of the year', reportsOn('2027-01-01', '2026-12-31', '2026-12-30'), '2027-01-01', 3],
  ])('%s', (_name, reports, day, streak) => {
    process.env.TZ = zone;
    expect(reportStats([], reports, [], day).streak).toBe(streak);
  });
});

describe('reportStats', () => {
  const todo = (fields: Partial<StatsTodo>): StatsTodo => ({ status: false, priority: 'Medium', ...fields });

  it('counts tasks over every task, done today by the due date\'s calendar day', () => {
    const stats = reportStats(
      [
        todo({ status: true, dueDate: '2026-03-09' }),
        todo({ status: true, dueDate: '2026-03-09T22:00:00.000-05:00' }),
        todo({ status: true }), // done, no due date: only in allDone
        todo({ status: true, dueDate: '2026-03-08' }),
        todo({ priority: 'High' }),
        todo({ priority: 'High', status: true }),
        todo({ dueDate: '2026-03-09' }),
      ],
      reportsOn('2026-03-09', '2026-01-01'),
      [],
      '2026-03-09',
    );
    expect(stats).toMatchObject({ todayDone: 2, allDone: 5, pending: 2, high: 1, totalReports: 2, streak: 1 });
  });

  it('groups tasks by project name, in the order the names first occur', () => {
    const projects = [
      { id: 'p1', name: 'Alpha' },
      { id: 'p2', name: '' },
      { id: 'p3', name: 'Alpha' }, // same name: counted together
    ];
    const stats = reportStats(
      [
        todo({ status: true }),
        todo({ projectId: 'p1', status: true }),
        todo({ projectId: 'p2' }),
        todo({ projectId: 'gone', status: true }),
        todo({ projectId: 'p3' }),
        todo({ projectId: '__proto__' }),
      ],
      [],
      projects,
      '2026-03-09',
    );
    expect([...stats.byProject]).toEqual([
      ['收件箱', { done: 1, total: 1 }],
      ['Alpha', { done: 1, total: 2 }],
      ['未命名', { done: 1, total: 3 }],
    ]);
  });
});
