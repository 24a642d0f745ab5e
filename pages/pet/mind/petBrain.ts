import { localDateText } from '../../shared/localDate';
import type { Clock, TimerId } from '../../shared/clock';
import { HIGH_PRIORITY, type KanbanData, type KanbanStats } from './kanbanData';
import { readTodoSnapshot, type RecordStorage } from '../../shared/model';

export type Behavior = 'idle' | 'walk' | 'interact' | 'sleep';
export type WorkMode = 'leisure' | 'busy' | 'anxious' | 'alert' | 'celebrate';
export type KanbanEventKind = 'completed' | 'blocked' | 'new';

export interface TodoStatus {
  total: number;
  completed: number;
  overdue: number;
  dueToday: number;
}

export interface KanbanStatus extends KanbanStats {
  highPriority: number;
}

// What the page hands the motion engine's `configure` on each change of work mode.
export interface WorkModePhysics {
  walkSpeed: number;
  idleProbability: number;
}

export const WORK_MODE_PHYSICS: Readonly<Record<WorkMode, WorkModePhysics>> = {
  leisure: { walkSpeed: 40, idleProbability: 0.3 },
  busy: { walkSpeed: 50, idleProbability: 0.2 },
  anxious: { walkSpeed: 70, idleProbability: 0.1 },
  alert: { walkSpeed: 80, idleProbability: 0.05 },
  celebrate: { walkSpeed: 35, idleProbability: 0.35 },
};

export const WORK_MODE_MOODS: Readonly<Record<WorkMode, readonly string[]>> = {
  leisure: ['(^・ω・^)', '(=^・ω・^=)', '٩(◕‿◕)۶', '(｡♥‿♥｡)'],
  busy: ['(´・ω・`)', '(・_・;)', 'm(_ _)m'],
  anxious: ['(;;ω;;)', '(´;ω;`)', 'Σ(°△°|||)'],
  alert: ['(╯°□°)╯', '⚠️ ᕙ(⇀‸↼‶)ᕗ', '‼️ (ﾉꐦ ⊱ ꐦ)ﾉ'],
  celebrate: ['(*≧ω≦)', '(ﾉ◕ヮ◕)ﾉ*:・ﾟ✧', '✨ ╰(*°▽°*)╯ ✨'],
};

interface BehaviorRow {
  minMs: number;
  maxMs: number;
  mood: string;
  // in the order the draw walks them
  next: ReadonlyArray<readonly [Behavior, number]>;
}

const BEHAVIORS: Readonly<Record<Behavior, BehaviorRow>> = {
  idle: { minMs: 3000, maxMs: 8000, mood: '😊', next: [['walk', 40], ['interact', 20], ['sleep', 10]] },
  walk: { minMs: 5000, maxMs: 15000, mood: '🚶', next: [['idle', 60], ['interact', 20]] },
  interact: { minMs: 2000, maxMs: 5000, mood: '😄', next: [['idle', 70], ['walk', 20]] },
  sleep: { minMs: 15000, maxMs: 30000, mood: '😴', next: [['idle', 100]] },
};

const MODE_FACTORS: Readonly<Record<WorkMode, Readonly<Record<Behavior, number>>>> = {
  leisure: { idle: 1.5, walk: 0.8, interact: 1.2, sleep: 1 },
  busy: { idle: 0.8, walk: 1.3, interact: 0.9, sleep: 0.8 },
  anxious: { idle: 0.5, walk: 1.8, interact: 0.7, sleep: 0.6 },
  alert: { idle: 0.3, walk: 2, interact: 0.5, sleep: 0.4 },
  celebrate: { idle: 1.2, walk: 0.6, interact: 2, sleep: 1 },
};

const SLEEP_AFTER_MS = 30 * 60 * 1000;
const SLEEP_CHECK_MS = 30000;
const TODO_POLL_MS = 30000;
const IDLE_COUNT_MS = 1000;
const DROWSY_AFTER_S = 60;
const DROWSY_SLEEP_BONUS = 40;

export interface PetBrainOptions {
  onBehaviorChange?: (behavior: Behavior) => void;
  onModeChange?: (mode: WorkMode) => void;
  onMoodChange?: (text: string) => void;
  onNotify?: (text: string) => void;
  onKanbanEvent?: (kind: KanbanEventKind, text: string) => void;
  storage: RecordStorage | null;
  clock: Clock;
  // uniform in [0, 1)
  random: () => number;
}

