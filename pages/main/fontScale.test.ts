import { readdirSync, readFileSync } from 'node:fs';
import { join, relative } from 'node:path';
import { describe, expect, it } from 'vitest';

// Every text size in the main window's style sheets follows "字体大小": a fixed size would
// stay put when the user picks 小 or 大.
const sheets = (dir: string): string[] =>
  readdirSync(dir, { withFileTypes: true }).flatMap((entry) =>
    entry.isDirectory() ? sheets(join(dir, entry.name)) : entry.name.endsWith('.css') ? [join(dir, entry.name)] : [],
  );

describe('text sizes of the main window', () => {
  it('every font size is scaled by the chosen size', () => {
    const fixed = sheets(import.meta.dirname).flatMap((file) =>
      readFileSync(file, 'utf8')
        .split('\n')
        .map((line, index) => ({ line: line.trim(), at: `${relative(import.meta.dirname, file)}:${index + 1}` }))
        .filter(({ line }) => /\bfont(-size)?\s*:\s*[^;]*\d(px|pt|em|rem)\b/.test(line))
        .filter(({ line }) => !line.includes('var(--font-scale') && !line.includes('var(--font-size-base')),
    );
    expect(fixed).toEqual([]);
  });
});
