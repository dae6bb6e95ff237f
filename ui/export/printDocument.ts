// The print document of a tab: one self-contained HTML text with its own fonts,
// colours and A4 page rules, Mermaid diagrams as SVG figures, lists numbered like the
// Word export, note-relative pictures embedded, and nothing in it that could run.
import DOMPurify from 'dompurify';
import { resolveImageFsPath, resolveImageUrl } from '../pictures/references';
import { pdfFontStacks, type FontStacks } from './fontStacks';
import { numberHtmlLists } from './listNumbers';
import { replaceMermaidBlocks, startDrawingDiagrams } from './mermaidExport';
import { timedPart } from './exportTiming';
import { inOrderAtMost, PICTURES_AT_ONCE } from './inOrder';
import { markdownToHtml, type MarkdownAnswer } from './markdownHtml';

export type PrintKind = 'markdown' | 'html' | 'text';

export const PDF_STYLE_OPTIONS = [{ key: 'live', label: 'Live (match the editor)' }] as const;

/** The document kind of a tab from its path, or its name when it has none. */
export function printKind(pathOrName: string | null | undefined): PrintKind {
  const name = (pathOrName ?? '').split(/[\\/]/).pop() ?? '';
  if (name === '') return 'markdown';
  const dot = name.lastIndexOf('.');
  const ext = dot > 0 ? name.slice(dot + 1).toLowerCase() : '';
  if (['md', 'markdown', 'mdown', 'mkd'].includes(ext)) return 'markdown';
  if (ext === 'html' || ext === 'htm') return 'html';
  return 'text';
}

/** The export's title: the tab's name without its last extension, or "Document". */
export function exportTitle(name: string): string {
  const dot = name.lastIndexOf('.');
  const stem = dot > 0 ? name.slice(0, dot) : name;
  return stem === '' ? 'Document' : stem;
}

export function escapeText(text: string): string {
  return text.replace(/&/g, '&amp;').replace(/</g, '&lt;').replace(/>/g, '&gt;');
}

const THEME_FALLBACKS = {
  '--text': '#1f2328',
  '--heading': '#0a3069',
  '--accent': '#0969da',
  '--border': '#d0d7de',
  '--surface': '#f6f8fa',
  '--code-bg': '#eff1f3',
  '--code-text': '#cf222e',
  '--codeblock-bg': '#f6f8fa',
  '--code-border': '#d0d7de',
  '--quote-text': '#57606a',
  '--table-stripe': '#f6f8fa',
} as const;

export type ThemeColours = Record<keyof typeof THEME_FALLBACKS, string>;

/** The theme's colours at this moment, each with its fallback when unset. */
export function themeColours(): ThemeColours {
  const out = { ...THEME_FALLBACKS } as ThemeColours;
  let style: CSSStyleDeclaration | null = null;
  try {
    style = getComputedStyle(document.documentElement);
  } catch {
    style = null;
  }
  for (const key of Object.keys(THEME_FALLBACKS) as (keyof ThemeColours)[]) {
    const value = style?.getPropertyValue(key).trim() ?? '';
    // A colour goes into the style sheet as it stands: only colour-like values count.
    if (value !== '' && !/[;{}<>]/.test(value)) out[key] = value;
  }
  return out;
}

