import { useMemo, useRef, useState } from 'react';
import { IconAssistant, IconEdit } from '../../shared/icons';
import { localDateText } from '../../shared/localDate';
import { createReport, fetchReports, pageEnv, type ReportRecord } from '../../shared/model';
import { streamChatCompletion } from '../ai/streamChatCompletion';
import { useRevealOnOpen } from '../shell/useRevealOnOpen';
import { getMainWindowStore, useMainWindowStore } from '../store';
import { parseDayText, shiftMonth, type CalendarMonth } from './calendarDays';
import { ReportCalendar } from './ReportCalendar';
import { ReportDayPanel } from './ReportDayPanel';
import { REPORT_TEMPLATE, aiDraftPrompt, doneOn, quoteTasks } from './reportDraft';
import { dayOf } from './reportStats';
import './reports.css';

const todayText = () => localDateText(new Date(pageEnv().clock.now()));

function monthOf(day: string): CalendarMonth {
  const parsed = parseDayText(day);
  return parsed ? { year: parsed.year, month: parsed.month } : { year: 1970, month: 1 };
}

// A day's report: when several share a date, the one that comes last in the list.
function reportsByDay(reports: readonly ReportRecord[]): Map<string, string> {
  return new Map(reports.map((report) => [dayOf(report.date), report.id]));
}

// One run at a time: a second call while one runs does nothing, even before the busy state
// has re-rendered the button.
function useExclusive(): [boolean, (work: () => Promise<void>) => Promise<void>] {
  const running = useRef(false);
  const [busy, setBusy] = useState(false);
  const run = async (work: () => Promise<void>) => {
    if (running.current) return;
    running.current = true;
    setBusy(true);
    try {
      await work();
    } finally {
      running.current = false;
      setBusy(false);
    }
  };
  return [busy, run];
}

type Confirm = { kind: 'ai'; answer: string } | { kind: 'template' } | { kind: 'second'; date: string };

const QUESTIONS: Record<Confirm['kind'], [string, string, string]> = {
  ai: ['AI 草稿已生成，替换正在写的内容？', '替换', '保留'],
  template: ['用模板替换正在写的内容？', '替换', '保留'],
  second: ['这一天已有日报，再存一篇？', '仍然保存', '取消'],
};

function ConfirmRow(props: { question: Confirm; onYes: () => void; onNo: () => void }) {
  const [text, yes, no] = QUESTIONS[props.question.kind];
  return (
    <div className="reports-confirm" role="alertdialog" aria-label={text} data-confirm={props.question.kind}>
      <span className="reports-confirm-text">{text}</span>
      <button type="button" className="btn-ghost" onClick={props.onNo}>
        {no}
      </button>
      <button type="button" className="btn-primary" onClick={props.onYes}>
        {yes}
      </button>
    </div>
  );
}

