// Diagram XML to an SVG picture, through one hidden, sandboxed frame that runs the
// draw.io viewer (stored with the page files); and what is built on it: the picture
// as a data address, the picture at another size, and the .drawio.svg file text.
import { blankDrawioSvg, EDITOR_COMMENT, escapeAttribute, XML_DECLARATION } from './files';
import { diagramEditorAvailable } from './requests';
import { RENDERER_PATH } from './rendererDocument';
import { hiddenFrame } from '../shell/hiddenFrame';

/** A drawn diagram page. */
export interface RenderResult {
  svg: string;
  width: number;
  height: number;
  /** Pictures of the drawing that stayed links (not data addresses). */
  linkedImages: number;
}

/** The viewer, started with the frame. */
const VIEWER_FILE = 'vendor/drawio/viewer-static.min.js';
/**
 * The viewer's stencil sets (most of its code), sent only before the first drawing that
 * may name a shape from one of them.
 */
const STENCILS_FILE = 'vendor/drawio/stencils.min.js';
export const VIEWER_FILES = [VIEWER_FILE, STENCILS_FILE] as const;
export const RENDER_TIMEOUT_MS = 20000;
/**
 * A start that never answers fails after this long, so the next render can try again.
 * Generous: the viewer is ten megabytes of script, slow to start on a busy machine.
 */
export const START_TIMEOUT_MS = 60000;

const MSG_NOT_STARTED = 'The diagram viewer did not start.';
const MSG_TOO_LONG = 'The diagram took too long to draw.';
const MSG_NOT_DRAWN = 'The diagram could not be drawn.';

/** The base address of the editor's files when the editor is installed, else empty. */
export async function editorBaseUrl(): Promise<string> {
  try {
    return (await diagramEditorAvailable()) ? 'penrik-diagram://localhost' : '';
  } catch {
    return '';
  }
}

interface Pending {
  resolve(result: RenderResult): void;
  reject(error: Error): void;
  timer: ReturnType<typeof setTimeout>;
}

let frame: HTMLIFrameElement | null = null;
let starting: Promise<void> | null = null;
let readyWaiter: { resolve(): void; reject(error: Error): void } | null = null;
let listening = false;
let nextId = 1;
const pending = new Map<number, Pending>();
// The frame keeps the last diagram it was sent, parsed, under this key, so drawing
// another page of it sends and parses nothing again.
let sentXml: string | null = null;
let sentKey = 0;
// The stencil sets on their way to (or in) the current frame.
let stencilsSent: Promise<void> | null = null;

function fail(text: unknown, fallback: string): Error {
  return new Error(typeof text === 'string' && text !== '' ? text : fallback);
}

function onMessage(e: MessageEvent): void {
  if (!frame || e.source !== frame.contentWindow) return;
  const m = e.data as { type?: unknown; ok?: unknown; error?: unknown; id?: unknown } | null;
  if (!m || typeof m !== 'object') return;
  if (m.type === 'ready') {
    const waiter = readyWaiter;
    readyWaiter = null;
    if (!waiter) return;
    if (m.ok === true) waiter.resolve();
    else waiter.reject(fail(m.error, MSG_NOT_STARTED));
  } else if (m.type === 'rendered' && typeof m.id === 'number') {
    const p = pending.get(m.id);
    if (!p) return; // late or unknown
    pending.delete(m.id);
    clearTimeout(p.timer);
    const r = m as { svg?: unknown; width?: unknown; height?: unknown };
    if (m.ok === true && typeof r.svg === 'string' && r.svg !== '') {
      p.resolve({
        svg: r.svg,
        width: Math.max(1, Number(r.width) || 0),
        height: Math.max(1, Number(r.height) || 0),
        linkedImages: countLinkedImages(r.svg),
      });
    } else {
      p.reject(fail(m.error, MSG_NOT_DRAWN));
    }
  }
}

async function viewerFile(file: string): Promise<string> {
  const r = await fetch(`/${file}`);
  if (!r.ok) throw new Error(`The diagram viewer is missing (${file}: ${r.status}).`);
  return r.text();
}

/**
 * Whether drawing the diagram may need the viewer's stencil sets. The viewer looks a
 * shape up in them only by a name starting with "mxgraph."; where that name could be
 * hidden from a plain search (compressed pages, character references in a style), the
 * sets are sent too.
 */
