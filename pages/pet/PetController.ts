// Creates the pet's parts, wires them together and handles the pointer on the pet. The React
// view (PetPage) renders the store this controller writes.
import type { Clock, TimerId } from '../shared/clock';
import { finite } from '../shared/numbers';
import type { UnlistenFn } from '../shared/host/core';
import {
  isInteractionMode,
  nextInteractionMode,
  readInteractionMode,
  writeInteractionMode,
  type RecordStorage,
  type WindowInteractionMode,
} from '../shared/model';
import {
  KanbanBridge,
  PetBrain,
  PetEmotion,
  SLEEP_REQUEST_PRIORITY,
  SleepCycle,
  StateArbiter,
  WORK_MODE_PHYSICS,
  type KanbanStore,
  type SleepPhase,
} from './mind';
import type { PetPlatform, PetState } from './physics';
import type { DesktopWorldBridge, DesktopWorldBridgeOptions, SampledSurface } from './DesktopWorldBridge';
import { bubbleItems } from './bubble';
import { DragSession } from './dragSession';
import type { FramePacer } from './framePacer';
import type { PhysicsCreateOptions, PhysicsPort } from './motion';
import { PET_PHYSICS_OPTIONS } from './petPhysicsOptions';
import { presentationOf } from './presentation';
import { readPetRect, type PetWindowHost } from './petWindow';
import { displayState, drawingState, type Behavior, type PetPageStore, type WorkMode } from './petState';

export const PENDING_POLL_MS = 60000;
export const BUBBLE_ROTATION_MS = 3000;
export const NOTIFY_MS = 6000;
export const KANBAN_NOTIFY_MS = 8000;

// The engine's states in which the pet stands on a floor with nothing left to play out: a
// sleep stops the motion only in one of these, so a pet in the air, reeling or running (a state
// the page shows as itself) settles first.
const AT_REST: ReadonlySet<PetState> = new Set<PetState>(['idle', 'walk']);
// Held by the pointer, the pet shows the drag whatever the brain is doing (both would be 1).
const DRAGGED_PRIORITY = 2;

export interface CharacterHandle {
  setAnimation(name: string, loop?: boolean): void;
  setFacingDirection(direction: number): void;
}

export type { PhysicsCreateOptions, PhysicsPort } from './motion';

type WorldBridge = Pick<DesktopWorldBridge, 'start' | 'stop' | 'pause' | 'resume'>;

/** Everything the page's parts take from the page; the real ones come from the page's runtime. */
export interface PetControllerDeps {
  host: PetWindowHost;
  storage: RecordStorage | null;
  listen: (event: string, callback: (event: { payload: unknown }) => void) => Promise<UnlistenFn>;
  getStoredNotionToken: () => string | Promise<string>;
  kanbanStore: KanbanStore;
  createPhysics: (options: PhysicsCreateOptions, deps: PetControllerDeps) => PhysicsPort;
  createWorldBridge: (options: DesktopWorldBridgeOptions) => WorldBridge;
  character: () => CharacterHandle | null;
  document: Pick<Document, 'addEventListener' | 'removeEventListener' | 'visibilityState'>;
  /** Wall-clock time and timers, for the mind and the page's own timers. */
  clock: Clock;
  /** The brain's own timers when they differ from `clock` (a test holds its behaviour). */
  brainClock?: Clock;
  /** The sleep cycle's ticks when they differ from `clock` (a test hurries them). */
  sleepClock?: Clock;
  now: () => number; // monotonic milliseconds
  localHour: () => number;
  requestFrame: (callback: (timestampMs: number) => void) => number;
  cancelFrame: (id: number) => void;
  /** Uniform numbers in [0, 1). */
  random: () => number;
  fetch: typeof globalThis.fetch;
  log: Pick<Console, 'info' | 'warn' | 'error'>;
  /** Whether the desktop asks for reduced motion, and its changes; null where none can tell. */
  reducedMotion: () => MotionPreference | null;
}

export interface MotionPreference {
  readonly matches: boolean;
  addEventListener(type: 'change', listener: () => void): void;
  removeEventListener(type: 'change', listener: () => void): void;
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
  private intervals: TimerId[] = [];
  private moodTimers = new Set<TimerId>();
  private notifyTimer: TimerId | null = null;
  private unsubscribeKanban: (() => void) | null = null;
  private unsubscribeSampling: (() => void) | null = null;
  private polling = false;

  private kanbanBridge: KanbanBridge | null = null;
  private emotion: PetEmotion | null = null;
  private arbiter: StateArbiter | null = null;
  private sleepCycle: SleepCycle | null = null;
  private worldBridge: WorldBridge | null = null;
  private brain: PetBrain | null = null;
  private physics: PhysicsPort | null = null;

