// Creates the pet's parts, wires them together and handles the pointer on the pet. The React
// view (PetPage) renders the store this controller writes.
import { listen as hostListen, type UnlistenFn } from '../shared/host/core';
import {
  KanbanBridge,
  PetBrain,
  PetEmotion,
  SleepCycle,
  StateArbiter,
  WORK_MODE_PHYSICS,
  kanbanStore as sharedKanbanStore,
  type KanbanStore,
  type SleepPhase,
} from './mind';
import { createPetPhysics } from './engine';
import type { ContactState, PetPlatform, PetState } from './physics';
import {
  DesktopWorldBridge,
  isInteractionMode,
  nextInteractionMode,
  readInteractionMode,
  writeInteractionMode,
  type DesktopWorldBridgeOptions,
  type ModeStorage,
  type SampledSurface,
  type WindowInteractionMode,
} from './DesktopWorldBridge';
import {
  beyondClickSlop,
  clampTarget,
  pushSample,
  snapEdgeOf,
  throwSpeed,
  type Bounds,
  type DragSample,
} from './dragMath';
import { getStoredNotionToken } from './pageRuntime';
import { presentationOf } from './presentation';
import { hostPetWindow, readPetRect, type CompanionWindow, type PetWindowHost } from './petWindow';
import type { Behavior, PetPageStore, WorkMode } from './petState';

export const PENDING_POLL_MS = 60000;
export const BUBBLE_ROTATION_MS = 3000;
export const NOTIFY_MS = 6000;
export const KANBAN_NOTIFY_MS = 8000;
const CARRIED_PANELS = ['quick', 'notepad'] as const;
const FRAME_FALLBACK_MS = 20;

export interface CharacterHandle {
  setAnimation(name: string, loop?: boolean): void;
  setFacingDirection(direction: number): void;
}

// The motion engine as the page uses it; the real one is PetPhysics.
export interface PhysicsPort {
  start(): Promise<void>;
  stop(): void;
  configure(changes: Record<string, unknown>): void;
  setBehaviorWeights(weights: { stroll: number; sprint: number; explore: number; rest: number; chase: number }): void;
  setPlatforms(list: readonly PetPlatform[]): void;
  refreshPlatforms(list: readonly PetPlatform[]): void;
  onDragStart(): void;
  onDragEnd(throwVx: number, throwVy: number): void;
}

export interface PhysicsCreateOptions {
  windowWidth: number;
  windowHeight: number;
  walkSpeed: number;
  runSpeed: number;
  idleProbability: number;
  edgePadding: number;
  mouseAttraction: number;
  interactionMode: 'standard' | 'enhanced';
  onStateChange: (state: PetState) => void;
  onFacingChange: (direction: 1 | -1) => void;
  onContactChange: (contact: ContactState) => void;
}

export interface PetControllerDeps {
  host: PetWindowHost;
  storage: ModeStorage | null;
  listen: (event: string, callback: (event: { payload: unknown }) => void) => Promise<UnlistenFn>;
  getStoredNotionToken: () => string | Promise<string>;
  kanbanStore: KanbanStore;
  createPhysics: (options: PhysicsCreateOptions, host: PetWindowHost) => PhysicsPort;
  createWorldBridge: (options: DesktopWorldBridgeOptions) => Pick<DesktopWorldBridge, 'start' | 'stop'>;
  character: () => CharacterHandle | null;
  document: Document;
  now: () => number; // monotonic milliseconds
  localHour: () => number;
  requestFrame: (callback: () => void) => number;
  cancelFrame: (id: number) => void;
  log: Pick<Console, 'info' | 'warn' | 'error'>;
}

function pageStorage(): ModeStorage | null {
  try {
    return window.localStorage;
  } catch {
    return null;
  }
}

export function defaultControllerDeps(): PetControllerDeps {
  return {
    host: hostPetWindow,
    storage: pageStorage(),
    listen: (event, callback) => hostListen(event, callback),
    getStoredNotionToken,
    kanbanStore: sharedKanbanStore,
    createPhysics: createPetPhysics,
    createWorldBridge: (options) => new DesktopWorldBridge(options),
    character: () => null,
    document,
    now: () => performance.now(),
    localHour: () => new Date().getHours(),
    requestFrame: (callback) => requestAnimationFrame(() => callback()),
    cancelFrame: (id) => cancelAnimationFrame(id),
    log: console,
  };
}

