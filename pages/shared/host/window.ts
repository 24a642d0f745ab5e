// The program's windows as pages address them: the current one, or another by label.
import { currentLabel, invoke, listen, type UnlistenFn } from './core';
import { LogicalPosition, LogicalSize, PhysicalPosition, PhysicalSize } from './dpi';

export interface Monitor {
  name: string | null;
  position: PhysicalPosition;
  size: PhysicalSize;
  workArea: { position: PhysicalPosition; size: PhysicalSize };
  scaleFactor: number;
}

export type Theme = 'light' | 'dark';

interface RawPoint {
  x: number;
  y: number;
}
interface RawExtent {
  width: number;
  height: number;
}
interface RawMonitor {
  name: string | null;
  position: RawPoint;
  size: RawExtent;
  workArea: { position: RawPoint; size: RawExtent };
  scaleFactor: number;
}

function monitor(raw: RawMonitor | null): Monitor | null {
  if (!raw) return null;
  return {
    name: raw.name,
    position: new PhysicalPosition(raw.position.x, raw.position.y),
    size: new PhysicalSize(raw.size.width, raw.size.height),
    workArea: {
      position: new PhysicalPosition(raw.workArea.position.x, raw.workArea.position.y),
      size: new PhysicalSize(raw.workArea.size.width, raw.workArea.size.height),
    },
    scaleFactor: raw.scaleFactor,
  };
}

// Window events the program sends to a window's own page.
export const WindowEvents = {
  focus: 'tovelin://focus',
  blur: 'tovelin://blur',
  moved: 'tovelin://moved',
  resized: 'tovelin://resized',
} as const;

export class Window {
  constructor(readonly label: string) {}

  // null when the program has no window of that label.
  static async getByLabel(label: string): Promise<Window | null> {
    const labels = await invoke<string[]>('plugin:window|get_all_windows');
    return Array.isArray(labels) && labels.includes(label) ? new Window(label) : null;
  }

  static async getAll(): Promise<Window[]> {
    const labels = await invoke<string[]>('plugin:window|get_all_windows');
    return labels.map((label) => new Window(label));
  }

  private call<T>(command: string, args: Record<string, unknown> = {}): Promise<T> {
    return invoke<T>(`plugin:window|${command}`, { label: this.label, ...args });
  }

  show(): Promise<void> {
    return this.call('show');
  }
  hide(): Promise<void> {
    return this.call('hide');
  }
  close(): Promise<void> {
    return this.call('close');
  }
  setFocus(): Promise<void> {
    return this.call('set_focus');
  }
  minimize(): Promise<void> {
    return this.call('minimize');
  }
  maximize(): Promise<void> {
    return this.call('maximize');
  }
  unmaximize(): Promise<void> {
    return this.call('unmaximize');
  }
  toggleMaximize(): Promise<void> {
    return this.call('internal_toggle_maximize');
  }
  startDragging(): Promise<void> {
    return this.call('start_dragging');
  }
  setSize(size: LogicalSize | PhysicalSize): Promise<void> {
    return this.call('set_size', { value: size.toJSON() });
  }
  setPosition(position: LogicalPosition | PhysicalPosition): Promise<void> {
    return this.call('set_position', { value: position.toJSON() });
  }

  async outerPosition(): Promise<PhysicalPosition> {
    const p = await this.call<RawPoint>('outer_position');
    return new PhysicalPosition(p.x, p.y);
  }
  async innerPosition(): Promise<PhysicalPosition> {
    const p = await this.call<RawPoint>('inner_position');
    return new PhysicalPosition(p.x, p.y);
  }
  async outerSize(): Promise<PhysicalSize> {
    const s = await this.call<RawExtent>('outer_size');
    return new PhysicalSize(s.width, s.height);
  }
  async innerSize(): Promise<PhysicalSize> {
    const s = await this.call<RawExtent>('inner_size');
    return new PhysicalSize(s.width, s.height);
  }
  scaleFactor(): Promise<number> {
    return this.call('scale_factor');
  }
  isVisible(): Promise<boolean> {
    return this.call('is_visible');
  }
  isFocused(): Promise<boolean> {
    return this.call('is_focused');
  }
  isMaximized(): Promise<boolean> {
    return this.call('is_maximized');
  }
  isMinimized(): Promise<boolean> {
    return this.call('is_minimized');
  }
  isFullscreen(): Promise<boolean> {
    return this.call('is_fullscreen');
  }
  isResizable(): Promise<boolean> {
    return this.call('is_resizable');
  }
  isAlwaysOnTop(): Promise<boolean> {
    return this.call('is_always_on_top');
  }
  isDecorated(): Promise<boolean> {
    return this.call('is_decorated');
  }
  isEnabled(): Promise<boolean> {
    return this.call('is_enabled');
  }
  isMaximizable(): Promise<boolean> {
    return this.call('is_maximizable');
  }
  isMinimizable(): Promise<boolean> {
    return this.call('is_minimizable');
  }
  isClosable(): Promise<boolean> {
    return this.call('is_closable');
  }
  title(): Promise<string> {
    return this.call('title');
  }
  theme(): Promise<Theme | null> {
    return this.call('theme');
  }
  async currentMonitor(): Promise<Monitor | null> {
    return monitor(await this.call<RawMonitor | null>('current_monitor'));
  }

  // Events of this window; the program sends them to the window's own page only.
  async onFocusChanged(handler: (event: { payload: boolean }) => void): Promise<UnlistenFn> {
    this.ownEventsOnly();
    const stopFocus = await listen(WindowEvents.focus, () => handler({ payload: true }));
    try {
      const stopBlur = await listen(WindowEvents.blur, () => handler({ payload: false }));
      return () => {
        stopFocus();
        stopBlur();
      };
    } catch (error) {
      stopFocus();
      throw error;
    }
  }
  async onMoved(handler: (event: { payload: PhysicalPosition }) => void): Promise<UnlistenFn> {
    this.ownEventsOnly();
    return listen<RawPoint>(WindowEvents.moved, (e) => handler({ payload: new PhysicalPosition(e.payload.x, e.payload.y) }));
  }
  async onResized(handler: (event: { payload: PhysicalSize }) => void): Promise<UnlistenFn> {
    this.ownEventsOnly();
    return listen<RawExtent>(WindowEvents.resized, (e) =>
      handler({ payload: new PhysicalSize(e.payload.width, e.payload.height) }),
    );
  }

  private ownEventsOnly(): void {
    if (this.label !== currentLabel()) throw new Error('window events reach only the window\'s own page');
  }
}

export function getCurrentWindow(): Window {
  return new Window(currentLabel());
}

export async function primaryMonitor(): Promise<Monitor | null> {
  return monitor(await invoke<RawMonitor | null>('plugin:window|primary_monitor'));
}

export async function availableMonitors(): Promise<Monitor[]> {
  const list = await invoke<RawMonitor[]>('plugin:window|available_monitors');
  return list.map((raw) => monitor(raw)).filter((m): m is Monitor => m !== null);
}

export async function monitorFromPoint(x: number, y: number): Promise<Monitor | null> {
  return monitor(await invoke<RawMonitor | null>('plugin:window|monitor_from_point', { x, y }));
}

export async function cursorPosition(): Promise<PhysicalPosition> {
  const p = await invoke<RawPoint>('plugin:window|cursor_position');
  return new PhysicalPosition(p.x, p.y);
}
