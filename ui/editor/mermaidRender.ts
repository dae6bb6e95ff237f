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

/** A new element id for a drawing, unique in the page and in the exports' drawings. */
export function nextMermaidId(): string {
  return `penrik-mermaid-${++counter}`;
}
// One drawing at a time: the library keeps settings between the steps of a drawing.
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
  const id = nextMermaidId();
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

/** The diagram as a PNG on white at `scale` in the export fonts, or null (the exports' own). */
export { mermaidPngForExport } from '../export/mermaidExport';
