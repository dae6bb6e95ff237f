// Word export: a Markdown note as a .docx laid out for Thai and Latin text. The page
// gathers what the document needs from it (pictures and diagrams as bytes, fonts,
// colours, the widths of list numbers); a worker made for the export parses the note
// and builds the document, so that the memory of the build goes when the worker ends.
import { defaultExportPath } from '../documents/documents';
import { resolveImageUrl } from '../pictures/references';
import { save as saveDialog } from '../shell/dialog';
import { fetchBytes } from '../shell/http';
import { invokeBytes } from '../shell/invoke';
import { readStringPref } from '../workspace/prefs';
import { wordStyle, type WordStyle } from './fontStacks';
import { timedPart } from './exportTiming';
import { markdownTree } from './markdownTree';
import { docxNeeds, documentBytes, fontSet, type DocxAnswer, type DocxColours, type DocxInputs, type DocxNeeds, type DocxRequest, type IndentMeter, type LoadedPicture } from './docxDocument';
import { inOrderAtMost, PICTURES_AT_ONCE } from './inOrder';
import { mermaidPngForExport, rasterise } from './mermaidExport';

/** Widest picture, in pixels. */
export const MAX_PICTURE_PX = 600;
const LABEL_GAP_EM = 0.4;
const MIN_BULLET_INDENT = 240;

// --- styles and colours ----------------------------------------------------------

export function docxStyleFonts(style: WordStyle): { latin: string; complex: string; eastAsian: string | null } {
  const pref = (key: string) => readStringPref(key, '').trim();
  return {
    latin: pref('export.docxFontLatin') || style.fonts.latin,
    complex: pref('export.docxFontComplex') || style.fonts.complex,
    eastAsian: pref('export.docxFontEastAsian') || style.fonts.eastAsian,
  };
}

export function docxBodyPoints(style: WordStyle): number {
  return style.bodySize / 2;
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

// --- pictures ---------------------------------------------------------------------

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

async function fetchPicture(address: string): Promise<{ bytes: Uint8Array; type: string } | null> {
  try {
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

export async function loadPicture(address: string, notePath: string | null): Promise<LoadedPicture | null> {
  let url: string | null = address;
  if (!/^(?:data:|https?:)/i.test(address)) url = await resolveImageUrl(address, notePath);
  if (!url) return null;
  const got = await fetchPicture(url);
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

/** What the document needs from the page, gathered: pictures and diagrams as bytes, list numbers measured. */
async function gatherInputs(needs: DocxNeeds, path: string | null, styleKey: string): Promise<DocxInputs> {
  const pictures = new Map<string, LoadedPicture | null>();
  const diagrams = new Map<string, LoadedPicture | null>();
  await timedPart('docx-pictures', () => Promise.all([
    inOrderAtMost(needs.addresses, PICTURES_AT_ONCE, async (a) => pictures.set(a, await loadPicture(a, path))),
    ...needs.diagrams.map(async (source) => {
      const png = await mermaidPngForExport(source, 2);
      diagrams.set(source, png ? { data: png.data, type: 'png', ...fitWidth(png.width, png.height) } : null);
    }),
  ]));
  const style = wordStyle(styleKey);
  const fonts = docxStyleFonts(style);
  const meter = indentMeter(docxBodyPoints(style), fonts.latin);
  return {
    pictures,
    diagrams,
    style,
    font: fontSet(fonts),
    colours: docxColours(),
    hangings: new Map(needs.labels.map((label) => [label, meter.hanging(label)])),
    bulletWidth: meter.bulletWidth,
  };
}

/** The document built on this thread. */
async function bytesHere(text: string, path: string | null, styleKey: string): Promise<Uint8Array> {
  const tree = await timedPart('docx-markdown', () => markdownTree(text));
  return documentBytes(tree, await gatherInputs(docxNeeds(tree), path, styleKey));
}

/**
 * The document built by a worker made for it and ended after it, so that the memory
 * its build takes goes back to the system; null when no worker could build it.
 */
async function bytesBeside(text: string, path: string | null, styleKey: string): Promise<Uint8Array | null> {
  if (typeof Worker === 'undefined') return null;
  let worker: Worker;
  try {
    worker = new Worker(new URL('./docxWorker.ts', import.meta.url), { type: 'module' });
  } catch {
    return null;
  }
  const ask = (request: DocxRequest) =>
    new Promise<DocxAnswer>((resolve) => {
      worker.onmessage = (e: MessageEvent<DocxAnswer>) => resolve(e.data);
      worker.onerror = (e) => {
        e.preventDefault?.();
        resolve({ error: e.message || 'The worker failed' });
      };
      worker.postMessage(request);
    });
  try {
    const parsed = await timedPart('docx-markdown', () => ask({ text }));
    if (!('needs' in parsed)) return null;
    const inputs = await gatherInputs(parsed.needs, path, styleKey);
    const built = await timedPart('docx-build', () => ask({ inputs }));
    return 'bytes' in built ? built.bytes : null;
  } finally {
    worker.terminate();
  }
}

/** The .docx of a Markdown note, as its bytes. */
export async function buildDocxBytes(text: string, path: string | null, styleKey = 'sarabun-th'): Promise<Uint8Array> {
  // A worker that could not do it leaves the work to this thread.
  return (await bytesBeside(text, path, styleKey)) ?? bytesHere(text, path, styleKey);
}

/** The .docx of a Markdown note, as standard base64. */
export async function buildDocxBase64(text: string, path: string | null, styleKey = 'sarabun-th'): Promise<string> {
  const bytes = await buildDocxBytes(text, path, styleKey);
  let binary = '';
  for (let i = 0; i < bytes.length; i += 0x8000) binary += String.fromCharCode(...bytes.subarray(i, i + 0x8000));
  return btoa(binary);
}

/** The bytes of a write_binary_file call: a JSON line naming the path, then the file. */
export function fileCallBytes(path: string, bytes: Uint8Array): Uint8Array {
  const head = new TextEncoder().encode(`${JSON.stringify({ path })}\n`);
  const out = new Uint8Array(head.length + bytes.length);
  out.set(head, 0);
  out.set(bytes, head.length);
  return out;
}

/** "Word (.docx)": asks for a file, then builds and writes the document. */
export async function exportDocx(text: string, path: string | null, title: string, styleKey = 'sarabun-th'): Promise<'ok' | 'cancelled'> {
  const target = await saveDialog({
    defaultPath: defaultExportPath(path, `${title || 'Document'}.docx`),
    filters: [{ name: 'Word', extensions: ['docx'] }],
  });
  if (!target) return 'cancelled';
  const bytes = await buildDocxBytes(text, path, styleKey);
  // The file crosses as it is, after a header line that names where it goes.
  await timedPart('docx-write', () => invokeBytes('write_binary_file', fileCallBytes(target, bytes)));
  return 'ok';
}

