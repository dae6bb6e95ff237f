// The colour theme and font stack, read from the page settings and applied to the
// document element where the stylesheet picks them up.
import { readRawPref } from './prefs';

export type Theme = 'clean' | 'warm' | 'nord' | 'solarized';
export type FontStack = 'system' | 'inter' | 'noto';

export function readTheme(): Theme {
  const v = readRawPref('penrik.theme');
  return v === 'warm' || v === 'nord' || v === 'solarized' || v === 'clean' ? v : 'clean';
}

export function readFontStack(): FontStack {
  const v = readRawPref('penrik.fontStack');
  if (v === 'inter' || v === 'noto' || v === 'system') return v;
  return v === 'serif' ? 'noto' : 'system';
}

/** "warm" is the stylesheet's base palette, so it carries no attribute. */
export function applyLook(theme: Theme, font: FontStack, root: HTMLElement = document.documentElement): void {
  if (theme === 'warm') root.removeAttribute('data-theme');
  else root.setAttribute('data-theme', theme);
  root.setAttribute('data-font', font);
}
