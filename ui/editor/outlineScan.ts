// The headings of the part of a Markdown note the parser has not reached yet, read
// line by line.
//
// The outline lists every heading of a note at once; the syntax tree of a note of
// several megabytes takes seconds to complete. Past the end of the tree the lines are
// read with the block rules that decide whether a line starting with "#" is a heading
// among the note's top-level blocks: not inside a fenced code block or an HTML block,
// not inside a list item or a quote. The tree's end is a place where every block
// before it has ended (see pieceParse), so the scan starts from a clean state there.
// When the tree is complete its own headings replace these.
import type { Parser, Tree } from '@lezer/common';
import type { OutlineHeading } from './outline';

/** A heading line found by the scan. */
interface Line {
  level: number;
  /** The line's text. */
  raw: string;
  from: number;
  line: number;
}

const ATX = /^ {0,3}(#{1,6})(?:[ \t]|$)/;
const FENCE = /^ {0,3}(`{3,}|~{3,})(.*)$/;
const QUOTE = /^ {0,3}>/;
const BULLET = /^( {0,3})([-+*])([ \t]+|$)(.*)$/;
const ORDERED = /^( {0,3})(\d{1,9})([.)])([ \t]+|$)(.*)$/;
const RULE = /^ {0,3}(?:(?:\*[ \t]*){3,}|(?:-[ \t]*){3,}|(?:_[ \t]*){3,})$/;
const BLANK = /^[ \t]*$/;

// HTML blocks: the start (read after the indentation) and the end, which may stand on
// the opening line itself; the last kind cannot interrupt a paragraph.
const BLANK_END = BLANK;
const HTML_BLOCKS: Array<[RegExp, RegExp]> = [
  [/^<(?:script|pre|style|textarea)(?:\s|>|$)/i, /<\/(?:script|pre|style|textarea)>/i],
  [/^\s*<!--/, /-->/],
  [/^\s*<\?/, /\?>/],
  [/^\s*<![A-Z]/, />/],
  [/^\s*<!\[CDATA\[/, /\]\]>/],
  [
    /^\s*<\/?(?:address|article|aside|base|basefont|blockquote|body|caption|center|col|colgroup|dd|details|dialog|dir|div|dl|dt|fieldset|figcaption|figure|footer|form|frame|frameset|h1|h2|h3|h4|h5|h6|head|header|hr|html|iframe|legend|li|link|main|menu|menuitem|nav|noframes|ol|optgroup|option|p|param|section|source|summary|table|tbody|td|tfoot|th|thead|title|tr|track|ul)(?:\s|\/?>|$)/i,
    BLANK_END,
  ],
  [/^\s*(?:<\/[a-z][\w-]*\s*>|<[a-z][\w-]*(\s+[a-z:_][\w-.]*(?:\s*=\s*(?:[^\s"'=<>`]+|'[^']*'|"[^"]*"))?)*\s*>)\s*$/i, BLANK_END],
];

const charTable = (chars: string): boolean[] => {
  const t: boolean[] = [];
  for (let i = 0; i < chars.length; i++) t[chars.charCodeAt(i)] = true;
  return t;
};
/** First characters of a line that may close a fenced code block. */
const MAY_CLOSE_FENCE = charTable(' \t`~');
/** First characters of a line that may be anything but the text of a paragraph or quote (blank lines too). */
const MAY_START_BLOCK = charTable(' \t\n\r#`~<-+*_0123456789');

/** The column of the first character that is no space or tab (tabs to the next multiple of 4). */
function indentOf(line: string): number {
  let col = 0;
  for (let i = 0; i < line.length; i++) {
    const c = line.charCodeAt(i);
    if (c === 32) col++;
    else if (c === 9) col += 4 - (col % 4);
    else break;
  }
  return col;
}

/** The line with its first `cols` columns of indentation taken off. */
function dedent(line: string, cols: number): string {
  let col = 0;
  let i = 0;
  while (i < line.length && col < cols) {
    const c = line.charCodeAt(i);
    if (c === 32) col++;
    else if (c === 9) col += 4 - (col % 4);
    else break;
    i++;
  }
  return line.slice(i);
}

interface Fence {
  close: RegExp;
}

/** The fences met so far, by their marker: a note holds only a few kinds. */
const fences = new Map<string, Fence>();

