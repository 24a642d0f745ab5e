import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { localDateText } from '../../shared/localDate';
import type { TodoRecord } from '../../shared/model';
import { ADVICE_QUESTION, advicePrompt, agendaView, asksAdviceOnShow, heroDate } from './agenda';
import { project, todo } from '../testRecords';

const ids = (list: readonly TodoRecord[]) => list.map((t) => t.id);

// The user lives in UTC+8: 15:59:59 UTC is one second before local midnight.
const zone = process.env.TZ;
beforeAll(() => {
  process.env.TZ = 'Asia/Shanghai';
});
afterAll(() => {
  process.env.TZ = zone;
});

describe('agenda sections around local midnight in UTC+8', () => {
  const todos = [
    todo('high-yesterday', { priority: 'High', dueDate: '2026-03-09' }),
    todo('high-today', { priority: 'High', dueDate: '2026-03-10' }),
    todo('high-tomorrow', { priority: 'High', dueDate: '2026-03-11' }),
    todo('high-undated', { priority: 'High' }),
    // A due date with a time of day counts by its calendar day.
    todo('timed-today', { dueDate: '2026-03-10T09:30:00.000+08:00' }),
    todo('done-yesterday', { status: true, dueDate: '2026-03-09', projectId: 'p1' }),
    todo('low-undated', { priority: 'Low' }),
  ];

  it.each([
    {
      moment: '2026-03-10T15:59:59Z', // 23:59:59 on the 10th, local
      today: '2026-03-10',
      overdue: ['high-yesterday'],
      dueToday: ['high-today', 'timed-today'],
      high: ['high-tomorrow', 'high-undated'],
    },
    {
      moment: '2026-03-10T16:00:00Z', // 00:00 on the 11th, local
      today: '2026-03-11',
      overdue: ['high-yesterday', 'high-today', 'timed-today'],
      dueToday: ['high-tomorrow'],
      high: ['high-undated'],
    },
  ])('at $moment (local $today)', ({ moment, today, overdue, dueToday, high }) => {
    expect(localDateText(new Date(moment))).toBe(today);
    const view = agendaView(todos, [project('p1')], today);
    expect(ids(view.overdue)).toEqual(overdue);
    expect(ids(view.dueToday)).toEqual(dueToday);
    expect(ids(view.highPriority)).toEqual(high);
    expect(view.openCount).toBe(6);
    expect(view.doneCount).toBe(1);
    expect(view.urgent).toBe(true);
  });

  it('names the day in the hero without leading zeros', () => {
    expect(heroDate(new Date('2026-03-08T15:59:59Z'))).toBe('3月8日 周日');
    expect(heroDate(new Date('2026-03-08T16:00:00Z'))).toBe('3月9日 周一');
    expect(heroDate(new Date('2026-12-11T16:30:00Z'))).toBe('12月12日 周六');
  });
});

describe('agenda counts and project overview', () => {
  it('leaves archived projects out of everything; unknown and unnamed projects count in the one inbox row', () => {
    const view = agendaView(
      [
        todo('archived-overdue', { projectId: 'old', dueDate: '2026-01-01' }),
        todo('archived-done', { projectId: 'old', status: true }),
        todo('unknown-project', { projectId: 'beyond-the-50', priority: 'High' }),
        todo('loose', { dueDate: '2026-03-10' }),
        todo('named', { projectId: 'p1' }),
        todo('unnamed', { projectId: 'blank', status: true }),
      ],
      [project('old', { archived: true }), project('p1', { name: '官网改版' }), project('blank', { name: '' })],
      '2026-03-10',
    );
    expect(ids(view.overdue)).toEqual([]);
    expect(ids(view.highPriority)).toEqual(['unknown-project']);
    expect(view.doneCount).toBe(1);
    expect(view.openCount).toBe(3);
    expect(view.projects).toEqual([
      { id: '__inbox__', name: '收件箱', done: 1, total: 3 },
      { id: 'p1', name: '官网改版', done: 0, total: 1 },
    ]);
  });

  it('shows the five projects with most remaining, ties in task order, all-done last', () => {
    const todos = [
      todo('a1', { projectId: 'all-done', status: true }),
      todo('a2', { projectId: 'all-done', status: true }),
      ...['p1', 'p2', 'p3', 'p4', 'p5'].map((p) => todo(`${p}-open`, { projectId: p })),
      todo('p3-more', { projectId: 'p3' }),
      todo('p6-open', { projectId: 'p6' }),
      todo('unnamed', { projectId: 'blank' }),
    ];
    const projects = ['all-done', 'p1', 'p2', 'p3', 'p4', 'p5', 'p6'].map((p) => project(p));
    projects.push(project('blank', { name: '' }));
    const view = agendaView(todos, projects, '2026-03-10');
    expect(view.projects.map((p) => [p.id, p.total - p.done])).toEqual([
      ['p3', 2],
      ['p1', 1],
      ['p2', 1],
      ['p4', 1],
      ['p5', 1],
    ]);
    const all = agendaView(todos.slice(0, 3), projects, '2026-03-10').projects;
    expect(all.map((p) => p.id)).toEqual(['p1', 'all-done']);
    expect(agendaView([todo('x', { projectId: 'blank' })], projects, '2026-03-10').projects[0]?.name).toBe('收件箱');
  });

  it('counts nothing urgent when the only open tasks are neither due nor high', () => {
    const view = agendaView([todo('later', { dueDate: '2026-04-01' }), todo('done', { status: true })], [], '2026-03-10');
    expect(view.urgent).toBe(false);
    expect(view.openCount).toBe(1);
    expect(view.doneCount).toBe(1);
  });
});

describe('advice prompt', () => {
  it('lists overdue, due-today and high tasks in that order', () => {
    const view = agendaView(
      [
        todo('写周报', { priority: 'Medium', dueDate: '2026-03-09' }),
        todo('评审', { priority: 'High', dueDate: '2026-03-10' }),
        todo('整理', { priority: 'Low', dueDate: '2026-03-10' }),
        todo('上线', { priority: 'High' }),
      ],
      [],
      '2026-03-10',
    );
    expect(advicePrompt(view)).toBe(
      '根据以下任务状态，给出今天的工作建议（简洁，2-3句话，估算处理时间）：\n' +
        '- [逾期] 写周报（优先级: Medium）\n' +
        '- [今日截止] 评审（优先级: High）\n' +
        '- [今日截止] 整理（优先级: Low）\n' +
        '- [高优] 上线',
    );
  });

  it('leaves empty groups out, and says so when there is nothing', () => {
    expect(advicePrompt({ overdue: [], dueToday: [], highPriority: [todo('上线', { priority: 'High' })] })).toBe(
      `${ADVICE_QUESTION}\n- [高优] 上线`,
    );
    expect(advicePrompt({ overdue: [], dueToday: [], highPriority: [] })).toBe(`${ADVICE_QUESTION}\n（暂无紧急任务）`);
  });

  it.each([
    [{ urgent: true, advice: null, dismissed: false }, true],
    [{ urgent: false, advice: null, dismissed: false }, false],
    [{ urgent: true, advice: '先写周报', dismissed: false }, false],
    [{ urgent: true, advice: null, dismissed: true }, false],
  ])('asks by itself on show for %o: %s', (state, asks) => {
    expect(asksAdviceOnShow(state)).toBe(asks);
  });
});
