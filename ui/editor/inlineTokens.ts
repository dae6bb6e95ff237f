// Splits the text of a table cell into styled runs, each character keeping its offset
// in the source, so the cell can be drawn formatted and edited as plain Markdown.

export type InlineTokenKind = 'plain' | 'strong' | 'emphasis' | 'code' | 'link' | 'strike' | 'highlight' | 'image';

export interface InlineToken {
  kind: InlineTokenKind;
  /** The visible text: marks left out, escapes resolved (for a picture, its alt text). */
  text: string;
  /** For each character of `text`, its offset in the source. */
  offsets: number[];
  /** The source span of the whole form, marks included. */
  from: number;
  to: number;
  /** Link target or picture source. */
  target?: string;
  /** Picture title, when given. */
  title?: string;
}

const ASCII_PUNCT = /[!-/:-@[-`{-~]/;

interface Inner {
  text: string;
  offsets: number[];
  /** Index just past the inner text (where the closing delimiter starts). */
  end: number;
}

/**
 * Reads inner text from `start` up to the first unescaped `stop` character. A
 * backslash escapes any character; before ASCII punctuation it is dropped.
 */
function readInner(src: string, start: number, stop: string): Inner {
  let text = '';
  const offsets: number[] = [];
  let i = start;
  while (i < src.length && src[i] !== stop) {
    if (src[i] === '\\' && i + 1 < src.length) {
      if (ASCII_PUNCT.test(src[i + 1])) {
        text += src[i + 1];
        offsets.push(i + 1);
      } else {
        text += src[i] + src[i + 1];
        offsets.push(i, i + 1);
      }
      i += 2;
      continue;
    }
    text += src[i];
    offsets.push(i);
    i++;
  }
  return { text, offsets, end: i };
}

type Match = Omit<InlineToken, 'from'>;

function delimited(src: string, i: number, open: string, stopChar: string, kind: InlineTokenKind): Match | null {
  if (!src.startsWith(open, i)) return null;
  const inner = readInner(src, i + open.length, stopChar);
  if (inner.text === '' || !src.startsWith(open, inner.end)) return null;
  return { kind, text: inner.text, offsets: inner.offsets, to: inner.end + open.length };
}

function code(src: string, i: number): Match | null {
  if (src[i] !== '`') return null;
  const close = src.indexOf('`', i + 1);
  if (close < 0) return null;
  const offsets: number[] = [];
  for (let k = i + 1; k < close; k++) offsets.push(k);
  return { kind: 'code', text: src.slice(i + 1, close), offsets, to: close + 1 };
}

function link(src: string, i: number): Match | null {
  if (src[i] !== '[') return null;
  const inner = readInner(src, i + 1, ']');
  if (inner.text === '' || !src.startsWith('](', inner.end)) return null;
  const close = src.indexOf(')', inner.end + 2);
  if (close < 0) return null;
  return { kind: 'link', text: inner.text, offsets: inner.offsets, to: close + 1, target: src.slice(inner.end + 2, close) };
}

const PICTURE = /^!\[([^\]]*)\]\(([^\s)]+)(?:\s+"([^"]*)")?\)/;

function picture(src: string, i: number): Match | null {
  if (!src.startsWith('![', i)) return null;
  const m = PICTURE.exec(src.slice(i));
  if (!m) return null;
  const offsets: number[] = [];
  for (let k = 0; k < m[1].length; k++) offsets.push(i + 2 + k);
  return { kind: 'image', text: m[1], offsets, to: i + m[0].length, target: m[2], title: m[3] };
}

const FORMS: ((src: string, i: number) => Match | null)[] = [
  (s, i) => delimited(s, i, '**', '*', 'strong'),
  (s, i) => delimited(s, i, '__', '_', 'strong'),
  (s, i) => delimited(s, i, '*', '*', 'emphasis'),
  (s, i) => delimited(s, i, '_', '_', 'emphasis'),
  code,
  link,
  (s, i) => (s[i] === '\\' && i + 1 < s.length && ASCII_PUNCT.test(s[i + 1]) ? { kind: 'plain', text: s[i + 1], offsets: [i + 1], to: i + 2 } : null),
  (s, i) => delimited(s, i, '~~', '~', 'strike'),
  (s, i) => delimited(s, i, '==', '=', 'highlight'),
  picture,
];

/** The tokens of a text, left to right; neighbouring plain text forms one token. */
export function inlineTokens(src: string): InlineToken[] {
  const out: InlineToken[] = [];
  const pushPlain = (text: string, offsets: number[], from: number, to: number) => {
    const last = out[out.length - 1];
    if (last && last.kind === 'plain') {
      last.text += text;
      last.offsets.push(...offsets);
      last.to = to;
    } else out.push({ kind: 'plain', text, offsets: [...offsets], from, to });
  };
  let i = 0;
  while (i < src.length) {
    let match: Match | null = null;
    for (const form of FORMS) if ((match = form(src, i))) break;
    if (!match) {
      pushPlain(src[i], [i], i, i + 1);
      i++;
    } else if (match.kind === 'plain') {
      pushPlain(match.text, match.offsets, i, match.to);
      i = match.to;
    } else {
      out.push({ ...match, from: i });
      i = match.to;
    }
  }
  return out;
}
