import { useLayoutEffect, useRef } from 'react';
import { IconRefresh, IconSettings } from '../../shared/icons';
import { clockText } from '../../shared/localDate';
import { NO_TOKEN, NO_TOKEN_HINT } from '../../shared/model';
import { AgendaPage } from '../agenda/AgendaPage';
import { TaskBoardPage } from '../goals/TaskBoardPage';
import { ReportsPage } from '../reports/ReportsPage';
import { useMainWindowStore, type SyncState } from '../store';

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
export const LIMITED_TITLE = 'Notion 正在限制请求频率';
export const LIMITED_HINT = '请稍后重试';

// When Notion takes requests again, as the user reads it; without a time, just later.
export function limitedHint(retryAt: number | null): string {
  if (retryAt === null) return LIMITED_HINT;
  const at = new Date(retryAt);
  const seconds = String(at.getSeconds()).padStart(2, '0');
  return `请在 ${clockText(at)}:${seconds} 之后重试`;
}

type NoticeState = 'no-token' | 'rejected' | 'limited' | 'unreachable';

// What stands in the page area for a load: the placeholders, a notice instead of the pages,
// or the pages (under a note when they show what an earlier load left).
export type PageAreaView =
  | { kind: 'placeholders' }
  | { kind: 'notice'; state: NoticeState }
  | { kind: 'pages'; stale: boolean };

export function pageAreaView(sync: SyncState, lastSyncAt: number | null): PageAreaView {
  switch (sync) {
    case 'pending':
      return { kind: 'placeholders' };
    case 'no-token':
    case 'rejected':
      return { kind: 'notice', state: sync };
    case 'limited':
    case 'unreachable':
      return lastSyncAt === null ? { kind: 'notice', state: sync } : { kind: 'pages', stale: true };
    case 'synced':
      return { kind: 'pages', stale: false };
  }
}

// "重试" and "刷新" wait while a load runs: one load at a time.
export function RetryButton({ className, refresh }: { className?: string; refresh: () => Promise<void> }) {
  const loading = useMainWindowStore((s) => s.loading);
  return (
    <button type="button" className={className} disabled={loading} aria-busy={loading} onClick={() => void refresh()}>
      重试
    </button>
  );
}

function Notice(props: { state: NoticeState; retryAt: number | null; onSettings: () => void; refresh: () => Promise<void> }) {
  const [title, hint] =
    props.state === 'no-token'
      ? [NO_TOKEN, NO_TOKEN_HINT]
      : props.state === 'rejected'
        ? [REJECTED_TITLE, REJECTED_HINT]
        : props.state === 'limited'
          ? [LIMITED_TITLE, limitedHint(props.retryAt)]
          : [UNREACHABLE_TITLE, UNREACHABLE_HINT];
  const failed = props.state !== 'no-token';
  const settings = props.state === 'no-token' || props.state === 'rejected';
  return (
    <div className="card mw-notice" data-notice={props.state}>
      <div className="mw-notice-tile">{settings ? <IconSettings size={18} /> : <IconRefresh size={18} />}</div>
      <div className="mw-notice-title">{title}</div>
      <div className="type-body mw-notice-hint">{hint}</div>
      <div className="mw-notice-actions">
        {settings ? (
          <button type="button" className="btn-primary mw-notice-action" onClick={props.onSettings}>
            打开设置
          </button>
        ) : null}
        {failed ? (
          <RetryButton className={(settings ? 'btn-ghost' : 'btn-primary') + ' mw-notice-action'} refresh={props.refresh} />
        ) : null}
      </div>
    </div>
  );
}

// The note over what an earlier load left: why this load failed, and when that data is from.
function staleText(sync: SyncState, lastSyncAt: number, retryAt: number | null): string {
  const kept = `显示 ${clockText(new Date(lastSyncAt))} 上次同步的数据`;
  return sync === 'limited' ? `${LIMITED_TITLE}，${limitedHint(retryAt)}，${kept}` : `无法连接 Notion，${kept}`;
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
  const retryAt = useMainWindowStore((s) => s.retryAt);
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
          <Notice state={view.state} retryAt={retryAt} onSettings={onSettings} refresh={refresh} />
        </div>
      ) : (
        <div className="mw-pages-enter">
          {view.stale && lastSyncAt !== null ? (
            <div className="mw-stale" data-testid="stale-note" data-sync={sync} role="status">
              <span>{staleText(sync, lastSyncAt, retryAt)}</span>
              <RetryButton refresh={refresh} />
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
