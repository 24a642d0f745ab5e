// Ticking tasks done or open. The row changes at once and the request follows; a failed request
// puts the old state back. A click on a task whose request still runs waits for it, so an undo
// arriving late can never overwrite the newer choice.

export interface TickerDeps {
  // The task's state as shown now; undefined when the task is gone.
  status(id: string): boolean | undefined;
  show(id: string, done: boolean): void;
  send(id: string, done: boolean): Promise<unknown>;
}

export type Tick = (id: string) => Promise<void>;

export function createTicker(deps: TickerDeps): Tick {
  const running = new Map<string, Promise<void>>();
  return (id) => {
    const shown = deps.status(id);
    if (shown === undefined) return Promise.resolve();
    // The choice is the opposite of what the user saw when clicking.
    const wanted = !shown;
    const run = async () => {
      const before = deps.status(id);
      if (before === undefined || before === wanted) return;
      deps.show(id, wanted);
      try {
        await deps.send(id, wanted);
      } catch {
        deps.show(id, before);
      }
    };
    const previous = running.get(id);
    const next = previous ? previous.then(run) : run();
    running.set(id, next);
    void next.finally(() => {
      if (running.get(id) === next) running.delete(id);
    });
    return next;
  };
}
