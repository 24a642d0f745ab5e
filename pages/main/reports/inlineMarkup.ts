// The report's inline markup: **strong** and `code`, read left to right without nesting.

export interface InlineSpan {
  kind: 'plain' | 'strong' | 'code';
  text: string;
}

const STRONG = /\*\*(.+?)\*\*/;
const CODE = /`(.+?)`/;

export function inlineSpans(text: string): InlineSpan[] {
  const spans: InlineSpan[] = [];
  let rest = text;
  while (rest.length > 0) {
    const strong = STRONG.exec(rest);
    const code = CODE.exec(rest);
    const next = strong && (!code || strong.index < code.index) ? strong : code;
    if (!next) break;
    if (next.index > 0) spans.push({ kind: 'plain', text: rest.slice(0, next.index) });
    spans.push({ kind: next === strong ? 'strong' : 'code', text: next[1] ?? '' });
    rest = rest.slice(next.index + next[0].length);
  }
  if (rest.length > 0) spans.push({ kind: 'plain', text: rest });
  return spans;
}
