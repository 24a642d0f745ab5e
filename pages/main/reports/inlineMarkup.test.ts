import { describe, expect, it } from 'vitest';
import { inlineSpans } from './inlineMarkup';

describe('inlineSpans', () => {
  it.each([
    ['plain', 'just text', [['plain', 'just text']]],
    ['strong, plain, code', '**a** and `b`', [['strong', 'a'], ['plain', ' and '], ['code', 'b']]],
    ['no nesting: code markers stay inside strong', '**x `y` z**', [['strong', 'x `y` z']]],
    ['no nesting: strong markers stay inside code', '`**q**` r', [['code', '**q**'], ['plain', ' r']]],
    ['shortest strong span', '**a** b **c**', [['strong', 'a'], ['plain', ' b '], ['strong', 'c']]],
    ['empty pairs are not markup', '**** ``', [['plain', '**** ``']]],
    ['an unclosed marker stays', 'a **b', [['plain', 'a **b']]],
  ])('%s', (_name, text, expected) => {
    expect(inlineSpans(text).map((span) => [span.kind, span.text])).toEqual(expected);
  });
});
