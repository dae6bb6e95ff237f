// Word export: a Markdown note as a .docx laid out for Thai and Latin text. The note
// is parsed with the GFM extensions and each node becomes Word paragraphs, runs,
// pictures and tables; Thai runs are marked as complex script, numbered lists get
// outline numbers with hanging indents measured from their widest number.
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
import { resolveImageUrl } from '../pictures/references';
import { base64ToBytes } from '../shell/base64';
import { fetchBytes } from '../shell/http';
import { wordStyle, type WordStyle } from './fontStacks';
import { docxColours, docxStyleFonts, type DocxColours, type DocxLook } from './docxLook';
import { timedPart } from './exportTiming';
import { markdownTree } from './markdownTree';
import { inOrderAtMost, PICTURES_AT_ONCE } from './inOrder';
import { mermaidPngForExport, rasterise } from './mermaidExport';

/** Widest picture, in pixels. */
export const MAX_PICTURE_PX = 600;
/** Deepest list level. */
const MAX_LEVEL = 8;
const TOP_INDENT = 120;
const LABEL_GAP_EM = 0.4;
const MIN_BULLET_INDENT = 240;

// --- styles and colours ----------------------------------------------------------

export interface FontSet {
  ascii?: string;
  hAnsi?: string;
  cs?: string;
  eastAsia?: string;
}

export function docxBodyPoints(style: WordStyle): number {
  return style.bodySize / 2;
}