/** The print document's style sheet: print layout first, then the themed rules. */
export function printStyleSheet(fonts: FontStacks, c: ThemeColours): string {
  const B = fonts.bodyStack;
  const M = fonts.monoStack;
  const bullets = ['•', '◦', '▪', '•'];
  const nested = bullets
    .map((glyph, depth) => {
      const sel = '.doc ul.doc-bul ' + 'ul.doc-bul '.repeat(depth);
      return `${sel.trim()} > li:not(.task-list-item)::before{content:"${glyph}";position:absolute;top:0;left:-0.9em}`;
    })
    .join('\n');
  return `@page{size:A4;margin:18mm}
*{box-sizing:border-box}
html,body{margin:0;padding:0}
.doc{word-wrap:break-word}
.doc h1,.doc h2,.doc h3,.doc h4,.doc h5,.doc h6{break-after:avoid;break-inside:avoid}
.doc img{max-width:100%;height:auto;break-inside:avoid}
.doc .doc-mermaid{margin:1em 0;text-align:center;break-inside:avoid}
.doc .doc-mermaid svg{max-width:100%;height:auto}
.doc pre{overflow:auto;white-space:pre-wrap;word-break:break-word;break-inside:avoid;padding:0.9em 1em;border-radius:6px}
.doc pre code{background:none;padding:0;font-size:0.92em}
.doc pre.plaintext{background:none;border:none;padding:0;border-radius:0;font-family:${M};font-size:0.92em;break-inside:auto}
.doc table{border-collapse:collapse;width:auto;max-width:100%;margin:0.8em 0;break-inside:avoid}
.doc th,.doc td{padding:0.4em 0.7em;text-align:left}
.doc ul,.doc ol{padding-left:1.6em;margin:0.5em 0}
.doc li{margin:0.2em 0}
.doc li.task-list-item{list-style:none;margin-left:-1.3em}
.doc li.task-list-item input{margin-right:0.5em}
.doc > ol.doc-num,.doc > ul.doc-bul{margin-left:6pt}
.doc ol.doc-num{list-style:none;padding-left:var(--hang, 1.6em)}
.doc ul.doc-bul{list-style:none;padding-left:0.9em}
.doc ol.doc-num > li,.doc ul.doc-bul > li{position:relative}
.doc ol.doc-num > li::before{content:attr(data-num);position:absolute;top:0;left:calc(-1 * var(--hang, 1.6em));white-space:nowrap;font-variant-numeric:tabular-nums}
${nested}
.doc ul.doc-bul > li.task-list-item{margin-left:-0.9em}
.doc p{margin:0.6em 0}
.doc hr{border:none;margin:1.5em 0}
.doc{font-family:${B};font-size:11.5pt;line-height:1.65;color:${c['--text']}}
.doc h1,.doc h2,.doc h3,.doc h4,.doc h5,.doc h6{color:${c['--heading']};font-family:${B};font-weight:800;line-height:1.25;margin:1.3em 0 0.45em}
.doc h1{font-size:1.9em}
.doc h2{font-size:1.55em}
.doc h3{font-size:1.3em}
.doc h4,.doc h5,.doc h6{font-size:1.08em}
.doc a{color:${c['--accent']};text-decoration:underline}
.doc code{font-family:${M};font-size:0.9em;background:${c['--code-bg']};color:${c['--code-text']};padding:0.12em 0.35em;border-radius:4px}
.doc pre{background:${c['--codeblock-bg']};border:1px solid ${c['--code-border']}}
.doc pre code{color:${c['--text']}}
.doc blockquote{border-left:3px solid ${c['--accent']};color:${c['--quote-text']};font-style:italic;padding:0.1em 0 0.1em 12px;margin:0.8em 0}
.doc th,.doc td{border:1px solid ${c['--border']}}
.doc th{background:${c['--surface']};font-weight:600}
.doc tbody tr:nth-child(even) td{background:${c['--table-stripe']}}
.doc hr{border-top:1px solid ${c['--border']}}
`;
}

/** Markdown as HTML off the page's thread, or on it where no worker can start. */
async function markdownHtmlBeside(text: string): Promise<string> {
  if (typeof Worker === 'undefined') return markdownToHtml(text);
  let worker: Worker;
  try {
    worker = new Worker(new URL('./markdownWorker.ts', import.meta.url), { type: 'module' });
  } catch {
    return markdownToHtml(text);
  }
  const answer = await new Promise<MarkdownAnswer>((resolve) => {
    worker.onmessage = (e: MessageEvent<MarkdownAnswer>) => resolve(e.data);
    worker.onerror = (e) => {
      e.preventDefault?.();
      resolve({ error: e.message || 'The worker failed' });
    };
    worker.postMessage({ text });
  });
  worker.terminate();
  // A worker that could not do it leaves the work to this thread.
  return 'html' in answer ? answer.html : markdownToHtml(text);
}

/**
 * The body without anything that runs or leaves the page: scripts, frames, objects,
 * base, meta, link, forms, event attributes and javascript: addresses go; the
 * figures' SVG, classes, styles and list labels stay.
 */
export function cleanPrintBody(html: string): string {
  return DOMPurify.sanitize(html, {
    USE_PROFILES: { html: true, svg: true, svgFilters: true },
    FORBID_TAGS: ['script', 'iframe', 'frame', 'frameset', 'object', 'embed', 'base', 'meta', 'link', 'form', 'portal'],
    FORBID_ATTR: ['action', 'formaction', 'srcset', 'ping'],
    ADD_ATTR: ['data-num'],
  }) as string;
}

function isWebOrData(src: string): boolean {
  return /^(?:data:|https?:)/i.test(src);
}

