import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { emptyKanbanData, type KanbanAction, type KanbanData } from './kanbanData';
import { PetBrain, WORK_MODE_MOODS, type PetBrainOptions } from './petBrain';
import { memoryStorage } from '../../shared/model/testEnv';
import { draws } from './testSupport';
import { systemClock } from '../../shared/clock';

// Local midnight in UTC+8 is 16:00 UTC of the day before: 30 s into 5 March locally.
const JUST_AFTER_MIDNIGHT = new Date('2026-03-04T16:00:30Z');

type Call = [string, ...unknown[]];

function makeBrain(todos: unknown, options: Partial<PetBrainOptions> = {}) {
  const storage = memoryStorage(todos === undefined ? {} : { tovelin_todos: JSON.stringify(todos) });
  const calls: Call[] = [];
  const brain = new PetBrain({
    storage,
    clock: systemClock,
    random: () => 0,
    onBehaviorChange: (b) => calls.push(['behavior', b]),
    onModeChange: (m) => calls.push(['mode', m]),
    onMoodChange: (t) => calls.push(['mood', t]),
    onNotify: (t) => calls.push(['notify', t]),
    onKanbanEvent: (k, t) => calls.push(['kanban', k, t]),
    ...options,
  });
  const of = (kind: string) => calls.filter((c) => c[0] === kind).map((c) => c.slice(1));
  return { brain, storage, calls, of };
}

function kanban(stats: Partial<KanbanData['stats']>, actions: KanbanAction[] = []): KanbanData {
  const data = emptyKanbanData();
  return { ...data, actions, stats: { ...data.stats, ...stats } };
}

const task = (status: boolean, dueDate?: string) => ({ id: 'x', name: 't', status, ...(dueDate ? { dueDate } : {}) });

