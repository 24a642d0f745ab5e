import { readFileSync } from 'node:fs';
import { join, resolve } from 'node:path';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { Skeleton, Physics, Vector2 } from '@esotericsoftware/spine-webgl';
import { createElement } from 'react';
import { cleanup, render, screen } from '@testing-library/react';
import { SpineRenderer } from './SpineRenderer';
import { SpinePet } from './SpinePet';

// The runtime's own objects do the skeletal work; only the GPU and image decoding are fakes.
class FakeWebGL {}

function fakeGl(): WebGLRenderingContext {
  const target = Object.create(FakeWebGL.prototype) as Record<string, unknown>;
  return new Proxy(target, {
    get(object, prop) {
      if (typeof prop !== 'string' || prop === 'then') return undefined;
      if (prop in object) return object[prop];
      if (/^[A-Z0-9_]+$/.test(prop)) return prop.length; // any constant
      if (prop.startsWith('create')) return () => ({});
      if (prop === 'getShaderParameter' || prop === 'getProgramParameter') return () => true;
      if (prop === 'getUniformLocation') return () => ({});
      if (prop === 'getAttribLocation' || prop === 'isContextLost') return () => 0;
      return () => undefined;
    },
  }) as unknown as WebGLRenderingContext;
}

class FakeImage {
  onload: (() => void) | null = null;
  onerror: (() => void) | null = null;
  crossOrigin = '';
  width = 256;
  height = 256;
  set src(value: string) {
    setTimeout(() => (value.startsWith('data:image/png') ? this.onload?.() : this.onerror?.()), 0);
  }
}

const characterDir = resolve(__dirname, '../../../assets/spine/fennoura');
const ASSET_PATH = '/assets/spine/fennoura/';
const OPTIONS = {
  assetPath: ASSET_PATH,
  skelName: 'fennoura.skel.bytes',
  atlasName: 'fennoura.atlas.txt',
};
const ANIMATIONS = ['stand', 'walk', 'run', 'jump', 'fall', 'dizzy', 'idle', 'sleep'];
const dataUri = (file: string, type: string) =>
  `data:${type};base64,${readFileSync(join(characterDir, file)).toString('base64')}`;
const FILES = {
  atlas: dataUri('fennoura.atlas.txt', 'text/plain'),
  skel: dataUri('fennoura.skel.bytes', 'application/octet-stream'),
  png: dataUri('fennoura.png', 'image/png'),
};

let clock = 0;
let frames: FrameRequestCallback[] = [];

function runFrame(ms = 16): void {
  clock += ms;
  const due = frames;
  frames = [];
  for (const callback of due) callback(clock);
}

function canvas(): HTMLCanvasElement {
  const element = document.createElement('canvas');
  element.width = 150;
  element.height = 150;
  return element;
}

function serve(renderer: SpineRenderer, files: Partial<typeof FILES> = FILES): void {
  const manager = renderer.assetManager;
  if (files.atlas) manager.setRawDataURI(ASSET_PATH + 'fennoura.atlas.txt', files.atlas);
  if (files.skel) manager.setRawDataURI(ASSET_PATH + 'fennoura.skel.bytes', files.skel);
  if (files.png) manager.setRawDataURI(ASSET_PATH + 'fennoura.png', files.png);
}

async function settle<T>(promise: Promise<T>): Promise<{ value?: T; error?: unknown }> {
  let outcome: { value?: T; error?: unknown } | null = null;
  promise.then(
    (value) => (outcome = { value }),
    (error: unknown) => (outcome = { error }),
  );
  for (let i = 0; i < 50 && !outcome; i++) {
    await new Promise((done) => setTimeout(done, 0));
    runFrame();
  }
  if (!outcome) throw new Error('load never settled');
  return outcome;
}

async function loaded(): Promise<SpineRenderer> {
  const renderer = new SpineRenderer(canvas(), OPTIONS);
  serve(renderer);
  const outcome = await settle(renderer.load());
  expect(outcome.value).toBe(true);
  return renderer;
}

function track(renderer: SpineRenderer) {
  const entry = renderer.animationState?.tracks[0];
  if (!entry) throw new Error('nothing on track 0');
  return entry;
}

