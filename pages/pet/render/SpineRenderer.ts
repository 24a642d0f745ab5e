import {
  AnimationState,
  AssetCache,
  AnimationStateData,
  AssetManager,
  AtlasAttachmentLoader,
  ManagedWebGLRenderingContext,
  Physics,
  SceneRenderer,
  Skeleton,
  SkeletonBinary,
  TextureAtlas,
  Vector2,
} from '@esotericsoftware/spine-webgl';
import { LATE_FRAME_SECONDS, type FrameSource } from '../framePacer';

export interface SpineRendererOptions {
  assetPath: string;
  skelName: string;
  atlasName: string;
  defaultAnimation?: string;
  /** Where drawing frames come from; the browser's own frames unless the page paces them. */
  frames?: FrameSource;
}

const browserFrames: FrameSource = {
  requestFrame: (callback) => requestAnimationFrame(callback),
  cancelFrame: (id) => cancelAnimationFrame(id),
};

export const LOAD_FAILED_MESSAGE = 'Failed to load Spine assets';
export const WEBGL_UNAVAILABLE_MESSAGE = 'WebGL is not available';

// The skeleton is drawn with premultiplied colours, so the canvas must be composited as
// premultiplied too; compositing it as straight alpha darkens every soft edge.
export const COMPOSITE_PREMULTIPLIED = true;

const MIX_SECONDS = 0.2;
const ZERO_SIZE_STAND_IN = 250;
const LOGGED_ERRORS = 3;
const RESTART_AT_ERROR = 5;
const MAX_ERRORS = 100;

function nowSeconds(): number {
  return performance.now() / 1000;
}

/** Draws one Spine character into a WebGL canvas, one animation at a time on track 0. */
export class SpineRenderer {
  readonly canvas: HTMLCanvasElement;
  readonly context: ManagedWebGLRenderingContext;
  readonly assetManager: AssetManager;
  readonly renderer: SceneRenderer;
  skeleton: Skeleton | null = null;
  animationState: AnimationState | null = null;
  readonly bounds = { offset: new Vector2(), size: new Vector2() };
  isRendering = false;
  isLoading = false;
  disposed = false;
  lastFrameTime: number;
  renderErrorCount = 0;
  readonly assetPath: string;
  readonly skelName: string;
  readonly atlasName: string;
  readonly defaultAnimation: string;
  private readonly frames: FrameSource;
  // Paused, the pose is held: only a change (animation, facing) draws one more frame.
  private paused = false;
  private pendingFrame: number | null = null;

  constructor(canvas: HTMLCanvasElement, options: SpineRendererOptions) {
    this.canvas = canvas;
    this.assetPath = options.assetPath;
    this.skelName = options.skelName;
    this.atlasName = options.atlasName;
    this.defaultAnimation = options.defaultAnimation ?? 'stand';
    this.frames = options.frames ?? browserFrames;

    // The character's edges come from its textures' alpha, so multisampling adds nothing
    // visible, while under a software rasteriser it costs a good part of every frame; the
    // skeleton needs no depth buffer either.
    const attributes: WebGLContextAttributes = {
      alpha: true,
      premultipliedAlpha: COMPOSITE_PREMULTIPLIED,
      antialias: false,
      depth: false,
    };
    // Probe first: the runtime would otherwise go on with a null context and fail later
    // in some shader call.
    const gl = canvas.getContext('webgl2', attributes) ?? canvas.getContext('webgl', attributes);
    if (!gl) throw new Error(WEBGL_UNAVAILABLE_MESSAGE);
    this.context = new ManagedWebGLRenderingContext(canvas, attributes);
    // The atlas page is stored premultiplied and must reach the GPU as stored.
    gl.pixelStorei(gl.UNPACK_PREMULTIPLY_ALPHA_WEBGL, false);
    gl.pixelStorei(gl.UNPACK_COLORSPACE_CONVERSION_WEBGL, gl.NONE);
    try {
      this.renderer = new SceneRenderer(canvas, this.context, true);
    } catch (error) {
      this.context.dispose();
      throw error;
    }
    this.assetManager = new AssetManager(this.context);
    // Failures are read from the manager's error list; its per-asset promises would
    // otherwise reject unhandled.
    const cache = new AssetCache();
    cache.assetsLoaded = new Proxy<Record<string, Promise<unknown>>>(
      {},
      {
        set(target, key: string, value: unknown) {
          if (value instanceof Promise) value.catch(() => {});
          target[key] = value as Promise<unknown>;
          return true;
        },
      },
    );
    this.assetManager.setCache(cache);
    this.lastFrameTime = nowSeconds();
  }