export function ReportsPage() {
  const todos = useMainWindowStore((state) => state.todos);
  const reports = useMainWindowStore((state) => state.reports);
  const projects = useMainWindowStore((state) => state.projects);
  const settings = useMainWindowStore((state) => state.settings);
  const token = settings.notionToken;
  const today = todayText();

  const [editorOpen, setEditorOpen] = useState(false);
  const [draft, setDraft] = useState('');
  const latestDraft = useRef(draft);
  latestDraft.current = draft;
  const [saving, runSave] = useExclusive();
  const [month, setMonth] = useState<CalendarMonth>(() => monthOf(today));
  const [selected, setSelected] = useState<string | null>(() => today);
  const [documentView, setDocumentView] = useState(false);
  const [drafting, runDraft] = useExclusive();
  // A question the editor asks before typed text is replaced or a day gets a second report.
  const [confirm, setConfirm] = useState<Confirm | null>(null);
  const editor = useRef<HTMLDivElement>(null);
  useRevealOnOpen(editor, editorOpen);

  const reportDays = useMemo(() => reportsByDay(reports), [reports]);
  const writeDate = selected !== null && selected <= today ? selected : today;
  const doneToday = doneOn(todos, today);
  const monthPrefix = `${String(month.year).padStart(4, '0')}-${String(month.month).padStart(2, '0')}`;
  const monthCount = reports.filter((report) => dayOf(report.date).slice(0, 7) === monthPrefix).length;

  const save = (asked = false) => {
    if (draft.trim() === '') return;
    const date = writeDate;
    if (!asked && reportDays.has(date)) {
      setConfirm({ kind: 'second', date });
      return;
    }
    setConfirm(null);
    return runSave(async () => {
      try {
        const created = await createReport(token, date, draft);
        let list: ReportRecord[];
        try {
          list = await fetchReports(token);
        } catch (error) {
          // The report exists: keeping the editor open would invite a second copy.
          console.error('Reload reports failed:', error);
          list = [...getMainWindowStore().getState().reports, created];
        }
        getMainWindowStore().getState().setReports(list);
        setDraft('');
        setEditorOpen(false);
        setSelected(date);
      } catch (error) {
        console.error('Save report failed:', error);
      }
    });
  };

  const aiDraft = () =>
    runDraft(async () => {
      try {
        const { aiEndpoint, aiModel } = getMainWindowStore().getState().settings;
        const pieces: string[] = [];
        const prompt = aiDraftPrompt(todos, today);
        await streamChatCompletion(aiEndpoint, aiModel, [{ role: 'user', content: prompt }], (piece) =>
          pieces.push(piece),
        );
        const answer = pieces.join('');
        if (answer === '') return;
        setEditorOpen(true);
        if (latestDraft.current.trim() === '') setDraft(answer);
        else setConfirm({ kind: 'ai', answer });
      } catch (error) {
        console.error('AI draft failed:', error);
      }
    });

  const writeOne = () => {
    setEditorOpen(true);
    if (draft.trim() === '') setDraft(REPORT_TEMPLATE);
    else if (draft !== REPORT_TEMPLATE) setConfirm({ kind: 'template' });
  };

  const accept = (question: Confirm) => {
    setConfirm(null);
    if (question.kind === 'ai') setDraft(question.answer);
    else if (question.kind === 'template') setDraft(REPORT_TEMPLATE);
    else void save(true);
  };

  const selectedReport = selected === null ? undefined : reportDays.get(selected);

  return (
    <div className="reports-page">
      <div className="reports-head">
        <div>
          <div className="type-display">日报</div>
          <div className="reports-head-count">{monthCount} 篇本月记录</div>
        </div>
        <div className="reports-head-actions">
          <button type="button" className="btn-ghost" disabled={drafting} onClick={() => void aiDraft()}>
            <IconAssistant size={12} />
            {drafting ? '生成中...' : 'AI 草稿'}
          </button>
          <button type="button" className="btn-primary" onClick={() => setEditorOpen((open) => !open)}>
            <IconEdit size={12} />
            {editorOpen ? '收起' : '写日报'}
          </button>
        </div>
      </div>

      {editorOpen && (
        <div ref={editor} className="card reports-editor mw-reveal">
          <div className="reports-editor-head">
            <span className="reports-editor-date">写入 {writeDate}</span>
            <span className="reports-editor-length">{draft.length} 字</span>
          </div>
          <textarea
            className="input-field"
            value={draft}
            placeholder="今天完成了什么..."
            onChange={(event) => setDraft(event.target.value)}
          />
          {confirm !== null && <ConfirmRow question={confirm} onYes={() => accept(confirm)} onNo={() => setConfirm(null)} />}
          <div className="reports-editor-actions">
            <button
              type="button"
              className="btn-ghost"
              disabled={doneToday.length === 0}
              onClick={() => setDraft((current) => quoteTasks(current, doneToday))}
            >
              引用今日任务 ({doneToday.length})
            </button>
            <button
              type="button"
              className="btn-primary"
              disabled={saving || draft.trim() === ''}
              onClick={() => void save()}
            >
              {saving ? '保存中...' : '保存'}
            </button>
          </div>
        </div>
      )}

      <div className="card reports-calendar">
        <ReportCalendar
          month={month}
          today={today}
          selected={selected}
          reportDays={reportDays}
          onMonth={(step) => setMonth((current) => shiftMonth(current, step))}
          onDay={(day) => setSelected((current) => (current === day ? null : day))}
        />
        {selected !== null && (
          <ReportDayPanel
            day={selected}
            today={today}
            reportId={selectedReport}
            token={token}
            documentView={documentView}
            todos={todos}
            reports={reports}
            projects={projects}
            onToggleView={() => setDocumentView((view) => !view)}
            onWrite={writeOne}
          />
        )}
      </div>
    </div>
  );
}