interface DragSession {
  pressX: number;
  pressY: number;
  ready: boolean;
  released: boolean;
  start: { x: number; y: number } | null;
  bounds: Bounds | null;
  carried: { window: CompanionWindow; dx: number; dy: number }[];
  pointer: { x: number; y: number } | null;
  // the latest pointer event's own screen position, used when the cursor cannot be read
  eventPointer: { x: number; y: number } | null;
  reading: boolean;
  again: boolean;
  releaseRead: boolean;
  target: { x: number; y: number } | null;
  frame: number | null;
  fallback: ReturnType<typeof setTimeout> | null;
  samples: DragSample[];
}

function finite(value: unknown): value is number {
  return typeof value === 'number' && Number.isFinite(value);
}

function logicalBounds(answer: unknown): Bounds | null {
  if (typeof answer !== 'object' || answer === null) return null;
  const b = answer as Record<string, unknown>;
  if (!finite(b.x) || !finite(b.y) || !finite(b.width) || !finite(b.height) || !finite(b.scale) || b.scale <= 0) {
    return null;
  }
  return { x: b.x / b.scale, y: b.y / b.scale, width: b.width / b.scale, height: b.height / b.scale };
}

function platformOf(s: SampledSurface): PetPlatform {
  return {
    id: s.id,
    x: s.x,
    y: s.y,
    width: s.width,
    height: s.height,
    kind: s.kind,
    focused: s.focused,
    vx: s.vx,
    vy: s.vy,
    moving: s.moving,
    source: 'window',
  };
}

export class PetController {
  private readonly deps: PetControllerDeps;
  private disposed = false;
  private unlisteners: UnlistenFn[] = [];
  private intervals: ReturnType<typeof setInterval>[] = [];
  private moodTimers = new Set<ReturnType<typeof setTimeout>>();
  private notifyTimer: ReturnType<typeof setTimeout> | null = null;
  private unsubscribeKanban: (() => void) | null = null;
  private polling = false;

  private kanbanBridge: KanbanBridge | null = null;
  private emotion: PetEmotion | null = null;
  private arbiter: StateArbiter | null = null;
  private sleepCycle: SleepCycle | null = null;
  private worldBridge: Pick<DesktopWorldBridge, 'start' | 'stop'> | null = null;
  private brain: PetBrain | null = null;
  private physics: PhysicsPort | null = null;

  // mirrors the callbacks read
  private locked = false;
  private mode: WindowInteractionMode = 'off';
  private behavior: Behavior = 'idle';
  private workMode: WorkMode = 'leisure';

  private moved = false;
  private drag: DragSession | null = null;

  constructor(
    private readonly store: PetPageStore,
    deps: Partial<PetControllerDeps> = {},
  ) {
    this.deps = { ...defaultControllerDeps(), ...deps };
  }

  // ---- lifecycle -------------------------------------------------------------------------

