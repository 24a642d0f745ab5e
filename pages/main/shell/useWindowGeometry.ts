import { useEffect } from 'react';
import { availableMonitors, getCurrentWindow } from '../../shared/host/window';
import { restoreWindowGeometry, saveWindowGeometry } from './windowGeometry';

let restoredThisLoad = false;

// Restores the window's size and place once per page load, then saves them on every resize
// and move (the restore's own included).
export function useWindowGeometry(): void {
  useEffect(() => {
    let win: ReturnType<typeof getCurrentWindow>;
    try {
      win = getCurrentWindow();
    } catch {
      return;
    }
    if (!restoredThisLoad) {
      restoredThisLoad = true;
      void restoreWindowGeometry(win, availableMonitors);
    }
    const save = () => void saveWindowGeometry(win);
    const stops: (() => void)[] = [];
    let live = true;
    for (const subscribe of [win.onResized(save), win.onMoved(save)]) {
      subscribe.then(
        (stop) => (live ? stops.push(stop) : stop()),
        () => undefined,
      );
    }
    return () => {
      live = false;
      stops.forEach((stop) => stop());
    };
  }, []);
}

// Tests only: a new page load.
export function resetGeometryRestore(): void {
  restoredThisLoad = false;
}
