// The Word document of a parsed note, from what the page gathered for it: pictures and
// diagrams as bytes, list-number widths already measured, fonts and colours. It
// touches no page, so that a worker can build it and end, giving its memory back.
import {
  AlignmentType,
  BorderStyle,
  Document,
  ExternalHyperlink,
  ImageRun,
  LevelFormat,
  Packer,
  Paragraph,
  ShadingType,
  Table,
  TableCell,
  TableRow,
  TextRun,
  WidthType,
  XmlComponent,
  type IRunOptions,
  type ParagraphChild,
} from 'docx';
import { zipSync, type Zippable } from 'fflate';
import type { Root, RootContent, PhrasingContent, List, ListItem } from 'mdast';
import type { WordStyle } from './fontStacks';
import { timedPart } from './exportTiming';
import { markdownTree } from './markdownTree';

/** Deepest list level. */
const MAX_LEVEL = 8;
const TOP_INDENT = 120;

export interface FontSet {
  ascii?: string;
  hAnsi?: string;
  cs?: string;
  eastAsia?: string;
}
export function fontSet(f: { latin: string; complex: string; eastAsian: string | null }): FontSet {
  const out: FontSet = {};
  if (f.latin) {
    out.ascii = f.latin;
    out.hAnsi = f.latin;
  }
  if (f.complex) out.cs = f.complex;
  if (f.eastAsian) out.eastAsia = f.eastAsian;
  return out;
}

export interface DocxColours {
  heading: string;
  tableHeader: string;
  codeBg: string;
  accent: string;
}

// --- scripts and runs ------------------------------------------------------------

export type ScriptClass = 'thai' | 'arabic' | 'hebrew' | 'devanagari' | 'none' | 'other';

const inRanges = (cp: number, ranges: [number, number][]) => ranges.some(([a, b]) => cp >= a && cp <= b);

export function scriptOfCodePoint(cp: number): ScriptClass {
  if (cp >= 0x0e00 && cp <= 0x0e7f) return 'thai';
  if (inRanges(cp, [[0x0600, 0x06ff], [0x0750, 0x077f], [0x08a0, 0x08ff], [0xfb50, 0xfdff], [0xfe70, 0xfeff]])) return 'arabic';
  if (inRanges(cp, [[0x0590, 0x05ff], [0xfb1d, 0xfb4f]])) return 'hebrew';
  if (inRanges(cp, [[0x0900, 0x097f], [0xa8e0, 0xa8ff]])) return 'devanagari';
  if (cp >= 0x0300 && cp <= 0x036f) return 'none';
  return /\p{L}/u.test(String.fromCodePoint(cp)) ? 'other' : 'none';
}

/** The text cut into runs of one script; blanks, digits and marks stay with the run before them. */
export function splitScriptRuns(text: string): { text: string; script: ScriptClass }[] {
  const runs: { text: string; script: ScriptClass }[] = [];
  let waiting = '';
  for (const ch of text) {
    const cls = scriptOfCodePoint(ch.codePointAt(0)!);
    const last = runs[runs.length - 1];
    if (cls === 'none') {
      if (last) last.text += ch;
      else waiting += ch;
    } else if (last && last.script === cls) {
      last.text += ch;
    } else {
      runs.push({ text: waiting + ch, script: cls });
      waiting = '';
    }
  }
  if (runs.length === 0 && waiting !== '') runs.push({ text: waiting, script: 'other' });
  return runs;
}

/** The complex-script mark of a run's properties: an empty w:cs. */
class ComplexScriptMark extends XmlComponent {
  constructor() {
    super('w:cs');
  }
}

// Run properties that the schema puts after w:cs.
const AFTER_CS = new Set(['w:em', 'w:lang', 'w:eastAsianLayout', 'w:specVanish', 'w:oMath', 'w:rPrChange']);

/** A text run whose properties carry the complex-script mark, where the schema orders it. */
export class ComplexScriptRun extends TextRun {
  constructor(options: IRunOptions) {
    super(options);
    const props = (this as unknown as { properties: { root: { rootKey?: string }[] } }).properties.root;
    const at = props.findIndex((e) => AFTER_CS.has(e.rootKey ?? ''));
    const mark = new ComplexScriptMark() as unknown as { rootKey?: string };
    if (at < 0) props.push(mark);
    else props.splice(at, 0, mark);
  }
}

interface Format {
  bold?: boolean;
  italics?: boolean;
  strike?: boolean;
}

