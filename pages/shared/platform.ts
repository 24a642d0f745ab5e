// Platform tagging: data-platform on the root element and the body, "web" until the program
// says which system it runs on.
import { invoke } from './host/core';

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
  invoke<string>('get_platform').then(
    (tag) => setTag(String(tag)),
    () => {
      const guess = guessPlatform(typeof navigator !== 'undefined' ? navigator.userAgent : '');
      if (guess) setTag(guess);
    },
  );
}
