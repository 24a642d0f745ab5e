// The window operations the pet page needs, behind one small interface so the page and its
// tests do not depend on how the host exposes them.
import { invoke } from '../shared/host/core';
import { LogicalPosition } from '../shared/host/dpi';
import { cursorPosition, getCurrentWindow, Window } from '../shared/host/window';
import { commandsVia, type NativeCommands } from '../shared/model';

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
  // the pointer's position on the screen, physical pixels
  cursorPosition(): Promise<PhysicalPoint>;
  // null when the program has no window of that label.
  windowByLabel(label: string): Promise<CompanionWindow | null>;
  devicePixelRatio(): number;
}

/** The native commands over the pet window's host. */
export function petCommands(host: Pick<PetWindowHost, 'invoke'>): NativeCommands {
  return commandsVia((cmd, args) => host.invoke(cmd, args));
}

export function pixelRatio(): number {
  const ratio = typeof window !== 'undefined' ? window.devicePixelRatio : 0;
  return ratio && Number.isFinite(ratio) && ratio > 0 ? ratio : 1;
}

function companion(w: Window): CompanionWindow {
  return {
    isVisible: () => w.isVisible(),
    outerPosition: () => w.outerPosition(),
    setLogicalPosition: (x, y) => w.setPosition(new LogicalPosition(x, y)),
    hide: () => w.hide(),
  };
}

export const hostPetWindow: PetWindowHost = {
  invoke: (cmd, args) => invoke(cmd, args ?? {}),
  outerPosition: () => getCurrentWindow().outerPosition(),
  outerSize: () => getCurrentWindow().outerSize(),
  setLogicalPosition: (x, y) => getCurrentWindow().setPosition(new LogicalPosition(x, y)),
  cursorPosition: () => cursorPosition(),
  async windowByLabel(label) {
    const w = await Window.getByLabel(label);
    return w ? companion(w) : null;
  },
  devicePixelRatio: pixelRatio,
};

// The pet window's rectangle in logical pixels, for the desktop world bridge's nearness test.
export async function readPetRect(host: PetWindowHost = hostPetWindow) {
  const [position, size] = await Promise.all([host.outerPosition(), host.outerSize()]);
  const ratio = host.devicePixelRatio();
  return { x: position.x / ratio, y: position.y / ratio, width: size.width / ratio, height: size.height / ratio };
}