function textRuns(text: string, format: Format, font?: FontSet, extra: Partial<IRunOptions> = {}): TextRun[] {
  return splitScriptRuns(text).map((r) => {
    const options: IRunOptions = { text: r.text, ...format, ...extra, ...(font ? { font } : {}) };
    return r.script === 'thai' ? new ComplexScriptRun(options) : new TextRun(options);
  });
}

// --- lists ------------------------------------------------------------------------

export function widestLabel(parentTemplate: string | null, start: number, count: number): string {
  const k = String(Math.max(1, start + count - 1)).length;
  const w = '8'.repeat(k);
  return parentTemplate !== null ? `${parentTemplate.replace(/\.$/, '')}.${w}` : `${w}.`;
}

export function levelTemplate(level: number): string {
  if (level === 0) return '8.';
  return Array.from({ length: level + 1 }, () => '8').join('.');
}

export interface IndentMeter {
  hanging(label: string): number;
  bulletWidth: number;
}

interface ListContext {
  ordered: boolean;
  level: number;
  numbering: { reference: string; instance: number; depth: number } | null;
  template: string | null;
  textLeft: number;
  hanging: number;
}

// --- pictures ---------------------------------------------------------------------

export interface LoadedPicture {
  data: Uint8Array;
  type: 'png' | 'jpg' | 'gif' | 'bmp';
  width: number;
  height: number;
}

type PictureOptions = {
  type: LoadedPicture['type'];
  data: Uint8Array;
  transformation: { width: number; height: number };
  altText?: { name: string; title: string; description: string };
};

/**
 * A picture run. The library names a picture's file by a digest of its bytes, taken
 * in script, which for many large pictures is most of the time the document takes
 * to build: the run is named by a digest of `key` (its address or diagram source,
 * one file per key) and given its bytes after.
 */
export function pictureRun(key: string, options: PictureOptions): ImageRun {
  const run = new ImageRun({ ...options, data: new TextEncoder().encode(key) });
  const held = (run as unknown as { imageData?: { data?: unknown } }).imageData;
  if (!held || !('data' in held)) return new ImageRun(options);
  held.data = options.data;
  return run;
}

// --- conversion ------------------------------------------------------------------

interface Converter {
  font: FontSet;
  colours: DocxColours;
  meter: IndentMeter;
  pictures: Map<string, LoadedPicture | null>;
  diagrams: Map<string, LoadedPicture | null>;
  starts: Set<number>;
  nextInstance: number;
}

type Block = Paragraph | Table;

function inline(c: Converter, nodes: PhrasingContent[], format: Format): ParagraphChild[] {
  const out: ParagraphChild[] = [];
  for (const node of nodes) {
    switch (node.type) {
      case 'text':
        out.push(...textRuns(node.value.replace(/[ \t]*\r?\n[ \t]*/g, ' '), format));
        break;
      case 'strong':
        out.push(...inline(c, node.children, { ...format, bold: true }));
        break;
      case 'emphasis':
        out.push(...inline(c, node.children, { ...format, italics: true }));
        break;
      case 'delete':
        out.push(...inline(c, node.children, { ...format, strike: true }));
        break;
      case 'inlineCode':
        out.push(...textRuns(node.value, format));
        break;
      case 'break':
        out.push(new TextRun({ break: 1 }));
        break;
      case 'html':
        if (/^<br\s*\/?>$/i.test(node.value.trim())) out.push(new TextRun({ break: 1 }));
        break;
      case 'link':
        out.push(new ExternalHyperlink({ link: node.url, children: inline(c, node.children, format) }));
        break;
      case 'image': {
        const p = c.pictures.get(node.url);
        if (p) out.push(pictureRun(`picture\n${node.url}`, { type: p.type, data: p.data, transformation: { width: p.width, height: p.height } }));
        break;
      }
      default:
        if ('children' in node && Array.isArray(node.children)) out.push(...inline(c, node.children as PhrasingContent[], format));
    }
  }
  return out;
}

function codeParagraphs(c: Converter, value: string): Paragraph[] {
  const tahoma = { ascii: 'Tahoma', hAnsi: 'Tahoma', cs: 'Tahoma', eastAsia: 'Tahoma' };
  return value.split('\n').map(
    (line) =>
      new Paragraph({
        children: textRuns(line === '' ? ' ' : line, {}, tahoma, { size: 20 }),
        shading: { type: ShadingType.CLEAR, color: 'auto', fill: c.colours.codeBg },
        spacing: { before: 0, after: 0 },
      }),
  );
}

