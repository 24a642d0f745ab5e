import type { MouseEvent } from 'react';
import { getCurrentWindow } from '../../shared/host/window';
import { IconClose, IconMinus, IconSearch, IconSettings, IconTarget } from '../../shared/icons';

// Controls inside the title bar keep their own clicks; the rest of it drags the window.
const NOT_A_DRAG_HANDLE = 'button, input, select, textarea, a';

function ownWindow(action: (win: ReturnType<typeof getCurrentWindow>) => Promise<void>): void {
  try {
    action(getCurrentWindow()).catch(() => undefined);
  } catch {
    // outside the program there is no window to act on
  }
}

export function startWindowDrag(event: MouseEvent<HTMLElement>): void {
  if (event.button !== 0) return;
  if ((event.target as Element).closest(NOT_A_DRAG_HANDLE)) return;
  event.preventDefault();
  ownWindow((win) => win.startDragging());
}

// Connected, or Offline once a load has failed or found no token; before the first load has
// an outcome neither is known.
export type TitleStatus = 'connected' | 'syncing' | 'offline';

const STATUS_TEXT: Record<TitleStatus, string> = { connected: 'Connected', syncing: '同步中', offline: 'Offline' };

interface TitleBarProps {
  status: TitleStatus;
  drawerOpen: boolean;
  onSearch: () => void;
  onSettings: () => void;
}

export function TitleBar({ status, drawerOpen, onSearch, onSettings }: TitleBarProps) {
  return (
    <header className="mw-titlebar" data-drag-region="true" onMouseDown={startWindowDrag}>
      <div className="mw-brand">
        <div className="mw-brand-tile">
          <IconTarget size={15} />
        </div>
        <div className="mw-brand-text">
          <span className="mw-brand-name">Tovelin</span>
          <span className="mw-status" data-connected={status === 'connected' ? 'true' : 'false'} data-status={status}>
            <span className="mw-status-dot" />
            {STATUS_TEXT[status]}
          </span>
        </div>
      </div>
      <div className="mw-titlebar-actions">
        <button type="button" className="mw-search-button" aria-label="搜索" onClick={onSearch}>
          <IconSearch size={13} />
          <kbd className="mw-keycap">⌘K</kbd>
        </button>
        <button
          type="button"
          className={'mw-round-button mw-settings-button' + (drawerOpen ? ' active' : '')}
          aria-label="设置"
          aria-pressed={drawerOpen}
          onClick={onSettings}
        >
          <IconSettings size={14} />
        </button>
        <span className="mw-titlebar-separator" />
        <button type="button" className="mw-window-button" aria-label="最小化" onClick={() => ownWindow((win) => win.minimize())}>
          <IconMinus size={13} />
        </button>
        <button
          type="button"
          className="mw-window-button mw-close-button"
          aria-label="关闭"
          onClick={() => ownWindow((win) => win.hide())}
        >
          <IconClose size={12} />
        </button>
      </div>
    </header>
  );
}
