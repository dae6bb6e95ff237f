// Draws Mermaid diagrams. The library is loaded on first use, in a chunk of its own,
// and set up once so that nothing in a note can run: strict security, and the drawn
// SVG cleaned once more before it reaches the page (no script, no event attribute,
// no javascript: address), whatever the diagram's own directives ask for.
import DOMPurify from 'dompurify';

type MermaidApi = typeof import('mermaid').default;

let loading: Promise<MermaidApi> | null = null;

function mermaid(): Promise<MermaidApi> {
  loading ??= import('mermaid').then((module) => {
    const api = module.default;
    api.initialize({ startOnLoad: false, securityLevel: 'strict', theme: 'default', fontFamily: 'inherit' });
    return api;
  });
  // A failed load is tried again next time.
  loading.catch(() => (loading = null));
  return loading;
}

/** Successful drawings by their exact source, for the life of the page. */
const cache = new Map<string, string>();
let counter = 0;
// One drawing at a time: the export's drawing changes the library's settings while it runs.
let queue: Promise<unknown> = Promise.resolve();

function serially<T>(run: () => Promise<T>): Promise<T> {
  const next = queue.then(run, run);
  queue = next.catch(() => undefined);
  return next;
}

/** The SVG text without anything that could run. */
export function cleanSvg(svg: string): string {
  return DOMPurify.sanitize(svg, {
    USE_PROFILES: { svg: true, svgFilters: true, html: true },
    ADD_TAGS: ['foreignObject'],
    HTML_INTEGRATION_POINTS: { foreignobject: true },
  });
}

function removeLeftovers(id: string) {
  for (const name of [id, `d${id}`, `i${id}`]) document.getElementById(name)?.remove();
}

function messageOf(e: unknown): string {
  if (e instanceof Error) return e.message;
  if (e && typeof e === 'object' && 'message' in e) return String((e as { message: unknown }).message);
  return String(e);
}

async function draw(code: string): Promise<{ svg: string } | { error: string }> {
  const id = `penrik-mermaid-${++counter}`;
  try {
    const api = await mermaid();
    const { svg } = await api.render(id, code);
    return { svg: cleanSvg(svg) };
  } catch (e) {
    removeLeftovers(id);
    return { error: messageOf(e) };
  }
}

/** The drawn SVG of a diagram from the cache, when it has been drawn before. */
export function cachedMermaidSvg(code: string): string | undefined {
  return cache.get(code);
}

/** Draws a diagram; the same source is drawn once per page. Never throws. */
export function renderMermaidDiagram(code: string): Promise<{ svg: string } | { error: string }> {
  const hit = cache.get(code);
  if (hit !== undefined) return Promise.resolve({ svg: hit });
  return serially(async () => {
    const again = cache.get(code);
    if (again !== undefined) return { svg: again };
    const result = await draw(code);
    if ('svg' in result) cache.set(code, result.svg);
    return result;
  });
}

/** The diagram's size from its view box (what Mermaid always writes), else its attributes. */
function sizeOf(svg: SVGSVGElement): { width: number; height: number } | null {
  const box = svg.getAttribute('viewBox')?.split(/[\s,]+/).map(Number);
  if (box && box.length === 4 && box[2] > 0 && box[3] > 0) return { width: box[2], height: box[3] };
  const width = parseFloat(svg.getAttribute('width') ?? '');
  const height = parseFloat(svg.getAttribute('height') ?? '');
  return width > 0 && height > 0 ? { width, height } : null;
}

function loadImage(url: string): Promise<HTMLImageElement> {
  return new Promise((resolve, reject) => {
    const img = new Image();
    img.onload = () => resolve(img);
    img.onerror = () => reject(new Error('the diagram could not be drawn as a picture'));
    img.src = url;
  });
}

/**
 * The diagram as a PNG on white at `scale`, or null when it cannot be drawn. Labels
 * are drawn as SVG text, not HTML: a canvas that drew a foreign object may not be
 * read back.
 */
export function mermaidPngForExport(
  code: string,
  scale = 2,
): Promise<{ data: Uint8Array; width: number; height: number } | null> {
  return serially(async () => {
    let api: MermaidApi;
    try {
      api = await mermaid();
    } catch {
      return null;
    }
    const site = api.mermaidAPI.getSiteConfig();
    const before = { htmlLabels: site.htmlLabels, flowchart: { htmlLabels: site.flowchart?.htmlLabels } };
    api.mermaidAPI.updateSiteConfig({ htmlLabels: false, flowchart: { htmlLabels: false } });
    let svgText: string;
    try {
      const drawn = await draw(code);
      if (!('svg' in drawn)) return null;
      svgText = drawn.svg;
    } finally {
      api.mermaidAPI.updateSiteConfig(before);
    }
    const svg = new DOMParser().parseFromString(svgText, 'image/svg+xml').documentElement as unknown as SVGSVGElement;
    if (svg.querySelector('foreignObject')) return null;
    const size = sizeOf(svg);
    if (!size) return null;
    svg.setAttribute('width', String(size.width));
    svg.setAttribute('height', String(size.height));
    svg.style.removeProperty('max-width');
    const url = URL.createObjectURL(new Blob([new XMLSerializer().serializeToString(svg)], { type: 'image/svg+xml' }));
    try {
      const img = await loadImage(url);
      const canvas = document.createElement('canvas');
      canvas.width = Math.max(1, Math.round(size.width * scale));
      canvas.height = Math.max(1, Math.round(size.height * scale));
      const ctx = canvas.getContext('2d');
      if (!ctx) return null;
      ctx.fillStyle = '#ffffff';
      ctx.fillRect(0, 0, canvas.width, canvas.height);
      ctx.drawImage(img, 0, 0, canvas.width, canvas.height);
      const blob = await new Promise<Blob | null>((resolve) => canvas.toBlob(resolve, 'image/png'));
      if (!blob) return null;
      return { data: new Uint8Array(await blob.arrayBuffer()), width: canvas.width, height: canvas.height };
    } catch {
      return null;
    } finally {
      URL.revokeObjectURL(url);
    }
  });
}
