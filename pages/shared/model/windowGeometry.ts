// The main window's last size and place, in logical pixels.
import { OLD_WINDOW_KEY, WINDOW_GEOMETRY_KEY } from './keys';
import { pageEnv, readItem, removeItem, writeItem, type PageEnv } from './env';

export interface WindowGeometry {
  width: number;
  height: number;
  x: number;
  y: number;
}

// The stored object as it stands (the caller checks and clamps), or null when absent or not
// valid JSON.
export function readWindowGeometry(env: PageEnv = pageEnv()): Record<string, unknown> | null {
  const text = readItem(WINDOW_GEOMETRY_KEY, env);
  if (text === null) return null;
  try {
    const parsed: unknown = JSON.parse(text);
    return parsed !== null && typeof parsed === 'object' && !Array.isArray(parsed) ? (parsed as Record<string, unknown>) : null;
  } catch {
    return null;
  }
}

export function writeWindowGeometry(geometry: WindowGeometry, env: PageEnv = pageEnv()): void {
  const { width, height, x, y } = geometry;
  writeItem(WINDOW_GEOMETRY_KEY, JSON.stringify({ width, height, x, y }), env);
}

export function removeOldWindowRecord(env: PageEnv = pageEnv()): void {
  removeItem(OLD_WINDOW_KEY, env);
}