function openFence(line: string): Fence | null {
  const m = FENCE.exec(line);
  if (!m || (m[1][0] === '`' && m[2].includes('`'))) return null;
  let fence = fences.get(m[1]);
  if (!fence) {
    if (fences.size > 64) fences.clear();
    fence = { close: new RegExp(`^ {0,3}${m[1][0] === '`' ? '`' : '~'}{${m[1].length},}[ \\t]*$`) };
    fences.set(m[1], fence);
  }
  return fence;
}

/** The end of the HTML block the line opens; null when it opens none. */
function openHtml(line: string, inParagraph: boolean): RegExp | null {
  const rest = line.trimStart();
  if (rest[0] !== '<') return null;
  const kinds = inParagraph ? HTML_BLOCKS.length - 1 : HTML_BLOCKS.length;
  for (let i = 0; i < kinds; i++) if (HTML_BLOCKS[i][0].test(rest)) return HTML_BLOCKS[i][1];
  return null;
}

/** The list item a line opens: its content column. Null when the line opens none. */
function listItem(line: string, inParagraph: boolean, inList: boolean): number | null {
  if (RULE.test(line)) return null;
  const b = BULLET.exec(line);
  const o = b ? null : ORDERED.exec(line);
  if (!b && !o) return null;
  const [indent, marker, space, rest] = b ? [b[1], b[2], b[3], b[4]] : [o![1], o![2] + o![3], o![4], o![5]];
  const empty = BLANK.test(rest);
  // The first item of a list cannot interrupt a paragraph when it is empty or
  // numbered from anything but 1.
  if (inParagraph && !inList && (empty || (o && o[2] !== '1'))) return null;
  const at = indent.length + marker.length;
  let col = at;
  for (const ch of space) col += ch === '\t' ? 4 - (col % 4) : 1;
  const spaces = col - at;
  return at + (empty || spaces > 4 ? 1 : spaces);
}

/** What follows the marker of a list item's first line. */
function itemContent(line: string): string {
  return line.replace(/^ {0,3}(?:[-+*]|\d{1,9}[.)])[ \t]?/, '');
}

/** Whether a line can interrupt a paragraph (so is no lazy continuation of one). */
function interrupts(line: string, inList: boolean): boolean {
  return (
    ATX.test(line) ||
    openFence(line) !== null ||
    QUOTE.test(line) ||
    RULE.test(line) ||
    openHtml(line, true) !== null ||
    listItem(line, true, inList) !== null
  );
}

/** How far apart the places kept in `ScanMarks.marks` are at least. */
export const MARK_SPACING = 16384;

/**
 * The places where a scan stood with no block open (a line start after a blank line or
 * a closed block, outside lists): the scan from there on depends on nothing before it,
 * so after an edit the scan is made again only from the last such place before the
 * change to the first one past it where the scan before the edit stood clean as well.
 */
export interface ScanMarks {
  /** Out: such places, in order, at least MARK_SPACING apart; the first is where the scan started. */
  marks: number[];
  /** At such places from `stopFrom` on, `stopAt` may end the scan there. */
  stopFrom?: number;
  stopAt?: (pos: number) => boolean;
  /** Out: where the scan ended: the place `stopAt` took, or past the end of the text. */
  end: number;
}

/**
 * The heading lines among the top-level blocks of `text` from `from` on, which starts
 * line `firstLine`. `text` may be a part of the document starting at `base`: the places
 * found are the document's own.
 */
