// Draws Mermaid diagrams. The library is loaded on first use, in a chunk of its own,
// and set up once so that nothing in a note can run: strict security, and the drawn
// SVG cleaned once more before it reaches the page (no script, no event attribute,
// no javascript: address), whatever the diagram's own directives ask for.
import DOMPurify from 'dompurify';
import { drawMermaid, serialRunner } from './mermaidDraw';

/** Successful drawings by their exact source, for the life of the page. */
const cache = new Map<string, string>();
let counter = 0;

/** A new element id for a drawing, unique in the page and in the exports' drawings. */
export function nextMermaidId(): string {
  return `penrik-mermaid-${++counter}`;
}
// One drawing at a time: the library keeps settings between the steps of a drawing.
const serially = serialRunner();

/** The SVG text without anything that could run. */
export function cleanSvg(svg: string): string {
  return DOMPurify.sanitize(svg, {
    USE_PROFILES: { svg: true, svgFilters: true, html: true },
    ADD_TAGS: ['foreignObject'],
    HTML_INTEGRATION_POINTS: { foreignobject: true },
  });
}

async function draw(code: string): Promise<{ svg: string } | { error: string }> {
  const drawn = await drawMermaid(nextMermaidId(), code);
  return 'svg' in drawn ? { svg: cleanSvg(drawn.svg) } : drawn;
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
