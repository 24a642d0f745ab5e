// The window-interaction mode and the desktop world bridge it runs: the mode is stored and
// handed to the motion, and while it is on the user's windows reach the motion as platforms.
import {
  nextInteractionMode,
  readInteractionMode,
  writeInteractionMode,
  type WindowInteractionMode,
} from '../shared/model';
import type { SampledSurface } from './DesktopWorldBridge';
import type { PhysicsPort } from './motion';
import type { PetPlatform } from './physics';
import type { PetControllerDeps, WorldBridge } from './petDeps';
import { drawingState, type PetPageStore } from './petState';
import { readPetRect } from './petWindow';

function platformOf(s: SampledSurface): PetPlatform {
  return {
    id: s.id,
    x: s.x,
    y: s.y,
    width: s.width,
    height: s.height,
    kind: s.kind,
    focused: s.focused,
    vx: s.vx,
    vy: s.vy,
    moving: s.moving,
    source: 'window',
  };
}

/** The motion's interaction for a window-interaction mode. */
export function motionInteraction(mode: WindowInteractionMode): 'enhanced' | 'standard' {
  return mode === 'enhanced' ? 'enhanced' : 'standard';
}

export class WorldLink {
  private bridge: WorldBridge | null = null;
  private unsubscribe: (() => void) | null = null;
  private disposed = false;

  constructor(
    private readonly store: PetPageStore,
    private readonly deps: Pick<PetControllerDeps, 'storage' | 'host' | 'log' | 'createWorldBridge'>,
    // created after the link; null until then
    private readonly physics: () => PhysicsPort | null,
  ) {}

  /** The stored mode, into the page's state. */
  readStoredMode(): WindowInteractionMode {
    const mode = readInteractionMode({ storage: this.deps.storage });
    this.store.setState({ mode });
    return mode;
  }

  /** Runs the bridge by the current mode and follows the page's drawing state. */
  start(): void {
    this.apply(this.store.getState().mode);
    this.unsubscribe = this.store.subscribe(() => this.applySamplingRule());
  }

  toggle(): void {
    this.apply(nextInteractionMode(this.store.getState().mode));
  }

  apply(mode: WindowInteractionMode): void {
    this.store.setState({ mode });
    writeInteractionMode(mode, { storage: this.deps.storage });
    this.physics()?.configure({ interactionMode: motionInteraction(mode) });
    // the old bridge's own "none" report still reaches the page before it is let go
    this.bridge?.stop();
    this.bridge = null;
    if (mode === 'off') {
      this.store.setState({ capability: 'none', contact: 'desktop' });
      this.physics()?.setPlatforms([]);
      return;
    }
    const bridge = this.deps.createWorldBridge({
      mode,
      onSurfaces: (surfaces, info) => {
        if (this.disposed || this.bridge !== bridge) return;
        // every change of the store redraws the page's views: a sample like the last changes nothing
        if (this.store.getState().capability !== info.capability) this.store.setState({ capability: info.capability });
        this.physics()?.setPlatforms(surfaces.map(platformOf));
        // asleep on a window: carried with it, or, when it went, awake for the fall (the fall's
        // state change runs the motion) and asleep again where it comes to rest
        if (this.store.getState().asleep) this.physics()?.settle();
      },
      onError: (error) => this.deps.log.warn('[Pet] desktop world sampling failed:', error),
      invoke: (cmd, args) => this.deps.host.invoke(cmd, args),
      readPetRect: () => readPetRect(this.deps.host),
    });
    this.bridge = bridge;
    this.applySamplingRule();
    bridge.start();
  }

  dispose(): void {
    this.disposed = true;
    this.unsubscribe?.();
    this.bridge?.stop();
    this.bridge = null;
  }

  // The desktop's windows serve the motion alone, so none are sampled while the page draws
  // nothing awake: hidden, or asleep with the motion stopped on the desktop floor. Asleep on a
  // window, a sample now and then tells whether that window moved or went. Waking or showing
  // the pet resumes with a fresh sample first.
  private applySamplingRule(): void {
    const s = this.store.getState();
    const drawing = drawingState(s);
    if (drawing === 'awake') this.bridge?.resume();
    else if (drawing === 'asleep' && s.contact === 'window') this.bridge?.rest();
    else this.bridge?.pause();
  }
}