// Chooses what the pet does next and reads the user's tasks into a work mode.
export class PetBrain {
  behavior: Behavior = 'idle';
  mode: WorkMode = 'leisure';
  lastInteraction: number;
  todoStatus: TodoStatus = { total: 0, completed: 0, overdue: 0, dueToday: 0 };
  kanbanStatus: KanbanStatus = { pending: 0, active: 0, blocked: 0, highPriority: 0, completedToday: 0 };
  prevKanbanStats: KanbanStats = { pending: 0, active: 0, blocked: 0, completedToday: 0 };
  disposed = false;
  private behaviorTimer: TimerId | undefined;
  // when it started, and the whole seconds it had counted at the last click
  private startedAt = 0;
  private idleFrom = 0;
  private sleepCheckTimer: TimerId | undefined;
  private todoPollTimer: TimerId | undefined;
  private started = false;
  private readonly callbacks: Required<
    Pick<PetBrainOptions, 'onBehaviorChange' | 'onModeChange' | 'onMoodChange' | 'onNotify' | 'onKanbanEvent'>
  >;
  private readonly storage: RecordStorage | null;
  private readonly clock: Clock;
  private readonly random: () => number;

  constructor(options: PetBrainOptions) {
    this.callbacks = {
      onBehaviorChange: options.onBehaviorChange ?? (() => {}),
      onModeChange: options.onModeChange ?? (() => {}),
      onMoodChange: options.onMoodChange ?? (() => {}),
      onNotify: options.onNotify ?? (() => {}),
      onKanbanEvent: options.onKanbanEvent ?? (() => {}),
    };
    this.storage = options.storage;
    this.clock = options.clock;
    this.random = options.random;
    this.lastInteraction = this.clock.now();
  }

  start(): void {
    if (this.disposed || this.started) return;
    this.started = true;
    this.sleepCheckTimer = this.clock.setInterval(() => this.checkSleep(), SLEEP_CHECK_MS);
    this.pollTodos();
    this.todoPollTimer = this.clock.setInterval(() => this.pollTodos(), TODO_POLL_MS);
    this.startedAt = this.clock.now();
    this.idleFrom = 0;
    this.enterBehavior('idle');
  }

  /** Whole seconds since the start or the last click, read off the clock: a timer counting
   *  them would wake the page every second, asleep too. */
  get idleSeconds(): number {
    if (!this.started) return 0;
    return Math.max(0, this.secondsSinceStart() - this.idleFrom);
  }

  private secondsSinceStart(): number {
    return Math.floor((this.clock.now() - this.startedAt) / IDLE_COUNT_MS);
  }

  // A click on the pet.
  interact(): void {
    this.lastInteraction = this.clock.now();
    this.idleFrom = this.started ? this.secondsSinceStart() : 0;
    if (this.behavior === 'sleep') this.enterBehavior('interact');
  }

  updateKanban(data: KanbanData): void {
    if (this.disposed) return;
    const stats = data.stats;
    this.kanbanStatus = {
      pending: stats.pending,
      active: stats.active,
      blocked: stats.blocked,
      completedToday: stats.completedToday,
      highPriority: data.actions.filter((a) => a.priority >= HIGH_PRIORITY && a.status !== 'done').length,
    };
    const prev = this.prevKanbanStats;
    if (stats.completedToday > prev.completedToday) {
      this.callbacks.onKanbanEvent('completed', `${stats.completedToday - prev.completedToday} 个任务完成了！`);
      if (this.behavior !== 'sleep') this.enterBehavior('interact');
    }
    if (stats.blocked > prev.blocked) {
      this.callbacks.onKanbanEvent('blocked', `有 ${stats.blocked} 个任务被阻塞了`);
    }
    if (stats.active > prev.active) {
      const titles = data.actions
        .filter((a) => a.status === 'active')
        .slice(0, 2)
        .map((a) => a.title)
        .filter((t) => t !== '')
        .join(', ');
      if (titles !== '') this.callbacks.onKanbanEvent('new', `新任务: ${titles}`);
    }
    this.prevKanbanStats = { ...stats };
    this.updateMode();
  }

