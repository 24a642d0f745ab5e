// The numbers of a drag: where the pet may go, which screen edge it is near, how hard it was thrown.
import windowSizes from '../../src/lib/context/window_sizes.json';
import type { SnapEdge } from './petState';

export interface Bounds {
  x: number;
  y: number;
  width: number;
  height: number;
}

export interface DragSample {
  x: number;
  y: number;
  t: number;
}

// The pet window is square.
export const PET_SIZE = windowSizes.pet.width;
export const EDGE_MARGIN = 2;
export const SNAP_DISTANCE = 18;
export const CLICK_SLOP = 4;
export const SAMPLE_LIMIT = 6;
export const THROW_WINDOW_MS = 300;

function hold(value: number, low: number, high: number): number {
  // the lower limit wins when the two cross
  return Math.max(low, Math.min(value, high));
}

export function clampTarget(x: number, y: number, bounds: Bounds | null): { x: number; y: number } {
  if (!bounds) return { x, y };
  return {
    x: hold(x, bounds.x + EDGE_MARGIN, bounds.x + bounds.width - PET_SIZE - EDGE_MARGIN),
    y: hold(y, bounds.y + EDGE_MARGIN, bounds.y + bounds.height - PET_SIZE - EDGE_MARGIN),
  };
}

export function snapEdgeOf(target: { x: number; y: number }, bounds: Bounds | null): SnapEdge {
  if (!bounds) return 'none';
  const far = PET_SIZE + EDGE_MARGIN;
  const distances: [SnapEdge, number][] = [
    ['left', Math.abs(target.x - (bounds.x + EDGE_MARGIN))],
    ['right', Math.abs(target.x - (bounds.x + bounds.width - far))],
    ['top', Math.abs(target.y - (bounds.y + EDGE_MARGIN))],
    ['bottom', Math.abs(target.y - (bounds.y + bounds.height - far))],
  ];
  let best: [SnapEdge, number] = distances[0]!;
  for (const entry of distances) if (entry[1] < best[1]) best = entry;
  return best[1] <= SNAP_DISTANCE ? best[0] : 'none';
}

export function pushSample(samples: DragSample[], sample: DragSample): void {
  samples.push(sample);
  if (samples.length > SAMPLE_LIMIT) samples.splice(0, samples.length - SAMPLE_LIMIT);
}

// From the first and the last of the kept samples, only when they lie less than 300 ms apart.
export function throwSpeed(samples: readonly DragSample[]): { vx: number; vy: number } {
  if (samples.length < 2) return { vx: 0, vy: 0 };
  const first = samples[0]!;
  const last = samples[samples.length - 1]!;
  const dt = last.t - first.t;
  if (!(dt > 0 && dt < THROW_WINDOW_MS)) return { vx: 0, vy: 0 };
  return { vx: (last.x - first.x) / (dt / 1000), vy: (last.y - first.y) / (dt / 1000) };
}

export function beyondClickSlop(dx: number, dy: number): boolean {
  return Math.abs(dx) > CLICK_SLOP || Math.abs(dy) > CLICK_SLOP;
}
