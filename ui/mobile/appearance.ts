// The phone layout's look: light, dark or following the system, applied as the
// document element's theme, and the font stack shared with the desktop.
import { applyFontStack, readFontStack } from '../workspace/look';
import { readRawPref, writeRawPref } from '../workspace/prefs';

export type Appearance = 'auto' | 'light' | 'dark';

export const APPEARANCE_KEY = 'penrik.mobile.appearance';
export const DARK_QUERY = '(prefers-color-scheme: dark)';

export function readAppearance(): Appearance {
  const v = readRawPref(APPEARANCE_KEY);
  return v === 'light' || v === 'dark' ? v : 'auto';
}

function systemDark(): boolean {
  try {
    return typeof window.matchMedia === 'function' && window.matchMedia(DARK_QUERY).matches;
  } catch {
    return false;
  }
}

export function resolvedTheme(appearance: Appearance): 'mobile-light' | 'mobile-dark' {
  const dark = appearance === 'dark' || (appearance === 'auto' && systemDark());
  return dark ? 'mobile-dark' : 'mobile-light';
}

export function applyAppearance(appearance: Appearance, root: HTMLElement = document.documentElement): void {
  root.setAttribute('data-theme', resolvedTheme(appearance));
}

export function storeAppearance(appearance: Appearance): void {
  writeRawPref(APPEARANCE_KEY, appearance);
  applyAppearance(appearance);
}

/**
 * Applies the stored look and follows the system's colour scheme while the stored
 * appearance is "auto"; answers the function that stops following it.
 */
export function installAppearance(): () => void {
  applyAppearance(readAppearance());
  applyFontStack(readFontStack());
  if (typeof window.matchMedia !== 'function') return () => {};
  const query = window.matchMedia(DARK_QUERY);
  const onChange = () => {
    if (readAppearance() === 'auto') applyAppearance('auto');
  };
  query.addEventListener('change', onChange);
  return () => query.removeEventListener('change', onChange);
}
