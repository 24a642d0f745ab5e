// Creates the pet's parts, wires them together and handles the pointer on the pet. The React
// view (PetPage) renders the store this controller writes.
import type { TimerId } from '../shared/clock';
import type { UnlistenFn } from '../shared/host/core';
import { isInteractionMode } from '../shared/model';
import {
  KanbanBridge,
  PetBrain,
  PetEmotion,
  SLEEP_REQUEST_PRIORITY,
  SleepCycle,
  StateArbiter,
  WORK_MODE_PHYSICS,
  type SleepPhase,
} from './mind';
import type { PetState } from './physics';
import { BUBBLE_ROTATION_MS, bubbleItems } from './bubble';
import type { FramePacer } from './framePacer';
import type { PhysicsPort } from './motion';
import { PendingCountPoll } from './pendingCount';
import type { PetControllerDeps } from './petDeps';
import { PetPointer } from './petPointer';
import { PET_PHYSICS_OPTIONS } from './petPhysicsOptions';
import { presentationOf } from './presentation';
import { displayState, type Behavior, type PetPageStore, type WorkMode } from './petState';
import { motionInteraction, WorldLink } from './worldLink';

export const NOTIFY_MS = 6000;
export const KANBAN_NOTIFY_MS = 8000;

// The engine's states in which the pet stands on a floor with nothing left to play out: a
// sleep stops the motion only in one of these, so a pet in the air, reeling or running (a state
// the page shows as itself) settles first.
const AT_REST: ReadonlySet<PetState> = new Set<PetState>(['idle', 'walk']);
// Held by the pointer, the pet shows the drag whatever the brain is doing (both would be 1).
const DRAGGED_PRIORITY = 2;

export class PetController {
  private readonly deps: PetControllerDeps;
  private disposed = false;
  private unlisteners: UnlistenFn[] = [];
  private intervals: TimerId[] = [];
  private moodTimers = new Set<TimerId>();
  private notifyTimer: TimerId | null = null;
  private unsubscribeKanban: (() => void) | null = null;

  private readonly pendingCount: PendingCountPoll;
  private readonly world: WorldLink;
  private readonly pointer: PetPointer;
  private kanbanBridge: KanbanBridge | null = null;
  private emotion: PetEmotion | null = null;
  private arbiter: StateArbiter | null = null;
  private sleepCycle: SleepCycle | null = null;
  private brain: PetBrain | null = null;
  private physics: PhysicsPort | null = null;

  // the engine's last state, which the page's state does not hold; it starts idle
  private physicsState: PetState = 'idle';
  // the engine reports the facing on every step of some walks; only a turn redraws
  private facing: 1 | -1 | null = null;

  constructor(
    private readonly store: PetPageStore,
    deps: PetControllerDeps,
    // the page's frames; the motion runs on them, and what the user sees redraws through it
    private readonly pacer: FramePacer | null = null,
  ) {
    this.deps = deps;
    const physics = () => this.physics;
    this.pendingCount = new PendingCountPoll(store, deps);
    this.world = new WorldLink(store, deps, physics);
    this.pointer = new PetPointer(store, deps, physics, () => {
      this.brain?.interact();
      this.emotion?.emit('user_interaction');
    });
  }

  // ---- lifecycle -------------------------------------------------------------------------

  mount(): void {
    const d = this.deps;
    this.world.readStoredMode();

    // 1. the pending-count poll
    this.pendingCount.start();

    // 2. the three event listeners
    this.listenTo('toggle-lock', () => this.setLocked(!this.store.getState().locked));
    this.listenTo('toggle-window-interaction', () => this.world.toggle());
    this.listenTo('set-window-interaction-mode', (payload) => {
      if (isInteractionMode(payload)) this.world.apply(payload);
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
    this.world.start();

    // 8. the brain
    this.brain = new PetBrain({
      storage: d.storage,
      clock: d.brainClock ?? d.clock,
      random: d.random,
      onBehaviorChange: (behavior) => this.onBehaviorChange(behavior),
      onModeChange: (workMode) => this.onWorkModeChange(workMode),
      onMoodChange: (text) => this.store.setState({ moodText: text }),
      onNotify: (text) => this.notify(text, NOTIFY_MS),
      onKanbanEvent: (_kind, text) => this.notify(text, KANBAN_NOTIFY_MS),
    });
    this.brain.start();

    // 9. the physics; its changes reach the page after each step
    const physics = d.createPhysics(
      {
        ...PET_PHYSICS_OPTIONS,
        interactionMode: motionInteraction(this.store.getState().mode),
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
    const { workMode, locked } = this.store.getState();
    if (workMode !== 'leisure') physics.configure({ ...WORK_MODE_PHYSICS[workMode] });
    if (!locked) {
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
    this.pendingCount.dispose();
    for (const id of this.intervals) clock.clearInterval(id);
    this.intervals = [];
    for (const id of this.moodTimers) clock.clearTimeout(id);
    this.moodTimers.clear();
    if (this.notifyTimer !== null) clock.clearTimeout(this.notifyTimer);
    this.unsubscribeKanban?.();
    this.deps.document.removeEventListener('pointermove', this.onDocumentPointerMove);
    this.deps.document.removeEventListener('visibilitychange', this.onVisibilityChange);
    this.pointer.dispose();

    this.kanbanBridge?.dispose();
    this.emotion?.dispose();
    this.arbiter?.dispose();
    this.sleepCycle?.dispose();
    this.world.dispose();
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
    this.store.setState({ sleeping: phase === 'sleeping' });
    if (phase === 'sleeping') this.emotion?.emit('sleeping');
    this.applyRunningRule();
  }

  private onBehaviorChange(behavior: Behavior): void {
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
    this.store.setState({ workMode: mode });
    this.physics?.configure({ ...WORK_MODE_PHYSICS[mode] });
    if (mode === 'anxious' || mode === 'alert') this.emotion?.emit('task_overdue');
    else if (mode === 'celebrate') this.emotion?.emit('task_completed');
  }

  // The brain's nap or the sleep cycle wants the pet asleep.
  private sleepWanted(): boolean {
    const s = this.store.getState();
    return s.behavior === 'sleep' || s.sleeping;
  }

  // Locked, the pet stays where it is. A sleep stops the motion only once the pet rests on a
  // floor; until then (thrown, jumping, falling, reeling) it runs on, so the pet lands first.
  private applyRunningRule(): void {
    const asleep = this.sleepWanted() && AT_REST.has(this.physicsState);
    if (this.store.getState().asleep !== asleep) this.store.setState({ asleep });
    if (this.store.getState().locked || asleep) this.physics?.stop();
    else this.startPhysics();
  }

  private setLocked(locked: boolean): void {
    this.store.setState({ locked });
    this.applyRunningRule();
  }

  // ---- pointer -----------------------------------------------------------------------------

  private readonly onVisibilityChange = () => {
    this.store.setState({ hidden: this.deps.document.visibilityState === 'hidden' });
  };

  private readonly onDocumentPointerMove = (event: PointerEvent) => {
    this.sleepCycle?.updateMouse(event.screenX, event.screenY);
  };

  onPointerDown(event: Pick<PointerEvent, 'button' | 'screenX' | 'screenY'>): void {
    this.pointer.onPointerDown(event);
  }

  onClick(): void {
    this.pointer.onClick();
  }

  onContextMenu(event: Pick<Event, 'preventDefault'>): void {
    this.pointer.onContextMenu(event);
  }

  onHover(hovered: boolean): void {
    this.pointer.onHover(hovered);
  }
}
