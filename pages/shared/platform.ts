// Platform tagging: data-platform on the root element and the body, "web" until the program
// says which system it runs on.
import { hasHost, host, invoke } from './host/core';
import { commandsVia } from './model/commands';

export type PlatformTag = 'web' | 'windows' | 'macos' | 'linux' | (string & {});

function setTag(tag: PlatformTag): void {
  document.documentElement.setAttribute('data-platform', tag);
  if (document.body) document.body.setAttribute('data-platform', tag);
}

export function guessPlatform(userAgent: string): PlatformTag | null {
  const text = userAgent.toLowerCase();
  if (text.includes('windows')) return 'windows';
  if (text.includes('mac')) return 'macos';
  if (text.includes('linux')) return 'linux';
  return null;
}

// Returns at once; the answer is applied when it comes.
export function applyPlatformTag(): void {
  setTag('web');
  commandsVia(invoke).getPlatform().then(
    (tag) => setTag(String(tag)),
    () => {
      const guess = guessPlatform(typeof navigator !== 'undefined' ? navigator.userAgent : '');
      if (guess) setTag(guess);
    },
  );
}

// data-drawing on the root element: "software" when the program draws through a software GL
// rasteriser, where no frame is cheap and the pages hold their endless animations still;
// "gpu" otherwise, also outside the program.
export function applyDrawingTag(): void {
  const drawing = hasHost() ? host().drawing : undefined;
  document.documentElement.setAttribute('data-drawing', drawing === 'software' ? 'software' : 'gpu');
}