/** The first number of a list that starts its own numbering, never below 0. */
function listStart(list: List): number {
  const raw = list.start;
  return raw === null || raw === undefined ? 1 : Number.isFinite(raw) ? Math.max(0, Math.floor(raw)) : 0;
}

/** An ordered list's widest number; under a numbered list (its widest number given) it continues that list's number. */
function listTemplate(list: List, parentTemplate: string | null): string {
  const count = list.children.length;
  return parentTemplate !== null ? widestLabel(parentTemplate, 1, count) : widestLabel(null, listStart(list), count);
}

function listBlocks(c: Converter, list: List, parent: ListContext | null): Block[] {
  const ordered = Boolean(list.ordered);
  let numbering: ListContext['numbering'] = null;
  let template: string | null = null;
  const level = parent ? parent.level + 1 : 0;
  if (ordered) {
    if (parent?.numbering) {
      numbering = { ...parent.numbering, depth: Math.min(MAX_LEVEL, parent.numbering.depth + 1) };
    } else {
      const d = listStart(list);
      c.starts.add(d);
      numbering = { reference: `ordered-${d}`, instance: c.nextInstance++, depth: 0 };
    }
    template = listTemplate(list, parent?.numbering ? parent.template : null);
  }
  const n = ordered ? c.meter.hanging(template!) : c.meter.bulletWidth;
  const ctx: ListContext = { ordered, level, numbering, template, textLeft: n + (parent ? parent.textLeft : TOP_INDENT), hanging: n };
  const out: Block[] = [];
  for (const item of list.children) out.push(...itemBlocks(c, item, ctx));
  return out;
}

function itemBlocks(c: Converter, item: ListItem, ctx: ListContext): Block[] {
  const out: Block[] = [];
  let first = true;
  for (const child of item.children) {
    if (child.type === 'paragraph') {
      const children = inline(c, child.children, {});
      if (first) {
        if (typeof item.checked === 'boolean') children.unshift(new TextRun({ text: item.checked ? '☑ ' : '☐ ' }));
        out.push(
          new Paragraph({
            children,
            indent: { left: ctx.textLeft, hanging: ctx.hanging },
            ...(ctx.numbering
              ? { numbering: { reference: ctx.numbering.reference, level: ctx.numbering.depth, instance: ctx.numbering.instance } }
              : { bullet: { level: Math.min(ctx.level, MAX_LEVEL) } }),
          }),
        );
        first = false;
      } else {
        out.push(new Paragraph({ children, indent: { left: ctx.textLeft } }));
      }
    } else if (child.type === 'list') {
      out.push(...listBlocks(c, child, ctx));
    } else {
      out.push(...blocks(c, [child]));
    }
  }
  return out;
}

function quoteBlocks(c: Converter, nodes: RootContent[]): Block[] {
  const out: Block[] = [];
  for (const node of nodes) {
    if (node.type === 'paragraph' || node.type === 'heading') {
      out.push(
        new Paragraph({
          children: inline(c, node.children, { italics: true }),
          border: { left: { style: BorderStyle.SINGLE, size: 18, color: c.colours.accent, space: 8 } },
          indent: { left: 120 },
        }),
      );
    } else if (node.type === 'blockquote') {
      out.push(...quoteBlocks(c, node.children));
    } else {
      out.push(...blocks(c, [node]));
    }
  }
  return out;
}

const HEADINGS = ['Heading1', 'Heading2', 'Heading3', 'Heading4', 'Heading5', 'Heading6'] as const;