export function needsStencils(xml: string): boolean {
  return (
    /mxgraph\./i.test(xml) ||
    /\sstyle\s*=\s*("[^"]*&#|'[^']*&#)/.test(xml) ||
    /<diagram\b[^>]*>\s*(<!\[CDATA\[|[^<\s])/.test(xml)
  );
}

/** Sends the stencil sets to the current frame once; a failed fetch is tried again next time. */
function sendStencils(target: Window): Promise<void> {
  if (!stencilsSent) {
    const attempt = viewerFile(STENCILS_FILE).then((code) => {
      if (frame?.contentWindow === target) target.postMessage({ type: 'stencils', code }, '*');
    });
    attempt.catch(() => {
      if (stencilsSent === attempt) stencilsSent = null;
    });
    stencilsSent = attempt;
  }
  return stencilsSent;
}

async function startRenderer(): Promise<void> {
  // The viewer's code (megabytes) is fetched, and the editor asked about, while the
  // frame's document loads; both go to the frame in its first message.
  const code = viewerFile(VIEWER_FILE);
  code.catch(() => {}); // a failure is the start's, once the frame has loaded
  const base = editorBaseUrl();
  sentXml = null;
  stencilsSent = null;
  if (!listening) {
    window.addEventListener('message', onMessage);
    listening = true;
  }
  const iframe = hiddenFrame(RENDERER_PATH, 'allow-scripts', 'Diagram renderer');
  frame = iframe;
  await new Promise<void>((resolve, reject) => {
    const timer = setTimeout(() => reject(new Error(MSG_NOT_STARTED)), START_TIMEOUT_MS);
    readyWaiter = {
      resolve: () => {
        clearTimeout(timer);
        resolve();
      },
      reject: (error) => {
        clearTimeout(timer);
        reject(error);
      },
    };
    const waiter = readyWaiter;
    iframe.addEventListener(
      'load',
      () => {
        Promise.all([code, base]).then(
          ([text, baseUrl]) => iframe.contentWindow?.postMessage({ type: 'boot', code: text, base: baseUrl }, '*'),
          (error: unknown) => waiter.reject(error instanceof Error ? error : fail(error, MSG_NOT_STARTED)),
        );
      },
      { once: true },
    );
    document.body.appendChild(iframe);
  });
}

/** The shared start of the renderer; a failed start leaves no frame and is tried again next time. */
function ensureRenderer(): Promise<void> {
  if (!starting) {
    const attempt = startRenderer().catch((error: unknown) => {
      readyWaiter = null;
      frame?.remove();
      frame = null;
      if (starting === attempt) starting = null;
      throw error;
    });
    starting = attempt;
  }
  return starting;
}

/**
 * Starts the renderer ahead of the first render (a diagram about to be read), so the
 * viewer loads while the file is read. A failed start is tried again by the render.
 */
export function prepareRenderer(): void {
  ensureRenderer().catch(() => {});
  warmPictureText();
}

// A label as the viewer draws it (markup in a foreign object, plain text beside it),
// in its default font, with Thai and Latin letters.
const WARM_SVG =
  '<svg xmlns="http://www.w3.org/2000/svg" width="240" height="40" viewBox="0 0 240 40">' +
  '<foreignObject x="0" y="0" width="240" height="20"><div xmlns="http://www.w3.org/1999/xhtml" ' +
  'style="font-family:Helvetica;font-size:12px;white-space:normal">ขั้นตอน Step 1 &amp; "check"</div></foreignObject>' +
  '<text x="0" y="34" font-family="Helvetica" font-size="12px">ขั้นตอน Step</text></svg>';

let warmed = false;

/**
 * Draws one small label picture off screen, once: the engine's first drawn picture
 * with text pays for setting up picture documents and finding fonts for Thai, and this
 * way it pays while the viewer starts, not when the first page is shown.
 */
function warmPictureText(): void {
  if (warmed || typeof Image === 'undefined') return;
  const img = new Image();
  if (typeof img.decode !== 'function') return;
  warmed = true;
  const url = svgObjectUrl(WARM_SVG);
  img.src = url;
  img
    .decode()
    .then(() => {
      const canvas = document.createElement('canvas');
      canvas.width = 240;
      canvas.height = 40;
      canvas.getContext('2d')?.drawImage(img, 0, 0);
    })
    .catch(() => {})
    .finally(() => URL.revokeObjectURL(url));
}

/** Draws one page of a diagram as SVG; rejects with a message the view shows. */
export async function renderDrawio(xml: string, page = 0): Promise<RenderResult> {
  await ensureRenderer();
  const target = frame?.contentWindow;
  if (!target) throw new Error(MSG_NOT_STARTED);
  // Posted before the render, so the frame has them when it draws. The diagram the frame
  // keeps was looked at when it was sent.
  if (xml !== sentXml && needsStencils(xml)) await sendStencils(target);
  if (frame?.contentWindow !== target) throw new Error(MSG_NOT_STARTED);
  const id = nextId++;
  return new Promise<RenderResult>((resolve, reject) => {
    const timer = setTimeout(() => {
      pending.delete(id);
      reject(new Error(MSG_TOO_LONG));
    }, RENDER_TIMEOUT_MS);
    pending.set(id, { resolve, reject, timer });
    if (xml === sentXml) {
      target.postMessage({ type: 'render', id, key: sentKey, page }, '*');
    } else {
      sentXml = xml;
      sentKey++;
      target.postMessage({ type: 'render', id, key: sentKey, xml, page }, '*');
    }
  });
}

/** The number of pictures in an SVG whose address is not a data address. */
export function countLinkedImages(svg: string): number {
  let n = 0;
  for (const tag of svg.match(/<image\b[^>]*>/g) ?? []) {
    const xlink = /\sxlink:href\s*=\s*"([^"]*)"/.exec(tag) ?? /\sxlink:href\s*=\s*'([^']*)'/.exec(tag);
    const plain = /\shref\s*=\s*"([^"]*)"/.exec(tag) ?? /\shref\s*=\s*'([^']*)'/.exec(tag);
    const href = (xlink ?? plain)?.[1] ?? '';
    if (!href.startsWith('data:')) n++;
  }
  return n;
}

