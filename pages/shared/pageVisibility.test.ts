import { readFileSync } from 'node:fs';
import { resolve } from 'node:path';
import { afterEach, describe, expect, it } from 'vitest';
import { followPageVisibility } from './pageVisibility';

let hidden = false;
Object.defineProperty(document, 'hidden', { configurable: true, get: () => hidden });

function turn(to: boolean) {
  hidden = to;
  document.dispatchEvent(new Event('visibilitychange'));
}

describe('followPageVisibility', () => {
  let stop = () => {};
  afterEach(() => {
    stop();
    hidden = false;
    document.head.innerHTML = '';
    document.body.innerHTML = '';
  });

  it('marks the root at once and on every visibility change, until stopped', () => {
    hidden = true;
    stop = followPageVisibility();
    const mark = () => document.documentElement.getAttribute('data-page-hidden');
    expect(mark()).toBe('true');
    turn(false);
    expect(mark()).toBe('false');
    turn(true);
    expect(mark()).toBe('true');
    stop();
    turn(false);
    expect(mark()).toBe('true');
  });

  it("holds an endless animation while hidden and lets it run when shown, with the page's style sheet", () => {
    const style = document.createElement('style');
    style.textContent =
      '@keyframes shimmer { to { opacity: 0.5; } } .bar { animation: shimmer 1s linear infinite; }' +
      readFileSync(resolve(__dirname, 'page.css'), 'utf8');
    document.head.append(style);
    document.body.innerHTML = '<div class="bar"></div>';
    const bar = document.querySelector('.bar')!;
    stop = followPageVisibility();
    turn(true);
    expect(getComputedStyle(bar).animationPlayState).toBe('paused');
    turn(false);
    expect(getComputedStyle(bar).animationPlayState).not.toBe('paused');
  });
});