export function scanHeadingLines(text: string, from: number, firstLine: number, track?: ScanMarks, base = 0): Line[] {
  const out: Line[] = [];
  let nextMark = from;
  const stopFrom = track?.stopAt ? (track.stopFrom ?? from) : Infinity;
  let fence: Fence | null = null;
  let html: RegExp | null = null;
  // The content column of the outermost open list item; -1 outside lists.
  let listCol = -1;
  // A fenced code block inside that item.
  let innerFence: Fence | null = null;
  let paragraph = false;
  let lineNo = firstLine;
  let start = from - base;
  for (; start <= text.length; lineNo++) {
    if (track && !paragraph && !fence && !html && listCol < 0) {
      const at = base + start;
      if (at >= stopFrom && track.stopAt!(at)) break;
      if (at >= nextMark) {
        track.marks.push(at);
        nextMark = at + MARK_SPACING;
      }
    }
    let end = text.indexOf('\n', start);
    if (end < 0) end = text.length;
    const lineStart = start;
    start = end + 1;
    // Most lines are prose: nothing to read past their first character.
    const c = lineStart < end ? text.charCodeAt(lineStart) : 10;
    if (fence ? !MAY_CLOSE_FENCE[c] : !html && listCol < 0 && !MAY_START_BLOCK[c]) {
      if (!fence) paragraph = true;
      continue;
    }
    const line = text.slice(lineStart, end);
    if (fence) {
      if (fence.close.test(line)) fence = null;
      continue;
    }
    if (html) {
      if (html.test(line)) html = null;
      continue;
    }
    if (BLANK.test(line)) {
      paragraph = false;
      continue;
    }
    const indent = indentOf(line);
    if (listCol >= 0 && indent >= listCol) {
      // Inside the list item: no heading of the note's own, whatever it holds.
      const inner = dedent(line, listCol);
      if (innerFence) {
        if (innerFence.close.test(inner)) innerFence = null;
        paragraph = false;
      } else if (indentOf(inner) >= 4 && !paragraph) {
        // Indented code in the item.
      } else {
        innerFence = openFence(inner);
        paragraph = !innerFence && !ATX.test(inner) && !RULE.test(inner);
      }
      continue;
    }
    if (listCol >= 0) {
      if (paragraph && !innerFence && !interrupts(line, true)) continue; // lazy continuation
      const sibling = listItem(line, paragraph, true);
      if (sibling !== null) {
        listCol = sibling;
        innerFence = openFence(itemContent(line));
        paragraph = !innerFence && !BLANK.test(itemContent(line));
        continue;
      }
      listCol = -1;
      innerFence = null;
    }
    if (indent >= 4) {
      // Indented code, or the continuation of a paragraph.
      continue;
    }
    const atx = ATX.exec(line);
    if (atx) {
      out.push({ level: atx[1].length, raw: line, from: base + lineStart + atx[0].indexOf('#'), line: lineNo });
      paragraph = false;
      continue;
    }
    const opened = openFence(line);
    if (opened) {
      fence = opened;
      paragraph = false;
      continue;
    }
    const htmlEnd = openHtml(line, paragraph);
    if (htmlEnd) {
      html = htmlEnd.test(line) ? null : htmlEnd;
      paragraph = false;
      continue;
    }
    if (RULE.test(line)) {
      paragraph = false;
      continue;
    }
    const item = listItem(line, paragraph, false);
    if (item !== null) {
      listCol = item;
      innerFence = openFence(itemContent(line));
      paragraph = !innerFence && !BLANK.test(itemContent(line));
      continue;
    }
    // A quote or a paragraph line (a table row is one too).
    paragraph = true;
  }
  if (track) track.end = base + start;
  return out;
}

const collapse = (s: string) => s.replace(/\s+/g, ' ').trim();
/** Characters that inline markup is made of; a heading without them reads as it is written. */
const MARKUP = /[\\`*_[\]<>&~=!#]/;

/** The texts of heading lines with markup read so far, by line: an edit leaves most of them as they were. */
const markedTexts = new Map<string, string>();
const MARKED_TEXTS_KEPT = 50000;

/**
 * The outline headings of `text` from `from` on (the end of the tree). Headings holding markup get
 * their text from the Markdown parser, all of them in one parse: each heading line on
 * its own, separated by blank lines, parses as one heading block.
 */
export function scanHeadings(
  text: string,
  from: number,
  firstLine: number,
  parser: Parser,
  headingText: (tree: Tree, source: string) => Array<string | null>,
  track?: ScanMarks,
  base = 0,
): OutlineHeading[] {
  const lines = scanHeadingLines(text, from, firstLine, track, base);
  const marked: string[] = [];
  const texts: Array<string | null> = lines.map((l) => {
    const content = l.raw.replace(ATX, '');
    if (!MARKUP.test(content)) return collapse(content);
    const known = markedTexts.get(l.raw);
    if (known !== undefined) return known;
    marked.push(l.raw);
    return null;
  });
  if (marked.length > 0) {
    const source = marked.join('\n\n');
    const parsed = headingText(parser.parse(source), source);
    if (markedTexts.size > MARKED_TEXTS_KEPT) markedTexts.clear();
    let k = 0;
    for (let i = 0; i < texts.length; i++) {
      if (texts[i] !== null) continue;
      const t = parsed[k++] ?? '';
      texts[i] = t;
      markedTexts.set(lines[i].raw, t);
    }
  }
  const out: OutlineHeading[] = [];
  lines.forEach((l, i) => {
    const t = texts[i];
    if (t) out.push({ level: l.level, text: t, from: l.from, line: l.line });
  });
  return out;
}