let log: ReturnType<typeof vi.spyOn>;
let warn: ReturnType<typeof vi.spyOn>;
let error: ReturnType<typeof vi.spyOn>;

beforeEach(() => {
  clock = 1000;
  frames = [];
  vi.stubGlobal('WebGLRenderingContext', FakeWebGL);
  vi.stubGlobal('Image', FakeImage);
  vi.stubGlobal('requestAnimationFrame', (callback: FrameRequestCallback) => {
    frames.push(callback);
    return frames.length;
  });
  vi.spyOn(performance, 'now').mockImplementation(() => clock);
  const gl = fakeGl();
  vi.spyOn(HTMLCanvasElement.prototype, 'getContext').mockImplementation(
    () => gl as unknown as RenderingContext,
  );
  log = vi.spyOn(console, 'log').mockImplementation(() => {});
  warn = vi.spyOn(console, 'warn').mockImplementation(() => {});
  error = vi.spyOn(console, 'error').mockImplementation(() => {});
});

afterEach(() => {
  vi.restoreAllMocks();
  vi.unstubAllGlobals();
});

describe('SpineRenderer loading', () => {
  it('loads the character, frames it once and starts "stand", looping', async () => {
    const renderer = await loaded();
    expect(renderer.getAnimationNames()).toEqual(ANIMATIONS);
    expect(renderer.isRendering).toBe(true);
    expect(renderer.isLoading).toBe(false);
    // no multisampled or depth buffer behind the canvas
    expect(HTMLCanvasElement.prototype.getContext).toHaveBeenCalledWith(
      'webgl2',
      expect.objectContaining({ alpha: true, antialias: false, depth: false }),
    );
    expect(track(renderer).animation?.name).toBe('stand');
    expect(track(renderer).loop).toBe(true);
    expect(renderer.animationState?.data.defaultMix).toBe(0.2);
    const data = renderer.skeleton!.data;
    expect(renderer.bounds.offset.x).toBeCloseTo(data.x, 3);
    expect(renderer.bounds.offset.y).toBeCloseTo(data.y, 3);
    expect(renderer.bounds.size.x).toBeCloseTo(data.width, 3);
    expect(renderer.bounds.size.y).toBeCloseTo(data.height, 3);
    expect(frames).toHaveLength(1);
  });

  it('answers false to a second load while the first is under way', async () => {
    const renderer = new SpineRenderer(canvas(), OPTIONS);
    serve(renderer);
    const first = renderer.load();
    await expect(renderer.load()).resolves.toBe(false);
    expect((await settle(first)).value).toBe(true);
  });

  it.each([
    ['the atlas page', { atlas: FILES.atlas, skel: FILES.skel }],
    ['the skeleton', { atlas: FILES.atlas, png: FILES.png, skel: 'data:,missing' }],
    ['a readable skeleton', { ...FILES, skel: 'data:application/octet-stream;base64,AAAA' }],
  ])('rejects when %s is missing, and draws nothing', async (_, files) => {
    const renderer = new SpineRenderer(canvas(), OPTIONS);
    serve(renderer, files);
    const outcome = await settle(renderer.load());
    expect((outcome.error as Error).message).toBe('Failed to load Spine assets');
    expect(log).toHaveBeenCalledWith('[SpineRenderer] Asset load errors:', expect.any(Object));
    expect(renderer.skeleton).toBeNull();
    expect(renderer.isRendering).toBe(false);
    expect(renderer.isLoading).toBe(false);
    expect(frames).toHaveLength(0);
  });

  it('stays dead when disposed while loading', async () => {
    const renderer = new SpineRenderer(canvas(), OPTIONS);
    serve(renderer);
    const pending = renderer.load();
    renderer.dispose();
    expect((await settle(pending)).value).toBe(false);
    for (let i = 0; i < 5; i++) {
      await new Promise((done) => setTimeout(done, 0));
      runFrame();
    }
    expect(renderer.skeleton).toBeNull();
    expect(renderer.animationState).toBeNull();
    expect(renderer.isRendering).toBe(false);
    expect(frames).toHaveLength(0);
    await expect(renderer.load()).resolves.toBe(false);
  });

  it('paused, holds its pose and draws one frame only for a change; resumed, goes on at once', async () => {
    const renderer = await loaded();
    runFrame();
    renderer.setPaused(true);
    runFrame(); // the frame already asked for is the last
    expect(frames).toHaveLength(0);
    const time = track(renderer).trackTime;
    runFrame(500);
    expect(track(renderer).trackTime).toBe(time);

    for (const change of [() => renderer.setAnimation('stand'), () => renderer.setFacingDirection(-1)]) {
      change();
      expect(frames).toHaveLength(1);
      runFrame();
      expect(frames).toHaveLength(0);
    }
    renderer.setFacingDirection(-1); // no change, no frame
    expect(frames).toHaveLength(0);

    const held = track(renderer).trackTime;
    renderer.setPaused(false);
    expect(frames).toHaveLength(1);
    runFrame();
    runFrame();
    expect(frames).toHaveLength(1);
    expect(track(renderer).trackTime).toBeCloseTo(held + 0.032, 6);
  });

  it('ends its frame loop when disposed', async () => {
    const renderer = await loaded();
    renderer.dispose();
    expect([renderer.disposed, renderer.isRendering, renderer.isLoading]).toEqual([true, false, false]);
    expect(renderer.skeleton).toBeNull();
    runFrame();
    expect(frames).toHaveLength(0);
  });

  it('reports a canvas without WebGL as an error, which the view shows in place', () => {
    vi.mocked(HTMLCanvasElement.prototype.getContext).mockImplementation(() => null);
    expect(() => new SpineRenderer(canvas(), OPTIONS)).toThrow('WebGL is not available');
    render(createElement(SpinePet, { petName: 'fennoura', width: 150, height: 150 }));
    expect(screen.getByText('WebGL is not available')).toBeTruthy();
    cleanup();
  });
});