  dispose(): void {
    this.disposed = true;
    for (const timer of [this.sleepCheckTimer, this.todoPollTimer]) {
      if (timer !== undefined) this.clock.clearInterval(timer);
    }
    if (this.behaviorTimer !== undefined) this.clock.clearTimeout(this.behaviorTimer);
    this.sleepCheckTimer = this.todoPollTimer = this.behaviorTimer = undefined;
  }

  private enterBehavior(b: Behavior): void {
    if (this.disposed) return;
    if (this.behaviorTimer !== undefined) this.clock.clearTimeout(this.behaviorTimer);
    this.behaviorTimer = undefined;
    this.behavior = b;
    const row = BEHAVIORS[b];
    this.callbacks.onBehaviorChange(b);
    this.callbacks.onMoodChange(row.mood);
    // the next draw uses the work mode and idleness of this moment
    const factors = MODE_FACTORS[this.mode];
    const drowsy = this.idleSeconds > DROWSY_AFTER_S;
    const weights = row.next.map(([next, weight]): [Behavior, number] => [
      next,
      weight * factors[next] + (drowsy && next === 'sleep' ? DROWSY_SLEEP_BONUS : 0),
    ]);
    const duration = row.minMs + this.random() * (row.maxMs - row.minMs);
    this.behaviorTimer = this.clock.setTimeout(() => {
      this.behaviorTimer = undefined;
      if (!this.disposed) this.drawNext(weights);
    }, duration);
  }

  private drawNext(weights: ReadonlyArray<readonly [Behavior, number]>): void {
    const kept = weights.filter(([, w]) => w > 0);
    const first = kept[0];
    if (!first) {
      this.enterBehavior('idle');
      return;
    }
    let x = this.random() * kept.reduce((sum, [, w]) => sum + w, 0);
    for (const [next, w] of kept) {
      x -= w;
      if (x <= 0) {
        this.enterBehavior(next);
        return;
      }
    }
    this.enterBehavior(first[0]);
  }

  private checkSleep(): void {
    if (this.clock.now() - this.lastInteraction >= SLEEP_AFTER_MS && this.behavior !== 'sleep') {
      this.enterBehavior('sleep');
    }
  }

  private pollTodos(): void {
    if (this.disposed) return;
    try {
      this.todoStatus = this.readTodos();
    } catch (error) {
      console.warn('[PetBrain] todo poll failed:', error);
      return;
    }
    this.updateMode();
  }

  private readTodos(): TodoStatus {
    const records = readTodoSnapshot({ storage: this.storage });
    const today = localDateText(new Date(this.clock.now()));
    const status: TodoStatus = { total: 0, completed: 0, overdue: 0, dueToday: 0 };
    for (const record of records) {
      // entries that are not records are not tasks
      if (typeof record !== 'object' || record === null || Array.isArray(record)) continue;
      const { status: done, dueDate } = record as { status?: unknown; dueDate?: unknown };
      status.total += 1;
      if (done === true) {
        status.completed += 1;
        continue;
      }
      if (typeof dueDate !== 'string' || dueDate === '') continue;
      const due = dueDate.slice(0, 10);
      if (due < today) status.overdue += 1;
      else if (due === today) status.dueToday += 1;
    }
    return status;
  }

  private updateMode(): void {
    if (this.disposed || this.behavior === 'sleep') return;
    const k = this.kanbanStatus;
    const t = this.todoStatus;
    let mode: WorkMode;
    if (k.blocked > 0 || t.overdue > 0) mode = 'alert';
    else if (k.highPriority > 2 || t.dueToday > 0) mode = 'anxious';
    else if (k.completedToday > 0 && k.active === 0 && k.blocked === 0 && (t.total === 0 || t.completed >= t.total)) {
      mode = 'celebrate';
    } else if (k.active > 0 || t.total > 0) mode = 'busy';
    else mode = 'leisure';
    if (mode === this.mode) return;
    this.mode = mode;
    this.callbacks.onModeChange(mode);
    const moods = WORK_MODE_MOODS[mode];
    const pick = moods[Math.min(moods.length - 1, Math.floor(this.random() * moods.length))];
    if (pick !== undefined) this.callbacks.onMoodChange(pick);
    if (mode === 'alert') {
      if (k.blocked > 0) this.callbacks.onNotify(`有 ${k.blocked} 个任务被阻塞了！`);
      else if (t.overdue > 0) this.callbacks.onNotify(`有 ${t.overdue} 个任务逾期了！`);
    }
  }
}
