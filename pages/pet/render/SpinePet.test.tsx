import { StrictMode, createRef } from 'react';
import { act, cleanup, render, screen } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import type { SpineRendererOptions } from './SpineRenderer';
import { SpinePet, type SpinePetHandle } from './SpinePet';

// The view's lifecycle against a stand-in renderer whose load the test settles by hand.
const made = vi.hoisted(() => [] as FakeRenderer[]);
const failNext = vi.hoisted(() => ({ error: null as Error | null }));

interface FakeRenderer {
  options: SpineRendererOptions;
  canvas: HTMLCanvasElement;
  disposed: boolean;
  calls: unknown[][];
  finish(ready: boolean): Promise<void>;
  fail(error: unknown): Promise<void>;
}

vi.mock('./SpineRenderer', () => ({
  SpineRenderer: class {
    options: SpineRendererOptions;
    canvas: HTMLCanvasElement;
    disposed = false;
    calls: unknown[][] = [];
    pauses: boolean[] = [];
    private settle: { resolve: (v: boolean) => void; reject: (e: unknown) => void } | null = null;
    constructor(canvas: HTMLCanvasElement, options: SpineRendererOptions) {
      if (failNext.error) throw failNext.error;
      this.canvas = canvas;
      this.options = options;
      made.push(this as unknown as FakeRenderer);
    }
    load() {
      return new Promise<boolean>((resolve, reject) => (this.settle = { resolve, reject }));
    }
    async finish(ready: boolean) {
      await act(async () => this.settle?.resolve(ready));
    }
    async fail(error: unknown) {
      await act(async () => this.settle?.reject(error));
    }
    setAnimation(...args: unknown[]) {
      this.calls.push(['setAnimation', ...args]);
    }
    setFacingDirection(...args: unknown[]) {
      this.calls.push(['setFacingDirection', ...args]);
    }
    setPaused(paused: boolean) {
      this.pauses.push(paused);
    }
    getAnimationNames() {
      return ['stand', 'walk'];
    }
    dispose() {
      this.disposed = true;
    }
  },
}));

let log: ReturnType<typeof vi.spyOn>;
let error: ReturnType<typeof vi.spyOn>;

beforeEach(() => {
  made.length = 0;
  failNext.error = null;
  log = vi.spyOn(console, 'log').mockImplementation(() => {});
  error = vi.spyOn(console, 'error').mockImplementation(() => {});
});

afterEach(() => {
  cleanup();
  vi.restoreAllMocks();
});

function mount(petName = 'fennoura') {
  const ref = createRef<SpinePetHandle>();
  const view = render(
    <StrictMode>
      <p>rest of the page</p>
      <SpinePet ref={ref} petName={petName} width={150} height={150} className="stage" />
    </StrictMode>,
  );
  return { ref, view };
}

describe('SpinePet', () => {
  it('lays out a box with a canvas of its size and the loading text', () => {
    const { view } = mount();
    const box = view.container.querySelector('.stage') as HTMLElement;
    expect(box.style.width).toBe('150px');
    expect(box.style.height).toBe('150px');
    expect(box.style.position).toBe('relative');
    const canvas = box.querySelector('canvas')!;
    expect([canvas.width, canvas.height]).toEqual([150, 150]);
    expect(canvas.style.width).toBe('150px');
    expect(canvas.style.background).toBe('transparent');
    const loading = screen.getByText('Loading...');
    expect(loading.style.color).toBe('rgba(255, 255, 255, 0.5)');
    expect(loading.style.fontSize).toBe('12px');
  });

  it('keeps only the renderer of the last mount, and uses it once loaded', async () => {
    const { ref } = mount();
    // strict mode mounts twice: the first renderer is disposed at once
    expect(made).toHaveLength(2);
    const [first, second] = made as [FakeRenderer, FakeRenderer];
    expect(first.disposed).toBe(true);
    expect(second.disposed).toBe(false);
    expect(second.options).toEqual({
      assetPath: '/assets/spine/fennoura/',
      skelName: 'fennoura.skel.bytes',
      atlasName: 'fennoura.atlas.txt',
      defaultAnimation: 'stand',
    });

    ref.current!.setAnimation('walk');
    expect(second.calls).toEqual([]); // not loaded yet: nothing happens

    await first.finish(true); // a late answer of the disposed one changes nothing
    expect(screen.getByText('Loading...')).toBeTruthy();
    ref.current!.setAnimation('walk');
    expect(first.calls).toEqual([]);

    await second.finish(true);
    expect(screen.queryByText('Loading...')).toBeNull();
    expect(log).toHaveBeenCalledWith("[SpinePet] Loaded 'fennoura', animations:", ['stand', 'walk']);
    ref.current!.setAnimation('walk');
    ref.current!.setAnimation('jump', false);
    ref.current!.setFacingDirection(-1);
    expect(second.calls).toEqual([
      ['setAnimation', 'walk', true],
      ['setAnimation', 'jump', false],
      ['setFacingDirection', -1],
    ]);
  });

  it.each([
    [new Error('Failed to load Spine assets'), 'Failed to load Spine assets'],
    [new Error(''), 'Load failed'],
    ['no error object', 'Load failed'],
  ])('shows a failed load as an error text (%s)', async (reason, text) => {
    const { ref } = mount();
    const renderer = made[1]!;
    await renderer.fail(reason);
    const overlay = screen.getByText(text);
    expect(overlay.style.color).toBe('rgb(255, 59, 48)');
    expect(overlay.style.fontSize).toBe('11px');
    expect(overlay.style.padding).toBe('0px 8px');
    expect(screen.queryByText('Loading...')).toBeNull();
    expect(error).toHaveBeenCalledWith('[SpinePet] Load failed:', reason);
    ref.current!.setAnimation('walk');
    expect(renderer.calls).toEqual([]);
  });

  it('shows a renderer that cannot be created as an error and keeps the page', () => {
    failNext.error = new Error('WebGL is not available');
    mount();
    expect(screen.getByText('WebGL is not available')).toBeTruthy();
    expect(screen.getByText('rest of the page')).toBeTruthy();
  });

  it('starts over for a new name and disposes on unmount', async () => {
    const { view } = mount('fennoura');
    await made[1]!.finish(true);
    view.rerender(
      <StrictMode>
        <SpinePet petName="other" width={150} height={150} />
      </StrictMode>,
    );
    const latest = made[made.length - 1]!;
    expect(made[1]!.disposed).toBe(true);
    expect(latest.options.assetPath).toBe('/assets/spine/other/');
    expect(latest.options.skelName).toBe('other.skel.bytes');
    expect(screen.getByText('Loading...')).toBeTruthy();
    view.unmount();
    expect(latest.disposed).toBe(true);
  });
});
