import { createServer, type Server, type ServerResponse } from 'node:http';
import type { AddressInfo } from 'node:net';
import { act, cleanup, fireEvent, render, screen, waitFor } from '@testing-library/react';
import { afterAll, afterEach, beforeAll, beforeEach, describe, expect, it } from 'vitest';
import { setPageEnv, type ProjectRecord, type TodoRecord } from '../../shared/model';
import { manualClock, testEnv, type TestEnv } from '../../shared/model/testEnv';
import { createMainWindowStore, setMainWindowStore, type MainWindowStore } from '../store';
import { AgendaPage } from './AgendaPage';
import { todo } from '../testRecords';


// A loopback chat endpoint. Each request takes the next planned answer; `held` keeps the
// answer back until released. Requests and hang-ups are recorded.
type Plan = { status?: number; lines: string[]; held?: boolean };
let server: Server;
let endpoint = '';
let plans: Plan[] = [];
let requests: { body: { messages: { role: string; content: string }[] } }[] = [];
let hangUps = 0;
let releases: (() => void)[] = [];

const data = (content: string) => `data: ${JSON.stringify({ choices: [{ delta: { content } }] })}\n\n`;

beforeAll(async () => {
  server = createServer((req, res: ServerResponse) => {
    let body = '';
    req.on('data', (part: Buffer) => (body += part.toString('utf8')));
    req.on('end', () => {
      requests.push({ body: JSON.parse(body) as (typeof requests)[number]['body'] });
      const plan = plans.shift() ?? { lines: [data('好的'), 'data: [DONE]\n\n'] };
      res.on('close', () => {
        if (!res.writableEnded) hangUps += 1;
      });
      const answer = () => {
        res.writeHead(plan.status ?? 200, { 'Content-Type': 'text/event-stream' });
        for (const line of plan.lines) res.write(line);
        res.end();
      };
      if (plan.held) {
        res.writeHead(200, { 'Content-Type': 'text/event-stream' });
        res.write(': waiting\n');
        releases.push(() => {
          for (const line of plan.lines) res.write(line);
          res.end();
        });
      } else answer();
    });
  });
  await new Promise<void>((resolve) => server.listen(0, '127.0.0.1', resolve));
  endpoint = `http://127.0.0.1:${(server.address() as AddressInfo).port}/v1/chat/completions`;
});

afterAll(async () => {
  server.closeAllConnections();
  await new Promise((resolve) => server.close(resolve));
});

const zone = process.env.TZ;
let env: TestEnv;
let store: MainWindowStore;

beforeEach(() => {
  process.env.TZ = 'Asia/Shanghai';
  plans = [];
  requests = [];
  hangUps = 0;
  releases = [];
  env = testEnv();
  // 23:58 on Tuesday 10 March, local time.
  env.clock = manualClock(Date.UTC(2026, 2, 10, 15, 58));
  setPageEnv(env);
  store = createMainWindowStore({ env, applyAppearance: () => undefined });
  setMainWindowStore(store);
  store.setState({ settings: { ...store.getState().settings, aiEndpoint: endpoint, aiModel: 'DeepSeek-V3.2' } });
});

afterEach(() => {
  cleanup();
  setMainWindowStore(null);
  setPageEnv(null);
  process.env.TZ = zone;
});

const urgentTodos = [
  todo('补交周报', { priority: 'High', dueDate: '2026-03-09' }),
  todo('评审', { dueDate: '2026-03-10T20:00:00+08:00' }),
  todo('上线', { priority: 'High', projectId: 'p1' }),
  todo('归档', { status: true, projectId: 'p1' }),
];
const projects: ProjectRecord[] = [{ id: 'p1', name: '官网', status: '', archived: false }];

function show(todos: TodoRecord[], list: ProjectRecord[] = projects) {
  store.setState({ todos, projects: list, sync: 'synced', lastSyncAt: env.clock.now() });
  return render(<AgendaPage onRefresh={async () => undefined} />);
}

const loaded = (todos: TodoRecord[]) =>
  act(() => store.setState({ todos, projects, sync: 'synced', lastSyncAt: env.clock.now() }));

const metric = (key: string) => document.querySelector<HTMLElement>(`[data-metric="${key}"]`)?.dataset.count;
const sectionNames = (tone: string) =>
  [...document.querySelectorAll(`[data-section="${tone}"] .agenda-row-name`)].map((e) => e.textContent);
const adviceState = () => document.querySelector<HTMLElement>('[data-advice]')?.dataset.advice;