  load(): Promise<boolean> {
    if (this.isLoading || this.disposed) return Promise.resolve(false);
    this.isLoading = true;
    const atlasPath = this.assetPath + this.atlasName;
    const skelPath = this.assetPath + this.skelName;
    this.assetManager.loadTextureAtlas(atlasPath);
    this.assetManager.loadBinary(skelPath);

    return new Promise<boolean>((resolve, reject) => {
      let answered = false;
      const check = () => {
        if (this.disposed && !answered) {
          // Disposed while loading: stay dead, whatever still arrives.
          answered = true;
          resolve(false);
        }
        if (!this.assetManager.isLoadingComplete()) {
          this.frames.requestFrame(check);
          return;
        }
        if (answered) {
          this.assetManager.dispose(); // textures that arrived after dispose()
          return;
        }
        const errors = this.assetErrors(atlasPath, skelPath);
        if (!errors) {
          try {
            this.initialise(atlasPath, skelPath);
          } catch (error) {
            this.failLoad({ [skelPath]: error instanceof Error ? error.message : String(error) }, reject);
            return;
          }
          this.isLoading = false;
          resolve(true);
          return;
        }
        this.failLoad(errors, reject);
      };
      this.frames.requestFrame(check);
    });
  }

  private assetErrors(atlasPath: string, skelPath: string): Record<string, string> | null {
    const errors: Record<string, string> = { ...this.assetManager.getErrors() };
    // A failed request can be reported as status 0 and land in the cache as an empty asset.
    const atlas: unknown = this.assetManager.get(atlasPath);
    if (!(atlas instanceof TextureAtlas) || atlas.pages.some((page) => !page.texture)) {
      errors[atlasPath] ??= `Missing atlas or atlas page: ${atlasPath}`;
    }
    const bytes: unknown = this.assetManager.get(skelPath);
    if (!(bytes instanceof Uint8Array) || bytes.length === 0) {
      errors[skelPath] ??= `Missing skeleton: ${skelPath}`;
    }
    return Object.keys(errors).length > 0 ? errors : null;
  }

  private failLoad(errors: Record<string, string>, reject: (error: Error) => void): void {
    console.log('[SpineRenderer] Asset load errors:', errors);
    this.isLoading = false;
    this.skeleton = null;
    this.animationState = null;
    reject(new Error(LOAD_FAILED_MESSAGE));
  }

  private initialise(atlasPath: string, skelPath: string): void {
    const atlas = this.assetManager.require(atlasPath) as TextureAtlas;
    const bytes = this.assetManager.require(skelPath) as Uint8Array;
    const binary = new SkeletonBinary(new AtlasAttachmentLoader(atlas));
    const data = binary.readSkeletonData(bytes);

    const skeleton = new Skeleton(data);
    skeleton.updateWorldTransform(Physics.update);
    skeleton.getBounds(this.bounds.offset, this.bounds.size, []);

    const stateData = new AnimationStateData(data);
    stateData.defaultMix = MIX_SECONDS;
    const state = new AnimationState(stateData);
    skeleton.setSkin(data.defaultSkin);

    this.skeleton = skeleton;
    this.animationState = state;
    this.setAnimation(this.defaultAnimation, true);

    if (!this.isRendering) {
      this.isRendering = true;
      this.lastFrameTime = nowSeconds();
      this.requestDraw();
    }
  }

  setAnimation(name: string, loop = true): void {
    const skeleton = this.skeleton;
    const state = this.animationState;
    if (!skeleton || !state) return;
    const data = skeleton.data;
    const animation = data.findAnimation(name);
    this.requestDraw();
    if (animation) {
      state.setAnimationWith(0, animation, loop);
      return;
    }
    const fallback = data.findAnimation('stand') ?? data.findAnimation('idle') ?? data.animations[0];
    if (!fallback) return;
    console.warn(
      `[SpineRenderer] Animation '${name}' not found, falling back to '${fallback.name}'`,
    );
    state.setAnimationWith(0, fallback, true);
  }