describe('SpineRenderer requests', () => {
  it('ignores requests before the character has loaded', async () => {
    const renderer = new SpineRenderer(canvas(), OPTIONS);
    renderer.setAnimation('walk');
    renderer.setFacingDirection(-1);
    expect(renderer.getAnimationNames()).toEqual([]);
    serve(renderer);
    await settle(renderer.load());
    expect(track(renderer).animation?.name).toBe('stand');
    expect(renderer.skeleton?.scaleX).toBe(1);
  });

  it('plays a present animation with the loop flag asked for', async () => {
    const renderer = await loaded();
    renderer.setAnimation('walk');
    expect([track(renderer).animation?.name, track(renderer).loop]).toEqual(['walk', true]);
    renderer.setAnimation('jump', false);
    expect([track(renderer).animation?.name, track(renderer).loop]).toEqual(['jump', false]);
    expect(warn).not.toHaveBeenCalled();
  });

  it.each([
    { without: [], expected: 'stand' },
    { without: ['stand'], expected: 'idle' },
    { without: ['stand', 'idle'], expected: 'walk' },
  ])('falls back to "$expected", looping, without $without', async ({ without, expected }) => {
    const renderer = await loaded();
    const data = renderer.skeleton!.data;
    data.animations = data.animations.filter((a) => !without.includes(a.name));
    renderer.setAnimation('move', false);
    expect([track(renderer).animation?.name, track(renderer).loop]).toEqual([expected, true]);
    expect(warn).toHaveBeenCalledWith(
      `[SpineRenderer] Animation 'move' not found, falling back to '${expected}'`,
    );
  });

  it('does nothing for a skeleton without animations', async () => {
    const renderer = await loaded();
    const before = track(renderer);
    renderer.skeleton!.data.animations = [];
    renderer.setAnimation('walk');
    expect(track(renderer)).toBe(before);
    expect(warn).not.toHaveBeenCalled();
  });

  it('restarts a repeated request with a 0.2 s crossfade', async () => {
    const renderer = await loaded();
    renderer.setAnimation('walk');
    for (let i = 0; i < 10; i++) runFrame();
    const first = track(renderer);
    renderer.setAnimation('walk');
    const second = track(renderer);
    expect(second).not.toBe(first);
    expect(second.trackTime).toBe(0);
    expect(second.mixingFrom).toBe(first);
    expect(second.mixDuration).toBeCloseTo(0.2, 6);
  });

  it('holds the last pose of an animation played once', async () => {
    const renderer = await loaded();
    renderer.setAnimation('jump', false);
    for (let i = 0; i < 90; i++) runFrame(); // 1.44 s, twice the jump
    const skeleton = renderer.skeleton!;
    const end = new Skeleton(skeleton.data);
    end.setToSetupPose();
    skeleton.data.findAnimation('jump')!.apply(end, 0, 0.7, false, [], 1, 0, 0);
    expect(skeleton.findBone('hips')!.y).toBeCloseTo(end.findBone('hips')!.y, 3);
    expect(skeleton.findBone('leg_fn')!.rotation).toBeCloseTo(end.findBone('leg_fn')!.rotation, 3);
  });

  it('mirrors the character for a facing of -1 and keeps it centred', async () => {
    const renderer = await loaded();
    const { offset, size } = renderer.bounds;
    const camera = renderer.renderer.camera;
    for (const facing of [1, -1]) {
      renderer.setFacingDirection(facing);
      runFrame();
      expect(renderer.skeleton!.scaleX).toBe(facing);
      // one scale both ways: the square canvas shows a square view
      expect(camera.viewportWidth).toBeCloseTo(1.5 * size.y, 6);
      expect(camera.viewportHeight).toBeCloseTo(1.5 * size.y, 6);
      expect(camera.position.y).toBeCloseTo(offset.y + 0.6 * size.y, 6);
      // the drawn box is centred on the camera either way
      const pose = new Skeleton(renderer.skeleton!.data);
      pose.scaleX = facing;
      pose.updateWorldTransform(Physics.update);
      const at = new Vector2();
      const extent = new Vector2();
      pose.getBounds(at, extent, []);
      expect(camera.position.x).toBeCloseTo(at.x + extent.x / 2, 3);
    }
  });
});

