// The pet page's state: what the parts report and the pointer does, read by the views.
import { createStore, type StoreApi } from 'zustand/vanilla';
import type { WindowInteractionMode } from '../shared/model';
import type { SurfaceCapability } from './DesktopWorldBridge';
import type { DrawingState } from './framePacer';

export type Behavior = 'idle' | 'walk' | 'interact' | 'sleep';
export type WorkMode = 'leisure' | 'busy' | 'anxious' | 'alert' | 'celebrate';
export type SnapEdge = 'none' | 'left' | 'right' | 'top' | 'bottom';
export type Contact = 'desktop' | 'window' | 'pushed' | 'avoiding';

export interface PetPageState {
  connected: boolean;
  locked: boolean;
  mode: WindowInteractionMode;
  behavior: Behavior;
  workMode: WorkMode;
  moodText: string;
  pendingCount: number;
  notification: string | null;
  resolvedState: string;
  emotionMood: string | null;
  hovered: boolean;
  dragging: boolean;
  snapEdge: SnapEdge;
  contact: Contact;
  capability: SurfaceCapability;
  // the kanban store's counts that join the badge
  kanbanActive: number;
  kanbanBlocked: number;
  // the thought bubble's rotation counter
  bubbleTick: number;
  // the sleep cycle holds the pet asleep
  sleeping: boolean;
  // the pet sleeps at rest on its floor, its motion stopped (by the brain's nap or the sleep cycle)
  asleep: boolean;
  // the page is not shown (the pet window is hidden)
  hidden: boolean;
}

export function initialPetPageState(mode: WindowInteractionMode): PetPageState {
  return {
    connected: false,
    locked: false,
    mode,
    behavior: 'idle',
    workMode: 'leisure',
    moodText: '',
    pendingCount: 0,
    notification: null,
    resolvedState: 'idle',
    emotionMood: null,
    hovered: false,
    dragging: false,
    snapEdge: 'none',
    contact: 'desktop',
    capability: 'none',
    kanbanActive: 0,
    kanbanBlocked: 0,
    bubbleTick: 0,
    sleeping: false,
    asleep: false,
    hidden: false,
  };
}

export type PetPageStore = StoreApi<PetPageState>;

// A write that changes no field is dropped: each write renders the whole page, and the parts
// that run while the pet idles (polls, the sleep cycle, the mood) mostly store what they stored
// before.
export function createPetPageStore(mode: WindowInteractionMode): PetPageStore {
  const store = createStore<PetPageState>()(() => initialPetPageState(mode));
  const write = store.setState;
  type Write = Partial<PetPageState> | ((s: PetPageState) => Partial<PetPageState>);
  const setState = (partial: Write, replace?: boolean) => {
    const current = store.getState();
    const next = typeof partial === 'function' ? partial(current) : partial;
    const keys = Object.keys(next) as (keyof PetPageState)[];
    if (replace !== true && keys.every((key) => Object.is(next[key], current[key]))) return;
    if (replace === true) write(next as PetPageState, true);
    else write(next);
  };
  store.setState = setState as PetPageStore['setState'];
  return store;
}

export function windowInteractionOn(s: Pick<PetPageState, 'mode'>): boolean {
  return s.mode !== 'off';
}

function count(value: number): number {
  return Number.isFinite(value) ? value : 0;
}

export function badgeTotal(s: Pick<PetPageState, 'pendingCount' | 'kanbanActive' | 'kanbanBlocked'>): number {
  return count(s.pendingCount) + count(s.kanbanActive) + count(s.kanbanBlocked);
}

const PHYSICAL_STATES = new Set([
  'run', 'jump', 'landing', 'hitWall', 'slide', 'dizzy', 'falling', 'dragged', 'perch', 'bumped', 'pushed',
]);

/** One sleeping look, whichever part put the pet to sleep. */
export function displayState(s: Pick<PetPageState, 'resolvedState' | 'behavior' | 'asleep'>): string {
  if (PHYSICAL_STATES.has(s.resolvedState)) return s.resolvedState;
  return s.asleep || s.behavior === 'sleep' ? 'sleep' : s.behavior;
}

/** How much the page draws: nothing while hidden, only breathing while asleep at rest (a pet
 *  still falling to its floor is drawn awake). */
export function drawingState(s: Pick<PetPageState, 'hidden' | 'asleep'>): DrawingState {
  if (s.hidden) return 'hidden';
  return s.asleep ? 'asleep' : 'awake';
}

// What the brain and the mind say while the pet is shown asleep: nothing on the page shows it
// then (the look, the bubble and the HUD are the sleeping pet's).
const UNSEEN_ASLEEP: ReadonlySet<keyof PetPageState> = new Set<keyof PetPageState>([
  'behavior',
  'moodText',
  'emotionMood',
  'resolvedState',
]);

/** Whether the page looks the same for both states, so it need not render again: the brain goes
 *  on choosing behaviours while the pet sleeps, and each render leaves garbage behind. */
export function sameView(a: PetPageState, b: PetPageState): boolean {
  if (a === b) return true;
  const asleep = displayState(a) === 'sleep' && displayState(b) === 'sleep';
  for (const key in a) {
    const k = key as keyof PetPageState;
    if (!Object.is(a[k], b[k]) && !(asleep && UNSEEN_ASLEEP.has(k))) return false;
  }
  return true;
}