  mount(): void {
    const d = this.deps;
    this.mode = readInteractionMode(d.storage);
    this.store.setState({ mode: this.mode });

    // 1. the pending-count poll
    void this.pollPendingCount();
    this.intervals.push(setInterval(() => void this.pollPendingCount(), PENDING_POLL_MS));

    // 2. the three event listeners
    this.listenTo('toggle-lock', () => this.setLocked(!this.locked));
    this.listenTo('toggle-window-interaction', () => this.applyMode(nextInteractionMode(this.mode)));
    this.listenTo('set-window-interaction-mode', (payload) => {
      if (isInteractionMode(payload)) this.applyMode(payload);
    });

    // 3. the kanban feed
    const store = d.kanbanStore;
    const counts = () => {
      const stats = store.getState().data.stats;
      this.store.setState({ kanbanActive: stats.active, kanbanBlocked: stats.blocked });
    };
    counts();
    this.unsubscribeKanban = store.subscribe(counts);
    this.kanbanBridge = new KanbanBridge({
      endpoint: store.getState().endpoint,
      onData: (data) => {
        store.getState().setData(data);
        this.brain?.updateKanban(data);
      },
    });
    this.kanbanBridge.start();

    // 4. the emotion
    const emotion = new PetEmotion({
      onChange: () => {
        this.physics?.setBehaviorWeights(emotion.getBehaviorWeights());
        this.store.setState({ emotionMood: emotion.getMoodText() });
      },
    });
    this.emotion = emotion;
    emotion.start();
    const hour = d.localHour();
    if (hour >= 6 && hour <= 9) emotion.emit('morning_start');
    else if (hour >= 21 || hour <= 1) emotion.emit('evening');

    // 5. the arbiter
    this.arbiter = new StateArbiter({ onResolved: (state) => this.presentState(state) });

    // 6. the sleep cycle
    this.sleepCycle = new SleepCycle({
      arbiter: this.arbiter,
      yawnDelayMs: 60000,
      dozeDurationMs: 10000,
      onSleepChange: (phase) => this.onSleepChange(phase),
    });
    this.sleepCycle.start();
    d.document.addEventListener('pointermove', this.onDocumentPointerMove);

    // 7. the desktop world bridge, by the mode rule
    this.applyMode(this.mode);

    // 8. the brain
    this.brain = new PetBrain({
      onBehaviorChange: (behavior) => this.onBehaviorChange(behavior),
      onModeChange: (mode) => this.onWorkModeChange(mode),
      onMoodChange: (text) => this.store.setState({ moodText: text }),
      onNotify: (text) => this.notify(text, NOTIFY_MS),
      onKanbanEvent: (_kind, text) => this.notify(text, KANBAN_NOTIFY_MS),
    });
    this.brain.start();

    // 9. the physics
    const physics = d.createPhysics(
      {
        windowWidth: 200,
        windowHeight: 200,
        walkSpeed: 35,
        runSpeed: 85,
        idleProbability: 0.3,
        edgePadding: 4,
        mouseAttraction: 0.12,
        interactionMode: this.mode === 'enhanced' ? 'enhanced' : 'standard',
        onStateChange: (state) => this.arbiter?.request({ state, source: 'physics' }),
        onFacingChange: (direction) => d.character()?.setFacingDirection(direction),
        onContactChange: (contact) => this.store.setState({ contact }),
      },
      d.host,
    );
    this.physics = physics;
    if (this.workMode !== 'leisure') physics.configure({ ...WORK_MODE_PHYSICS[this.workMode] });
    if (!this.locked) {
      physics.start().then(
        () => d.log.info('[Pet] roaming started'),
        (error: unknown) => d.log.error('[Pet] roaming failed:', error),
      );
    }
    this.applyRunningRule();

    // 10. the bubble rotation
    this.intervals.push(
      setInterval(() => this.store.setState((s) => ({ bubbleTick: s.bubbleTick + 1 })), BUBBLE_ROTATION_MS),
    );
  }

  unmount(): void {
    if (this.disposed) return;
    this.disposed = true;
    // listeners still being set up remove themselves when they arrive
    for (const unlisten of this.unlisteners) unlisten();
    this.unlisteners = [];
    for (const id of this.intervals) clearInterval(id);
    this.intervals = [];
    for (const id of this.moodTimers) clearTimeout(id);
    this.moodTimers.clear();
    if (this.notifyTimer !== null) clearTimeout(this.notifyTimer);
    this.unsubscribeKanban?.();
    this.deps.document.removeEventListener('pointermove', this.onDocumentPointerMove);
    this.endDragListening();
    if (this.drag) this.cancelPendingMove(this.drag);
    this.drag = null;

    this.kanbanBridge?.dispose();
    this.emotion?.dispose();
    this.arbiter?.dispose();
    this.sleepCycle?.dispose();
    this.worldBridge?.stop();
    this.worldBridge = null;
    this.brain?.dispose();
    this.physics?.stop();
  }

  private listenTo(event: string, handler: (payload: unknown) => void): void {
    this.deps
      .listen(event, (e) => {
        if (!this.disposed) handler(e.payload);
      })
      .then(
        (unlisten) => {
          if (this.disposed) unlisten();
          else this.unlisteners.push(unlisten);
        },
        (error: unknown) => this.deps.log.warn(`[Pet] cannot listen to ${event}:`, error),
      );
  }

  // ---- state presentation ----------------------------------------------------------------

