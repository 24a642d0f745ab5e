// Reading Notion's answers defensively: a missing or odd-shaped part gives a default.
export type Json = Record<string, unknown>;

export const obj = (value: unknown): Json =>
  value !== null && typeof value === 'object' && !Array.isArray(value) ? (value as Json) : {};
export const list = (value: unknown): unknown[] => (Array.isArray(value) ? value : []);
export const str = (value: unknown): string | undefined => (typeof value === 'string' ? value : undefined);
export const names = (value: unknown): string[] =>
  list(value)
    .map((entry) => obj(entry).name)
    .filter((name): name is string => typeof name === 'string');

export function parseObject(text: string): Json {
  return obj(JSON.parse(text) as unknown);
}

// The pages of a query answer; an answer without a result list is a failure.
export function queryResults(text: string): Json[] {
  const parsed = parseObject(text);
  if (!Array.isArray(parsed.results)) throw new Error('Notion answer without results');
  return parsed.results.map(obj);
}

// The plain text of a rich-text or title list: of its first fragment, or of all joined.
export function firstPlainText(value: unknown): string | undefined {
  return str(obj(list(value)[0]).plain_text);
}

export function allPlainText(value: unknown): string {
  return list(value)
    .map((fragment) => str(obj(fragment).plain_text) ?? '')
    .join('');
}