describe('PetBrain', () => {
  const savedZone = process.env.TZ;
  let brains: PetBrain[];
  beforeEach(() => {
    process.env.TZ = 'Asia/Shanghai';
    vi.useFakeTimers();
    vi.setSystemTime(JUST_AFTER_MIDNIGHT);
    brains = [];
  });
  afterEach(() => {
    for (const b of brains) b.dispose();
    vi.useRealTimers();
    process.env.TZ = savedZone;
  });
  const started = (...args: Parameters<typeof makeBrain>) => {
    const made = makeBrain(...args);
    brains.push(made.brain);
    made.brain.start();
    return made;
  };

  describe('work mode from the task snapshot', () => {
    it.each([
      ['no snapshot', 'leisure', undefined],
      ['an empty list', 'leisure', []],
      ['three done tasks', 'busy', [task(true), task(true), task(true)]],
      ['an open task without a date', 'busy', [task(false)]],
      ['a done task due yesterday', 'busy', [task(true, '2026-03-04')]],
      ['an open task due today (still yesterday in UTC)', 'anxious', [task(false, '2026-03-05')]],
      ['an open task due tomorrow', 'busy', [task(false, '2026-03-06')]],
      ['an open task due yesterday', 'alert', [task(false, '2026-03-04')]],
      ['a date with a time and zone, read by its date', 'anxious', [task(false, '2026-03-05T23:30:00-05:00')]],
    ])('%s gives %s', (_name, mode, todos) => {
      const { brain, of } = started(todos);
      expect(brain.mode).toBe(mode);
      expect(of('mode')).toEqual(mode === 'leisure' ? [] : [[mode]]);
      if (mode !== 'leisure') expect(WORK_MODE_MOODS[brain.mode]).toContain(of('mood')[0]?.[0]);
    });

    it('counts the snapshot', () => {
      const { brain } = started([task(true), task(false, '2026-03-01'), task(false, '2026-03-05'), task(false, '2026-03-05')]);
      expect(brain.todoStatus).toEqual({ total: 4, completed: 1, overdue: 1, dueToday: 2 });
    });

    it('notifies an overdue task once, and again after leaving alert and coming back', () => {
      const { storage, of } = started([task(false, '2026-03-04')]);
      expect(of('notify')).toEqual([['有 1 个任务逾期了！']]);
      vi.advanceTimersByTime(60000);
      expect(of('mode')).toEqual([['alert']]);
      expect(of('notify')).toHaveLength(1);

      storage.setItem('tovelin_todos', JSON.stringify([task(true, '2026-03-04')]));
      vi.advanceTimersByTime(30000);
      storage.setItem('tovelin_todos', JSON.stringify([task(false, '2026-03-04'), task(false, '2026-02-01')]));
      vi.advanceTimersByTime(30000);
      expect(of('mode')).toEqual([['alert'], ['busy'], ['alert']]);
      expect(of('notify')).toEqual([['有 1 个任务逾期了！'], ['有 2 个任务逾期了！']]);
    });

    it('a task due at the new local date turns due-today exactly at local midnight', () => {
      vi.setSystemTime(new Date('2026-03-04T15:59:50Z')); // 23:59:50 on 4 March locally
      const { brain, of } = started([task(false, '2026-03-05')]);
      expect(brain.mode).toBe('busy');
      vi.advanceTimersByTime(30000);
      expect(brain.todoStatus.dueToday).toBe(1);
      expect(of('mode')).toEqual([['busy'], ['anxious']]);
    });

    it.each([
      ['text that is not JSON', '{oops'],
      ['a JSON object', '{"status":true}'],
      ['a JSON string', '"[]"'],
    ])('logs %s and keeps the previous status', (_name, text) => {
      const warn = vi.spyOn(console, 'warn').mockImplementation(() => {});
      const { brain, storage } = started([task(false)]);
      storage.setItem('tovelin_todos', text);
      vi.advanceTimersByTime(30000);
      expect(warn).toHaveBeenCalledWith('[PetBrain] todo poll failed:', expect.any(Error));
      expect(brain.todoStatus).toEqual({ total: 1, completed: 0, overdue: 0, dueToday: 0 });
      expect(brain.mode).toBe('busy');
      warn.mockRestore();
    });

    it('survives a storage that throws and entries of the wrong types', () => {
      const warn = vi.spyOn(console, 'warn').mockImplementation(() => {});
      const failing = started(undefined, { storage: memoryStorage({}, new Error('denied')) });
      expect(failing.brain.mode).toBe('leisure');
      expect(warn).toHaveBeenCalledWith('[PetBrain] todo poll failed:', expect.objectContaining({ message: 'denied' }));
      warn.mockRestore();

      const { brain } = started([null, 7, 'x', [], { status: 'yes', dueDate: 20260301 }, { status: 1, dueDate: '2026-03-01' }]);
      expect(brain.todoStatus).toEqual({ total: 2, completed: 0, overdue: 1, dueToday: 0 });
      expect(brain.mode).toBe('alert');
    });
  });

  describe('kanban data', () => {
    const active = (title: string, priority = 1): KanbanAction => ({ title, status: 'active', priority });

    it('the first data raises completed, blocked and new in that order, then enters interact and alerts', () => {
      const { brain, calls } = started(undefined);
      calls.length = 0;
      brain.updateKanban(
        kanban({ completedToday: 2, blocked: 1, active: 3 }, [
          { title: 'done one', status: 'done', priority: 1 },
          active('写周报'),
          active('<b>fix</b> login'),
          active('third'),
        ]),
      );
      expect(calls).toEqual([
        ['kanban', 'completed', '2 个任务完成了！'],
        ['behavior', 'interact'],
        ['mood', '😄'],
        ['kanban', 'blocked', '有 1 个任务被阻塞了'],
        ['kanban', 'new', '新任务: 写周报, <b>fix</b> login'],
        ['mode', 'alert'],
        ['mood', WORK_MODE_MOODS.alert[0]],
        ['notify', '有 1 个任务被阻塞了！'],
      ]);
      expect(brain.prevKanbanStats).toEqual({ pending: 0, active: 3, blocked: 1, completedToday: 2 });
    });

    it('the same counts again raise nothing', () => {
      const { brain, calls } = started(undefined);
      const data = kanban({ completedToday: 1, blocked: 1, active: 1 }, [active('a')]);
      brain.updateKanban(data);
      calls.length = 0;
      brain.updateKanban(structuredClone(data));
      expect(calls).toEqual([]);
    });

    it('only rises count: a drop is silent, and empty titles are left out of the new-task text', () => {
      const { brain, of } = started(undefined);
      brain.updateKanban(kanban({ active: 2, blocked: 2 }, [active('a'), active('b')]));
      brain.updateKanban(kanban({ active: 1, blocked: 1 }, [active('a')]));
      brain.updateKanban(kanban({ active: 3 }, [active(''), active('c'), active('d')]));
      brain.updateKanban(kanban({ active: 4 }, [active(''), active('')]));
      expect(of('kanban')).toEqual([
        ['blocked', '有 2 个任务被阻塞了'],
        ['new', '新任务: a, b'],
        ['new', '新任务: c'],
      ]);
    });

    it.each([
      ['three done tasks, one completed today, nothing active: celebrate', [task(true), task(true), task(true)], { completedToday: 1 }, [], 'celebrate'],
      ['no tasks, one completed today: celebrate', [], { completedToday: 1 }, [], 'celebrate'],
      ['completed today but an open task: busy', [task(false)], { completedToday: 1 }, [], 'busy'],
      ['three active high-priority actions: anxious', [], { active: 3 }, [active('a', 7), active('b', 8), active('c', 9)], 'anxious'],
      [
        'high priority done actions do not count: busy',
        [],
        { active: 1 },
        [active('a', 7), active('b', 8), { title: 'c', status: 'done' as const, priority: 9 }],
        'busy',
      ],
    ])('%s', (_name, todos, stats, actions, mode) => {
      const { brain } = started(todos);
      brain.updateKanban(kanban(stats, actions));
      expect(brain.mode).toBe(mode);
    });

    it('counts high priority as 7 or more unless done', () => {
      const { brain } = started(undefined);
      brain.updateKanban(
        kanban({}, [
          { title: 'a', status: 'done', priority: 9 },
          { title: 'b', status: 'active', priority: 7 },
          { title: 'c', status: 'pending', priority: 6.9 },
        ]),
      );
      expect(brain.kanbanStatus.highPriority).toBe(1);
    });
  });

  describe('behaviours', () => {
    it('enters idle at start and draws the next behaviour with the work-mode weights', () => {
      // leisure idle row: walk 32, interact 24, sleep 10 (sum 66); duration draw 0 gives 3000 ms
      const { of } = started(undefined, { random: draws(0, 0.5, 0) });
      expect(of('behavior')).toEqual([['idle']]);
      expect(of('mood')).toEqual([['😊']]);
      vi.advanceTimersByTime(2999);
      expect(of('behavior')).toHaveLength(1);
      vi.advanceTimersByTime(1);
      // x = 33: past walk (32), inside interact
      expect(of('behavior')).toEqual([['idle'], ['interact']]);
    });

    it('holds a behaviour for min + r (max - min)', () => {
      // walk is drawn with x = 0; then a walk of 5000 + 0.5 * 10000 ms
      const { of } = started(undefined, { random: draws(0, 0, 0.5, 0) });
      vi.advanceTimersByTime(3000);
      expect(of('behavior').at(-1)).toEqual(['walk']);
      vi.advanceTimersByTime(9999);
      expect(of('behavior').at(-1)).toEqual(['walk']);
      vi.advanceTimersByTime(1);
      expect(of('behavior').at(-1)).toEqual(['idle']);
    });

    it('after 60 idle seconds the sleep weight gains 40', () => {
      // with every draw 0.6 the pet alternates idle (6000 ms) and interact (3800 ms): from idle,
      // x = 0.6 * 66 = 39.6 lands on interact. The idle entered at 68.6 s weighs sleep 10 + 40
      // (sum 106), so x = 63.6 lands on sleep when it ends at 74.6 s.
      const { brain, of } = started(undefined, { random: () => 0.6 });
      vi.advanceTimersByTime(74500);
      expect(of('behavior').map(([b]) => b)).not.toContain('sleep');
      expect(brain.behavior).toBe('idle');
      vi.advanceTimersByTime(100);
      expect(brain.behavior).toBe('sleep');
    });

    it('sleeps after 30 minutes without a click and a click wakes it to interact', () => {
      // every draw lands on the first entry, so no behaviour is sleep by chance
      const { brain, of } = started(undefined, { random: () => 0 });
      vi.advanceTimersByTime(30 * 60 * 1000 - 30000);
      expect(brain.behavior).not.toBe('sleep');
      vi.advanceTimersByTime(30000);
      expect(brain.behavior).toBe('sleep');
      expect(of('mood').at(-1)).toEqual(['😴']);
      brain.interact();
      expect(brain.behavior).toBe('interact');
      expect(brain.idleSeconds).toBe(0);
      vi.advanceTimersByTime(29 * 60 * 1000);
      expect(of('behavior').filter(([b]) => b === 'sleep')).toHaveLength(1);
    });

    it('a click while awake changes nothing but the idle count', () => {
      const { brain, of } = started(undefined);
      vi.advanceTimersByTime(5000);
      const before = of('behavior').length;
      brain.interact();
      expect(of('behavior')).toHaveLength(before);
      expect(brain.idleSeconds).toBe(0);
    });

    it('keeps the work mode frozen while asleep', () => {
      const { brain, storage } = started(undefined, { random: () => 0 });
      vi.advanceTimersByTime(30 * 60 * 1000);
      expect(brain.behavior).toBe('sleep');
      storage.setItem('tovelin_todos', JSON.stringify([task(false, '2026-03-01')]));
      vi.advanceTimersByTime(30000);
      brain.updateKanban(kanban({ blocked: 2 }));
      expect(brain.mode).toBe('leisure');
      brain.interact();
      vi.advanceTimersByTime(30000);
      expect(brain.mode).toBe('alert');
    });

    it('dispose stops every timer and callback', () => {
      const { brain, calls } = started([task(false)]);
      calls.length = 0;
      brain.dispose();
      vi.advanceTimersByTime(3600000);
      brain.interact();
      brain.updateKanban(kanban({ blocked: 3 }));
      expect(calls).toEqual([]);
      expect(vi.getTimerCount()).toBe(0);
    });
  });
});
