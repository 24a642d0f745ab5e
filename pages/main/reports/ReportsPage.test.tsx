import { act, cleanup, fireEvent, render, screen, waitFor } from '@testing-library/react';
import { spawn, type ChildProcess } from 'node:child_process';
import { resolve } from 'node:path';
import { createInterface } from 'node:readline';
import { afterAll, afterEach, beforeAll, beforeEach, describe, expect, it, vi } from 'vitest';
import { notionReportsDatabaseId, setPageEnv, type ReportRecord, type TodoRecord } from '../../shared/model';
import { blockList, queryAnswer, reportPage, textBlock } from '../../shared/model/notion/fixtures';
import { testEnv, type TestEnv } from '../../shared/model/testEnv';
import { createMainWindowStore, setMainWindowStore, whenSettingsReady, type MainWindowStore } from '../store';
import { todo as record } from '../testRecords';
import { ReportsPage } from './ReportsPage';

// 2026-01-15 09:00 UTC is 04:00 in New York: west of Greenwich, where a date text read as a
// UTC midnight falls on the day before.
const TODAY = '2026-01-15';
// Page renders in jsdom are slow when the whole suite runs at once.
vi.setConfig({ testTimeout: 15_000 });
const savedZone = process.env.TZ;


interface Pending {
  path: string;
  resolve(text: string): void;
  reject(error: Error): void;
}

const todo = (fields: Partial<TodoRecord> & { name: string }) => record(fields.name, fields);

let env: TestEnv;
let store: MainWindowStore;
let notion: (args: Record<string, unknown>) => unknown;
let held: Pending[];
let errors: ReturnType<typeof vi.spyOn>;

const notionCalls = () => env.channel.calls.filter((call) => call.cmd === 'fetch_notion').map((call) => call.args);
const blocksPath = (id: string) => `/v1/blocks/${id}/children?page_size=100`;
const answer = (value: unknown) => JSON.stringify(value);
const text = (lines: string[]) => answer(blockList(lines.map((line) => textBlock('paragraph', [line]))));

// Holds the answer until the test settles it.
const hold = (args: Record<string, unknown>) =>
  new Promise<string>((resolve, reject) => held.push({ path: String(args.path), resolve, reject }));

async function show(state: { reports?: ReportRecord[]; todos?: TodoRecord[]; aiEndpoint?: string } = {}) {
  await whenSettingsReady(store);
  const settings = { ...store.getState().settings, notionToken: 'secret', aiEndpoint: state.aiEndpoint ?? '' };
  store.setState({ settings, reports: state.reports ?? [], todos: state.todos ?? [] });
  return render(<ReportsPage />);
}

const click = (label: string | RegExp) => fireEvent.click(screen.getByRole('button', { name: label }));
const day = (date: string) => document.querySelector<HTMLButtonElement>(`.reports-day[data-day="${date}"]`)!;
const panelBody = () => document.querySelector('.reports-panel-body')?.textContent;

beforeEach(() => {
  process.env.TZ = 'America/New_York';
  held = [];
  notion = () => {
    throw new Error('unexpected request');
  };
  env = testEnv({ handlers: { fetch_notion: (args) => notion(args) } });
  setPageEnv(env);
  store = createMainWindowStore({ env, applyAppearance: () => undefined });
  setMainWindowStore(store);
  errors = vi.spyOn(console, 'error').mockImplementation(() => undefined);
});

afterEach(() => {
  cleanup();
  errors.mockRestore();
  setMainWindowStore(null);
  setPageEnv(null);
  process.env.TZ = savedZone;
});

