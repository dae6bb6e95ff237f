// The colour theme and font stack, read from the page settings and applied to the
// document element where the stylesheet picks them up.
import { readRawPref, writeRawPref } from './prefs';

export type Theme = 'clean' | 'warm' | 'nord' | 'solarized';
export type FontStack = 'system' | 'inter' | 'noto';

export const THEME_KEY = 'penrik.theme';
export const FONT_STACK_KEY = 'penrik.fontStack';

/** The status bar's cycles, in order. */
export const THEMES: Theme[] = ['clean', 'warm', 'nord', 'solarized'];
export const FONT_STACKS: FontStack[] = ['system', 'inter', 'noto'];

export const THEME_LABELS: Record<Theme, string> = { clean: 'Clean', warm: 'Warm', nord: 'Nord', solarized: 'Solar' };
export const FONT_STACK_LABELS: Record<FontStack, string> = { system: 'System', inter: 'Inter', noto: 'Noto' };

export function readTheme(): Theme {
  const v = readRawPref(THEME_KEY);
  return v === 'warm' || v === 'nord' || v === 'solarized' || v === 'clean' ? v : 'clean';
}

export function readFontStack(): FontStack {
  const v = readRawPref(FONT_STACK_KEY);
  if (v === 'inter' || v === 'noto' || v === 'system') return v;
  return v === 'serif' ? 'noto' : 'system';
}

export function nextOf<T>(list: T[], current: T): T {
  return list[(list.indexOf(current) + 1) % list.length];
}

/** "warm" is the stylesheet's base palette, so it carries no attribute. */
export function applyTheme(theme: Theme, root: HTMLElement = document.documentElement): void {
  if (theme === 'warm') root.removeAttribute('data-theme');
  else root.setAttribute('data-theme', theme);
}

export function applyFontStack(font: FontStack, root: HTMLElement = document.documentElement): void {
  root.setAttribute('data-font-stack', font);
}

export function applyLook(theme: Theme, font: FontStack, root: HTMLElement = document.documentElement): void {
  applyTheme(theme, root);
  applyFontStack(font, root);
}

/** Stores and applies a theme; a refused store is ignored. */
export function storeTheme(theme: Theme): void {
  writeRawPref(THEME_KEY, theme);
  applyTheme(theme);
}

export function storeFontStack(font: FontStack): void {
  writeRawPref(FONT_STACK_KEY, font);
  applyFontStack(font);
}
