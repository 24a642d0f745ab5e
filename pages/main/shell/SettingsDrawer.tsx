import { useLayoutEffect, useRef, type KeyboardEvent, type ReactNode } from 'react';
import { IconClose } from '../../shared/icons';

const FOCUSABLE = 'button, input, select, textarea, a[href], [tabindex]:not([tabindex="-1"])';

function focusables(root: HTMLElement): HTMLElement[] {
  return [...root.querySelectorAll<HTMLElement>(FOCUSABLE)].filter((el) => !el.matches(':disabled'));
}

// Its content exists only while the drawer is open. While open it holds the keyboard focus:
// it takes it on opening, Tab cycles inside it, and closing gives it back to where it was.
export function SettingsDrawer({ open, onClose, children }: { open: boolean; onClose: () => void; children: ReactNode }) {
  const panel = useRef<HTMLElement>(null);
  useLayoutEffect(() => {
    if (!open) return;
    const before = document.activeElement instanceof HTMLElement ? document.activeElement : null;
    const inside = panel.current;
    (inside ? (focusables(inside)[0] ?? inside) : null)?.focus({ preventScroll: true });
    // The focus that strays outside (a click on the dimmed page) comes back in.
    const keepInside = (event: FocusEvent) => {
      if (panel.current && event.target instanceof Node && !panel.current.contains(event.target)) {
        panel.current.focus({ preventScroll: true });
      }
    };
    document.addEventListener('focusin', keepInside);
    return () => {
      document.removeEventListener('focusin', keepInside);
      // Unless what closed the drawer put the focus somewhere (the search's field).
      const now = document.activeElement;
      const lost = now === null || now === document.body || (inside?.contains(now) ?? false);
      if (lost && before?.isConnected) before.focus({ preventScroll: true });
    };
  }, [open]);

  if (!open) return null;
  const onKeyDown = (event: KeyboardEvent<HTMLElement>) => {
    if (event.key !== 'Tab' || !panel.current) return;
    const items = focusables(panel.current);
    if (items.length === 0) return;
    const first = items[0]!;
    const last = items[items.length - 1]!;
    const at = document.activeElement;
    if (event.shiftKey && (at === first || at === panel.current)) {
      event.preventDefault();
      last.focus();
    } else if (!event.shiftKey && at === last) {
      event.preventDefault();
      first.focus();
    }
  };
  return (
    <div className="mw-drawer-layer" data-testid="settings-drawer" onClick={(e) => e.target === e.currentTarget && onClose()}>
      <aside ref={panel} className="mw-drawer" role="dialog" aria-modal="true" aria-label="设置" tabIndex={-1} onKeyDown={onKeyDown}>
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
