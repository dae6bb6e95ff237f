// Mermaid diagrams for exports: drawn in the export fonts with SVG labels, as figures
// in place of their code blocks, or as PNG pictures on white.
import { drawExportDiagram } from './diagramFrame';
import { pdfFontStacks } from './fontStacks';

export interface RasterPicture {
  data: Uint8Array;
  /** The picture's size in CSS pixels before scaling. */
  width: number;
  height: number;
}

const FRONT_MATTER = /^\s*---\r?\n(?:[^\n]*\r?\n)*?---\r?\n/;

/** The source with the export's init directive, after a front-matter block when there is one. */
export function exportSource(source: string): string {
  const font = pdfFontStacks().bodyStack.replace(/'/g, '');
  const config = { htmlLabels: false, flowchart: { htmlLabels: false }, fontFamily: font, themeVariables: { fontFamily: font } };
  const directive = `%%{init: ${JSON.stringify(config)}}%%\n`;
  const front = FRONT_MATTER.exec(source);
  if (!front) return directive + source;
  return front[0] + directive + source.slice(front[0].length);
}

/** The diagram's SVG for an export, or null when it cannot be drawn. */
export async function mermaidSvgForExport(source: string): Promise<string | null> {
  const drawn = await drawExportDiagram(exportSource(source));
  return 'svg' in drawn ? drawn.svg : null;
}

/**
 * The sources of the Mermaid blocks fenced at the start of a line, as the print
 * document's code elements will hold them (each with its closing line break), found
 * in the text itself so that they can be drawn before the Markdown is converted.
 */
export function fencedMermaidSources(text: string): string[] {
  const lines = text.split(/\r?\n/);
  const out: string[] = [];
  for (let i = 0; i < lines.length; i++) {
    const open = /^(`{3,}|~{3,})(.*)$/.exec(lines[i]);
    if (!open || (open[1][0] === '`' && open[2].includes('`'))) continue;
    const fence = open[1];
    const mermaid = /^[ \t]*mermaid(?:[ \t]|$)/.test(open[2]);
    const body: string[] = [];
    let j = i + 1;
    for (; j < lines.length; j++) {
      const line = lines[j];
      const run = /^ {0,3}(`+|~+)[ \t]*$/.exec(line);
      if (run && run[1][0] === fence[0] && run[1].length >= fence.length) break;
      body.push(line);
    }
    const value = body.join('\n');
    if (mermaid && value.trim() !== '') out.push(`${value}\n`);
    // Whatever a block holds is its own text, never a fence.
    i = j;
  }
  return out;
}

/** Starts drawing the diagrams fenced in `text`; drawn ones are found by their source later. */
export function startDrawingDiagrams(text: string): void {
  for (const source of fencedMermaidSources(text)) void mermaidSvgForExport(source);
}

/** Diagram pictures kept for the next export, at most this many. */
const PNG_CACHE_SIZE = 32;
/** Drawn pictures by scale and export source (which holds the fonts), least recently used first. */
const pngCache = new Map<string, Promise<RasterPicture | null>>();

/** The diagram as a PNG on white, or null when it cannot be drawn. */
export function mermaidPngForExport(source: string, scale = 2): Promise<RasterPicture | null> {
  const key = `${scale}\n${exportSource(source)}`;
  const hit = pngCache.get(key);
  if (hit) {
    pngCache.delete(key);
    pngCache.set(key, hit);
    return hit;
  }
  const drawn = (async () => {
    const svg = await mermaidSvgForExport(source);
    if (svg === null) return null;
    try {
      return await rasterise(svg, scale);
    } catch {
      return null;
    }
  })();
  pngCache.set(key, drawn);
  // Only pictures are kept: a failure is drawn again next time.
  void drawn.then((png) => {
    if (png === null && pngCache.get(key) === drawn) pngCache.delete(key);
  });
  while (pngCache.size > PNG_CACHE_SIZE) pngCache.delete(pngCache.keys().next().value!);
  return drawn;
}

function decode(url: string): Promise<HTMLImageElement> {
  return new Promise((resolve, reject) => {
    const img = new Image();
    img.onload = () => resolve(img);
    img.onerror = () => reject(new Error('The picture could not be decoded'));
    img.src = url;
  });
}

/** An SVG text drawn as a PNG at `scale` on white; 600 × 400 CSS pixels when it gives no size. */
export async function rasterise(svgText: string, scale: number): Promise<RasterPicture> {
  const root = new DOMParser().parseFromString(svgText, 'image/svg+xml').documentElement;
  const box = (root.getAttribute('viewBox') ?? '')
    .split(/[\s,]+/)
    .filter((p) => p !== '')
    .map(Number);
  const fromBox = (i: number) => (box.length === 4 && box[i] > 0 ? box[i] : NaN);
  const width = pick(fromBox(2), root.getAttribute('width'), 600);
  const height = pick(fromBox(3), root.getAttribute('height'), 400);
  root.setAttribute('width', String(width));
  root.setAttribute('height', String(height));
  root.removeAttribute('style');
  const url = `data:image/svg+xml;charset=utf-8,${encodeURIComponent(new XMLSerializer().serializeToString(root))}`;
  const img = await decode(url);
  const canvas = document.createElement('canvas');
  canvas.width = Math.ceil(width * scale);
  canvas.height = Math.ceil(height * scale);
  const ctx = canvas.getContext('2d');
  if (!ctx) throw new Error('no 2d context');
  ctx.fillStyle = '#ffffff';
  ctx.fillRect(0, 0, canvas.width, canvas.height);
  ctx.drawImage(img, 0, 0, canvas.width, canvas.height);
  const blob = await new Promise<Blob | null>((resolve) => canvas.toBlob(resolve, 'image/png'));
  if (!blob) throw new Error('toBlob returned nothing');
  return { data: new Uint8Array(await blob.arrayBuffer()), width, height };
}

function pick(fromBox: number, attribute: string | null, fallback: number): number {
  if (!Number.isNaN(fromBox)) return fromBox;
  const n = parseFloat(attribute ?? '');
  return Number.isFinite(n) && n > 0 ? n : fallback;
}

/** The HTML with each Mermaid code block replaced by its drawn figure; failures stay code. */
export async function replaceMermaidBlocks(
  html: string,
  renderer: (source: string) => Promise<string | null> = mermaidSvgForExport,
): Promise<string> {
  const doc = new DOMParser().parseFromString(html, 'text/html');
  const blocks = [...doc.querySelectorAll('pre > code.language-mermaid')];
  if (blocks.length === 0) return html;
  await Promise.all(
    blocks.map(async (code) => {
      const source = code.textContent ?? '';
      if (source.trim() === '') return;
      const svg = await renderer(source);
      if (svg === null) return;
      const figure = doc.createElement('figure');
      figure.className = 'doc-mermaid';
      figure.setAttribute('role', 'img');
      figure.setAttribute('aria-label', 'Diagram');
      figure.innerHTML = svg;
      code.parentElement!.replaceWith(figure);
    }),
  );
  return doc.body.innerHTML;
}
