import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { PetEmotion, type EmotionState } from './petEmotion';
import { systemClock } from '../../shared/clock';

describe('PetEmotion', () => {
  let changes: EmotionState[];
  let emotion: PetEmotion;
  const make = (initial?: Partial<EmotionState>) => {
    emotion = new PetEmotion({ clock: systemClock, initial, onChange: (s) => changes.push(s) });
    return emotion;
  };

  beforeEach(() => {
    vi.useFakeTimers();
    changes = [];
  });
  afterEach(() => {
    emotion?.dispose();
    vi.useRealTimers();
  });

  it.each([
    ['task_completed', { happiness: 70, energy: 85, curiosity: 60 }],
    ['task_overdue', { happiness: 35, energy: 75, curiosity: 60 }],
    ['user_interaction', { happiness: 58, energy: 80, curiosity: 65 }],
    ['notification', { happiness: 50, energy: 80, curiosity: 63 }],
    ['sleeping', { happiness: 51, energy: 88, curiosity: 60 }],
    ['morning_start', { happiness: 50, energy: 90, curiosity: 65 }],
    ['evening', { happiness: 50, energy: 75, curiosity: 57 }],
  ])('%s moves the start state', (event, expected) => {
    make().emit(event);
    expect(emotion.state).toEqual(expected);
    expect(changes).toEqual([expected]);
  });

  it('keeps values within 0 and 100 and reports only real changes', () => {
    make({ happiness: 95, energy: 2, curiosity: 50 }).emit('evening');
    expect(emotion.state).toEqual({ happiness: 95, energy: 0, curiosity: 47 });
    expect(changes).toHaveLength(1);
    make({ happiness: 100, energy: 50, curiosity: 100 });
    emotion.emit('user_interaction');
    emotion.emit('not_an_event');
    emotion.emit('toString');
    expect(emotion.state).toEqual({ happiness: 100, energy: 50, curiosity: 100 });
    expect(changes).toHaveLength(1);
  });

  it('decays every 60 s towards a middle happiness, calling back even without change', () => {
    make({ happiness: 57, energy: 0.5, curiosity: 0 }).start();
    emotion.start();
    vi.advanceTimersByTime(59999);
    expect(changes).toHaveLength(0);
    vi.advanceTimersByTime(1);
    expect(changes).toEqual([{ happiness: 56, energy: 0, curiosity: 0 }]);
    vi.advanceTimersByTime(120000);
    expect(changes.map((s) => s.happiness)).toEqual([56, 55, 55]);
    expect(changes.at(-1)).toEqual({ happiness: 55, energy: 0, curiosity: 0 });

    make({ happiness: 40 }).start();
    changes = [];
    vi.advanceTimersByTime(60000);
    expect(emotion.state).toEqual({ happiness: 41, energy: 79.5, curiosity: 59 });
  });

  it('stop ends the decay', () => {
    make().start();
    emotion.stop();
    vi.advanceTimersByTime(600000);
    expect(changes).toEqual([]);
  });

  it('hands out the start weights, normalised', () => {
    const w = make().getBehaviorWeights();
    const sum = 101.4;
    expect(w.stroll).toBeCloseTo(36.8 / sum, 10);
    expect(w.sprint).toBeCloseTo(21 / sum, 10);
    expect(w.explore).toBeCloseTo(22 / sum, 10);
    expect(w.rest).toBeCloseTo(5 / sum, 10);
    expect(w.chase).toBeCloseTo(16.6 / sum, 10);
  });

  it.each([
    // h 50, e 0, c 50: stroll 32, sprint max(0, 5 - 10) = 0, explore 20, rest 30 + 25, chase 15
    [{ happiness: 50, energy: 0, curiosity: 50 }, { stroll: 32, sprint: 0, explore: 20, rest: 55, chase: 15 }],
    // h 100, e 100, c 100: rest 15 - 8 - 15 - 5 < 0 is raised to 0
    [{ happiness: 100, energy: 100, curiosity: 100 }, { stroll: 33, sprint: 33, explore: 35, rest: 0, chase: 23 }],
    // h 0, e 0, c 0: explore 20 - 5 - 10 = 5
    [{ happiness: 0, energy: 0, curiosity: 0 }, { stroll: 37, sprint: 0, explore: 5, rest: 68, chase: 7 }],
  ])('weights of %o', (initial, raw) => {
    const w = make(initial).getBehaviorWeights();
    const sum = Object.values(raw).reduce((a, b) => a + b, 0);
    for (const [name, value] of Object.entries(raw)) {
      expect(w[name as keyof typeof w]).toBeCloseTo(value / sum, 10);
    }
    expect(Object.values(w).reduce((a, b) => a + b, 0)).toBeCloseTo(1, 10);
  });

  it.each([
    [{ energy: 0 }, '好累...'],
    [{ happiness: 81, energy: 15 }, '心情超好!'],
    [{ happiness: 19 }, '有点难过'],
    [{ curiosity: 81 }, '好想去探索!'],
    [{ energy: 81, curiosity: 61 }, '精力充沛!'],
    [{ energy: 80, curiosity: 60, happiness: 61 }, '状态不错~'],
    [{ energy: 39 }, '有点困'],
    [{ energy: 50, curiosity: 19 }, '无聊...'],
    [{}, '~'],
  ])('mood line of %o is %s', (initial, text) => {
    expect(make(initial).getMoodText()).toBe(text);
  });
});