/** The SVG with the first width and height of its svg start tag set to whole pixels. */
export function resizeSvg(svg: string, width: number, height: number): string {
  const start = /<svg\b[^>]*>/.exec(svg);
  if (!start) return svg;
  const tag = start[0]
    .replace(/(\swidth\s*=\s*)(["'])[^"']*\2/, `$1"${Math.round(width)}px"`)
    .replace(/(\sheight\s*=\s*)(["'])[^"']*\2/, `$1"${Math.round(height)}px"`);
  return svg.slice(0, start.index) + tag + svg.slice(start.index + start[0].length);
}

/** The SVG as an object address of the page; the caller revokes it when done with it. */
export function svgObjectUrl(svg: string): string {
  return URL.createObjectURL(new Blob([svg], { type: 'image/svg+xml' }));
}

/** The SVG as a data address. */
export function svgDataUrl(svg: string): string {
  return `data:image/svg+xml;charset=utf-8,${encodeURIComponent(svg)}`;
}

const SVG11_DOCTYPE =
  '<!DOCTYPE svg PUBLIC "-//W3C//DTD SVG 1.1//EN" "http://www.w3.org/Graphics/SVG/1.1/DTD/svg11.dtd">';

/** The .drawio.svg file text for a diagram: its first page drawn, with the XML inside. */
export async function drawioSvgFile(xml: string): Promise<string> {
  const { svg } = await renderDrawio(xml, 0);
  const start = /<svg\b[^>]*>/.exec(svg);
  if (!start) throw new Error(MSG_NOT_DRAWN);
  const tag = start[0].replace(/\scontent\s*=\s*("[^"]*"|'[^']*')/, '');
  const withContent = `<svg content="${escapeAttribute(xml)}"${tag.slice(4)}`;
  const body = svg.slice(0, start.index) + withContent + svg.slice(start.index + start[0].length);
  return `${XML_DECLARATION}\n${EDITOR_COMMENT}\n${SVG11_DOCTYPE}\n${body}\n`;
}

/** The blank .drawio.svg file text. */
export function blankDrawioSvgFile(): string {
  return blankDrawioSvg();
}

/** Forgets the renderer and every pending render (tests only). */
export function resetRendererForTest(): void {
  for (const p of pending.values()) clearTimeout(p.timer);
  pending.clear();
  frame?.remove();
  frame = null;
  starting = null;
  readyWaiter = null;
  nextId = 1;
  sentXml = null;
  stencilsSent = null;
}
