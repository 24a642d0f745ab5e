import { forwardRef, useEffect, useImperativeHandle, useRef, useState } from 'react';
import type { FrameSource } from '../framePacer';
import { markCharacterShown } from './characterShown';
import { SpineRenderer } from './SpineRenderer';

export interface SpinePetHandle {
  setAnimation(name: string, loop?: boolean): void;
  setFacingDirection(direction: number): void;
}

export interface SpinePetProps {
  petName: string;
  width: number;
  height: number;
  className?: string;
  /** Where drawing frames come from (the page's pacer); the browser's frames without it. */
  frames?: FrameSource;
  /** Holds the pose still. */
  paused?: boolean;
}

function errorText(error: unknown): string {
  return error instanceof Error && error.message ? error.message : 'Load failed';
}

/** The character view: owns the canvas and its renderer, shows loading and error overlays. */
export const SpinePet = forwardRef<SpinePetHandle, SpinePetProps>(function SpinePet(
  { petName, width, height, className, frames, paused = false },
  ref,
) {
  const canvasRef = useRef<HTMLCanvasElement>(null);
  const loadedRef = useRef<SpineRenderer | null>(null);
  const rendererRef = useRef<SpineRenderer | null>(null);
  const pausedRef = useRef(paused);
  const [loading, setLoading] = useState(true);
  const [error, setError] = useState<string | null>(null);

  useImperativeHandle(
    ref,
    () => ({
      setAnimation: (name: string, loop = true) => loadedRef.current?.setAnimation(name, loop),
      setFacingDirection: (direction: number) =>
        loadedRef.current?.setFacingDirection(direction),
    }),
    [],
  );

  useEffect(() => {
    const canvas = canvasRef.current;
    if (!canvas) return;
    setLoading(true);
    setError(null);
    let current = true;
    const fail = (reason: unknown) => {
      if (!current) return;
      console.error('[SpinePet] Load failed:', reason);
      setError(errorText(reason));
      setLoading(false);
      markCharacterShown(false);
    };

    let renderer: SpineRenderer | null = null;
    try {
      renderer = new SpineRenderer(canvas, {
        assetPath: '/assets/spine/' + petName + '/',
        skelName: petName + '.skel.bytes',
        atlasName: petName + '.atlas.txt',
        defaultAnimation: 'stand',
        frames,
      });
      renderer.setPaused(pausedRef.current);
    } catch (reason) {
      // No WebGL: the view shows why instead of taking the page down.
      fail(reason);
    }
    const mine = renderer;
    rendererRef.current = mine;
    mine?.load().then((ready) => {
      if (!current || !ready) return;
      loadedRef.current = mine;
      console.log(`[SpinePet] Loaded '${petName}', animations:`, mine.getAnimationNames());
      setLoading(false);
      markCharacterShown(true);
    }, fail);

    return () => {
      current = false;
      if (loadedRef.current === mine) loadedRef.current = null;
      if (rendererRef.current === mine) rendererRef.current = null;
      mine?.dispose();
    };
    // the frame source is the page's for its whole life
  }, [petName]);

  useEffect(() => {
    pausedRef.current = paused;
    rendererRef.current?.setPaused(paused);
  }, [paused]);

  return (
    <div
      className={className}
      style={{
        width,
        height,
        position: 'relative',
        display: 'flex',
        alignItems: 'center',
        justifyContent: 'center',
      }}
    >
      <canvas
        ref={canvasRef}
        width={width}
        height={height}
        style={{ width, height, background: 'transparent' }}
      />
      {loading && (
        <div style={{ ...overlayStyle, color: 'rgba(255,255,255,0.5)', fontSize: 12 }}>
          Loading...
        </div>
      )}
      {!loading && error !== null && (
        <div
          style={{
            ...overlayStyle,
            color: '#FF3B30',
            fontSize: 11,
            textAlign: 'center',
            padding: '0 8px',
          }}
        >
          {error}
        </div>
      )}
    </div>
  );
});

const overlayStyle = {
  position: 'absolute',
  inset: 0,
  display: 'flex',
  alignItems: 'center',
  justifyContent: 'center',
  pointerEvents: 'none',
} as const;
