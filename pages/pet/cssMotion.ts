// The style sheet's animations (the canvas's bounce, sway and shake by display state, the
// bubble's and chip's entries, the HUD's transitions) advanced by the page's frames instead of
// the compositor's: a running CSS animation recomposites the window at the display's full rate.
// Each one is paused as soon as it is seen and set to its own elapsed time on every frame.

interface Stepped {
  currentTime: CSSNumberish | null;
  pause(): void;
}

export interface AnimatedRoot {
  getAnimations?: (options?: { subtree?: boolean }) => Stepped[];
}

export class CssMotion {
  // when the page first saw each animation, monotonic milliseconds
  private readonly started = new WeakMap<Stepped, number>();

  constructor(private readonly root: AnimatedRoot) {}

  /** Brings every animation under the root to where it is at nowMs. */
  step(nowMs: number): void {
    const animations = this.root.getAnimations?.({ subtree: true }) ?? [];
    for (const animation of animations) {
      let start = this.started.get(animation);
      if (start === undefined) {
        start = nowMs;
        this.started.set(animation, start);
        animation.pause();
      }
      animation.currentTime = nowMs - start;
    }
  }
}
