// The inline formats (bold, italic, strike, highlight, code): their marks, how marks
// around a selection are found, and the toggle on a plain text such as a table cell.
import type { FormatName } from './activeFormats';
import { inlineTokens, type InlineToken, type InlineTokenKind } from './inlineTokens';
import { wordAtCaret } from './wordAtCaret';

export type InlineFormat = 'bold' | 'italic' | 'strike' | 'highlight' | 'inlineCode';

export interface InlineFormatSpec {
  node: string;
  mark: string;
  write: string;
  recognised: readonly string[];
  token: InlineTokenKind;
}

export const INLINE_FORMATS: Record<InlineFormat, InlineFormatSpec> = {
  bold: { node: 'StrongEmphasis', mark: 'EmphasisMark', write: '**', recognised: ['**', '__'], token: 'strong' },
  italic: { node: 'Emphasis', mark: 'EmphasisMark', write: '_', recognised: ['_', '*'], token: 'emphasis' },
  strike: { node: 'Strikethrough', mark: 'StrikethroughMark', write: '~~', recognised: ['~~'], token: 'strike' },
  highlight: { node: 'Highlight', mark: 'HighlightMark', write: '==', recognised: ['=='], token: 'highlight' },
  inlineCode: { node: 'InlineCode', mark: 'CodeMark', write: '`', recognised: ['`'], token: 'code' },
};

export const INLINE_FORMAT_NAMES = Object.keys(INLINE_FORMATS) as InlineFormat[];

export function isInlineFormat(name: string): name is InlineFormat {
  return Object.prototype.hasOwnProperty.call(INLINE_FORMATS, name);
}

// A Thai vowel or tone mark belongs to its word like a letter does.
const WORD_CHAR = /[\p{L}\p{N}\p{M}]/u;

/** Italic writes "*" against a letter or digit ("_" does not work inside a word). */
export function chooseMark(format: InlineFormat, before: string, after: string): string {
  if (format === 'italic' && (WORD_CHAR.test(before) || WORD_CHAR.test(after))) return '*';
  return INLINE_FORMATS[format].write;
}

export type MarkPair = [[number, number], [number, number]];

/**
 * Marks of the format standing around [from, to) in `text`: just outside both ends,
 * else just inside both ends. A one-character mark does not count when the same
 * character stands beside it on its outer side ("**" is no italic "*").
 */
export function findMarks(text: string, from: number, to: number, recognised: readonly string[]): MarkPair | null {
  if (from === to) return null;
  for (const m of recognised) {
    const r = m.length;
    const single = r === 1;
    if (from - r >= 0 && text.startsWith(m, from - r) && text.startsWith(m, to)) {
      if (!single || (text[from - r - 1] !== m && text[to + r] !== m)) {
        return [
          [from - r, from],
          [to, to + r],
        ];
      }
    }
    if (to - from > 2 * r && text.startsWith(m, from) && text.startsWith(m, to - r)) {
      if (!single || (text[from - 1] !== m && text[to] !== m)) {
        return [
          [from, from + r],
          [to - r, to],
        ];
      }
    }
  }
  return null;
}

export interface TextEdit {
  text: string;
  from: number;
  to: number;
}

interface Run {
  from: number;
  to: number;
  marks: MarkPair;
}

function runsOf(tokens: InlineToken[], format: InlineFormat): Run[] {
  const spec = INLINE_FORMATS[format];
  const s = format === 'italic' || format === 'inlineCode' ? 1 : 2;
  return tokens
    .filter((t) => t.kind === spec.token)
    .map((t) => ({
      // The run is its text; the marks stand on either side of it.
      from: t.from + s,
      to: t.to - s,
      marks: [
        [t.from, t.from + s],
        [t.to - s, t.to],
      ] as MarkPair,
    }));
}

const holds = (run: { from: number; to: number }, from: number, to: number) =>
  from === to ? run.from < from && from < run.to : run.from <= from && to <= run.to;

function marksInText(tokens: InlineToken[], text: string, from: number, to: number, format: InlineFormat): MarkPair | null {
  const run = runsOf(tokens, format).find((r) => holds(r, from, to));
  if (run) return run.marks;
  const inCode = format !== 'inlineCode' && runsOf(tokens, 'inlineCode').some((r) => r.from < from && to < r.to);
  if (inCode) return null;
  return findMarks(text, from, to, INLINE_FORMATS[format].recognised);
}

/** Toggles an inline format on a plain text (a table cell) for the selection [from, to). */
export function toggleFormatInText(text: string, from: number, to: number, format: InlineFormat): TextEdit {
  const tokens = inlineTokens(text);
  const marks = marksInText(tokens, text, from, to, format);
  if (marks) {
    const [[a, b], [c, d]] = marks;
    const shift = (pos: number) => pos - Math.max(0, Math.min(pos, b) - a) - Math.max(0, Math.min(pos, d) - c);
    return { text: text.slice(0, a) + text.slice(b, c) + text.slice(d), from: shift(from), to: shift(to) };
  }
  if (from === to) {
    const inCode = format !== 'inlineCode' && runsOf(tokens, 'inlineCode').some((r) => r.from < from && from < r.to);
    const word = inCode ? null : wordAtCaret(text, from);
    if (!word) return { text, from, to };
    const mark = chooseMark(format, text[word.from - 1] ?? '', text[word.to] ?? '');
    return {
      text: text.slice(0, word.from) + mark + text.slice(word.from, word.to) + mark + text.slice(word.to),
      from: from + mark.length,
      to: from + mark.length,
    };
  }
  const mark = chooseMark(format, text[from - 1] ?? '', text[to] ?? '');
  return {
    text: text.slice(0, from) + mark + text.slice(from, to) + mark + text.slice(to),
    from: from + mark.length,
    to: to + mark.length,
  };
}

/** The inline formats in force for a selection in a table cell's text. */
export function cellActiveFormats(text: string, from: number, to: number): Set<FormatName> {
  const tokens = inlineTokens(text);
  const out = new Set<FormatName>();
  for (const format of INLINE_FORMAT_NAMES) if (marksInText(tokens, text, from, to, format)) out.add(format);
  return out;
}
