// The fonts of the exports: the Word styles with their own fonts and sizes, and the
// CSS font lists the PDF export prints with. The export settings preview uses both.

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

function stack(parts: string[]): string {
  return parts.filter((p) => p !== '').join(', ');
}

/** The body and code font lists of a PDF, from the chosen fonts (empty: the defaults). */
export function pdfFontStacks(fonts: { latin: string; thai: string; mono: string }): {
  bodyStack: string;
  monoStack: string;
} {
  return {
    bodyStack: stack([
      quotedFamily(fonts.latin),
      ...LATIN,
      quotedFamily(fonts.thai),
      ...THAI,
      ...EAST_ASIAN,
      ...OTHER_SCRIPTS,
      'sans-serif',
    ]),
    monoStack: stack([quotedFamily(fonts.mono), ...MONO, ...THAI, 'monospace']),
  };
}