function readAsDataUrl(blob: Blob): Promise<string> {
  return new Promise((resolve, reject) => {
    const reader = new FileReader();
    reader.onload = () => resolve(String(reader.result));
    reader.onerror = () => reject(reader.error ?? new Error('The picture could not be read'));
    reader.readAsDataURL(blob);
  });
}

/** A picture file as a data URL of its bytes (base64, with the fetched type), or null. */
async function fetchAsDataUrl(address: string): Promise<string | null> {
  try {
    const answer = await fetch(address);
    if (!answer.ok) return null;
    const given = (answer.headers.get('content-type') ?? '').split(';')[0].trim().toLowerCase();
    // The type goes into the document as it stands: only a plain media type counts.
    const type = /^[a-z0-9.+-]+\/[a-z0-9.+-]+$/.test(given) ? given : 'application/octet-stream';
    // The reader encodes natively; the bytes never pass through script as text.
    const url = await readAsDataUrl(new Blob([await answer.arrayBuffer()], { type }));
    const comma = url.indexOf(',');
    return comma < 0 ? null : `data:${type};base64,${url.slice(comma + 1)}`;
  } catch {
    return null;
  }
}

/**
 * The reference a picture's source was written as: the Markdown conversion
 * percent-encodes what is not plain ASCII (a Thai or spaced file name), which the
 * file's name does not hold.
 */
function writtenReference(src: string): string {
  try {
    return decodeURIComponent(src);
  } catch {
    return src;
  }
}

/** The picture elements of a document whose sources are read from the note's folder. */
function notePictures(doc: Document): HTMLImageElement[] {
  return [...doc.querySelectorAll('img')].filter((img) => {
    const src = img.getAttribute('src') ?? '';
    return src !== '' && !isWebOrData(src);
  });
}

/** Data URLs of pictures by their written source, each read once. */
export type PictureReads = Map<string, Promise<string | null>>;

/** Starts reading the pictures `html` shows, a few at a time. */
export function readNotePictures(html: string, path: string | null): PictureReads {
  const reads: PictureReads = new Map();
  readPictures(notePictures(new DOMParser().parseFromString(html, 'text/html')), path, reads);
  return reads;
}

/** Starts reading the pictures of these elements that `reads` does not hold yet. */
function readPictures(images: HTMLImageElement[], path: string | null, reads: PictureReads): void {
  const sources = [...new Set(images.map((img) => img.getAttribute('src')!))].filter((src) => !reads.has(src));
  const all = inOrderAtMost(sources, PICTURES_AT_ONCE, async (src) => {
    const address = await resolveImageUrl(writtenReference(src), path);
    return address ? fetchAsDataUrl(address) : null;
  });
  sources.forEach((src, i) => reads.set(src, all.then((urls) => urls[i])));
}

/**
 * Note-relative pictures as data URLs; web, data and unresolvable addresses stay. Each
 * file is read once however often it is shown, a few at a time (`reads` may hold
 * reads begun earlier); the data go into the finished text in place of marks, so the
 * document tree never holds them.
 */
export async function embedPrintPictures(html: string, path: string | null, reads: PictureReads = new Map()): Promise<string> {
  const doc = new DOMParser().parseFromString(html, 'text/html');
  const images = notePictures(doc);
  if (images.length === 0) return html;
  readPictures(images, path, reads);
  // A mark no note can hold: this export's own random part and the picture's number.
  const mark = `penrik-picture-${Math.random().toString(36).slice(2)}${Date.now().toString(36)}-`;
  const filled: string[] = [];
  for (const img of images) {
    const url = await reads.get(img.getAttribute('src')!);
    if (!url) continue;
    img.setAttribute('src', `${mark}${filled.length}`);
    filled.push(url);
  }
  if (filled.length === 0) return html;
  const pieces = doc.body.innerHTML.split(mark);
  let out = pieces[0];
  for (let i = 1; i < pieces.length; i++) {
    const digits = /^\d+/.exec(pieces[i])![0];
    out += filled[Number(digits)] + pieces[i].slice(digits.length);
  }
  return out;
}

/** A picture of a print page that the native export fills in from its file. */
export interface PagePicture {
  path: string;
  /** What stands in its place when the file cannot be read: the source as written. */
  fallback: string;
}

/** A print document whose note pictures are marks, each with its file named in `pictures`. */
export interface PrintPage {
  html: string;
  /** Followed by a picture's number wherever that picture goes. */
  pictureMark: string;
  pictures: PagePicture[];
}

