// The window operations the pet page needs, behind one small interface so the page and its
// tests do not depend on how the host exposes them.
import { invoke } from '../shared/host/core';

export interface PhysicalPoint {
  x: number;
  y: number;
}

export interface PhysicalExtent {
  width: number;
  height: number;
}

export interface CompanionWindow {
  isVisible(): Promise<boolean>;
  outerPosition(): Promise<PhysicalPoint>;
  setLogicalPosition(x: number, y: number): Promise<void>;
  hide(): Promise<void>;
}

export interface PetWindowHost {
  invoke(cmd: string, args?: Record<string, unknown>): Promise<unknown>;
  outerPosition(): Promise<PhysicalPoint>;
  outerSize(): Promise<PhysicalExtent>;
  setLogicalPosition(x: number, y: number): Promise<void>;
  // null when the program has no window of that label.
  windowByLabel(label: string): Promise<CompanionWindow | null>;
  devicePixelRatio(): number;
}

export function pixelRatio(): number {
  const ratio = typeof window !== 'undefined' ? window.devicePixelRatio : 0;
  return ratio && Number.isFinite(ratio) && ratio > 0 ? ratio : 1;
}

function windowCommand<T>(command: string, label: string | undefined, args: Record<string, unknown> = {}): Promise<T> {
  return invoke<T>(`plugin:window|${command}`, label === undefined ? args : { label, ...args });
}

function companion(label: string): CompanionWindow {
  return {
    isVisible: () => windowCommand<boolean>('is_visible', label),
    outerPosition: () => windowCommand<PhysicalPoint>('outer_position', label),
    setLogicalPosition: (x, y) => windowCommand<void>('set_position', label, { value: { type: 'Logical', x, y } }),
    hide: () => windowCommand<void>('hide', label),
  };
}

export const hostPetWindow: PetWindowHost = {
  invoke: (cmd, args) => invoke(cmd, args ?? {}),
  outerPosition: () => windowCommand<PhysicalPoint>('outer_position', undefined),
  outerSize: () => windowCommand<PhysicalExtent>('outer_size', undefined),
  setLogicalPosition: (x, y) => windowCommand<void>('set_position', undefined, { value: { type: 'Logical', x, y } }),
  async windowByLabel(label) {
    const labels = await windowCommand<string[]>('get_all_windows', undefined);
    return Array.isArray(labels) && labels.includes(label) ? companion(label) : null;
  },
  devicePixelRatio: pixelRatio,
};

// The pet window's rectangle in logical pixels, for the desktop world bridge's nearness test.
export async function readPetRect(host: PetWindowHost = hostPetWindow) {
  const [position, size] = await Promise.all([host.outerPosition(), host.outerSize()]);
  const ratio = host.devicePixelRatio();
  return { x: position.x / ratio, y: position.y / ratio, width: size.width / ratio, height: size.height / ratio };
}
