// The pet window's root view: the character on its stage with the HUD around it.
import { useCallback, useEffect, useRef, useState, useSyncExternalStore } from 'react';
import { readInteractionMode } from '../shared/model';
import { PetController } from './PetController';
import type { CharacterHandle, PetControllerDeps } from './petDeps';
import { EdgeChip, hoverText, PetHud, ThoughtBubble } from './PetHud';
import { FramePacer } from './framePacer';
import { CssMotion } from './cssMotion';
import { Breathing } from './breathing';
import {
  createPetPageStore,
  displayState,
  drawingState,
  sameView,
  windowInteractionOn,
  type PetPageState,
  type PetPageStore,
} from './petState';
import { SpinePet } from './render/SpinePet';
import './pet.css';

const flag = (value: boolean) => (value ? 'true' : 'false');

/** Whether the desktop asks for reduced motion now, following its changes. */
function useReducedMotion(deps: Pick<PetControllerDeps, 'reducedMotion'>): boolean {
  const [query] = useState(() => deps.reducedMotion());
  const [reduced, setReduced] = useState(() => query?.matches === true);
  useEffect(() => {
    if (!query) return;
    const changed = () => setReduced(query.matches);
    changed();
    query.addEventListener('change', changed);
    return () => query.removeEventListener('change', changed);
  }, [query]);
  return reduced;
}

/** The store's state as the page shows it: a write that changes nothing the page shows keeps
 *  the state last rendered, so the page does not render for it. */
function useShownState(store: PetPageStore): PetPageState {
  const shown = useRef(store.getState());
  const subscribe = useCallback((changed: () => void) => store.subscribe(changed), [store]);
  const snapshot = useCallback(() => {
    const now = store.getState();
    if (!sameView(shown.current, now)) shown.current = now;
    return shown.current;
  }, [store]);
  return useSyncExternalStore(subscribe, snapshot);
}

export function PetPage({ deps }: { deps: PetControllerDeps }) {
  const [store] = useState(() => createPetPageStore(readInteractionMode({ storage: deps.storage })));
  const state = useShownState(store);
  const [pacer] = useState(() => new FramePacer(deps));
  const character = useRef<CharacterHandle | null>(null);
  const controller = useRef<PetController | null>(null);
  const root = useRef<HTMLDivElement | null>(null);
  const drawing = drawingState(state);
  const reducedMotion = useReducedMotion(deps);

  useEffect(() => {
    const c = new PetController(store, { ...deps, character: () => character.current }, pacer);
    controller.current = c;
    c.mount();
    return () => {
      c.unmount();
      if (controller.current === c) controller.current = null;
    };
    // the parts live as long as the page
  }, [store]);

  useEffect(() => pacer.setState(drawing), [pacer, drawing]);

  // Awake, the style sheet's animations move with the character, in the same frames.
  useEffect(() => {
    const element = root.current;
    if (drawing !== 'awake' || !element) return;
    const motion = new CssMotion(element);
    let frame = 0;
    const step = () => {
      motion.step(deps.now());
      frame = pacer.requestFrame(step);
    };
    step();
    return () => pacer.cancelFrame(frame);
  }, [pacer, drawing, deps]);

  // Asleep it breathes, in held steps of the canvas's style; with reduced motion it holds still.
  useEffect(() => {
    const canvas = root.current?.querySelector<HTMLElement>('.pet-stage canvas');
    if (drawing !== 'asleep' || reducedMotion || !canvas) return;
    const breathing = new Breathing(deps.clock, (look) => {
      canvas.style.opacity = look ? String(look.opacity) : '';
      canvas.style.transform = look ? `scale(${look.scale})` : '';
    });
    breathing.start();
    return () => breathing.stop();
  }, [drawing, reducedMotion, deps]);

  return (
    <div
      ref={root}
      className="pet-window"
      data-state={displayState(state)}
      data-drawing={drawing}
      data-reduced-motion={flag(reducedMotion)}
      data-mode={state.workMode}
      data-dragging={flag(state.dragging)}
      data-window-interaction={flag(windowInteractionOn(state))}
      data-locked={flag(state.locked)}
      data-snap-edge={state.snapEdge}
      data-contact={state.contact}
    >
      <div className="pet-snap-rails" />
      <div
        className="pet-view"
        title={hoverText(state)}
        onPointerDown={(e) => controller.current?.onPointerDown(e.nativeEvent)}
        onClick={() => controller.current?.onClick()}
        onContextMenu={(e) => controller.current?.onContextMenu(e)}
        onPointerEnter={() => controller.current?.onHover(true)}
        onPointerLeave={() => controller.current?.onHover(false)}
      >
        <div className="pet-anchor-halo" />
        <div className="pet-stage">
          <div className="pet-control-ring" />
          <div className="pet-mode-beacon" />
          <SpinePet
            ref={character}
            petName="fennoura"
            width={150}
            height={150}
            frames={pacer}
            paused={drawing !== 'awake'}
          />
        </div>
        <PetHud state={state} />
        <EdgeChip state={state} />
        <ThoughtBubble state={state} />
      </div>
    </div>
  );
}
