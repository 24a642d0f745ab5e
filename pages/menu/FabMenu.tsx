import { useCallback, useEffect, useRef, useState } from 'react';
import {
  nativeCommands,
  nextInteractionMode,
  pageEvents,
  readInteractionMode,
  type WindowInteractionMode,
} from '../shared/model';
import { getCurrentWindow } from '../shared/host/window';
import { buildFabMenuItems, failureMessage, type FabMenuActionId } from './items';
import './menu.css';

const ACTIONS: Record<FabMenuActionId, () => Promise<unknown>> = {
  quick: nativeCommands.toggleQuickPanel,
  notepad: nativeCommands.toggleNotepad,
  panel: nativeCommands.openFullPanel,
  settings: nativeCommands.showSettings,
  'window-interaction': () => pageEvents.toggleWindowInteraction(),
  lock: () => pageEvents.toggleLock(),
  hide: nativeCommands.hidePet,
  quit: nativeCommands.quitApp,
};

async function perform(id: FabMenuActionId): Promise<void> {
  await ACTIONS[id]();
}

// The menu closes by hiding its own window; if that fails there is nothing better to do.
async function closeMenu(): Promise<void> {
  try {
    await getCurrentWindow().hide();
  } catch {
    // ignored: the next show re-places and shows the window anyway
  }
}

export function FabMenu() {
  const [mode, setMode] = useState<WindowInteractionMode>(() => readInteractionMode());
  const [running, setRunning] = useState<FabMenuActionId | null>(null);
  const [error, setError] = useState<string | null>(null);
  // The state update lands a render later; a second click in between must still be refused.
  const busy = useRef(false);
  // Counts the openings; a new panel element plays the entry animation again.
  const [opening, setOpening] = useState(0);
  // A hidden window keeps the pointer's last place: opened elsewhere, the engine replays it
  // and the item used last looks hovered. Until the pointer really moves, nothing is.
  const [resting, setResting] = useState(true);
  const pointer = useRef<{ x: number; y: number; before: { x: number; y: number } | null }>({
    x: Number.NaN,
    y: Number.NaN,
    before: null,
  });

  useEffect(() => {
    let stop: (() => void) | null = null;
    let gone = false;
    getCurrentWindow()
      .onFocusChanged(({ payload: focused }) => {
        if (focused) {
          // The mode may have changed elsewhere (the pet page, the main window's settings).
          setMode(readInteractionMode());
          setError(null);
          setOpening((count) => count + 1);
          pointer.current.before = { x: pointer.current.x, y: pointer.current.y };
          setResting(true);
        } else {
          void closeMenu();
        }
      })
      .then(
        (unlisten) => {
          if (gone) unlisten();
          else stop = unlisten;
        },
        (reason: unknown) => console.error('fab menu focus subscription failed', reason),
      );
    const onKey = (event: KeyboardEvent) => {
      if (event.key === 'Escape') void closeMenu();
    };
    const onPointer = (event: PointerEvent) => {
      const seen = pointer.current;
      seen.x = event.screenX;
      seen.y = event.screenY;
      if (seen.before && seen.before.x === seen.x && seen.before.y === seen.y) return;
      seen.before = null;
      setResting(false);
    };
    window.addEventListener('keydown', onKey);
    window.addEventListener('pointermove', onPointer, true);
    window.addEventListener('pointerover', onPointer, true);
    return () => {
      gone = true;
      stop?.();
      window.removeEventListener('keydown', onKey);
      window.removeEventListener('pointermove', onPointer, true);
      window.removeEventListener('pointerover', onPointer, true);
    };
  }, []);

  const choose = useCallback(async (id: FabMenuActionId) => {
    if (busy.current) return;
    busy.current = true;
    setRunning(id);
    setError(null);
    try {
      await perform(id);
      if (id === 'window-interaction') setMode((current) => nextInteractionMode(current));
      // Quitting ends the program; hiding first would only flash.
      if (id !== 'quit') await closeMenu();
    } catch (reason) {
      console.error('fab menu action failed: ' + id, reason);
      setError(failureMessage(reason));
    } finally {
      busy.current = false;
      setRunning(null);
    }
  }, []);

  return (
    <div className="fab-menu-shell">
      <div
        key={opening}
        className="fab-menu"
        role="menu"
        aria-label="Tovelin FAB menu"
        data-running={running ? 'true' : 'false'}
        data-pointer={resting ? 'resting' : undefined}
      >
        {buildFabMenuItems(mode).map((item, index) => {
          if (item.type === 'sep') return <div key={`sep-${index}`} className="fab-menu-sep" role="separator" />;
          const { Icon } = item;
          return (
            <button
              key={item.id}
              type="button"
              role="menuitem"
              className="fab-menu-item"
              data-id={item.id}
              data-danger={item.danger ? 'true' : undefined}
              data-running={running === item.id ? 'true' : undefined}
              disabled={running !== null}
              onClick={() => void choose(item.id)}
            >
              <span className="fab-menu-icon">
                <Icon size={14} />
              </span>
              <span className="fab-menu-text">
                <span className="fab-menu-label">{item.label}</span>
                {item.hint !== undefined && <span className="fab-menu-hint">{item.hint}</span>}
              </span>
            </button>
          );
        })}
        {error && <div className="fab-menu-error">操作失败：{error}</div>}
      </div>
    </div>
  );
}