describe('ReportsPage calendar', () => {
  it('lays out the local month, marks report days and counts the shown month', async () => {
    notion = (args) => text([`text of ${String(args.path)}`]);
    await show({
      reports: [
        { id: 'r1', date: '2026-01-15', summary: '' },
        { id: 'r2', date: '2026-01-02T18:30:00.000-05:00', summary: '' },
        { id: 'r3', date: '2025-12-31', summary: '' },
      ],
    });
    expect(screen.getByText('2026年1月')).toBeTruthy();
    expect(screen.getByText('2 篇本月记录')).toBeTruthy();
    // 1 January 2026 is a Thursday: four blanks before it.
    const cells = [...document.querySelector('.reports-days')!.children];
    expect(cells.slice(0, 5).map((cell) => cell.textContent)).toEqual(['', '', '', '', '1']);
    expect(cells).toHaveLength(4 + 31);
    expect(day('2026-01-02').querySelector('.reports-dot')).not.toBeNull();
    expect(day('2026-01-03').querySelector('.reports-dot')).toBeNull();
    expect(day(TODAY).className).toContain('today');
    expect(day(TODAY).className).toContain('selected');
    expect(screen.getByText('周四')).toBeTruthy();
    await waitFor(() => expect(panelBody()).toBe(`text of ${blocksPath('r1')}`));

    click('上个月');
    expect(screen.getByText('2025年12月')).toBeTruthy();
    expect(screen.getByText('1 篇本月记录')).toBeTruthy();
    expect(day('2025-12-31').querySelector('.reports-dot')).not.toBeNull();
    click('下个月');
    click('下个月');
    expect(screen.getByText('2026年2月')).toBeTruthy();
    expect(screen.getByText('0 篇本月记录')).toBeTruthy();
  });

  it('keeps the document view when another recorded day is selected', async () => {
    notion = (args) => text([`text of ${String(args.path)}`]);
    await show({
      reports: [
        { id: 'r1', date: TODAY, summary: '' },
        { id: 'r2', date: '2026-01-02', summary: '' },
      ],
    });
    await waitFor(() => expect(panelBody()).toBe(`text of ${blocksPath('r1')}`));
    click('Pallix 视图');
    expect(document.querySelector('.reports-panel-body iframe')?.getAttribute('srcdoc')).toContain('2026.01.15 周四');
    fireEvent.click(day('2026-01-02'));
    await waitFor(() =>
      expect(document.querySelector('.reports-panel-body iframe')?.getAttribute('srcdoc')).toContain('2026.01.02 周五'),
    );
    click('普通视图');
    await waitFor(() => expect(panelBody()).toBe(`text of ${blocksPath('r2')}`));
  });

  it('fetches the day text once per report and token, not on re-renders', async () => {
    notion = () => text(['## 今日完成', '- **发布** `v2`']);
    await show({ reports: [{ id: 'r1', date: TODAY, summary: '' }] });
    await waitFor(() => expect(document.querySelector('.report-text strong')?.textContent).toBe('发布'));
    // Store changes that leave the report and the token alone re-render without a fetch.
    act(() => store.setState({ todos: [todo({ name: 'x' })], reports: [{ id: 'r1', date: TODAY, summary: 'new' }] }));
    act(() => store.getState().setReports([...store.getState().reports]));
    expect(notionCalls()).toHaveLength(1);
    act(() => store.setState({ settings: { ...store.getState().settings, notionToken: 'other' } }));
    await waitFor(() => expect(notionCalls()).toHaveLength(2));
    expect(notionCalls()[1]?.token).toBe('other');
  });

  it('never shows an earlier day\'s answer under a later day', async () => {
    notion = hold;
    await show({
      reports: [
        { id: 'r1', date: '2026-01-14', summary: '' },
        { id: 'r2', date: TODAY, summary: '' },
      ],
    });
    fireEvent.click(day('2026-01-14'));
    await waitFor(() => expect(held.map((p) => p.path)).toEqual([blocksPath('r2'), blocksPath('r1')]));
    expect(panelBody()).toBe('加载中...');
    await act(async () => held[1]!.resolve(text(['第十四天'])));
    expect(panelBody()).toBe('第十四天');
    fireEvent.click(day(TODAY));
    expect(panelBody()).toBe('加载中...');
    // The answer for the 15th requested first arrives last; the 14th's text was never shown
    // under the 15th.
    fireEvent.click(day('2026-01-14'));
    await waitFor(() => expect(held).toHaveLength(4));
    await act(async () => held[2]!.resolve(text(['第十五天'])));
    expect(panelBody()).toBe('加载中...');
    await act(async () => held[3]!.reject(new Error('Notion API error (500 Internal Server Error): {}')));
    expect(panelBody()).toBe('无内容');
  });

  it('shows future and unrecorded days, and writes to the selected past day', async () => {
    await show();
    fireEvent.click(day('2026-01-20'));
    expect(panelBody()).toContain('未来日期');
    expect(screen.queryByText('写一篇')).toBeNull();
    expect(screen.queryByText('未记录')).toBeNull();
    click(/写日报/);
    expect(screen.getByText(`写入 ${TODAY}`)).toBeTruthy();
    click(/收起/);

    fireEvent.click(day('2026-01-10'));
    expect(panelBody()).toContain('这一天没有记录');
    expect(screen.getByText('未记录')).toBeTruthy();
    click('写一篇');
    const editor = screen.getByPlaceholderText<HTMLTextAreaElement>('今天完成了什么...');
    expect(editor.value).toBe('## 今日完成\n\n## 进行中\n\n## 明日计划\n');
    expect(screen.getByText('写入 2026-01-10')).toBeTruthy();
    // A second click on the selected day clears the selection: the write date is today again.
    fireEvent.click(day('2026-01-10'));
    expect(document.querySelector('.reports-panel')).toBeNull();
    expect(screen.getByText(`写入 ${TODAY}`)).toBeTruthy();
  });
});

