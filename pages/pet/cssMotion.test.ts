import { describe, expect, it } from 'vitest';
import { CssMotion } from './cssMotion';

class FakeAnimation {
  paused = 0;
  currentTime: number | null = null;
  pause() {
    this.paused += 1;
  }
}

describe('CssMotion', () => {
  it('pauses each animation when it first sees it and moves it to its own elapsed time', () => {
    const walk = new FakeAnimation();
    const bubble = new FakeAnimation();
    let live = [walk];
    const motion = new CssMotion({ getAnimations: () => live });
    motion.step(1000);
    expect([walk.paused, walk.currentTime]).toEqual([1, 0]);
    live = [walk, bubble];
    motion.step(1042);
    expect([walk.paused, walk.currentTime]).toEqual([1, 42]);
    expect([bubble.paused, bubble.currentTime]).toEqual([1, 0]);
    motion.step(1083);
    expect([walk.currentTime, bubble.currentTime]).toEqual([83, 41]);
  });

  it('does nothing where the page cannot list its animations', () => {
    expect(() => new CssMotion({}).step(5)).not.toThrow();
  });
});
