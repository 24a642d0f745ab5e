// One drag of the pet with the primary button: from the press to the release, the pet window and
// the visible panels follow the pointer, and the release measures the throw.
import type { Clock, TimerId } from '../shared/clock';
import { finite } from '../shared/numbers';
import {
  beyondClickSlop,
  clampTarget,
  pushSample,
  snapEdgeOf,
  throwSpeed,
  type Bounds,
  type DragSample,
} from './dragMath';
import type { SnapEdge } from './petState';
import { petCommands, type CompanionWindow, type PetWindowHost } from './petWindow';

const CARRIED_PANELS = ['quick', 'notepad'] as const;
const FRAME_FALLBACK_MS = 20;

type Listener = (event: PointerEvent) => void;

export interface DragSurroundings {
  host: PetWindowHost;
  document: Pick<Document, 'addEventListener' | 'removeEventListener'>;
  clock: Pick<Clock, 'setTimeout' | 'clearTimeout'>;
  /** Monotonic milliseconds, for the throw's samples. */
  now: () => number;
  requestFrame: (callback: () => void) => number;
  cancelFrame: (id: number) => void;
}

export interface DragHooks {
  /** The pointer went beyond the click slop. */
  onMoved(): void;
  onSnapEdge(edge: SnapEdge): void;
  /** The drag is over; `placed` settles once the pet window has its last position. */
  onEnd(thrown: { vx: number; vy: number }, placed: Promise<void>): void;
}

type Point = { x: number; y: number };

function logicalBounds(answer: unknown): Bounds | null {
  if (typeof answer !== 'object' || answer === null) return null;
  const b = answer as Record<string, unknown>;
  if (!finite(b.x) || !finite(b.y) || !finite(b.width) || !finite(b.height) || !finite(b.scale) || b.scale <= 0) {
    return null;
  }
  return { x: b.x / b.scale, y: b.y / b.scale, width: b.width / b.scale, height: b.height / b.scale };
}

export class DragSession {
  private ready = false;
  private released = false;
  private ended = false;
  private moved = false;
  private start: Point | null = null;
  private bounds: Bounds | null = null;
  private readonly carried: { window: CompanionWindow; dx: number; dy: number }[] = [];
  private pointer: Point | null = null;
  // the latest pointer event's own screen position, used when the cursor cannot be read
  private eventPointer: Point | null = null;
  private reading = false;
  private again = false;
  private releaseRead = false;
  private target: Point | null = null;
  private frame: number | null = null;
  private fallback: TimerId | null = null;
  private readonly samples: DragSample[] = [];

  constructor(
    private readonly pressX: number,
    private readonly pressY: number,
    private readonly world: DragSurroundings,
    private readonly hooks: DragHooks,
  ) {}

  /** Starts following the pointer and reads where the drag starts from. */
  begin(): void {
    const doc = this.world.document;
    doc.addEventListener('pointermove', this.onMove as Listener);
    doc.addEventListener('pointerup', this.onRelease as Listener);
    doc.addEventListener('pointercancel', this.onRelease as Listener);
    void this.readStart();
  }

  /** Ends the drag without a throw (the page goes away). */
  cancel(): void {
    this.ended = true;
    this.stopListening();
    this.cancelPendingMove();
  }

  private async readStart(): Promise<void> {
    const host = this.world.host;
    const ratio = host.devicePixelRatio();
    try {
      const p = await host.outerPosition();
      this.start = { x: p.x / ratio, y: p.y / ratio };
    } catch {
      this.start = null;
    }
    try {
      this.bounds = logicalBounds(await petCommands(host).getScreenBounds());
    } catch {
      this.bounds = null;
    }
    if (this.start) {
      for (const label of CARRIED_PANELS) {
        try {
          const panel = await host.windowByLabel(label);
          if (!panel || !(await panel.isVisible())) continue;
          const p = await panel.outerPosition();
          this.carried.push({ window: panel, dx: p.x / ratio - this.start.x, dy: p.y / ratio - this.start.y });
        } catch {
          // that panel stays where it is
        }
      }
    }
    if (this.ended) return;
    this.ready = true;
    if (this.pointer && !this.released) this.follow(this.pointer.x, this.pointer.y);
    if (this.releaseRead) this.finish();
  }

