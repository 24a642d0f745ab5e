import { describe, expect, it, vi } from 'vitest';
import { cmds, cursor, frame, pointer, press, settle, started, useControllerRig } from './controllerTestkit';
import type { PhysicalPoint } from './petWindow';

useControllerRig();

describe('PetController drag', () => {
  it('moves the pet and the visible panels with the pointer, once per frame, then throws', async () => {
    const r = started({ ratio: 2 });
    r.panels.quick!.visible = true;
    r.panels.quick!.position = { x: 1440, y: 800 }; // logical (720, 400): 220 right of the pet
    await settle();
    r.controller.onPointerDown(press(600, 500, 0));
    expect(r.store.getState().dragging).toBe(true);
    expect(r.physics.named('onDragStart')).toHaveLength(1);
    await settle();
    expect(r.panels['fab-menu']!.hidden).toBe(1);
    expect(cmds(r)).toContain('get_screen_bounds');

    for (const [i, x] of [610, 640, 680, 720].entries()) {
      r.clock.t = 1000 + i * 16;
      pointer('pointermove', x, 520);
    }
    expect(r.frames.size).toBe(1);
    await frame(r);
    expect(r.moves).toEqual([[620, 420]]);
    expect(r.panels.quick!.moves).toEqual([[840, 420]]);
    expect(r.panels.notepad!.moves).toEqual([]);

    r.clock.t = 1064;
    pointer('pointerup', 740, 520, 0);
    await settle();
    // the release puts the pet where the pointer was let go
    expect(r.moves.at(-1)).toEqual([640, 420]);
    const [, vx, vy] = r.physics.named('onDragEnd')[0]!;
    // two samples: the frame's read (720 at 1048) and the release's (740 at 1064)
    expect(vx).toBeCloseTo(20 / 0.016, 6);
    expect(vy).toBe(0);
    expect(r.store.getState()).toMatchObject({ dragging: false, snapEdge: 'none' });
    expect(cmds(r)).toContain('update_quick_panel_position');
  });

  it('clamps the pet and marks the snap edge without moving onto it', async () => {
    const r = started();
    await settle();
    r.controller.onPointerDown(press(500, 500, 0));
    await settle();
    pointer('pointermove', 500 - 485, 500); // target x 15: 13 px from the left limit
    await frame(r);
    expect(r.store.getState().snapEdge).toBe('left');
    expect(r.moves.at(-1)).toEqual([15, 400]);
    pointer('pointermove', 500 - 1000, 500 + 2000);
    await frame(r);
    expect(r.store.getState().snapEdge).toBe('left');
    expect(r.moves.at(-1)).toEqual([2, 878]);
    pointer('pointermove', 900, 300); // target (900, 200)
    await frame(r);
    expect(r.store.getState().snapEdge).toBe('none');
  });

  it('drags anywhere without an edge when the screen bounds cannot be read', async () => {
    const r = started({ answers: { get_screen_bounds: () => Promise.reject(new Error('no monitor')) } });
    await settle();
    r.controller.onPointerDown(press(500, 500, 0));
    await settle();
    pointer('pointermove', -1000, -1000);
    await frame(r);
    expect(r.moves.at(-1)).toEqual([-1000, -1100]);
    expect(r.store.getState().snapEdge).toBe('none');
  });

  it('a release during the start reads ends the drag once they finish', async () => {
    const r = started();
    await settle();
    let release: (p: PhysicalPoint) => void = () => {};
    r.outerPosition = () => new Promise((resolve) => (release = resolve));
    r.controller.onPointerDown(press(500, 500, 0));
    pointer('pointermove', 560, 500);
    await frame(r);
    pointer('pointerup', 560, 500, 0);
    await settle();
    expect(r.physics.named('onDragEnd')).toEqual([]);
    expect(r.store.getState().dragging).toBe(true);
    release({ x: 100, y: 100 });
    await settle();
    expect(r.moves.at(-1)).toEqual([160, 100]);
    expect(r.physics.named('onDragEnd')).toHaveLength(1);
    expect(r.store.getState().dragging).toBe(false);
  });

  it('a drag that rests before the release throws with speed 0', async () => {
    const r = started();
    await settle();
    r.controller.onPointerDown(press(500, 500, 0));
    await settle();
    for (let i = 0; i < 5; i++) {
      r.clock.t = i * 16;
      pointer('pointermove', 520 + i * 20, 500);
      await frame(r);
    }
    r.clock.t = 64 + 500;
    pointer('pointerup', 600, 500, 0);
    await settle();
    expect(r.physics.named('onDragEnd')).toEqual([['onDragEnd', 0, 0]]);
  });

  it('moves without a frame when frames stall, still once for many pointer moves', async () => {
    const r = started();
    await settle();
    r.controller.onPointerDown(press(500, 500));
    await settle();
    pointer('pointermove', 520, 500);
    pointer('pointermove', 560, 510);
    await vi.advanceTimersByTimeAsync(19);
    expect(r.moves).toEqual([]);
    await vi.advanceTimersByTimeAsync(1);
    expect(r.moves).toEqual([[560, 410]]);
    await frame(r); // the stalled frame, when it finally comes, moves nothing more
    expect(r.moves).toEqual([[560, 410]]);
  });

  it('follows the real cursor, not a replayed stale pointer position', async () => {
    const r = started();
    await settle();
    r.controller.onPointerDown(press(500, 500));
    await settle();
    pointer('pointermove', 540, 500);
    await frame(r);
    pointer('pointermove', 580, 500);
    pointer('pointermove', 500, 500, 1, true); // the press again, after the window moved
    await frame(r);
    expect(r.moves).toEqual([[540, 400], [580, 400]]);
    pointer('pointerup', 500, 500, 0, true);
    await settle();
    expect(r.moves.at(-1)).toEqual([580, 400]);
  });

  it('falls back to the events when the cursor cannot be read', async () => {
    const r = started();
    await settle();
    r.controller.onPointerDown(press(500, 500));
    await settle();
    cursor.fails = true;
    pointer('pointermove', 530, 520);
    await frame(r);
    expect(r.moves).toEqual([[530, 420]]);
  });

  it('ignores moves with other buttons and presses of other buttons', async () => {
    const r = started();
    await settle();
    r.controller.onPointerDown(press(500, 500, 2));
    expect(r.physics.named('onDragStart')).toEqual([]);
    r.controller.onPointerDown(press(500, 500, 0));
    await settle();
    pointer('pointermove', 700, 500, 3);
    expect(r.frames.size).toBe(0);
  });
});