function blocks(c: Converter, nodes: RootContent[]): Block[] {
  const out: Block[] = [];
  for (const node of nodes) {
    switch (node.type) {
      case 'heading':
        out.push(new Paragraph({ style: HEADINGS[Math.min(6, Math.max(1, node.depth)) - 1], children: inline(c, node.children, {}) }));
        break;
      case 'paragraph':
        out.push(new Paragraph({ children: inline(c, node.children, {}) }));
        break;
      case 'list':
        out.push(...listBlocks(c, node, null));
        break;
      case 'blockquote':
        out.push(...quoteBlocks(c, node.children));
        break;
      case 'code': {
        const picture = node.lang === 'mermaid' ? c.diagrams.get(node.value) : null;
        if (picture) {
          out.push(
            new Paragraph({
              alignment: AlignmentType.CENTER,
              spacing: { before: 120, after: 120 },
              children: [
                pictureRun(`diagram\n${node.value}`, {
                  type: 'png',
                  data: picture.data,
                  transformation: { width: picture.width, height: picture.height },
                  altText: { name: 'Diagram', title: 'Diagram', description: node.value },
                }),
              ],
            }),
          );
        } else {
          out.push(...codeParagraphs(c, node.value));
        }
        break;
      }
      case 'table':
        out.push(tableBlock(c, node));
        break;
      case 'thematicBreak':
        out.push(new Paragraph({ children: [], border: { bottom: { style: BorderStyle.SINGLE, size: 6, color: 'CCCCCC', space: 1 } } }));
        break;
      case 'html':
        out.push(new Paragraph({ children: [new ComplexScriptRun({ text: node.value })] }));
        break;
      default:
        if ('children' in node && Array.isArray(node.children)) out.push(...blocks(c, node.children as RootContent[]));
    }
  }
  return out;
}

function tableBlock(c: Converter, node: Extract<RootContent, { type: 'table' }>): Table {
  const border = { style: BorderStyle.SINGLE, size: 4, color: 'D0D7DE' };
  return new Table({
    width: { size: 100, type: WidthType.PERCENTAGE },
    borders: { top: border, bottom: border, left: border, right: border, insideHorizontal: border, insideVertical: border },
    rows: node.children.map(
      (row, r) =>
        new TableRow({
          children: row.children.map(
            (cell) =>
              new TableCell({
                width: { size: Math.floor(100 / row.children.length), type: WidthType.PERCENTAGE },
                ...(r === 0 ? { shading: { type: ShadingType.CLEAR, color: 'auto', fill: c.colours.tableHeader } } : {}),
                children: [new Paragraph({ children: inline(c, cell.children, r === 0 ? { bold: true } : {}) })],
              }),
          ),
        }),
    ),
  });
}

function levelText(level: number): string {
  if (level === 0) return '%1.';
  return Array.from({ length: level + 1 }, (_, i) => `%${i + 1}`).join('.');
}

function numberingConfig(starts: Set<number>, meter: IndentMeter) {
  const all = starts.size === 0 ? [1] : [...starts].sort((a, b) => a - b);
  return all.map((d) => ({
    reference: `ordered-${d}`,
    levels: Array.from({ length: 9 }, (_, level) => {
      let left = TOP_INDENT;
      for (let l = 0; l <= level; l++) left += meter.hanging(levelTemplate(l));
      return {
        level,
        format: LevelFormat.DECIMAL,
        text: levelText(level),
        alignment: AlignmentType.START,
        start: level === 0 ? d : 1,
        style: { paragraph: { indent: { left, hanging: meter.hanging(levelTemplate(level)) } } },
      };
    }),
  }));
}

function walk(node: Root | RootContent, visit: (n: RootContent) => void): void {
  if (node.type !== 'root') visit(node);
  if ('children' in node) for (const child of node.children as RootContent[]) walk(child, visit);
}

/** What a note's document needs from the page: its pictures, its diagrams and the list numbers to measure. */
export interface DocxNeeds {
  addresses: string[];
  diagrams: string[];
  labels: string[];
}

/** The list numbers whose widths the document's lists hang from, found as the conversion finds them. */
function listLabels(node: Root | RootContent, into: Set<string>, parentTemplate: string | null): void {
  if (node.type === 'list') {
    const template = node.ordered ? listTemplate(node, parentTemplate) : null;
    if (template !== null) into.add(template);
    // Only a list right inside an item continues the item's numbers.
    for (const item of node.children) {
      for (const child of item.children) listLabels(child, into, child.type === 'list' ? template : null);
    }
    return;
  }
  if ('children' in node) for (const child of node.children as RootContent[]) listLabels(child, into, null);
}

export function docxNeeds(tree: Root): DocxNeeds {
  const addresses = new Set<string>();
  const diagrams = new Set<string>();
  walk(tree, (n) => {
    if (n.type === 'image' && n.url) addresses.add(n.url);
    if (n.type === 'code' && n.lang === 'mermaid' && n.value.trim() !== '') diagrams.add(n.value);
  });
  const labels = new Set<string>();
  for (let level = 0; level <= MAX_LEVEL; level++) labels.add(levelTemplate(level));
  listLabels(tree, labels, null);
  return { addresses: [...addresses], diagrams: [...diagrams], labels: [...labels] };
}