describe('agenda page', () => {
  it('shows the day, counts, sections and project overview for local today', async () => {
    show(urgentTodos);
    expect(screen.getByText('3月10日 周二')).toBeTruthy();
    expect(screen.getByText('3 项待办需要排序推进')).toBeTruthy();
    expect([metric('overdue'), metric('today'), metric('done')]).toEqual(['1', '1', '1']);
    expect(sectionNames('overdue')).toEqual(['补交周报']);
    expect(sectionNames('today')).toEqual(['评审']);
    expect(sectionNames('high')).toEqual(['上线']);
    expect(screen.getByText('2 个项目')).toBeTruthy();
    // Cards enter one after another.
    const delays = [...document.querySelectorAll<HTMLElement>('.card-enter')].map((e) => e.style.animationDelay);
    expect(delays.slice(0, 3)).toEqual(['0ms', '60ms', '120ms']);
    await waitFor(() => expect(adviceState()).toBe('ready'));
  });

  it('asks once on show with the prompt of the urgent tasks and shows the answer when complete', async () => {
    plans = [{ lines: [data('先补交'), data('周报。'), 'data: [DONE]\n\n'], held: true }];
    show(urgentTodos);
    await waitFor(() => expect(requests.length).toBe(1));
    expect(adviceState()).toBe('loading');
    expect(screen.getByText('分析任务中...')).toBeTruthy();
    expect(requests[0]?.body.messages[1]).toEqual({
      role: 'user',
      content:
        '根据以下任务状态，给出今天的工作建议（简洁，2-3句话，估算处理时间）：\n' +
        '- [逾期] 补交周报（优先级: High）\n- [今日截止] 评审（优先级: Medium）\n- [高优] 上线',
    });
    // New data while the page is shown start no request.
    act(() => store.setState({ todos: [...urgentTodos, todo('又一个', { priority: 'High' })] }));
    await act(async () => releases[0]?.());
    await waitFor(() => expect(adviceState()).toBe('ready'));
    expect(screen.getByText('先补交周报。')).toBeTruthy();
    expect(requests).toHaveLength(1);
    fireEvent.click(screen.getByText('采纳 → 查看任务'));
    expect(store.getState().currentPage).toBe('goals');
  });

  it.each<[string, Plan[], boolean, string]>([
    ['an empty answer', [{ lines: ['data: [DONE]\n\n'] }], false, '暂无建议'],
    ['a 401', [{ status: 401, lines: ['{"error":"bad key"}'] }], false, '获取建议失败，请稍后重试'],
    ['a 200 without events', [{ lines: ['<html>quota</html>'] }], false, '获取建议失败，请稍后重试'],
    ['a blank endpoint', [], true, '获取建议失败，请稍后重试'],
  ])('shows %s as advice', async (_name, plan, blank, text) => {
    plans = plan;
    if (blank) store.setState({ settings: { ...store.getState().settings, aiEndpoint: '  ' } });
    show(urgentTodos);
    await waitFor(() => expect(adviceState()).toBe('ready'));
    expect(document.querySelector('.agenda-advice-text')?.textContent).toBe(text);
    expect(screen.queryByText('采纳 → 查看任务')).toBeNull();
    expect(requests).toHaveLength(blank ? 0 : 1);
  });

  // The visit's one automatic request starts when the visit first has data, if something is
  // urgent then.
  const calm = [todo('以后', { dueDate: '2026-04-01' })];
  it.each<[string, TodoRecord[] | null, TodoRecord[][], number]>([
    ['shown with urgent data', urgentTodos, [], 1],
    ['shown before the data, urgent data arrive', null, [urgentTodos], 1],
    ['shown before the data, urgent data arrive twice', null, [urgentTodos, [...urgentTodos, todo('再来', { priority: 'High' })]], 1],
    ['shown with calm data, urgent data arrive', calm, [urgentTodos], 0],
    ['shown before the data, calm data, then urgent', null, [calm, urgentTodos], 0],
    ['shown before the data, none arrive', null, [], 0],
  ])('automatic advice: %s', async (_name, atShow, arrivals, asked) => {
    if (atShow) show(atShow);
    else render(<AgendaPage onRefresh={async () => undefined} />);
    for (const todos of arrivals) await loaded(todos);
    if (asked > 0) await waitFor(() => expect(adviceState()).toBe('ready'));
    else await act(async () => new Promise((r) => setTimeout(r, 50)));
    expect(requests).toHaveLength(asked);
  });

  it('asks nothing when nothing is urgent and shows the calm card', async () => {
    show([todo('以后', { dueDate: '2026-04-01' }), todo('完成', { status: true })]);
    expect(screen.getByText('今天没有紧急任务')).toBeTruthy();
    expect(document.querySelector('[data-advice]')).toBeNull();
    await act(async () => new Promise((r) => setTimeout(r, 50)));
    expect(requests).toHaveLength(0);
    cleanup();
    show([todo('完成', { status: true })]);
    expect(screen.getByText('今天的待办已经清空')).toBeTruthy();
    expect(screen.getByText('任务已清空')).toBeTruthy();
  });

  it('a dismissed card comes back with new advice on the next visit; leaving cancels the request', async () => {
    const first = show(urgentTodos);
    await waitFor(() => expect(adviceState()).toBe('ready'));
    fireEvent.click(screen.getByTitle('关闭'));
    expect(document.querySelector('[data-advice]')).toBeNull();
    first.unmount();

    plans = [{ lines: [data('再看')], held: true }];
    const second = show(urgentTodos);
    await waitFor(() => expect(requests.length).toBe(2));
    expect(adviceState()).toBe('loading');
    second.unmount();
    await expect.poll(() => hangUps).toBe(1);
  });

  it('the refresh button retries while nothing loads, and the shortcuts open their pages', async () => {
    plans = [{ status: 500, lines: [] }];
    show(urgentTodos);
    await waitFor(() => expect(adviceState()).toBe('ready'));
    expect(screen.getByText('获取建议失败，请稍后重试')).toBeTruthy();
    fireEvent.click(screen.getByTitle('刷新建议'));
    await waitFor(() => expect(document.querySelector('.agenda-advice-text')?.textContent).toBe('好的'));
    expect(requests).toHaveLength(2);
    fireEvent.click(screen.getByText('写日报'));
    expect(store.getState().currentPage).toBe('reports');
    fireEvent.click(screen.getByText('快速新增'));
    expect(store.getState().currentPage).toBe('goals');
  });
});
