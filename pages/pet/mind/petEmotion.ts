import type { Clock, TimerId } from '../../shared/clock';

export interface EmotionState {
  happiness: number;
  energy: number;
  curiosity: number;
}

export type EmotionEvent =
  | 'task_completed'
  | 'task_overdue'
  | 'user_interaction'
  | 'notification'
  | 'sleeping'
  | 'morning_start'
  | 'evening';

// Chances of the motion engine's behaviours; they sum to 1.
export interface BehaviorWeights {
  stroll: number;
  sprint: number;
  explore: number;
  rest: number;
  chase: number;
}

const EVENT_CHANGES: Readonly<Record<EmotionEvent, Partial<EmotionState>>> = {
  task_completed: { happiness: 20, energy: 5 },
  task_overdue: { happiness: -15, energy: -5 },
  user_interaction: { happiness: 8, curiosity: 5 },
  notification: { curiosity: 3 },
  sleeping: { energy: 8, happiness: 1 },
  morning_start: { energy: 10, curiosity: 5 },
  evening: { energy: -5, curiosity: -3 },
};

export const EMOTION_DECAY_MS = 60000;

const clamp = (value: number) => Math.min(100, Math.max(0, value));

export interface PetEmotionOptions {
  onChange?: (state: EmotionState) => void;
  initial?: Partial<EmotionState>;
  clock: Clock;
}

// Three slowly fading feelings that tilt the pet's behaviours and give it a mood line.
export class PetEmotion {
  readonly state: EmotionState;
  private decayTimer: TimerId | undefined;
  private readonly onChange: (state: EmotionState) => void;
  private readonly clock: Clock;

  constructor(options: PetEmotionOptions) {
    this.state = { happiness: 50, energy: 80, curiosity: 60, ...options.initial };
    this.onChange = options.onChange ?? (() => {});
    this.clock = options.clock;
  }

  start(): void {
    if (this.decayTimer !== undefined) return;
    this.decayTimer = this.clock.setInterval(() => this.decay(), EMOTION_DECAY_MS);
  }

  stop(): void {
    if (this.decayTimer !== undefined) this.clock.clearInterval(this.decayTimer);
    this.decayTimer = undefined;
  }

  dispose(): void {
    this.stop();
  }

  emit(event: string): void {
    if (!Object.hasOwn(EVENT_CHANGES, event)) return;
    const changes = EVENT_CHANGES[event as EmotionEvent];
    let changed = false;
    for (const name of ['happiness', 'energy', 'curiosity'] as const) {
      const delta = changes[name];
      if (delta === undefined) continue;
      const next = clamp(this.state[name] + delta);
      if (next !== this.state[name]) {
        this.state[name] = next;
        changed = true;
      }
    }
    if (changed) this.onChange({ ...this.state });
  }

  getBehaviorWeights(): BehaviorWeights {
    const { happiness: h, energy: e, curiosity: c } = this.state;
    let stroll = 35;
    let sprint = 15;
    let explore = 20;
    let rest = 15;
    let chase = 15;
    const a = (h - 50) / 50;
    stroll -= 5 * a;
    sprint += 8 * a;
    explore += 5 * a;
    rest -= 8 * a;
    const b = (e - 50) / 50;
    stroll += 3 * b;
    sprint += 10 * b;
    rest -= 15 * b;
    if (e < 20) {
      rest += 25;
      sprint = Math.max(0, sprint - 10);
    }
    const d = (c - 50) / 50;
    explore += 10 * d;
    chase += 8 * d;
    rest -= 5 * d;
    const raw = {
      stroll: Math.max(0, stroll),
      sprint: Math.max(0, sprint),
      explore: Math.max(0, explore),
      rest: Math.max(0, rest),
      chase: Math.max(0, chase),
    };
    const sum = raw.stroll + raw.sprint + raw.explore + raw.rest + raw.chase;
    if (sum === 0) return { stroll: 0.5, sprint: 0, explore: 0, rest: 0.5, chase: 0 };
    return {
      stroll: raw.stroll / sum,
      sprint: raw.sprint / sum,
      explore: raw.explore / sum,
      rest: raw.rest / sum,
      chase: raw.chase / sum,
    };
  }

  getMoodText(): string {
    const { happiness: h, energy: e, curiosity: c } = this.state;
    if (e < 15) return '好累...';
    if (h > 80) return '心情超好!';
    if (h < 20) return '有点难过';
    if (c > 80) return '好想去探索!';
    if (e > 80 && c > 60) return '精力充沛!';
    if (h > 60 && e > 60) return '状态不错~';
    if (e < 40) return '有点困';
    if (c < 20) return '无聊...';
    return '~';
  }

  private decay(): void {
    const s = this.state;
    if (s.happiness > 55) s.happiness -= 1;
    else if (s.happiness < 45) s.happiness += 1;
    s.energy = clamp(s.energy - 0.5);
    s.curiosity = clamp(s.curiosity - 1);
    this.onChange({ ...s });
  }
}