describe('SpineRenderer frames', () => {
  it('steps by the monotonic gap, late frames whole, and by nothing after a pause or a step back', async () => {
    const renderer = await loaded();
    const time = () => track(renderer).trackTime;
    const cases: [number, number][] = [
      [16, 0.016],
      [50, 0.05],
      // late frames of a loaded machine at 20 frames a second
      [150, 0.15],
      [300, 0.3],
      [350, 0.35],
      [351, 0],
      [5000, 0],
      [-40, 0],
      [20, 0.02],
    ];
    for (const [gap, step] of cases) {
      const before = time();
      runFrame(gap);
      expect(time() - before, `gap ${gap} ms`).toBeCloseTo(step, 6);
    }
  });

  it('logs three failed frames, restarts "stand" at the fifth and stops after 100', async () => {
    const renderer = await loaded();
    renderer.setAnimation('walk');
    const draw = vi.spyOn(renderer.renderer, 'drawSkeleton').mockImplementation(() => {
      throw new Error('lost context');
    });
    for (let i = 0; i < 4; i++) runFrame();
    expect(track(renderer).animation?.name).toBe('walk');
    runFrame();
    expect(track(renderer).animation?.name).toBe('stand');
    const logged = log.mock.calls.filter((call: unknown[]) => call[0] === '[SpineRenderer] Render error (frame skipped):');
    expect(logged).toEqual(Array(3).fill(['[SpineRenderer] Render error (frame skipped):', 'lost context']));
    for (let i = 5; i < 100; i++) runFrame();
    expect(renderer.isRendering).toBe(true);
    expect(error).not.toHaveBeenCalled();
    runFrame(); // the 101st
    expect(renderer.isRendering).toBe(false);
    expect(error).toHaveBeenCalledWith('[SpineRenderer] Too many render errors, stopping.');
    expect(frames).toHaveLength(0);
    expect(draw).toHaveBeenCalledTimes(101);
  });

  it('counts only consecutive failed frames', async () => {
    const renderer = await loaded();
    let failing = true;
    vi.spyOn(renderer.renderer, 'drawSkeleton').mockImplementation(() => {
      if (failing) throw new Error('flaky');
    });
    for (let i = 0; i < 80; i++) runFrame();
    failing = false;
    runFrame();
    expect(renderer.renderErrorCount).toBe(0);
    failing = true;
    for (let i = 0; i < 80; i++) runFrame();
    expect(renderer.renderErrorCount).toBe(80);
    expect(renderer.isRendering).toBe(true);
  });
});