/** What the page gathered for a document: pictures as bytes, list numbers measured, fonts and colours. */
export interface DocxInputs {
  pictures: Map<string, LoadedPicture | null>;
  diagrams: Map<string, LoadedPicture | null>;
  style: WordStyle;
  font: FontSet;
  colours: DocxColours;
  /** The hanging indent, in twips, of each list number named in the needs. */
  hangings: Map<string, number>;
  bulletWidth: number;
}

/** A request to the document worker: the note's text first, then what the page gathered. */
export type DocxRequest = { text: string } | { inputs: DocxInputs };
/** The worker's answer: what the note needs, the document's bytes, or why there are none. */
export type DocxAnswer = { needs: DocxNeeds } | { bytes: Uint8Array } | { error: string };

/** The .docx of a parsed note, as its bytes. */
export async function documentBytes(tree: Root, inputs: DocxInputs): Promise<Uint8Array> {
  const { style, font, colours } = inputs;
  const meter: IndentMeter = {
    hanging(label) {
      const twips = inputs.hangings.get(label);
      if (twips === undefined) throw new Error(`No width was measured for the list number ${label}`);
      return twips;
    },
    bulletWidth: inputs.bulletWidth,
  };
  const c: Converter = { font, colours, meter, pictures: inputs.pictures, diagrams: inputs.diagrams, starts: new Set(), nextInstance: 0 };
  const body = await timedPart('docx-blocks', () => blocks(c, tree.children));
  const heading = (i: number) => ({
    run: { font, size: style.headingSizes[i], bold: true, color: colours.heading },
    paragraph: { spacing: { before: 240, after: 120 }, keepNext: true },
  });
  const doc = new Document({
    styles: {
      default: {
        document: {
          run: { font, size: style.bodySize, language: { bidirectional: 'th-TH' } },
          paragraph: { spacing: { line: 276, after: 0 } },
        },
        heading1: heading(0),
        heading2: heading(1),
        heading3: heading(2),
        heading4: heading(3),
        heading5: heading(4),
        heading6: heading(5),
      },
    },
    numbering: { config: numberingConfig(c.starts, meter) },
    sections: [
      {
        properties: {
          page: {
            size: { width: 11906, height: 16838 },
            margin: { top: 1440, right: 1440, bottom: 1440, left: 1440, header: 708, footer: 708, gutter: 0 },
          },
        },
        children: body,
      },
    ],
  });
  return timedPart('docx-pack', () => pack(doc));
}

/**
 * The worker's side of one document: the note's text is answered with what the
 * document needs, then what the page gathered with the document's bytes.
 */
export function documentBuilder(): (request: DocxRequest) => Promise<DocxAnswer> {
  let tree: Root | null = null;
  return async (request) => {
    try {
      if ('text' in request) {
        tree = markdownTree(String(request.text));
        return { needs: docxNeeds(tree) };
      }
      if (tree === null) throw new Error('No note was given');
      return { bytes: await documentBytes(tree, request.inputs) };
    } catch (e) {
      return { error: e instanceof Error ? e.message : String(e) };
    }
  };
}

/** Parts whose bytes are compressed already: zipped as they are. */
const STORED_PART = /^word\/media\/.*\.(?:png|jpe?g|gif)$/i;

type PackageParts = Map<string, string | Uint8Array | ArrayBuffer | ArrayBufferView>;
type Compiler = { compile(file: Document, prettify?: unknown, overrides?: unknown[]): PackageParts };

/**
 * The document's package: its XML parts compressed, its pictures that are already
 * compressed (PNG, JPEG, GIF) stored as they are, which is most of the time of a
 * document with many pictures. Without the library's compiler, its own packing.
 */
export async function pack(doc: Document): Promise<Uint8Array> {
  const compiler = (Packer as unknown as { compiler?: Compiler }).compiler;
  if (!compiler || typeof compiler.compile !== 'function') return new Uint8Array(await Packer.toArrayBuffer(doc));
  const encoder = new TextEncoder();
  const files: Zippable = {};
  for (const [name, data] of compiler.compile(doc, undefined, [])) {
    const bytes =
      typeof data === 'string'
        ? encoder.encode(data)
        : ArrayBuffer.isView(data)
          ? new Uint8Array(data.buffer, data.byteOffset, data.byteLength)
          : new Uint8Array(data);
    files[name] = STORED_PART.test(name) ? [bytes, { level: 0 }] : bytes;
  }
  return zipSync(files);
}