  setFacingDirection(direction: number): void {
    if (!this.skeleton) return;
    if (this.skeleton.scaleX !== direction) this.requestDraw();
    this.skeleton.scaleX = direction;
  }

  /** Holds the pose (no frames) until resumed; resuming draws at once. */
  setPaused(paused: boolean): void {
    if (paused === this.paused) return;
    this.paused = paused;
    if (!paused) this.requestDraw();
  }

  private requestDraw(): void {
    if (!this.isRendering || this.disposed || this.pendingFrame !== null) return;
    this.pendingFrame = this.frames.requestFrame(this.frame);
  }

  getAnimationNames(): string[] {
    return this.skeleton ? this.skeleton.data.animations.map((animation) => animation.name) : [];
  }

  dispose(): void {
    if (this.disposed) return;
    this.disposed = true;
    this.isRendering = false;
    if (this.pendingFrame !== null) this.frames.cancelFrame(this.pendingFrame);
    this.pendingFrame = null;
    const wasLoading = this.isLoading;
    this.isLoading = false;
    this.skeleton = null;
    this.animationState = null;
    // While loading, the load poll frees the assets once the last one has arrived.
    if (!wasLoading) this.assetManager.dispose();
    this.renderer.dispose();
    this.context.dispose();
  }

  private readonly frame = (): void => {
    this.pendingFrame = null;
    if (!this.isRendering || this.disposed) return;
    const now = nowSeconds();
    const gap = now - this.lastFrameTime;
    this.lastFrameTime = now;
    // A late frame advances by all its time; after a pause (hidden window, paused tab) the
    // animation goes on from the pose it had.
    const delta = gap < 0 || gap > LATE_FRAME_SECONDS ? 0 : gap;
    try {
      this.drawFrame(delta);
      this.renderErrorCount = 0;
    } catch (error) {
      if (!this.frameFailed(error)) return;
    }
    if (!this.paused) this.requestDraw();
  };

  /** Counts a failed frame; false when drawing stops for good. */
  private frameFailed(error: unknown): boolean {
    this.renderErrorCount += 1;
    const count = this.renderErrorCount;
    if (count <= LOGGED_ERRORS) {
      console.log(
        '[SpineRenderer] Render error (frame skipped):',
        error instanceof Error ? error.message : error,
      );
    }
    if (count === RESTART_AT_ERROR && this.skeleton && this.animationState) {
      try {
        this.animationState.setAnimation(0, 'stand', true);
      } catch {
        // a skeleton without "stand" keeps what it plays
      }
    }
    if (count > MAX_ERRORS) {
      this.isRendering = false;
      console.error('[SpineRenderer] Too many render errors, stopping.');
      return false;
    }
    return true;
  }

  private drawFrame(delta: number): void {
    const gl = this.context.gl;
    gl.viewport(0, 0, this.canvas.width, this.canvas.height);
    gl.clearColor(0, 0, 0, 0);
    gl.clear(gl.COLOR_BUFFER_BIT);

    const skeleton = this.skeleton;
    const state = this.animationState;
    if (skeleton && state) {
      skeleton.setBonesToSetupPose();
      state.update(delta);
      state.apply(skeleton);
      skeleton.updateWorldTransform(Physics.update);
    }

    this.placeCamera(skeleton ? skeleton.scaleX : 1);
    if (!skeleton) return;
    this.renderer.begin();
    this.renderer.drawSkeleton(skeleton, true);
    this.renderer.end();
  }

  /** Frames the setup-pose box in the middle two thirds of the height, its bottom 10 % above the
   *  edge, at one scale both ways so the character keeps its shape. */
  private placeCamera(scaleX: number): void {
    const { offset, size } = this.bounds;
    const viewHeight = 1.5 * (size.y || ZERO_SIZE_STAND_IN);
    const aspect = this.canvas.height > 0 ? this.canvas.width / this.canvas.height : 1;
    const viewWidth = viewHeight * aspect;
    const facing = Math.sign(scaleX) || 1;
    const camera = this.renderer.camera;
    camera.position.x = (offset.x + size.x / 2) * facing;
    camera.position.y = offset.y + 0.4 * viewHeight;
    camera.setViewport(viewWidth, viewHeight);
  }
}