describe('ReportsPage editor', () => {
  const reportsQuery = `/v1/databases/${notionReportsDatabaseId}/query`;

  it('quotes only the tasks done today by their due date', async () => {
    await show({
      todos: [
        todo({ name: '发布', status: true, dueDate: TODAY }),
        todo({ name: '晚上评审', status: true, dueDate: '2026-01-15T21:00:00.000-05:00' }),
        todo({ name: '无截止', status: true }),
        todo({ name: '未完成', dueDate: TODAY }),
      ],
    });
    click(/写日报/);
    const editor = screen.getByPlaceholderText<HTMLTextAreaElement>('今天完成了什么...');
    fireEvent.change(editor, { target: { value: '开头' } });
    click('引用今日任务 (2)');
    expect(editor.value).toBe('开头\n- 发布\n- 晚上评审');
    expect(screen.getByText(`${editor.value.length} 字`)).toBeTruthy();
  });

  it('saves, reloads the list and selects the written day', async () => {
    const created = reportPage({ id: 'new', date: TODAY });
    notion = (args) => {
      if (args.path === '/v1/pages') return answer(created);
      if (args.path === reportsQuery) return answer(queryAnswer([reportPage({ id: 'new', date: TODAY })]));
      return text(['新日报']);
    };
    await show();
    click(/写日报/);
    const save = screen.getByRole<HTMLButtonElement>('button', { name: '保存' });
    fireEvent.change(screen.getByPlaceholderText('今天完成了什么...'), { target: { value: '   ' } });
    expect(save.disabled).toBe(true);
    fireEvent.change(screen.getByPlaceholderText('今天完成了什么...'), { target: { value: '新日报' } });
    click('保存');
    await waitFor(() => expect(screen.queryByPlaceholderText('今天完成了什么...')).toBeNull());
    expect(store.getState().reports.map((r) => r.id)).toEqual(['new']);
    const body = JSON.parse(String(notionCalls()[0]?.body)) as { properties: { Date: { date: { start: string } } } };
    expect(body.properties.Date.date.start).toBe(TODAY);
    await waitFor(() => expect(panelBody()).toBe('新日报'));
  });

  it('keeps the new report when only the reload fails, so it is not saved twice', async () => {
    notion = (args) => {
      if (args.path === '/v1/pages') return answer(reportPage({ id: 'new', date: TODAY }));
      if (args.path === reportsQuery) throw new Error('Notion API error (502 Bad Gateway): ');
      return text(['新日报']);
    };
    await show({ reports: [{ id: 'old', date: '2026-01-14', summary: '' }] });
    click(/写日报/);
    fireEvent.change(screen.getByPlaceholderText('今天完成了什么...'), { target: { value: '新日报\n第二行' } });
    click('保存');
    await waitFor(() => expect(screen.queryByPlaceholderText('今天完成了什么...')).toBeNull());
    expect(store.getState().reports).toEqual([
      { id: 'old', date: '2026-01-14', summary: '' },
      { id: 'new', date: TODAY, summary: '新日报' },
    ]);
    expect(day(TODAY).querySelector('.reports-dot')).not.toBeNull();
  });

  it('keeps the draft and the editor when the report cannot be created', async () => {
    notion = () => {
      throw new Error('Notion API error (400 Bad Request): {"code":"validation_error"}');
    };
    await show();
    click(/写日报/);
    fireEvent.change(screen.getByPlaceholderText('今天完成了什么...'), { target: { value: '草稿' } });
    click('保存');
    await waitFor(() => expect(screen.getByRole('button', { name: '保存' })).toBeTruthy(), { timeout: 5000 });
    expect(screen.getByPlaceholderText<HTMLTextAreaElement>('今天完成了什么...').value).toBe('草稿');
    expect(errors).toHaveBeenCalledWith('Save report failed:', expect.any(Error));
    expect(notionCalls()).toHaveLength(1);
  });

  it.each([
    ['替换', '## 今日完成\n\n## 进行中\n\n## 明日计划\n'],
    ['保留', '写了一半'],
  ])('写一篇 over typed text asks first; %s', async (choice, kept) => {
    await show();
    fireEvent.click(day('2026-01-10'));
    click(/写日报/);
    const editor = screen.getByPlaceholderText<HTMLTextAreaElement>('今天完成了什么...');
    fireEvent.change(editor, { target: { value: '写了一半' } });
    click('写一篇');
    expect(editor.value).toBe('写了一半');
    expect(screen.getByRole('alertdialog').textContent).toContain('用模板替换正在写的内容？');
    click(choice);
    expect(editor.value).toBe(kept);
    expect(screen.queryByRole('alertdialog')).toBeNull();
  });

  it.each([
    ['取消', 0],
    ['仍然保存', 1],
  ])('saving for a day that has a report says so first; %s', async (choice, created) => {
    notion = (args) => {
      if (args.path === '/v1/pages') return answer(reportPage({ id: 'second', date: TODAY }));
      if (args.path === reportsQuery) return answer(queryAnswer([reportPage({ id: 'second', date: TODAY })]));
      return text(['旧日报']);
    };
    await show({ reports: [{ id: 'old', date: TODAY, summary: '' }] });
    click(/写日报/);
    fireEvent.change(screen.getByPlaceholderText('今天完成了什么...'), { target: { value: '第二篇' } });
    click('保存');
    expect(screen.getByRole('alertdialog').textContent).toContain('这一天已有日报，再存一篇？');
    expect(notionCalls().filter((c) => c.path === '/v1/pages')).toHaveLength(0);
    click(choice);
    if (created > 0) await waitFor(() => expect(screen.queryByPlaceholderText('今天完成了什么...')).toBeNull());
    else expect(screen.getByPlaceholderText<HTMLTextAreaElement>('今天完成了什么...').value).toBe('第二篇');
    expect(notionCalls().filter((c) => c.path === '/v1/pages')).toHaveLength(created);
  });

  it('saves once when 保存 is pressed twice quickly', async () => {
    notion = hold;
    await show();
    click(/写日报/);
    fireEvent.change(screen.getByPlaceholderText('今天完成了什么...'), { target: { value: '一次' } });
    const save = screen.getByRole('button', { name: '保存' });
    fireEvent.click(save);
    fireEvent.click(save);
    await waitFor(() => expect(screen.getByRole('button', { name: '保存中...' })).toBeTruthy());
    expect(held).toHaveLength(1);
  });
});