  private presentState(state: string): void {
    if (this.disposed) return;
    this.store.setState({ resolvedState: state });
    const row = presentationOf(state);
    this.deps.character()?.setAnimation(row.animation, row.loop);
    if (row.mood !== undefined) {
      this.store.setState({ moodText: row.mood });
      const timer = setTimeout(() => {
        this.moodTimers.delete(timer);
        this.store.setState({ moodText: '' });
      }, row.clearAfterMs ?? 1200);
      this.moodTimers.add(timer);
    }
  }

  notify(text: string, durationMs: number): void {
    this.store.setState({ notification: text });
    this.emotion?.emit('notification');
    this.arbiter?.request({ state: 'notification', source: 'notification', oneshot: true, durationMs });
    if (this.notifyTimer !== null) clearTimeout(this.notifyTimer);
    this.notifyTimer = setTimeout(() => {
      this.notifyTimer = null;
      this.store.setState({ notification: null });
    }, durationMs);
  }

  // ---- mind hooks ------------------------------------------------------------------------

  private startPhysics(): void {
    this.physics?.start().catch(() => {});
  }

  private onSleepChange(phase: SleepPhase): void {
    if (phase === 'awake') {
      if (!this.locked) this.startPhysics();
    } else if (phase === 'sleeping') {
      this.emotion?.emit('sleeping');
      this.physics?.stop();
    }
  }

  private onBehaviorChange(behavior: Behavior): void {
    this.behavior = behavior;
    this.store.setState({ behavior });
    this.arbiter?.request({ state: behavior, source: 'brain' });
    if (behavior === 'sleep') this.physics?.stop();
    else if (behavior === 'walk' && !this.locked) this.startPhysics();
    this.applyRunningRule();
  }

  private onWorkModeChange(mode: WorkMode): void {
    this.workMode = mode;
    this.store.setState({ workMode: mode });
    this.physics?.configure({ ...WORK_MODE_PHYSICS[mode] });
    if (mode === 'anxious' || mode === 'alert') this.emotion?.emit('task_overdue');
    else if (mode === 'celebrate') this.emotion?.emit('task_completed');
  }

  private applyRunningRule(): void {
    if (this.locked) this.physics?.stop();
    else if (this.behavior !== 'sleep') this.startPhysics();
  }

  private setLocked(locked: boolean): void {
    this.locked = locked;
    this.store.setState({ locked });
    this.applyRunningRule();
  }

  // ---- window-interaction mode -----------------------------------------------------------

  private applyMode(mode: WindowInteractionMode): void {
    this.mode = mode;
    this.store.setState({ mode });
    writeInteractionMode(mode, this.deps.storage);
    this.physics?.configure({ interactionMode: mode === 'enhanced' ? 'enhanced' : 'standard' });
    // the old bridge's own "none" report still reaches the page before it is let go
    this.worldBridge?.stop();
    this.worldBridge = null;
    if (mode === 'off') {
      this.store.setState({ capability: 'none', contact: 'desktop' });
      this.physics?.setPlatforms([]);
      return;
    }
    const bridge = this.deps.createWorldBridge({
      mode,
      onSurfaces: (surfaces, info) => {
        if (this.disposed || this.worldBridge !== bridge) return;
        this.store.setState({ capability: info.capability });
        this.physics?.refreshPlatforms(surfaces.map(platformOf));
      },
      onError: (error) => this.deps.log.warn('[Pet] desktop world sampling failed:', error),
      invoke: (cmd, args) => this.deps.host.invoke(cmd, args),
      readPetRect: () => readPetRect(this.deps.host),
    });
    this.worldBridge = bridge;
    bridge.start();
  }

  // ---- pending count ---------------------------------------------------------------------

  async pollPendingCount(): Promise<void> {
    // a slow answer must not let polls pile up behind it
    if (this.polling || this.disposed) return;
    this.polling = true;
    try {
      let token = '';
      try {
        token = (await this.deps.getStoredNotionToken()).trim();
      } catch {
        token = '';
      }
      if (!token) {
        try {
          const answer = await this.deps.host.invoke('get_notion_token');
          token = typeof answer === 'string' ? answer.trim() : '';
        } catch {
          token = '';
        }
      }
      if (this.disposed) return;
      this.store.setState({ connected: token !== '' });
      if (!token) {
        this.store.setState({ pendingCount: 0 });
        return;
      }
      let count = 0;
      try {
        const answer = await this.deps.host.invoke('get_pending_count', { token });
        count = finite(answer) && answer >= 0 ? answer : 0;
      } catch {
        count = 0;
      }
      if (!this.disposed) this.store.setState({ pendingCount: count });
    } finally {
      this.polling = false;
    }
  }