function fontSet(f: { latin: string; complex: string; eastAsian: string | null }): FontSet {
  const out: FontSet = {};
  if (f.latin) {
    out.ascii = f.latin;
    out.hAnsi = f.latin;
  }
  if (f.complex) out.cs = f.complex;
  if (f.eastAsian) out.eastAsia = f.eastAsian;
  return out;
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

export function indentMeter(bodyPoints: number, latinFont: string): IndentMeter {
  const em = bodyPoints * 20;
  let ctx: CanvasRenderingContext2D | null = null;
  try {
    ctx = document.createElement('canvas').getContext('2d');
    if (ctx) ctx.font = `100px "${latinFont.replace(/"/g, '')}", sans-serif`;
  } catch {
    ctx = null;
  }
  const width = (label: string) => {
    const measured = ctx ? ctx.measureText(label).width / 100 : 0;
    if (measured > 0) return measured;
    let w = 0;
    for (const ch of label) w += ch === '.' ? 0.28 : 0.55;
    return w;
  };
  return {
    hanging: (label) => Math.round(em * (width(label) + LABEL_GAP_EM)),
    bulletWidth: Math.max(MIN_BULLET_INDENT, Math.round(em * 0.9)),
  };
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

export function fitWidth(width: number, height: number): { width: number; height: number } {
  if (width <= MAX_PICTURE_PX) return { width, height };
  const k = MAX_PICTURE_PX / width;
  return { width: Math.round(width * k), height: Math.round(height * k) };
}

/** The pixel size a PNG, GIF, JPEG or BMP header gives, or null when it gives none. */
export function headerSize(b: Uint8Array): { width: number; height: number } | null {
  const at = (i: number) => b[i] ?? 0;
  const be16 = (i: number) => (at(i) << 8) | at(i + 1);
  const le16 = (i: number) => at(i) | (at(i + 1) << 8);
  const be32 = (i: number) => ((at(i) << 24) | (at(i + 1) << 16) | (at(i + 2) << 8) | at(i + 3)) >>> 0;
  const le32 = (i: number) => (at(i) | (at(i + 1) << 8) | (at(i + 2) << 16) | (at(i + 3) << 24)) | 0;
  const sized = (width: number, height: number) => (width > 0 && height > 0 ? { width, height } : null);
  if (b.length >= 24 && be32(0) === 0x89504e47 && be32(12) === 0x49484452) return sized(be32(16), be32(20));
  if (b.length >= 10 && at(0) === 0x47 && at(1) === 0x49 && at(2) === 0x46) return sized(le16(6), le16(8));
  if (b.length >= 26 && at(0) === 0x42 && at(1) === 0x4d) return sized(Math.abs(le32(18)), Math.abs(le32(22)));
  if (b.length >= 4 && at(0) === 0xff && at(1) === 0xd8) {
    let i = 2;
    while (i + 9 < b.length) {
      if (at(i) !== 0xff) return null;
      const marker = at(i + 1);
      if (marker === 0xff) {
        i++;
        continue;
      }
      // Start of frame (not DHT, JPG or DAC, which share the range): height, then width.
      if (marker >= 0xc0 && marker <= 0xcf && marker !== 0xc4 && marker !== 0xc8 && marker !== 0xcc) {
        return sized(be16(i + 7), be16(i + 5));
      }
      if (marker === 0xd8 || (marker >= 0xd0 && marker <= 0xd7) || marker === 0x01) {
        i += 2;
        continue;
      }
      i += 2 + be16(i + 2);
    }
  }
  return null;
}

function decodedSize(bytes: Uint8Array): Promise<{ width: number; height: number } | null> {
  return new Promise((resolve) => {
    let url = '';
    try {
      url = URL.createObjectURL(new Blob([bytes as Uint8Array<ArrayBuffer>]));
    } catch {
      resolve(null);
      return;
    }
    const img = new Image();
    const done = (size: { width: number; height: number } | null) => {
      URL.revokeObjectURL(url);
      resolve(size);
    };
    img.onload = () => done(img.naturalWidth > 0 ? { width: img.naturalWidth, height: img.naturalHeight } : null);
    img.onerror = () => done(null);
    img.src = url;
  });
}

/**
 * Web pictures fetched by the page, by their address in the note: the export view,
 * which has no way to the shell's web request, builds from these.
 */
export type WebPictures = Record<string, { base64: string; type: string } | null>;

/** The web pictures a note shows, in order, each once. */
export function webPictureAddresses(text: string): string[] {
  const out = new Set<string>();
  walk(markdownTree(text), (n) => {
    if (n.type === 'image' && /^https?:/i.test(n.url)) out.add(n.url);
  });
  return [...out];
}

async function fetchPicture(address: string, web?: WebPictures): Promise<{ bytes: Uint8Array; type: string } | null> {
  try {
    if (/^https?:/i.test(address) && web) {
      const got = web[address];
      return got ? { bytes: base64ToBytes(got.base64), type: got.type } : null;
    }
    if (/^https?:/i.test(address)) {
      // Web pictures only through the shell's own web request.
      const answer = await fetchBytes(address);
      const bytes = answer.ok ? answer.bytes() : null;
      return bytes ? { bytes, type: answer.header('content-type') ?? '' } : null;
    }
    const answer = await fetch(address);
    if (!answer.ok) return null;
    return { bytes: new Uint8Array(await answer.arrayBuffer()), type: answer.headers.get('content-type') ?? '' };
  } catch {
    return null;
  }
}

export async function loadPicture(address: string, notePath: string | null, web?: WebPictures): Promise<LoadedPicture | null> {
  let url: string | null = address;
  if (!/^(?:data:|https?:)/i.test(address)) url = await resolveImageUrl(address, notePath);
  if (!url) return null;
  const got = await fetchPicture(url, web);
  if (!got) return null;
  const type = got.type.toLowerCase();
  if (type.includes('svg') || /\.svg$/i.test(address.split(/[?#]/)[0])) {
    try {
      const png = await rasterise(new TextDecoder().decode(got.bytes), 2);
      return { data: png.data, type: 'png', ...fitWidth(png.width, png.height) };
    } catch {
      return null;
    }
  }
  const label = type.includes('jpeg') || type.includes('jpg') ? 'jpg' : type.includes('gif') ? 'gif' : type.includes('bmp') ? 'bmp' : 'png';
  const size = headerSize(got.bytes) ?? (await decodedSize(got.bytes)) ?? { width: 600, height: 600 };
  return { data: got.bytes, type: label, ...fitWidth(size.width, size.height) };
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

function listBlocks(c: Converter, list: List, parent: ListContext | null): Block[] {
  const ordered = Boolean(list.ordered);
  const count = list.children.length;
  let numbering: ListContext['numbering'] = null;
  let template: string | null = null;
  const level = parent ? parent.level + 1 : 0;
  if (ordered) {
    if (parent?.numbering) {
      numbering = { ...parent.numbering, depth: Math.min(MAX_LEVEL, parent.numbering.depth + 1) };
      template = widestLabel(parent.template, 1, count);
    } else {
      const raw = list.start;
      const d = raw === null || raw === undefined ? 1 : Number.isFinite(raw) ? Math.max(0, Math.floor(raw)) : 0;
      c.starts.add(d);
      numbering = { reference: `ordered-${d}`, instance: c.nextInstance++, depth: 0 };
      template = widestLabel(null, d, count);
    }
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

/** The .docx of a Markdown note, as its bytes. */
export async function buildDocxBytes(
  text: string,
  path: string | null,
  styleKey = 'sarabun-th',
  look?: DocxLook,
  web?: WebPictures,
): Promise<Uint8Array> {
  const tree = await timedPart('docx-markdown', () => markdownTree(text));
  const addresses = new Set<string>();
  const diagramSources = new Set<string>();
  walk(tree, (n) => {
    if (n.type === 'image' && n.url) addresses.add(n.url);
    if (n.type === 'code' && n.lang === 'mermaid' && n.value.trim() !== '') diagramSources.add(n.value);
  });
  const pictures = new Map<string, LoadedPicture | null>();
  const diagrams = new Map<string, LoadedPicture | null>();
  await timedPart('docx-pictures', () => Promise.all([
    inOrderAtMost([...addresses], PICTURES_AT_ONCE, async (a) => pictures.set(a, await loadPicture(a, path, web))),
    ...[...diagramSources].map(async (source) => {
      const png = await mermaidPngForExport(source, 2);
      diagrams.set(source, png ? { data: png.data, type: 'png', ...fitWidth(png.width, png.height) } : null);
    }),
  ]));

  const style = wordStyle(styleKey);
  const fonts = look?.fonts ?? docxStyleFonts(style);
  const font = fontSet(fonts);
  const colours = look?.colours ?? docxColours();
  const meter = indentMeter(docxBodyPoints(style), fonts.latin);
  const c: Converter = { font, colours, meter, pictures, diagrams, starts: new Set(), nextInstance: 0 };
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

/** The .docx of a Markdown note, as standard base64. */
export async function buildDocxBase64(
  text: string,
  path: string | null,
  styleKey = 'sarabun-th',
  look?: DocxLook,
  web?: WebPictures,
): Promise<string> {
  const bytes = await buildDocxBytes(text, path, styleKey, look, web);
  let binary = '';
  for (let i = 0; i < bytes.length; i += 0x8000) binary += String.fromCharCode(...bytes.subarray(i, i + 0x8000));
  return btoa(binary);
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
