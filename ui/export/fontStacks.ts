// The fonts of the exports: the Word styles with their own fonts and sizes, and the
// CSS font lists the PDF export prints with. The export settings preview uses both.
import { loadCaptureSettings } from '../capture/captureSettings';

export interface WordStyle {
  key: 'sarabun-th' | 'cordia';
  label: string;
  fonts: { latin: string; complex: string; eastAsian: string | null };
  /** Sizes in half-points. */
  bodySize: number;
  headingSizes: [number, number, number, number, number, number];
}

export const WORD_STYLES: readonly WordStyle[] = [
  {
    key: 'sarabun-th',
    label: 'TH Sarabun New 16pt',
    fonts: { latin: 'TH Sarabun New', complex: 'TH Sarabun New', eastAsian: null },
    bodySize: 32,
    headingSizes: [52, 44, 38, 36, 32, 30],
  },
  {
    key: 'cordia',
    label: 'Cordia New (14pt body, 20/18/16 headings)',
    fonts: { latin: 'Cordia New', complex: 'Cordia New', eastAsian: null },
    bodySize: 28,
    headingSizes: [40, 36, 32, 28, 28, 28],
  },
];

/** The Word styles as the export menu and settings offer them. */
export const DOCX_STYLE_OPTIONS = WORD_STYLES;

/** The style of a key; an unknown key counts as the first style. */
export function wordStyle(key: string): WordStyle {
  return WORD_STYLES.find((s) => s.key === key) ?? WORD_STYLES[0];
}

/** A font name as a CSS family: in double quotes, with inner ones dropped; empty stays empty. */
export function quotedFamily(name: string): string {
  const bare = name.replace(/"/g, '').trim();
  return bare ? `"${bare}"` : '';
}

const LATIN = ['system-ui', '-apple-system', '"Segoe UI"', 'Roboto', '"Helvetica Neue"', 'Arial'];
const THAI = ['Tahoma', '"Leelawadee UI"', 'Thonburi', '"Sukhumvit Set"', '"Noto Sans Thai"'];
const EAST_ASIAN = [
  '"Yu Gothic UI"',
  '"Hiragino Sans"',
  '"Noto Sans CJK JP"',
  '"Microsoft YaHei"',
  '"PingFang SC"',
  '"Noto Sans CJK SC"',
  '"Microsoft JhengHei"',
  '"PingFang TC"',
  '"Noto Sans CJK TC"',
  '"Malgun Gothic"',
  '"Apple SD Gothic Neo"',
  '"Noto Sans CJK KR"',
];
const OTHER_SCRIPTS = [
  '"Geeza Pro"',
  '"Noto Sans Arabic"',
  '"Arial Hebrew"',
  '"Noto Sans Hebrew"',
  '"Nirmala UI"',
  '"Devanagari Sangam MN"',
  '"Noto Sans Devanagari"',
  '"Khmer Sangam MN"',
  '"Noto Sans Khmer"',
  '"Lao Sangam MN"',
  '"Noto Sans Lao"',
  '"Myanmar Text"',
  '"Myanmar Sangam MN"',
  '"Noto Sans Myanmar"',
];
const MONO = ['"Cascadia Code"', '"SF Mono"', 'Menlo', 'Consolas', '"DejaVu Sans Mono"', 'ui-monospace'];

/** The Thai and code lists as bare family names, for screens that check what is installed. */
export const THAI_FONT_NAMES: readonly string[] = bareNames(THAI);
export const MONO_FONT_NAMES: readonly string[] = bareNames(MONO);

function bareNames(list: readonly string[]): string[] {
  return list.map((f) => f.replace(/"/g, '')).filter((f) => !f.startsWith('ui-'));
}

function stack(parts: string[]): string {
  return parts.filter((p) => p !== '').join(',');
}

export interface FontStacks {
  bodyStack: string;
  monoStack: string;
}

/** The body and code font lists from the chosen fonts (empty: the built-in lists only). */
export function exportFontStacks(latin: string, thai: string, mono: string): FontStacks {
  return {
    bodyStack: stack([quotedFamily(latin), ...LATIN, quotedFamily(thai), ...THAI, ...EAST_ASIAN, ...OTHER_SCRIPTS, 'sans-serif']),
    monoStack: stack([quotedFamily(mono), ...MONO, ...THAI, 'monospace']),
  };
}

/**
 * The PDF's font lists: of the given fonts, or else of the saved export settings,
 * read afresh at every call.
 */
export function pdfFontStacks(fonts?: { latin: string; thai: string; mono: string }): FontStacks {
  if (fonts) return exportFontStacks(fonts.latin, fonts.thai, fonts.mono);
  const s = loadCaptureSettings();
  return exportFontStacks(s.pdfFontLatin, s.pdfFontThai, s.pdfFontMono);
}
