// The main window's look from the settings: theme, accent, base font size, glass and the
// dark background's transparency, as attributes and style variables on the root element.
import { DEFAULT_SETTINGS, type AppSettings } from '../shared/model';

interface AccentRow {
  primary: string;
  tint: string;
  text: string;
}

export const ACCENT_ROWS: Readonly<Record<string, AccentRow>> = {
  blue: { primary: '#0a84ff', tint: 'rgba(10,132,255,0.12)', text: '#0a84ff' },
  purple: { primary: '#bf5af2', tint: 'rgba(191,90,242,0.12)', text: '#bf5af2' },
  green: { primary: '#30d158', tint: 'rgba(48,209,88,0.12)', text: '#30d158' },
  orange: { primary: '#ff9f0a', tint: 'rgba(255,159,10,0.12)', text: '#ff9f0a' },
  red: { primary: '#ff453a', tint: 'rgba(255,69,58,0.12)', text: '#ff453a' },
  pink: { primary: '#ff375f', tint: 'rgba(255,55,95,0.12)', text: '#ff375f' },
};

export const FONT_SIZE_ROWS: Readonly<Record<string, string>> = { small: '12px', medium: '13px', large: '14px' };
// Every text size of the pages is its medium size times this factor (exactly 1 for medium).
export const FONT_SCALE_ROWS: Readonly<Record<string, string>> = { small: 'calc(12 / 13)', medium: '1', large: 'calc(14 / 13)' };

export const GLASS_ROWS: Readonly<Record<string, { blur: number; opacity: number }>> = {
  low: { blur: 30, opacity: 0.85 },
  medium: { blur: 50, opacity: 0.7 },
  high: { blur: 80, opacity: 0.55 },
};

export const DARK_SCHEME_QUERY = '(prefers-color-scheme: dark)';

export interface AppearanceTarget {
  root: HTMLElement;
  prefersDark: () => boolean;
}

function defaultTarget(): AppearanceTarget {
  return {
    root: document.documentElement,
    prefersDark: () => typeof window.matchMedia === 'function' && window.matchMedia(DARK_SCHEME_QUERY).matches,
  };
}

const row = <T,>(table: Readonly<Record<string, T>>, key: unknown, fallback: string): T =>
  (typeof key === 'string' ? table[key] : undefined) ?? (table[fallback] as T);

export function applyAppearance(record: AppSettings, target: AppearanceTarget = defaultTarget()): void {
  const { root } = target;
  const dark = record.theme === 'dark' || (record.theme === 'auto' && target.prefersDark());
  root.setAttribute('data-theme', dark ? 'dark' : 'light');
  const accent = row(ACCENT_ROWS, record.accent, 'blue');
  root.style.setProperty('--accent-primary', accent.primary);
  root.style.setProperty('--accent-bg', accent.tint);
  root.style.setProperty('--accent-text', accent.text);
  root.style.setProperty('--font-size-base', row(FONT_SIZE_ROWS, record.fontSize, 'medium'));
  root.style.setProperty('--font-scale', row(FONT_SCALE_ROWS, record.fontSize, 'medium'));
  const glass = row(GLASS_ROWS, record.glass, 'medium');
  root.style.setProperty('--glass-blur', `${glass.blur}px`);
  root.style.setProperty('--glass-opacity', String(glass.opacity));
  const t = typeof record.transparency === 'number' ? record.transparency : DEFAULT_SETTINGS.transparency;
  root.style.setProperty('--bg-alpha', String((255 - t) / 255));
}
