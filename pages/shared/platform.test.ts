import { afterEach, describe, expect, it, vi } from 'vitest';
import { applyDrawingTag, applyPlatformTag, guessPlatform } from './platform';

const tags = () => [document.documentElement.getAttribute('data-platform'), document.body.getAttribute('data-platform')];
const settle = () => new Promise((resolve) => setTimeout(resolve, 0));

function fakeHost(invoke: (cmd: string) => Promise<unknown>) {
  window.__TOVELIN__ = { label: 'pet', invoke, listen: () => 1, unlisten: () => undefined };
}

describe('applyPlatformTag', () => {
  afterEach(() => {
    delete window.__TOVELIN__;
    vi.restoreAllMocks();
  });

  it('tags "web" at once, then the answer of get_platform on the root and the body', async () => {
    const asked: string[] = [];
    fakeHost(async (cmd) => {
      asked.push(cmd);
      return 'linux';
    });
    applyPlatformTag();
    expect(tags()).toEqual(['web', 'web']);
    await settle();
    expect(asked).toEqual(['get_platform']);
    expect(tags()).toEqual(['linux', 'linux']);
  });

  it('guesses from the user agent when get_platform fails', async () => {
    const cases: Array<[string, string]> = [
      ['Mozilla/5.0 (Windows NT 10.0; Win64; x64)', 'windows'],
      ['Mozilla/5.0 (Macintosh; Intel Mac OS X 14_0)', 'macos'],
      ['Mozilla/5.0 (X11; Linux x86_64) AppleWebKit/605.1.15', 'linux'],
      ['SomethingElse/1.0', 'web'],
    ];
    fakeHost(() => Promise.reject(new Error('Command get_platform not found')));
    const agent = vi.spyOn(navigator, 'userAgent', 'get');
    for (const [ua, expected] of cases) {
      agent.mockReturnValue(ua);
      applyPlatformTag();
      await settle();
      expect(tags(), ua).toEqual([expected, expected]);
    }
  });

  it('guesses outside the program too, without throwing', async () => {
    vi.spyOn(navigator, 'userAgent', 'get').mockReturnValue('X11; Linux');
    expect(() => applyPlatformTag()).not.toThrow();
    await settle();
    expect(tags()).toEqual(['linux', 'linux']);
    expect(guessPlatform('WINDOWS PHONE')).toBe('windows');
  });
});

describe('applyDrawingTag', () => {
  afterEach(() => {
    delete window.__TOVELIN__;
  });

  it('tags the root with the drawing the program reports, "gpu" for anything else', () => {
    const cases: Array<[string | undefined, string]> = [
      ['software', 'software'],
      ['gpu', 'gpu'],
      [undefined, 'gpu'],
      ['something new', 'gpu'],
    ];
    for (const [drawing, expected] of cases) {
      window.__TOVELIN__ = { label: 'main', drawing, invoke: async () => null, listen: () => 1, unlisten: () => undefined };
      applyDrawingTag();
      expect(document.documentElement.getAttribute('data-drawing'), String(drawing)).toBe(expected);
    }
    delete window.__TOVELIN__;
    applyDrawingTag();
    expect(document.documentElement.getAttribute('data-drawing')).toBe('gpu');
  });
});