  // mirrors the callbacks read
  private locked = false;
  private mode: WindowInteractionMode = 'off';
  private behavior: Behavior = 'idle';
  private sleeping = false;
  private workMode: WorkMode = 'leisure';
  // the engine's last state; it starts idle
  private physicsState: PetState = 'idle';

  private moved = false;
  private drag: DragSession | null = null;
  // the engine reports the facing on every step of some walks; only a turn redraws
  private facing: 1 | -1 | null = null;

  constructor(
    private readonly store: PetPageStore,
    deps: PetControllerDeps,
    // the page's frames; the motion runs on them, and what the user sees redraws through it
    private readonly pacer: FramePacer | null = null,
  ) {
    this.deps = deps;
  }

  // ---- lifecycle -------------------------------------------------------------------------

  mount(): void {
    const d = this.deps;
    this.mode = readInteractionMode({ storage: d.storage });
    this.store.setState({ mode: this.mode });

    // 1. the pending-count poll
    void this.pollPendingCount();
    this.intervals.push(d.clock.setInterval(() => void this.pollPendingCount(), PENDING_POLL_MS));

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
      storage: d.storage,
      clock: d.clock,
      fetch: d.fetch,
      onData: (data) => {
        store.getState().setData(data);
        this.brain?.updateKanban(data);
      },
    });
    this.kanbanBridge.start();

    // 4. the emotion
    const emotion = new PetEmotion({
      clock: d.clock,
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
    this.arbiter = new StateArbiter({ clock: d.clock, onResolved: (state) => this.presentState(state) });

    // 6. the sleep cycle
    this.sleepCycle = new SleepCycle({
      arbiter: this.arbiter,
      yawnDelayMs: 60000,
      dozeDurationMs: 10000,
      clock: d.sleepClock ?? d.clock,
      onSleepChange: (phase) => this.onSleepChange(phase),
    });
    this.sleepCycle.start();
    d.document.addEventListener('pointermove', this.onDocumentPointerMove);
    d.document.addEventListener('visibilitychange', this.onVisibilityChange);
    this.onVisibilityChange();

    // 7. the desktop world bridge, by the mode rule
    this.applyMode(this.mode);
    this.unsubscribeSampling = this.store.subscribe(() => this.applySamplingRule());

    // 8. the brain
    this.brain = new PetBrain({
      storage: d.storage,
      clock: d.brainClock ?? d.clock,
      random: d.random,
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
        ...PET_PHYSICS_OPTIONS,
        interactionMode: this.mode === 'enhanced' ? 'enhanced' : 'standard',
        onStateChange: (state) => this.onPhysicsState(state),
        onFacingChange: (direction) => {
          d.character()?.setFacingDirection(direction);
          if (direction === this.facing) return;
          this.facing = direction;
          this.pacer?.redraw();
        },
        onContactChange: (contact) => this.store.setState({ contact }),
      },
      this.pacer ? { ...d, requestFrame: this.pacer.requestFrame, cancelFrame: this.pacer.cancelFrame } : d,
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

    // 10. the bubble rotation, only while the bubble has more than one thing to say: each tick
    // renders the whole page, and an idle pet (asleep it says only "zzZ") would pile up
    // garbage that the web process keeps for many minutes before it collects any.
    this.intervals.push(
      d.clock.setInterval(() => {
        const s = this.store.getState();
        // shown asleep it says one thing, and building the list to know would be garbage too
        if (displayState(s) === 'sleep' || bubbleItems(s).length < 2) return;
        this.store.setState((s) => ({ bubbleTick: s.bubbleTick + 1 }));
      }, BUBBLE_ROTATION_MS),
    );
  }

  unmount(): void {
    if (this.disposed) return;
    this.disposed = true;
    // listeners still being set up remove themselves when they arrive
    for (const unlisten of this.unlisteners) unlisten();
    this.unlisteners = [];
    const clock = this.deps.clock;
    for (const id of this.intervals) clock.clearInterval(id);
    this.intervals = [];
    for (const id of this.moodTimers) clock.clearTimeout(id);
    this.moodTimers.clear();
    if (this.notifyTimer !== null) clock.clearTimeout(this.notifyTimer);
    this.unsubscribeKanban?.();
    this.unsubscribeSampling?.();
    this.deps.document.removeEventListener('pointermove', this.onDocumentPointerMove);
    this.deps.document.removeEventListener('visibilitychange', this.onVisibilityChange);
    this.drag?.cancel();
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
    this.pacer?.redraw();
    if (row.mood !== undefined) {
      this.store.setState({ moodText: row.mood });
      const timer = this.deps.clock.setTimeout(() => {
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
    if (this.notifyTimer !== null) this.deps.clock.clearTimeout(this.notifyTimer);
    this.notifyTimer = this.deps.clock.setTimeout(() => {
      this.notifyTimer = null;
      this.store.setState({ notification: null });
    }, durationMs);
  }

  // ---- mind hooks ------------------------------------------------------------------------

  private startPhysics(): void {
    this.physics?.start().catch(() => {});
  }

  private onPhysicsState(state: PetState): void {
    this.physicsState = state;
    this.arbiter?.request(
      state === 'dragged' ? { state, source: 'physics', priority: DRAGGED_PRIORITY } : { state, source: 'physics' },
    );
    if (this.sleepWanted() || this.store.getState().asleep) this.applyRunningRule();
  }

  private onSleepChange(phase: SleepPhase): void {
    this.sleeping = phase === 'sleeping';
    this.store.setState({ sleeping: this.sleeping });
    if (phase === 'sleeping') this.emotion?.emit('sleeping');
    this.applyRunningRule();
  }

  private onBehaviorChange(behavior: Behavior): void {
    this.behavior = behavior;
    this.store.setState({ behavior });
    // the brain's nap shows as the sleep cycle's sleep does: one look for a sleeping pet
    this.arbiter?.request(
      behavior === 'sleep'
        ? { state: behavior, source: 'brain', priority: SLEEP_REQUEST_PRIORITY }
        : { state: behavior, source: 'brain' },
    );
    this.applyRunningRule();
  }

  private onWorkModeChange(mode: WorkMode): void {
    this.workMode = mode;
    this.store.setState({ workMode: mode });
    this.physics?.configure({ ...WORK_MODE_PHYSICS[mode] });
    if (mode === 'anxious' || mode === 'alert') this.emotion?.emit('task_overdue');
    else if (mode === 'celebrate') this.emotion?.emit('task_completed');
  }

  // The brain's nap or the sleep cycle wants the pet asleep.
  private sleepWanted(): boolean {
    return this.behavior === 'sleep' || this.sleeping;
  }

  // Locked, the pet stays where it is. A sleep stops the motion only once the pet rests on a
  // floor; until then (thrown, jumping, falling, reeling) it runs on, so the pet lands first.
  private applyRunningRule(): void {
    const asleep = this.sleepWanted() && AT_REST.has(this.physicsState);
    if (this.store.getState().asleep !== asleep) this.store.setState({ asleep });
    if (this.locked || asleep) this.physics?.stop();
    else this.startPhysics();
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
    writeInteractionMode(mode, { storage: this.deps.storage });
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
        // every change of the store redraws the page's views: a sample like the last changes nothing
        if (this.store.getState().capability !== info.capability) this.store.setState({ capability: info.capability });
        this.physics?.setPlatforms(surfaces.map(platformOf));
      },
      onError: (error) => this.deps.log.warn('[Pet] desktop world sampling failed:', error),
      invoke: (cmd, args) => this.deps.host.invoke(cmd, args),
      readPetRect: () => readPetRect(this.deps.host),
    });
    this.worldBridge = bridge;
    this.applySamplingRule();
    bridge.start();
  }

  // The desktop's windows serve the motion alone, so none are sampled while the page draws
  // nothing awake: hidden, or asleep with the motion stopped. Waking or showing the pet
  // resumes with a fresh sample first.
  private applySamplingRule(): void {
    if (drawingState(this.store.getState()) === 'awake') this.worldBridge?.resume();
    else this.worldBridge?.pause();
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

  private readonly onVisibilityChange = () => {
    this.store.setState({ hidden: this.deps.document.visibilityState === 'hidden' });
  };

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
    const session = new DragSession(event.screenX, event.screenY, d, {
      onMoved: () => {
        this.moved = true;
      },
      onSnapEdge: (snapEdge) => this.store.setState({ snapEdge }),
      onEnd: (thrown, placed) => {
        if (this.drag === session) this.drag = null;
        this.store.setState({ dragging: false, snapEdge: 'none' });
        // the engine reads the window's position to jump from, so the last move goes first
        void placed.then(() => {
          if (this.disposed) return;
          this.physics?.onDragEnd(thrown.vx, thrown.vy);
          d.host.invoke('update_quick_panel_position').catch(() => {});
        });
      },
    });
    this.drag = session;
    session.begin();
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