describe('ReportsPage AI draft', () => {
  // A real streaming endpoint on 127.0.0.1 (mock-llm behind a CORS front).
  const DRAFT = '## 今日完成\n- 发布 v2\n## 明日计划\n- 复盘';
  let peer: ChildProcess;
  let front = '';

  beforeAll(async () => {
    peer = spawn(process.execPath, [resolve(import.meta.dirname, '../../../tests/e2e/ai_peer.mjs'), DRAFT], {
      stdio: ['pipe', 'pipe', 'inherit'],
    });
    const first = await new Promise<string>((done) => createInterface({ input: peer.stdout! }).once('line', done));
    front = `http://127.0.0.1:${(JSON.parse(first) as { front: number }).front}`;
  }, 30_000);

  afterAll(() => {
    peer.kill();
  });

  const editorValue = () => screen.queryByPlaceholderText<HTMLTextAreaElement>('今天完成了什么...')?.value;

  it('asks with today\'s done and open tasks and puts the answer into the opened editor', async () => {
    await show({
      aiEndpoint: `${front}/v1/chat/completions`,
      todos: [
        todo({ name: '发布', status: true, dueDate: TODAY }),
        ...['一', '二', '三', '四', '五', '六'].map((name, index) =>
          todo({ name, priority: index === 0 ? 'High' : 'Low' }),
        ),
      ],
    });
    click('AI 草稿');
    expect(screen.getByRole<HTMLButtonElement>('button', { name: '生成中...' }).disabled).toBe(true);
    await waitFor(() => expect(editorValue()).toBe(DRAFT), { timeout: 5000 });
    expect(screen.getByRole('button', { name: 'AI 草稿' })).toBeTruthy();
    const seen = (await (await fetch(`${front}/__seen`)).json()) as string[];
    const body = JSON.parse(seen.at(-1)!) as { model: string; messages: { role: string; content: string }[] };
    expect(body.model).toBe('DeepSeek-V3.2');
    expect(body.messages[1]).toEqual({
      role: 'user',
      content:
        '请根据以下信息生成一份简洁的中文日报草稿，包含"今日完成"、"进行中"和"明日计划"三个部分：\n\n' +
        '今日完成：\n- 发布\n\n待办任务：\n- 一（High）\n- 二（Low）\n- 三（Low）\n- 四（Low）\n- 五（Low）',
    });
  });

  it.each([
    ['替换', DRAFT],
    ['保留', '我的草稿'],
  ])('an answer over typed text asks before it replaces it; %s', async (choice, kept) => {
    await show({ aiEndpoint: `${front}/v1/chat/completions` });
    click(/写日报/);
    fireEvent.change(screen.getByPlaceholderText('今天完成了什么...'), { target: { value: '我的草稿' } });
    click('AI 草稿');
    await waitFor(() => expect(screen.getByRole('alertdialog').textContent).toContain('AI 草稿已生成'), { timeout: 5000 });
    expect(editorValue()).toBe('我的草稿');
    click(choice);
    expect(editorValue()).toBe(kept);
  });

  it.each([
    ['no endpoint', '', 'AI endpoint is not configured'],
    ['an endpoint that refuses', 'FRONT/no-such-path', 'Chat API error: 404'],
  ])('logs a failure with %s and changes nothing', async (_name, endpoint, message) => {
    await show({ aiEndpoint: endpoint.replace('FRONT', front) });
    click(/写日报/);
    fireEvent.change(screen.getByPlaceholderText('今天完成了什么...'), { target: { value: '我的草稿' } });
    click('AI 草稿');
    await waitFor(() => expect(errors).toHaveBeenCalledWith('AI draft failed:', expect.any(Error)));
    expect((errors.mock.calls[0]?.[1] as Error).message).toBe(message);
    await waitFor(() => expect(screen.getByRole('button', { name: 'AI 草稿' })).toBeTruthy());
    expect(editorValue()).toBe('我的草稿');
  });
});
