// The fonts and colours of a Word document: from the user's settings and the page's
// theme, read in the page and sent with the request to the export view, which has
// neither.
import { readStringPref } from '../workspace/prefs';
import type { WordStyle } from './fontStacks';

export interface DocxFonts {
  latin: string;
  complex: string;
  eastAsian: string | null;
}

export function docxStyleFonts(style: WordStyle): DocxFonts {
  const pref = (key: string) => readStringPref(key, '').trim();
  return {
    latin: pref('export.docxFontLatin') || style.fonts.latin,
    complex: pref('export.docxFontComplex') || style.fonts.complex,
    eastAsian: pref('export.docxFontEastAsian') || style.fonts.eastAsian,
  };
}

export interface DocxColours {
  heading: string;
  tableHeader: string;
  codeBg: string;
  accent: string;
}

/** A CSS colour as six upper-case hex digits, or null when it is no plain colour. */
export function hexColour(value: string): string | null {
  const v = value.trim();
  let m = /^#([0-9a-f]{3})$/i.exec(v);
  if (m) return [...m[1]].map((d) => d + d).join('').toUpperCase();
  m = /^#([0-9a-f]{6})$/i.exec(v);
  if (m) return m[1].toUpperCase();
  m = /^rgba?\(\s*(\d+)\s*,\s*(\d+)\s*,\s*(\d+)\s*(?:,[^)]*)?\)$/i.exec(v);
  if (m) return m.slice(1, 4).map((n) => Math.min(255, Number(n)).toString(16).padStart(2, '0')).join('').toUpperCase();
  return null;
}

export function docxColours(): DocxColours {
  const read = (prop: string, fallback: string) => {
    try {
      return hexColour(getComputedStyle(document.documentElement).getPropertyValue(prop)) ?? fallback;
    } catch {
      return fallback;
    }
  };
  return {
    heading: read('--heading', '183F46'),
    tableHeader: read('--surface-strong', 'ECE7DC'),
    codeBg: read('--codeblock-bg', 'F6F5EC'),
    accent: read('--accent', '28666E'),
  };
}

/** What the page sends for a Word document's look. */
export interface DocxLook {
  fonts: DocxFonts;
  colours: DocxColours;
}