/** A text as it stands in a double-quoted attribute. */
function attributeText(text: string): string {
  return escapeText(text).replace(/"/g, '&quot;').replace(/\u00a0/g, '&nbsp;');
}

/**
 * The body with each note-relative picture's source replaced by a mark and its
 * number, and the files those numbers name (each once); web, data and unresolvable
 * sources stay as written.
 */
export function markPrintPictures(html: string, path: string | null, mark: string): { html: string; pictures: PagePicture[] } {
  const doc = new DOMParser().parseFromString(html, 'text/html');
  const images = notePictures(doc);
  const pictures: PagePicture[] = [];
  const numbers = new Map<string, number>();
  for (const img of images) {
    const src = img.getAttribute('src')!;
    const file = resolveImageFsPath(writtenReference(src), path);
    if (file === null) continue;
    let n = numbers.get(file);
    if (n === undefined) {
      n = pictures.length;
      numbers.set(file, n);
      pictures.push({ path: file, fallback: attributeText(src) });
    }
    img.setAttribute('src', `${mark}${n}`);
  }
  return pictures.length === 0 ? { html, pictures } : { html: doc.body.innerHTML, pictures };
}

/** A mark no note can hold: random, and new for every document. */
function pictureMark(): string {
  const random =
    typeof crypto !== 'undefined' && 'randomUUID' in crypto ? crypto.randomUUID().replace(/-/g, '') : Math.random().toString(36).slice(2);
  return `penrik-picture-${random}${Date.now().toString(36)}-`;
}

/** How note pictures come into the document: read here, or named for the native export. */
type PictureRoad = { embed: true } | { embed: false; mark: string; pictures: PagePicture[] };

async function documentBody(text: string, path: string | null, kind: PrintKind, road: PictureRoad): Promise<string> {
  if (kind === 'text') return `<pre class="plaintext">${escapeText(text)}</pre>`;
  let body: string;
  let reads: PictureReads | undefined;
  if (kind === 'html') {
    body = await timedPart('print-clean', () => cleanPrintBody(new DOMParser().parseFromString(text, 'text/html').body.innerHTML));
  } else {
    // The diagrams are drawn on this thread while a worker converts the Markdown.
    startDrawingDiagrams(text);
    const html = await timedPart('print-markdown', () => markdownHtmlBeside(text));
    // The pictures are read while the diagrams are drawn; only those that remain
    // after cleaning go into the document.
    if (road.embed) reads = readNotePictures(html, path);
    const drawn = await timedPart('print-diagrams', () => replaceMermaidBlocks(html));
    const numbered = await timedPart('print-lists', () => numberHtmlLists(drawn));
    body = await timedPart('print-clean', () => cleanPrintBody(numbered));
  }
  if (road.embed) return timedPart('print-pictures', () => embedPrintPictures(body, path, reads));
  return timedPart('print-pictures', () => {
    const marked = markPrintPictures(body, path, road.mark);
    road.pictures.push(...marked.pictures);
    return marked.html;
  });
}

/** The fonts and colours a document is styled with, when not the page's own. */
export interface PrintLook {
  fonts: { latin: string; thai: string; mono: string };
  colours: ThemeColours;
}

function wholeDocument(title: string, body: string, look?: PrintLook): string {
  const sheet = look ? printStyleSheet(pdfFontStacks(look.fonts), look.colours) : printStyleSheet(pdfFontStacks(), themeColours());
  return (
    '<!doctype html><html lang="en"><head><meta charset="utf-8">' +
    `<title>${escapeText(title || 'Document')}</title><style>${sheet}</style></head>` +
    `<body><main class="doc">${body}</main></body></html>`
  );
}

/** The whole print document of a tab's text, its pictures embedded. */
export async function buildPrintHtml(
  text: string,
  path: string | null,
  title: string,
  _style: string = 'live',
  kind: PrintKind = 'markdown',
): Promise<string> {
  return wholeDocument(title, await documentBody(text, path, kind, { embed: true }));
}

/**
 * The whole print document of a tab's text for the native export: as
 * `buildPrintHtml`, but its note pictures are marks that the export fills in from
 * their files, so that their bytes never pass through the page.
 */
export async function buildPrintPage(
  text: string,
  path: string | null,
  title: string,
  _style: string = 'live',
  kind: PrintKind = 'markdown',
  look?: PrintLook,
): Promise<PrintPage> {
  const road = { embed: false as const, mark: pictureMark(), pictures: [] as PagePicture[] };
  const body = await documentBody(text, path, kind, road);
  return { html: wholeDocument(title, body, look), pictureMark: road.mark, pictures: road.pictures };
}
