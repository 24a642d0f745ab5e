// The floors the monitors give. The screen bounds are the bounding box of every monitor; with
// monitors of different sizes or offsets part of that box is shown by none, and a pet there is
// out of sight. Each column of the desktop shows one or more vertical spans; the pet stands on
// the bottom of the span its feet are in (or the next one below), and its whole window must
// find such a floor, so it can neither stand nor walk where a monitor does not show it.
import { finite } from '../../shared/numbers';

export interface MonitorRect {
  x: number;
  y: number;
  width: number;
  height: number;
}

/** The usable monitor rectangles: finite, with a size. */
export function normalizeMonitors(list: ReadonlyArray<MonitorRect>): MonitorRect[] {
  const kept: MonitorRect[] = [];
  for (const m of list) {
    if (!m || !finite(m.x) || !finite(m.y) || !finite(m.width) || !finite(m.height)) continue;
    if (m.width <= 0 || m.height <= 0) continue;
    kept.push({ x: m.x, y: m.y, width: m.width, height: m.height });
  }
  return kept;
}

// Monitors side by side share an edge: a column on that edge belongs to the one on its right,
// as a pixel column does.
function shows(m: MonitorRect, x: number): boolean {
  return x >= m.x && x < m.x + m.width;
}

/** The bottom of the shown span in column x that holds feetY, or of the first span below it;
 *  null when nothing is shown at or below the feet there. Touching monitors make one span. */
export function columnFloor(monitors: readonly MonitorRect[], x: number, feetY: number): number | null {
  // The span starts at the highest monitor of the column that reaches down to the feet (it
  // holds them, or it is the first one below), and runs on through the monitors stacked on it.
  let first: MonitorRect | null = null;
  for (const m of monitors) {
    if (shows(m, x) && m.y + m.height >= feetY && (first === null || m.y < first.y)) first = m;
  }
  if (first === null) return null;
  let bottom = first.y + first.height;
  for (let grown = true; grown; ) {
    grown = false;
    for (const n of monitors) {
      if (shows(n, x) && n.y <= bottom && n.y + n.height > bottom) {
        bottom = n.y + n.height;
        grown = true;
      }
    }
  }
  return bottom;
}

/** The lowest line the window's bottom may stand on for a window spanning [left, right) with
 *  its bottom at feetY: the highest of the floors under its two edges; null when either edge
 *  has none. */
export function windowFloor(monitors: readonly MonitorRect[], left: number, right: number, feetY: number): number | null {
  // The window goes to its rounded position: its first and last pixel columns wherever that
  // rounding puts them.
  const a = columnFloor(monitors, left - 0.5, feetY);
  const b = columnFloor(monitors, right - 0.5, feetY);
  if (a === null || b === null) return null;
  return Math.min(a, b);
}

/** The monitor nearest to a point (0 when the point is inside). */
export function nearestMonitor(monitors: readonly MonitorRect[], x: number, y: number): MonitorRect | null {
  let best: MonitorRect | null = null;
  let bestDistance = Infinity;
  for (const m of monitors) {
    const dx = Math.max(m.x - x, 0, x - (m.x + m.width));
    const dy = Math.max(m.y - y, 0, y - (m.y + m.height));
    const d = Math.hypot(dx, dy);
    if (d < bestDistance) {
      best = m;
      bestDistance = d;
    }
  }
  return best;
}
