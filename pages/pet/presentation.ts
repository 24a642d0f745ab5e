// What the character plays and says for each resolved state.
export interface Presentation {
  animation: string;
  loop: boolean;
  mood?: string;
  clearAfterMs?: number;
}

export const STATE_PRESENTATION: Readonly<Record<string, Presentation>> = {
  walk: { animation: 'walk', loop: true },
  run: { animation: 'run', loop: true, mood: '冲啊!', clearAfterMs: 1200 },
  idle: { animation: 'stand', loop: true },
  jump: { animation: 'jump', loop: false, mood: '哇!', clearAfterMs: 1200 },
  falling: { animation: 'fall', loop: true, mood: '啊啊啊!', clearAfterMs: 1200 },
  landing: { animation: 'stand', loop: false, mood: '呼...', clearAfterMs: 600 },
  dizzy: { animation: 'dizzy', loop: false, mood: '晕了...', clearAfterMs: 1500 },
  hitWall: { animation: 'stand', loop: false, mood: '好痛!', clearAfterMs: 800 },
  slide: { animation: 'walk', loop: true, mood: '刹不住!', clearAfterMs: 1200 },
  perch: { animation: 'stand', loop: true, mood: '这里视野不错', clearAfterMs: 1200 },
  bumped: { animation: 'jump', loop: false, mood: '哇!', clearAfterMs: 1200 },
  pushed: { animation: 'walk', loop: true, mood: '让一下~', clearAfterMs: 1200 },
  dragged: { animation: 'idle', loop: true },
  sleep: { animation: 'sleep', loop: true },
  dozing: { animation: 'stand', loop: true, mood: '好困...', clearAfterMs: 1200 },
  yawn: { animation: 'stand', loop: false, mood: '哈~', clearAfterMs: 1200 },
  notification: { animation: 'idle', loop: false, mood: '!', clearAfterMs: 1200 },
  interact: { animation: 'idle', loop: false },
};

export function presentationOf(state: string): Presentation {
  return (Object.hasOwn(STATE_PRESENTATION, state) ? STATE_PRESENTATION[state] : undefined) ?? STATE_PRESENTATION.idle!;
}
