import type { ReactNode } from 'react';
import { IconClose } from '../../shared/icons';

// Its content exists only while the drawer is open.
export function SettingsDrawer({ open, onClose, children }: { open: boolean; onClose: () => void; children: ReactNode }) {
  if (!open) return null;
  return (
    <div className="mw-drawer-layer" data-testid="settings-drawer" onClick={(e) => e.target === e.currentTarget && onClose()}>
      <aside className="mw-drawer" role="dialog" aria-label="设置">
        <div className="mw-drawer-head">
          <h2 className="mw-drawer-title">设置</h2>
          <button type="button" className="mw-round-button" aria-label="关闭设置" onClick={onClose}>
            <IconClose size={13} />
          </button>
        </div>
        <div className="mw-drawer-body">{children}</div>
      </aside>
    </div>
  );
}
