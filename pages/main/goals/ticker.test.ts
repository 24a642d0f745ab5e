import { describe, expect, it } from 'vitest';
import { createTicker } from './ticker';

// A task list and a Notion whose answers the test releases one by one.
function setup(initial: Record<string, boolean>) {
  const shown = new Map(Object.entries(initial));
  const sent: { id: string; done: boolean; settle: (ok: boolean) => void }[] = [];
  const tick = createTicker({
    status: (id) => shown.get(id),
    show: (id, done) => shown.set(id, done),
    send: (id, done) =>
      new Promise<void>((resolve, reject) => {
        sent.push({ id, done, settle: (ok) => (ok ? resolve() : reject(new Error('Notion API error (500 Internal Server Error): {}'))) });
      }),
  });
  return { shown, sent, tick };
}

describe('ticking a task', () => {
  it.each([
    ['succeeds', true, true],
    ['fails and is put back', false, false],
  ])('shows the choice at once and %s', async (_name, ok, after) => {
    const { shown, sent, tick } = setup({ a: false });
    const running = tick('a');
    expect(shown.get('a')).toBe(true);
    expect(sent.map(({ id, done }) => [id, done])).toEqual([['a', true]]);
    sent[0]?.settle(ok);
    await running;
    expect(shown.get('a')).toBe(after);
  });

  it('a second click waits for the running request, so a late undo cannot overwrite it', async () => {
    const { shown, sent, tick } = setup({ a: false });
    const first = tick('a'); // open -> done
    const second = tick('a'); // the user sees done and wants it open again
    expect(sent).toHaveLength(1);
    sent[0]?.settle(false); // the first request fails late and puts "open" back
    await first;
    // Open is already what the user chose last: nothing more to send.
    await second;
    expect(sent).toHaveLength(1);
    expect(shown.get('a')).toBe(false);
  });

  it('the newer choice is sent after the older one succeeded', async () => {
    const { shown, sent, tick } = setup({ a: true });
    const first = tick('a'); // done -> open
    const second = tick('a'); // wants done
    sent[0]?.settle(true);
    await first;
    await expect.poll(() => sent.length).toBe(2);
    expect(sent[1]).toMatchObject({ id: 'a', done: true });
    expect(shown.get('a')).toBe(true);
    sent[1]?.settle(false);
    await second;
    expect(shown.get('a')).toBe(false);
  });

  it('other tasks do not wait', () => {
    const { sent, tick } = setup({ a: false, b: false });
    void tick('a');
    void tick('b');
    expect(sent.map((s) => s.id)).toEqual(['a', 'b']);
  });
});
