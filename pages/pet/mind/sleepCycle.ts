import type { Clock, TimerId } from '../../shared/clock';
import type { StateRequest } from './stateArbiter';

export type SleepPhase = 'awake' | 'yawn' | 'dozing' | 'sleeping';

// Above the standing states (1), below the physics' jumps, falls and reactions (2): at the
// table's 0 the yawn, the dozing and the sleep would never beat the physics' last lasting request,
// and above 2 a pet still jumping or falling would move under the yawn's still look.
export const SLEEP_REQUEST_PRIORITY = 1.5;

const SOURCE = 'emotion';
const TICK_MS = 1000;
// Pointer jitter up to this many pixels is not a move.
const MOVE_THRESHOLD_PX = 5;

export interface SleepArbiter {
  request(r: StateRequest): void;
  revoke(source: string, state: string): void;
}

export interface SleepCycleOptions {
  arbiter: SleepArbiter;
  yawnDelayMs?: number;
  yawnDurationMs?: number;
  dozeDurationMs?: number;
  onSleepChange?: (phase: SleepPhase) => void;
  clock: Clock;
}

// Yawns, dozes off and falls asleep when the pointer leaves the pet alone; the next real move
// wakes it. Counts whole ticks, not wall time, so a stalled page does not skip phases.
export class SleepCycle {
  phase: SleepPhase = 'awake';
  mouseIdleTimer = 0;
  phaseTimer = 0;
  lastMouseX = 0;
  lastMouseY = 0;
  running = false;
  private tickId: TimerId | undefined;
  private readonly arbiter: SleepArbiter;
  private readonly yawnDelayMs: number;
  private readonly yawnDurationMs: number;
  private readonly dozeDurationMs: number;
  private readonly onSleepChange: (phase: SleepPhase) => void;
  private readonly clock: Clock;

  constructor(options: SleepCycleOptions) {
    this.arbiter = options.arbiter;
    this.yawnDelayMs = options.yawnDelayMs ?? 60000;
    this.yawnDurationMs = options.yawnDurationMs ?? 3000;
    this.dozeDurationMs = options.dozeDurationMs ?? 10000;
    this.onSleepChange = options.onSleepChange ?? (() => {});
    this.clock = options.clock;
  }

  start(): void {
    if (this.running) return;
    this.running = true;
    if (this.phase !== 'sleeping') this.startTicking();
  }

  stop(): void {
    this.running = false;
    this.stopTicking();
  }

  dispose(): void {
    this.stop();
  }

  // A pointer position in screen pixels.
  updateMouse(x: number, y: number): void {
    if (Math.abs(x - this.lastMouseX) <= MOVE_THRESHOLD_PX && Math.abs(y - this.lastMouseY) <= MOVE_THRESHOLD_PX) {
      return;
    }
    this.lastMouseX = x;
    this.lastMouseY = y;
    this.mouseIdleTimer = 0;
    if (this.phase !== 'awake') this.wake();
  }

  private tick(): void {
    switch (this.phase) {
      case 'awake':
        this.mouseIdleTimer += TICK_MS;
        if (this.mouseIdleTimer >= this.yawnDelayMs) this.enter('yawn');
        break;
      case 'yawn':
        this.phaseTimer += TICK_MS;
        if (this.phaseTimer >= this.yawnDurationMs) this.enter('dozing');
        break;
      case 'dozing':
        this.phaseTimer += TICK_MS;
        if (this.phaseTimer >= this.dozeDurationMs) this.enter('sleeping');
        break;
      case 'sleeping':
        break;
    }
  }

  // Asleep, nothing but a pointer move changes the phase, so the ticks stop until one wakes it:
  // the sleeping page should not wake up every second for nothing.
  private startTicking(): void {
    if (this.tickId === undefined) this.tickId = this.clock.setInterval(() => this.tick(), TICK_MS);
  }

  private stopTicking(): void {
    if (this.tickId !== undefined) this.clock.clearInterval(this.tickId);
    this.tickId = undefined;
  }

  private enter(phase: SleepPhase): void {
    this.phase = phase;
    this.phaseTimer = 0;
    if (phase === 'sleeping') this.stopTicking();
    this.onSleepChange(phase);
    this.revokeOwn();
    const priority = SLEEP_REQUEST_PRIORITY;
    if (phase === 'yawn') {
      this.arbiter.request({ state: 'yawn', source: SOURCE, priority, oneshot: true, durationMs: this.yawnDurationMs });
    } else if (phase === 'dozing') {
      this.arbiter.request({ state: 'dozing', source: SOURCE, priority });
    } else if (phase === 'sleeping') {
      this.arbiter.request({ state: 'sleep', source: SOURCE, priority });
    }
  }

  private wake(): void {
    if (this.phase === 'awake') return;
    this.phase = 'awake';
    this.mouseIdleTimer = 0;
    this.phaseTimer = 0;
    if (this.running) this.startTicking();
    this.revokeOwn();
    this.onSleepChange('awake');
  }

  private revokeOwn(): void {
    this.arbiter.revoke(SOURCE, 'yawn');
    this.arbiter.revoke(SOURCE, 'dozing');
    this.arbiter.revoke(SOURCE, 'sleep');
  }
}
