// Pipe tables as text: the two parse forms (plain cell texts for rewriting, cells with
// document positions for drawing and editing), the serialiser, and the conversion of
// a cell's Markdown to the text shown while it is edited and back.

export type Align = 'left' | 'center' | 'right' | '';

export interface TableText {
  header: string[];
  align: Align[];
  rows: string[][];
}

export interface PosCell {
  /** The cell's Markdown, escapes kept. */
  text: string;
  from: number;
  to: number;
}

export interface TablePositions {
  header: PosCell[];
  align: Align[];
  rows: PosCell[][];
}

const DELIMITER = /^\|?[\s:|-]*-[\s:|-]*\|?$/;

const PIPE = 124;
const BACKSLASH = 92;
const SPACE = 32;
const TAB = 9;
/** Whether a character code is a blank as `\s` sees it (line breaks included). */
const isBlankCode = (c: number) =>
  c === SPACE || (c >= TAB && c <= 13) || c === 0xa0 || c === 0x1680 || (c >= 0x2000 && c <= 0x200a) || c === 0x2028 || c === 0x2029 || c === 0x202f || c === 0x205f || c === 0x3000 || c === 0xfeff;

/**
 * The cells of one table line starting at document position `base`: the pieces between "|" not preceded by a backslash.
 * Read by character codes: a long table's lines are split on every rewrite and drawing.
 */
export function splitRow(line: string, base: number): PosCell[] {
  let start = 0;
  let end = line.length;
  while (start < end && isBlankCode(line.charCodeAt(start))) start++;
  while (end > start && isBlankCode(line.charCodeAt(end - 1))) end--;
  if (line.charCodeAt(start) === PIPE) start++;
  if (end > start && line.charCodeAt(end - 1) === PIPE && line.charCodeAt(end - 2) !== BACKSLASH) end--;
  const cells: PosCell[] = [];
  let from = start;
  const push = (a: number, b: number) => {
    while (a < b && (line.charCodeAt(a) === SPACE || line.charCodeAt(a) === TAB)) a++;
    while (b > a && (line.charCodeAt(b - 1) === SPACE || line.charCodeAt(b - 1) === TAB)) b--;
    cells.push({ text: line.slice(a, b), from: base + a, to: base + b });
  };
  for (let i = start; i < end; i++) {
    if (line.charCodeAt(i) === PIPE && line.charCodeAt(i - 1) !== BACKSLASH) {
      push(from, i);
      from = i + 1;
    }
  }
  push(from, end);
  return cells;
}

function alignOf(cell: string): Align {
  const c = cell.trim();
  const left = c.startsWith(':');
  const right = c.endsWith(':') && c.length > 0;
  if (left && right && c.length > 1) return 'center';
  if (right) return 'right';
  if (left) return 'left';
  return '';
}

const unescapePipes = (s: string) => s.replace(/\\\|/g, '|');

function isDelimiter(line: string): boolean {
  return DELIMITER.test(line.trim());
}

/**
 * Whether `text` is a table as `parseTableText` sees it (its second non-blank line is an
 * alignment row), read without splitting its rows: a thousand-row table is looked at on
 * every change next to it.
 */
export function isTableText(text: string): boolean {
  const breaks = /\r\n|\r|\n/g;
  let found = 0;
  for (let start = 0; start <= text.length; ) {
    const m = breaks.exec(text);
    const end = m ? m.index : text.length;
    const line = text.slice(start, end);
    if (line.trim() !== '' && ++found === 2) return isDelimiter(line);
    if (!m) break;
    start = end + m[0].length;
  }
  return false;
}

/** The text form of a table, or null when the text is not a table. */
export function parseTableText(text: string): TableText | null {
  const lines = text.split(/\r\n|\r|\n/).filter((l) => l.trim() !== '');
  if (lines.length < 2 || !isDelimiter(lines[1])) return null;
  const cells = (line: string) => splitRow(line, 0).map((c) => unescapePipes(c.text));
  return {
    header: cells(lines[0]),
    align: splitRow(lines[1], 0).map((c) => alignOf(c.text)),
    rows: lines.slice(2).map(cells),
  };
}

/** The position form of a table whose text starts at `base`, or null. */
export function parseTablePositions(text: string, base: number): TablePositions | null {
  const lines: { text: string; from: number }[] = [];
  const re = /\r\n|\r|\n/g;
  let at = 0;
  for (let m = re.exec(text); ; m = re.exec(text)) {
    const end = m ? m.index : text.length;
    lines.push({ text: text.slice(at, end), from: base + at });
    if (!m) break;
    at = m.index + m[0].length;
  }
  if (lines.length < 2 || !isDelimiter(lines[1].text)) return null;
  return {
    header: splitRow(lines[0].text, lines[0].from),
    align: splitRow(lines[1].text, 0).map((c) => alignOf(c.text)),
    rows: lines
      .slice(2)
      .filter((l) => l.text.trim() !== '')
      .map((l) => splitRow(l.text, l.from)),
  };
}

const ALIGN_MARK: Record<Align, string> = { center: ':---:', right: '---:', left: ':---', '': '---' };

/** A cell's text as written in a row: pipes escaped, and never a backslash right before the closing pipe. */
function writeCell(text: string): string {
  return text.replace(/\|/g, '\\|');
}

function writeRow(cells: string[]): string {
  // The blank after each cell keeps a trailing backslash from escaping the pipe.
  return `| ${cells.map(writeCell).join(' | ')} |`;
}

/**
 * The table's Markdown. Short rows are filled with empty cells; cells beyond the
 * header's count are kept after the last column, since they are text of the note.
 */
export function serializeTable(table: TableText, eol = '\n'): string {
  const width = table.header.length;
  const lines = [
    writeRow(table.header),
    `| ${table.header.map((_, i) => ALIGN_MARK[table.align[i] ?? '']).join(' | ')} |`,
    ...table.rows.map((row) => writeRow(row.length >= width ? row : [...row, ...Array<string>(width - row.length).fill('')])),
  ];
  return lines.join(eol);
}

const BR = /<br\s*\/?>/gi;

/** The text shown while a cell is edited: "\|" as "|", "<br>" as a line break. */
export function cellShownText(markdown: string): string {
  return unescapePipes(markdown).replace(BR, '\n');
}

/** For each character of the shown text (and its end), the offset in the Markdown. */
export function shownToMarkdownOffsets(markdown: string): number[] {
  const out: number[] = [];
  let i = 0;
  while (i < markdown.length) {
    out.push(i);
    if (markdown[i] === '\\' && markdown[i + 1] === '|') {
      i += 2;
      continue;
    }
    BR.lastIndex = i;
    const br = markdown[i] === '<' ? BR.exec(markdown) : null;
    i = br && br.index === i ? i + br[0].length : i + 1;
  }
  out.push(markdown.length);
  return out;
}

/** The shown offset of the character at (or first after) a Markdown offset. */
export function markdownToShownOffset(markdown: string, offset: number): number {
  const offsets = shownToMarkdownOffsets(markdown);
  const at = offsets.findIndex((o) => o >= offset);
  return at < 0 ? offsets.length - 1 : at;
}

/** The Markdown written back for a cell's typed text. */
export function cellMarkdown(typed: string): string {
  return typed.replace(/\r\n?/g, '\n').replace(/\|/g, '\\|').replace(/\n/g, '<br>');
}

/** Whether a line can continue a table block. */
export const isTableLine = (line: string) => line.includes('|');
