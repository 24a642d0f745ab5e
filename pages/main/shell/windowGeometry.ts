// The main window's size and place across runs: inner size and outer position in logical
// pixels, written on every resize and move, read once at start.
import { finite } from '../../shared/numbers';
import { LogicalPosition, LogicalSize, type PhysicalPosition, type PhysicalSize } from '../../shared/host/dpi';
import type { Monitor } from '../../shared/host/window';
import { pageEnv, readWindowGeometry, removeOldWindowRecord, writeWindowGeometry, type PageEnv } from '../../shared/model';

// Restored sizes stay within the default size, not the window's larger maximum.
export const RESTORE_LIMITS = { minWidth: 300, maxWidth: 360, minHeight: 420, maxHeight: 540 } as const;
export const TITLE_BAR_HEIGHT = 44;
// How much of the title bar must lie on one monitor for the user to grab it.
const GRAB_WIDTH = 40;
const GRAB_HEIGHT = 20;

export interface GeometryWindow {
  setSize(size: LogicalSize): Promise<void>;
  setPosition(position: LogicalPosition): Promise<void>;
  innerSize(): Promise<PhysicalSize>;
  outerPosition(): Promise<PhysicalPosition>;
  scaleFactor(): Promise<number>;
}

const clamp = (value: number, low: number, high: number) => Math.min(Math.max(value, low), high);

// The stored fields that are numbers; null when the record is absent or unreadable.
function storedGeometry(env: PageEnv): Partial<Record<'width' | 'height' | 'x' | 'y', number>> | null {
  const record = readWindowGeometry(env);
  if (!record) return null;
  const out: Partial<Record<'width' | 'height' | 'x' | 'y', number>> = {};
  for (const field of ['width', 'height', 'x', 'y'] as const) {
    if (finite(record[field])) out[field] = record[field];
  }
  return out;
}

// True when a strip of the title bar big enough to grab lies on one of the monitors.
// Monitors are given in physical pixels, each with its own scale factor.
export function titleBarReachable(x: number, y: number, width: number, monitors: readonly Monitor[]): boolean {
  return monitors.some((monitor) => {
    const scale = monitor.scaleFactor > 0 ? monitor.scaleFactor : 1;
    const left = monitor.position.x / scale;
    const top = monitor.position.y / scale;
    const right = left + monitor.size.width / scale;
    const bottom = top + monitor.size.height / scale;
    const across = Math.min(x + width, right) - Math.max(x, left);
    const down = Math.min(y + TITLE_BAR_HEIGHT, bottom) - Math.max(y, top);
    return across >= Math.min(GRAB_WIDTH, width) && down >= GRAB_HEIGHT;
  });
}

// Once per page load. Nothing is awaited by the caller and every failure is dropped.
export function restoreWindowGeometry(
  win: GeometryWindow,
  monitors: () => Promise<readonly Monitor[]>,
  env: PageEnv = pageEnv(),
): Promise<void> {
  removeOldWindowRecord(env);
  const stored = storedGeometry(env);
  if (!stored) return Promise.resolve();
  const pending: Promise<unknown>[] = [];
  let width: number = RESTORE_LIMITS.maxWidth;
  if (stored.width && stored.height) {
    width = clamp(stored.width, RESTORE_LIMITS.minWidth, RESTORE_LIMITS.maxWidth);
    const height = clamp(stored.height, RESTORE_LIMITS.minHeight, RESTORE_LIMITS.maxHeight);
    pending.push(win.setSize(new LogicalSize(width, height)).catch(() => undefined));
  }
  const { x, y } = stored;
  if (x !== undefined && y !== undefined) {
    // A place whose title bar is on no monitor (one was unplugged, the resolution changed)
    // would lose the window; it then stays where the window system put it.
    const place = monitors()
      .then(
        (list) => list.length === 0 || titleBarReachable(x, y, width, list),
        () => true,
      )
      .then((reachable) => (reachable ? win.setPosition(new LogicalPosition(x, y)) : undefined))
      .catch(() => undefined);
    pending.push(place);
  }
  return Promise.all(pending).then(() => undefined);
}

export async function saveWindowGeometry(win: GeometryWindow, env: PageEnv = pageEnv()): Promise<void> {
  try {
    const [size, position, scale] = await Promise.all([win.innerSize(), win.outerPosition(), win.scaleFactor()]);
    const logicalSize = size.toLogical(scale);
    const logicalPosition = position.toLogical(scale);
    const { width, height } = logicalSize;
    writeWindowGeometry({ width, height, x: logicalPosition.x, y: logicalPosition.y }, env);
  } catch {
    // a window that cannot be asked, or storage that refuses, keeps the last record
  }
}