  // ---- pointer -----------------------------------------------------------------------------

  private readonly onDocumentPointerMove = (event: PointerEvent) => {
    this.sleepCycle?.updateMouse(event.screenX, event.screenY);
  };

  onPointerDown(event: Pick<PointerEvent, 'button' | 'screenX' | 'screenY'>): void {
    if (event.button !== 0) return;
    this.moved = false;
    if (this.locked || this.drag || this.disposed) return;
    const d = this.deps;
    this.store.setState({ dragging: true });
    this.physics?.onDragStart();
    void d.host
      .windowByLabel('fab-menu')
      .then((menu) => menu?.hide())
      .catch(() => {});
    const session: DragSession = {
      pressX: event.screenX,
      pressY: event.screenY,
      ready: false,
      released: false,
      start: null,
      bounds: null,
      carried: [],
      pointer: null,
      eventPointer: null,
      reading: false,
      again: false,
      releaseRead: false,
      target: null,
      frame: null,
      fallback: null,
      samples: [],
    };
    this.drag = session;
    d.document.addEventListener('pointermove', this.onDragMove);
    d.document.addEventListener('pointerup', this.onDragRelease);
    d.document.addEventListener('pointercancel', this.onDragRelease);
    void this.readDragStart(session);
  }

  private async readDragStart(session: DragSession): Promise<void> {
    const d = this.deps;
    const ratio = d.host.devicePixelRatio();
    try {
      const p = await d.host.outerPosition();
      session.start = { x: p.x / ratio, y: p.y / ratio };
    } catch {
      session.start = null;
    }
    try {
      session.bounds = logicalBounds(await d.host.invoke('get_screen_bounds'));
    } catch {
      session.bounds = null;
    }
    if (session.start) {
      for (const label of CARRIED_PANELS) {
        try {
          const panel = await d.host.windowByLabel(label);
          if (!panel || !(await panel.isVisible())) continue;
          const p = await panel.outerPosition();
          session.carried.push({ window: panel, dx: p.x / ratio - session.start.x, dy: p.y / ratio - session.start.y });
        } catch {
          // that panel stays where it is
        }
      }
    }
    if (this.drag !== session) return;
    session.ready = true;
    if (session.pointer && !session.released) this.follow(session, session.pointer.x, session.pointer.y);
    if (session.releaseRead) this.finishDrag(session);
  }

  // WebKit re-sends earlier pointer positions once the window has moved under the pointer, with
  // stale screen coordinates. Pointer events therefore only mark the slop and ask for a read of
  // the real cursor position, at most once per frame.
  private readonly onDragMove = (event: PointerEvent) => {
    const session = this.drag;
    if (!session || session.released || event.buttons !== 1) return;
    this.markSlop(session, event.screenX, event.screenY);
    session.eventPointer = { x: event.screenX, y: event.screenY };
    this.scheduleRead(session);
  };

  private markSlop(session: DragSession, x: number, y: number): void {
    if (beyondClickSlop(x - session.pressX, y - session.pressY)) this.moved = true;
  }

  private scheduleRead(session: DragSession): void {
    if (session.reading) {
      session.again = true;
      return;
    }
    if (session.frame !== null) return;
    // Frames can stall for a long moment while the window is being moved (software GL); the
    // timer keeps the pet under the pointer then. Whichever comes first does the read.
    const flush = () => {
      this.cancelPendingMove(session);
      void this.readPointer(session);
    };
    session.frame = this.deps.requestFrame(flush);
    session.fallback = setTimeout(flush, FRAME_FALLBACK_MS);
  }

  private async cursor(session: DragSession): Promise<{ x: number; y: number } | null> {
    try {
      const p = await this.deps.host.cursorPosition();
      const ratio = this.deps.host.devicePixelRatio();
      return { x: p.x / ratio, y: p.y / ratio };
    } catch {
      return session.eventPointer;
    }
  }

  private async readPointer(session: DragSession): Promise<void> {
    session.reading = true;
    const p = await this.cursor(session);
    session.reading = false;
    if (this.drag !== session || session.released) return;
    if (p) this.track(session, p);
    if (session.again) {
      session.again = false;
      this.scheduleRead(session);
    }
  }

