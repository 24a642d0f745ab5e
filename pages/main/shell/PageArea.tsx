import { useLayoutEffect, useRef } from 'react';
import { IconRefresh, IconSettings } from '../../shared/icons';
import { clockText } from '../../shared/localDate';
import { NO_TOKEN, NO_TOKEN_HINT } from '../../shared/model';
import { AgendaPage } from '../agenda/AgendaPage';
import { TaskBoardPage } from '../goals/TaskBoardPage';
import { ReportsPage } from '../reports/ReportsPage';
import type { SyncState } from '../store';

function Placeholders() {
  return (
    <div className="mw-placeholders" data-testid="page-placeholders" aria-busy="true">
      {[0, 1, 2, 3].map((i) => (
        <div key={i} className="mw-placeholder" />
      ))}
    </div>
  );
}

function CurrentPage({ page, refresh }: { page: string; refresh: () => Promise<void> }) {
  if (page === 'reports') return <ReportsPage />;
  if (page === 'goals') return <TaskBoardPage />;
  return <AgendaPage onRefresh={refresh} />;
}

export const REJECTED_TITLE = 'Notion 拒绝了这个 Token';
export const REJECTED_HINT = 'Token 无效或已失效，在设置里更换后重新同步';
export const UNREACHABLE_TITLE = '无法连接 Notion';
export const UNREACHABLE_HINT = '检查网络后重试';

// What stands in the page area for a load: the placeholders, a notice instead of the pages,
// or the pages (under a note when they show what an earlier load left).
export type PageAreaView =
  | { kind: 'placeholders' }
  | { kind: 'notice'; state: 'no-token' | 'rejected' | 'unreachable' }
  | { kind: 'pages'; stale: boolean };

export function pageAreaView(sync: SyncState, lastSyncAt: number | null): PageAreaView {
  switch (sync) {
    case 'pending':
      return { kind: 'placeholders' };
    case 'no-token':
    case 'rejected':
      return { kind: 'notice', state: sync };
    case 'unreachable':
      return lastSyncAt === null ? { kind: 'notice', state: 'unreachable' } : { kind: 'pages', stale: true };
    case 'synced':
      return { kind: 'pages', stale: false };
  }
}

function Notice(props: { state: 'no-token' | 'rejected' | 'unreachable'; onSettings: () => void; refresh: () => Promise<void> }) {
  const [title, hint] =
    props.state === 'no-token'
      ? [NO_TOKEN, NO_TOKEN_HINT]
      : props.state === 'rejected'
        ? [REJECTED_TITLE, REJECTED_HINT]
        : [UNREACHABLE_TITLE, UNREACHABLE_HINT];
  return (
    <div className="card mw-notice" data-notice={props.state}>
      <div className="mw-notice-tile">{props.state === 'unreachable' ? <IconRefresh size={18} /> : <IconSettings size={18} />}</div>
      <div className="mw-notice-title">{title}</div>
      <div className="type-body mw-notice-hint">{hint}</div>
      {props.state === 'unreachable' ? (
        <button type="button" className="btn-primary mw-notice-action" onClick={() => void props.refresh()}>
          重试
        </button>
      ) : (
        <button type="button" className="btn-primary mw-notice-action" onClick={props.onSettings}>
          打开设置
        </button>
      )}
    </div>
  );
}

interface PageAreaProps {
  page: string;
  sync: SyncState;
  lastSyncAt: number | null;
  refresh: () => Promise<void>;
  onSettings: () => void;
}

export function PageArea({ page, sync, lastSyncAt, refresh, onSettings }: PageAreaProps) {
  const view = pageAreaView(sync, lastSyncAt);
  const area = useRef<HTMLElement>(null);
  // Each page opens at its top, not where the page before it was scrolled to.
  useLayoutEffect(() => {
    if (area.current) area.current.scrollTop = 0;
  }, [page]);

  return (
    <main ref={area} className="mw-page-area" data-page={view.kind === 'pages' ? page : view.kind === 'notice' ? 'notice' : 'placeholders'}>
      {view.kind === 'placeholders' ? (
        <Placeholders />
      ) : view.kind === 'notice' ? (
        <div className="mw-pages-enter">
          <Notice state={view.state} onSettings={onSettings} refresh={refresh} />
        </div>
      ) : (
        <div className="mw-pages-enter">
          {view.stale && lastSyncAt !== null ? (
            <div className="mw-stale" data-testid="stale-note" role="status">
              <span>无法连接 Notion，显示 {clockText(new Date(lastSyncAt))} 上次同步的数据</span>
              <button type="button" onClick={() => void refresh()}>
                重试
              </button>
            </div>
          ) : null}
          <div key={page} className="mw-page-enter">
            <CurrentPage page={page} refresh={refresh} />
          </div>
        </div>
      )}
    </main>
  );
}
