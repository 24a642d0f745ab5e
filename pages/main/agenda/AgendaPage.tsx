import { useMemo, type CSSProperties, type ReactNode } from 'react';
import { IconAssistant, IconClose, IconFileText, IconPlus, IconRefresh } from '../../shared/icons';
import { localDateText } from '../../shared/localDate';
import { pageEnv, type TodoRecord } from '../../shared/model';
import { EmptyCard } from '../EmptyCard';
import { PriorityBadge } from '../PriorityBadge';
import { getMainWindowStore, useMainWindowStore } from '../store';
import { advicePrompt, agendaView, asksAdviceOnShow, heroDate } from './agenda';
import { isRealAdvice, useAdvice } from './useAdvice';
import './agenda.css';

const CARD_STAGGER_MS = 60;

function Section(props: { tone: string; title: string; tasks: readonly TodoRecord[]; style: CSSProperties }) {
  return (
    <section className={`card card-enter agenda-section agenda-${props.tone}`} data-section={props.tone} style={props.style}>
      <h2 className="type-caption agenda-section-title">{props.title}</h2>
      {props.tasks.map((todo) => (
        <div key={todo.id} className="agenda-row" data-task-id={todo.id}>
          <span className="agenda-dot" />
          <span className="agenda-row-name">{todo.name}</span>
          <PriorityBadge priority={todo.priority} otherAsLow />
        </div>
      ))}
    </section>
  );
}

// Today's console: counts, the urgent sections, project progress and the AI's advice.
export function AgendaPage({ onRefresh }: { onRefresh?: () => Promise<void> }) {
  const todos = useMainWindowStore((s) => s.todos);
  const projects = useMainWindowStore((s) => s.projects);
  const hasData = useMainWindowStore((s) => s.lastSyncAt !== null);
  const loading = useMainWindowStore((s) => s.loading);
  const now = new Date(pageEnv().clock.now());
  const today = localDateText(now);
  const view = useMemo(() => agendaView(todos, projects, today), [todos, projects, today]);
  const advice = useAdvice(
    () => advicePrompt(view),
    () => asksAdviceOnShow({ urgent: view.urgent, advice: null, dismissed: false }),
    hasData,
  );
  const open = (page: 'goals' | 'reports') => getMainWindowStore().getState().setCurrentPage(page);

  // Each shown card enters 60 ms after the one before it.
  let shown = 0;
  const delay = (): CSSProperties => ({ animationDelay: `${shown++ * CARD_STAGGER_MS}ms` });
  const card = (className: string, body: ReactNode, extra: Record<string, string> = {}) => (
    <div className={`card card-enter ${className}`} {...extra} style={delay()}>
      {body}
    </div>
  );
  const section = (tone: string, title: string, tasks: readonly TodoRecord[]) =>
    tasks.length > 0 && <Section tone={tone} title={title} tasks={tasks} style={delay()} />;

  const metric = (key: string, label: string, value: number) => (
    <div className={`card agenda-metric agenda-${key}`} data-metric={key} data-count={value}>
      <span className="agenda-metric-value">{value}</span>
      <span className="agenda-metric-label">{label}</span>
    </div>
  );

  return (
    <div className="agenda" data-view="agenda" data-urgent={view.urgent ? 'true' : 'false'}>
      <div className="agenda-hero card-enter" style={delay()}>
        <div className="agenda-hero-text">
          <div className="agenda-kicker">今日控制台</div>
          <div className="agenda-date">{heroDate(now)}</div>
          <div className="agenda-summary">
            {view.openCount > 0 ? `${view.openCount} 项待办需要排序推进` : '今天的待办已经清空'}
          </div>
        </div>
        <button
          type="button"
          className="agenda-refresh"
          title="刷新数据"
          disabled={loading}
          aria-busy={loading}
          onClick={() => void onRefresh?.()}
        >
          <IconRefresh size={12} />
          <span>刷新</span>
        </button>
      </div>

      <div className="agenda-metrics card-enter" style={delay()}>
        {metric('overdue', '逾期', view.overdue.length)}
        {metric('today', '今日', view.dueToday.length)}
        {metric('done', '已完成', view.doneCount)}
      </div>

      {section('overdue', '逾期任务', view.overdue)}
      {section('today', '今日截止', view.dueToday)}
      {section('high', '高优先级', view.highPriority)}

      {!view.urgent && (
        <EmptyCard
          className="card-enter agenda-calm"
          style={delay()}
          title={view.openCount > 0 ? '今天没有紧急任务' : '任务已清空'}
          text={
            view.openCount > 0
              ? '可以从项目快览里挑一个推进，或直接记录今天的阶段性进展。'
              : '现在适合补一篇日报，或者新增下一件明确的小任务。'
          }
        />
      )}

      {view.projects.length > 0 &&
        card(
          'agenda-projects',
          <>
            <div className="agenda-projects-head">
              <span className="type-caption">项目快览</span>
              <span className="agenda-projects-count">{view.projects.length} 个项目</span>
            </div>
            {view.projects.map((p) => (
              <div key={p.id} className="agenda-project" data-project-id={p.id}>
                <span className="agenda-project-name">{p.name}</span>
                <span className="agenda-track">
                  <span className="agenda-fill" style={{ width: `${p.total > 0 ? (p.done / p.total) * 100 : 0}%` }} />
                </span>
                <span className="agenda-project-count">
                  {p.done}/{p.total}
                </span>
              </div>
            ))}
          </>,
        )}

      {view.urgent &&
        !advice.dismissed &&
        card(
          'agenda-advice',
          <>
            <div className="agenda-advice-head">
              <IconAssistant size={14} className="agenda-advice-icon" />
              <span className="agenda-advice-title">AI 建议</span>
              <button type="button" title="刷新建议" aria-label="刷新建议" disabled={advice.loading} onClick={advice.request}>
                <IconRefresh size={12} />
              </button>
              <button type="button" title="关闭" aria-label="关闭" onClick={advice.dismiss}>
                <IconClose size={12} />
              </button>
            </div>
            <div className="agenda-advice-body">
              {advice.loading ? (
                <div className="agenda-advice-loading">
                  <span className="agenda-spinner" />
                  <span>分析任务中...</span>
                </div>
              ) : (
                advice.text !== null && (
                  <>
                    <p className="agenda-advice-text">{advice.text}</p>
                    {isRealAdvice(advice.text) && (
                      <button type="button" className="agenda-adopt" onClick={() => open('goals')}>
                        采纳 → 查看任务
                      </button>
                    )}
                  </>
                )
              )}
            </div>
          </>,
          { 'data-advice': advice.loading ? 'loading' : advice.text === null ? 'none' : 'ready' },
        )}

      <div className="agenda-shortcuts card-enter" style={delay()}>
        <button type="button" className="card agenda-shortcut" onClick={() => open('goals')}>
          <IconPlus size={14} />
          <span>快速新增</span>
        </button>
        <button type="button" className="card agenda-shortcut" onClick={() => open('reports')}>
          <IconFileText size={14} />
          <span>写日报</span>
        </button>
      </div>
    </div>
  );
}
