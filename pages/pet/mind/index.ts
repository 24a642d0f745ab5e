// The pet's mind: what it shows, when it sleeps, what it does and feels, and the kanban feed.
export { DEFAULT_PRIORITY, StateArbiter, type StateArbiterOptions, type StateRequest } from './stateArbiter';
export { SLEEP_REQUEST_PRIORITY, SleepCycle, type SleepArbiter, type SleepCycleOptions, type SleepPhase } from './sleepCycle';
export {
  PetBrain,
  WORK_MODE_MOODS,
  WORK_MODE_PHYSICS,
  type Behavior,
  type KanbanEventKind,
  type KanbanStatus,
  type PetBrainOptions,
  type TodoStatus,
  type WorkMode,
  type WorkModePhysics,
} from './petBrain';
export {
  EMOTION_DECAY_MS,
  PetEmotion,
  type BehaviorWeights,
  type EmotionEvent,
  type EmotionState,
  type PetEmotionOptions,
} from './petEmotion';
export {
  emptyKanbanData,
  HIGH_PRIORITY,
  parseKanbanData,
  type KanbanAction,
  type KanbanData,
  type KanbanStats,
  type KanbanActionStatus,
} from './kanbanData';
export {
  KANBAN_MAX_BYTES,
  KANBAN_POLL_MS,
  KANBAN_TIMEOUT_MS,
  KanbanBridge,
  type KanbanBridgeOptions,
} from './kanbanBridge';
export { createKanbanStore, type KanbanStore, type KanbanStoreState } from './kanbanStore';
