// The settings record `AppSettings` under `tovelin_settings`: its defaults, how a stored record
// is read back, and the reader the companion pages use for the token. Only the main window
// writes it (see settingsRecord.ts).
import { finite } from '../numbers';
import { LEGACY_SETTINGS_KEY, SETTINGS_KEY } from './keys';
import { pageEnv, readItem, type PageEnv } from './env';
import { isProtectedToken, revealNotionToken } from './tokenProtection';

export const THEMES = ['dark', 'light', 'auto'] as const;
export const ACCENTS = ['blue', 'purple', 'green', 'orange', 'red', 'pink'] as const;
export const FONT_SIZES = ['small', 'medium', 'large'] as const;
export const GLASS_LEVELS = ['low', 'medium', 'high'] as const;
export const AI_MODELS = ['DeepSeek-V3.2', 'deepseek-v4-flash-think'] as const;
export const MAX_TRANSPARENCY = 175;

export type Theme = (typeof THEMES)[number];
export type Accent = (typeof ACCENTS)[number];
export type FontSize = (typeof FONT_SIZES)[number];
export type Glass = (typeof GLASS_LEVELS)[number];

export interface AppSettings {
  notionToken: string;
  aiEndpoint: string;
  aiModel: string;
  theme: Theme;
  accent: Accent;
  fontSize: FontSize;
  glass: Glass;
  transparency: number;
  kanbanEndpoint: string;
  // Fields a record holds beyond these are carried along unchanged.
  [extra: string]: unknown;
}

export const DEFAULT_SETTINGS: Readonly<AppSettings> = Object.freeze({
  notionToken: '',
  aiEndpoint: '',
  aiModel: 'DeepSeek-V3.2',
  theme: 'dark',
  accent: 'blue',
  fontSize: 'medium',
  glass: 'medium',
  transparency: 100,
  kanbanEndpoint: '',
});

export function defaultSettings(): AppSettings {
  return { ...DEFAULT_SETTINGS };
}

function oneOf<T extends string>(value: unknown, allowed: readonly T[], fallback: T): T {
  return typeof value === 'string' && (allowed as readonly string[]).includes(value) ? (value as T) : fallback;
}

const text = (value: unknown, fallback: string): string => (typeof value === 'string' ? value : fallback);

// A transparency that is not a finite number counts as the default; the rest is kept to the
// slider's range.
export function normaliseTransparency(value: unknown): number {
  if (!finite(value)) return DEFAULT_SETTINGS.transparency;
  return Math.min(MAX_TRANSPARENCY, Math.max(0, value));
}

// The defaults overlaid with a stored object's fields. A value outside its field's set (a
// theme written by a newer version, a hand-edited record) counts as the default, so nothing
// downstream meets a value it cannot show.
export function settingsFromStored(stored: Record<string, unknown>): AppSettings {
  const d = DEFAULT_SETTINGS;
  return {
    ...d,
    ...stored,
    notionToken: text(stored.notionToken, d.notionToken),
    aiEndpoint: text(stored.aiEndpoint, d.aiEndpoint),
    aiModel: text(stored.aiModel, d.aiModel),
    theme: oneOf(stored.theme, THEMES, d.theme),
    accent: oneOf(stored.accent, ACCENTS, d.accent),
    fontSize: oneOf(stored.fontSize, FONT_SIZES, d.fontSize),
    glass: oneOf(stored.glass, GLASS_LEVELS, d.glass),
    transparency: normaliseTransparency(stored.transparency),
    kanbanEndpoint: text(stored.kanbanEndpoint, d.kanbanEndpoint),
  };
}

function parseRecord(textValue: string | null): Record<string, unknown> | null {
  if (textValue === null) return null;
  try {
    const parsed: unknown = JSON.parse(textValue);
    if (parsed === null || typeof parsed !== 'object' || Array.isArray(parsed)) return null;
    return parsed as Record<string, unknown>;
  } catch {
    return null;
  }
}

// The stored record as an object, with no defaults merged in; empty when absent or unreadable.
export function readLocalSettings(env: PageEnv = pageEnv()): Record<string, unknown> {
  return parseRecord(readItem(SETTINGS_KEY, env)) ?? {};
}

// The clear Notion token, trimmed, or "" — never rejects. Reads page storage on every call,
// so a token the main window saved is seen at the next call.
export async function getStoredNotionToken(env: PageEnv = pageEnv()): Promise<string> {
  try {
    const token = readLocalSettings(env).notionToken;
    if (typeof token !== 'string' || token === '') return '';
    return (await revealNotionToken(token)).trim();
  } catch {
    return '';
  }
}

// The quick panel's background: `transparency` of the current record, or of the older key's
// when the current one is absent or empty. `undefined` when there is no readable record;
// a record without the field gives the default.
export function readStoredTransparency(env: PageEnv = pageEnv()): number | undefined {
  const raw = readItem(SETTINGS_KEY, env) || readItem(LEGACY_SETTINGS_KEY, env);
  if (!raw) return undefined;
  try {
    const record = JSON.parse(raw) as { transparency?: unknown };
    return typeof record.transparency === 'number' ? record.transparency : DEFAULT_SETTINGS.transparency;
  } catch {
    return undefined;
  }
}

export type StoredToken =
  | { kind: 'none' }
  | { kind: 'clear'; token: string }
  | { kind: 'protected'; stored: string };

// What the stored record holds as its token; a token that is not text counts as none.
export function storedTokenOf(stored: Record<string, unknown>): StoredToken {
  const token = stored.notionToken;
  if (typeof token !== 'string' || token === '') return { kind: 'none' };
  return isProtectedToken(token) ? { kind: 'protected', stored: token } : { kind: 'clear', token };
}