  private track(session: DragSession, p: { x: number; y: number }): void {
    this.markSlop(session, p.x, p.y);
    session.pointer = p;
    pushSample(session.samples, { x: p.x, y: p.y, t: this.deps.now() });
    if (session.ready) this.follow(session, p.x, p.y);
  }

  private follow(session: DragSession, screenX: number, screenY: number): void {
    if (!session.start) return;
    const target = clampTarget(
      session.start.x + screenX - session.pressX,
      session.start.y + screenY - session.pressY,
      session.bounds,
    );
    session.target = target;
    this.store.setState({ snapEdge: snapEdgeOf(target, session.bounds) });
    void this.moveTo(session);
  }

  private cancelPendingMove(session: DragSession): void {
    if (session.frame !== null) this.deps.cancelFrame(session.frame);
    if (session.fallback !== null) clearTimeout(session.fallback);
    session.frame = null;
    session.fallback = null;
  }

  private moveTo(session: DragSession): Promise<void> {
    const target = session.target;
    if (!target) return Promise.resolve();
    const placed = this.deps.host.setLogicalPosition(target.x, target.y).catch(() => {});
    for (const panel of session.carried) {
      panel.window.setLogicalPosition(target.x + panel.dx, target.y + panel.dy).catch(() => {});
    }
    return placed;
  }

  private readonly onDragRelease = (event: PointerEvent) => {
    const session = this.drag;
    if (!session || session.released) return;
    session.released = true;
    this.markSlop(session, event.screenX, event.screenY);
    session.eventPointer = { x: event.screenX, y: event.screenY };
    this.endDragListening();
    this.cancelPendingMove(session);
    void this.readRelease(session);
  };

  // The release is the drag's last sample, so a pointer that rested before it throws nothing.
  private async readRelease(session: DragSession): Promise<void> {
    const p = await this.cursor(session);
    if (this.drag !== session) return;
    if (p) {
      this.markSlop(session, p.x, p.y);
      session.pointer = p;
      pushSample(session.samples, { x: p.x, y: p.y, t: this.deps.now() });
    }
    session.releaseRead = true;
    if (session.ready) this.finishDrag(session);
  }

  private endDragListening(): void {
    const doc = this.deps.document;
    doc.removeEventListener('pointermove', this.onDragMove);
    doc.removeEventListener('pointerup', this.onDragRelease);
    doc.removeEventListener('pointercancel', this.onDragRelease);
  }

  private finishDrag(session: DragSession): void {
    if (this.drag !== session) return;
    this.drag = null;
    this.cancelPendingMove(session);
    // the pet ends where the pointer was released
    if (session.start && session.pointer && this.moved) {
      session.target = clampTarget(
        session.start.x + session.pointer.x - session.pressX,
        session.start.y + session.pointer.y - session.pressY,
        session.bounds,
      );
    }
    const placed = this.moveTo(session);
    this.store.setState({ dragging: false, snapEdge: 'none' });
    // a press that stayed within the click slop is a click, not a throw
    const speed = this.moved ? throwSpeed(session.samples) : { vx: 0, vy: 0 };
    // the engine reads the window's position to jump from, so the last move goes first
    void placed.then(() => {
      if (this.disposed) return;
      this.physics?.onDragEnd(speed.vx, speed.vy);
      this.deps.host.invoke('update_quick_panel_position').catch(() => {});
    });
  }

  onClick(): void {
    if (this.moved || this.disposed) return;
    this.brain?.interact();
    this.emotion?.emit('user_interaction');
    this.deps.host.invoke('hide_fab_context_menu').catch(() => {});
    this.deps.host.invoke('toggle_quick_panel').catch(() => {});
  }

  onContextMenu(event: Pick<Event, 'preventDefault'>): void {
    event.preventDefault();
    if (this.disposed) return;
    const host = this.deps.host;
    const show = () =>
      host.invoke('show_fab_context_menu').catch((error: unknown) => this.deps.log.error('show_fab_context_menu failed:', error));
    void host.invoke('hide_fab_context_menu').then(show, show);
  }

  onHover(hovered: boolean): void {
    this.store.setState({ hovered });
  }
}
