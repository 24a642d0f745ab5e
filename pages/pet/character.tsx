// The character view inside the stage.
import { useEffect, useImperativeHandle, useRef, type Ref } from 'react';
import type { CharacterHandle } from './PetController';

export interface PetCharacterProps {
  petName: string;
  width: number;
  height: number;
  className?: string;
  ref?: Ref<CharacterHandle>;
}

// Stand-in until the character renderer is part of the page: a plain drawn figure.
export function PetCharacter({ width, height, className, ref }: PetCharacterProps) {
  const canvas = useRef<HTMLCanvasElement>(null);
  const facing = useRef(1);
  const draw = () => {
    const ctx = canvas.current?.getContext('2d');
    if (!ctx) return;
    ctx.clearRect(0, 0, width, height);
    ctx.fillStyle = '#f4a261';
    ctx.beginPath();
    ctx.ellipse(width / 2, height * 0.6, width * 0.3, height * 0.28, 0, 0, Math.PI * 2);
    ctx.fill();
    ctx.fillStyle = '#1d1d1f';
    ctx.beginPath();
    ctx.arc(width / 2 + facing.current * width * 0.12, height * 0.52, 5, 0, Math.PI * 2);
    ctx.fill();
  };
  useImperativeHandle(ref, () => ({
    setAnimation: () => {},
    setFacingDirection: (direction: number) => {
      facing.current = direction < 0 ? -1 : 1;
      draw();
    },
  }));
  useEffect(draw);
  return (
    <div className={className} style={{ position: 'relative', width, height, display: 'flex', alignItems: 'center', justifyContent: 'center' }}>
      <canvas ref={canvas} width={width} height={height} style={{ width, height, background: 'transparent' }} />
    </div>
  );
}