  // WebKit re-sends earlier pointer positions once the window has moved under the pointer, with
  // stale screen coordinates. Pointer events therefore only mark the slop and ask for a read of
  // the real cursor position, at most once per frame.
  private readonly onMove = (event: PointerEvent): void => {
    if (this.ended || this.released || event.buttons !== 1) return;
    this.markSlop(event.screenX, event.screenY);
    this.eventPointer = { x: event.screenX, y: event.screenY };
    this.scheduleRead();
  };

  private markSlop(x: number, y: number): void {
    if (this.moved || !beyondClickSlop(x - this.pressX, y - this.pressY)) return;
    this.moved = true;
    this.hooks.onMoved();
  }

  private scheduleRead(): void {
    if (this.reading) {
      this.again = true;
      return;
    }
    if (this.frame !== null) return;
    // Frames can stall for a long moment while the window is being moved (software GL); the
    // timer keeps the pet under the pointer then. Whichever comes first does the read.
    const flush = () => {
      this.cancelPendingMove();
      void this.readPointer();
    };
    this.frame = this.world.requestFrame(flush);
    this.fallback = this.world.clock.setTimeout(flush, FRAME_FALLBACK_MS);
  }

  private async cursor(): Promise<Point | null> {
    try {
      const p = await this.world.host.cursorPosition();
      const ratio = this.world.host.devicePixelRatio();
      return { x: p.x / ratio, y: p.y / ratio };
    } catch {
      return this.eventPointer;
    }
  }

  private async readPointer(): Promise<void> {
    this.reading = true;
    const p = await this.cursor();
    this.reading = false;
    if (this.ended || this.released) return;
    if (p) this.track(p);
    if (this.again) {
      this.again = false;
      this.scheduleRead();
    }
  }

  private track(p: Point): void {
    this.markSlop(p.x, p.y);
    this.pointer = p;
    pushSample(this.samples, { x: p.x, y: p.y, t: this.world.now() });
    if (this.ready) this.follow(p.x, p.y);
  }

  private targetFor(screenX: number, screenY: number): Point | null {
    if (!this.start) return null;
    return clampTarget(this.start.x + screenX - this.pressX, this.start.y + screenY - this.pressY, this.bounds);
  }

  private follow(screenX: number, screenY: number): void {
    const target = this.targetFor(screenX, screenY);
    if (!target) return;
    this.target = target;
    this.hooks.onSnapEdge(snapEdgeOf(target, this.bounds));
    void this.moveTo();
  }

  private cancelPendingMove(): void {
    if (this.frame !== null) this.world.cancelFrame(this.frame);
    if (this.fallback !== null) this.world.clock.clearTimeout(this.fallback);
    this.frame = null;
    this.fallback = null;
  }

  private moveTo(): Promise<void> {
    const target = this.target;
    if (!target) return Promise.resolve();
    const placed = this.world.host.setLogicalPosition(target.x, target.y).catch(() => {});
    for (const panel of this.carried) {
      panel.window.setLogicalPosition(target.x + panel.dx, target.y + panel.dy).catch(() => {});
    }
    return placed;
  }

  private readonly onRelease = (event: PointerEvent): void => {
    if (this.ended || this.released) return;
    this.released = true;
    this.markSlop(event.screenX, event.screenY);
    this.eventPointer = { x: event.screenX, y: event.screenY };
    this.stopListening();
    this.cancelPendingMove();
    void this.readRelease();
  };

  // The release is the drag's last sample, so a pointer that rested before it throws nothing.
  private async readRelease(): Promise<void> {
    const p = await this.cursor();
    if (this.ended) return;
    if (p) {
      this.markSlop(p.x, p.y);
      this.pointer = p;
      pushSample(this.samples, { x: p.x, y: p.y, t: this.world.now() });
    }
    this.releaseRead = true;
    if (this.ready) this.finish();
  }

  private stopListening(): void {
    const doc = this.world.document;
    doc.removeEventListener('pointermove', this.onMove as Listener);
    doc.removeEventListener('pointerup', this.onRelease as Listener);
    doc.removeEventListener('pointercancel', this.onRelease as Listener);
  }

  private finish(): void {
    if (this.ended) return;
    this.ended = true;
    this.cancelPendingMove();
    // the pet ends where the pointer was released
    if (this.pointer && this.moved) this.target = this.targetFor(this.pointer.x, this.pointer.y) ?? this.target;
    const placed = this.moveTo();
    // a press that stayed within the click slop is a click, not a throw
    this.hooks.onEnd(this.moved ? throwSpeed(this.samples) : { vx: 0, vy: 0 }, placed);
  }
}
