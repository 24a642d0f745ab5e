// Cutting text for Notion's limits without splitting a character: every cut falls on a
// code-point boundary, so a surrogate pair is never torn in two.

// Notion accepts at most this many characters in one text fragment.
export const MAX_FRAGMENT = 2000;

const isHighSurrogate = (unit: number): boolean => unit >= 0xd800 && unit <= 0xdbff;

// The longest start of `text` of at most `max` UTF-16 units that ends between code points.
export function cutAtCodePoint(text: string, max: number): string {
  if (text.length <= max) return text;
  let end = Math.max(0, max);
  if (end > 0 && isHighSurrogate(text.charCodeAt(end - 1))) end -= 1;
  return text.slice(0, end);
}

// `text` in consecutive pieces of at most `max` units, none splitting a code point.
export function splitAtCodePoints(text: string, max: number = MAX_FRAGMENT): string[] {
  const pieces: string[] = [];
  let rest = text;
  while (rest.length > max) {
    const piece = cutAtCodePoint(rest, max) || rest.slice(0, 2);
    pieces.push(piece);
    rest = rest.slice(piece.length);
  }
  if (rest !== '' || pieces.length === 0) pieces.push(rest);
  return pieces;
}
