import { afterEach, describe, expect, it, vi } from 'vitest';

const drawn = vi.hoisted(() => ({ sources: [] as string[] }));
vi.mock('./diagramFrame', () => ({
  drawExportDiagram: vi.fn(async (code: string) => {
    drawn.sources.push(code);
    return code.includes('broken') ? { error: 'Parse error' } : { svg: '<svg viewBox="0 0 120 40"><text>ok</text></svg>' };
  }),
}));

import { exportSource, fencedMermaidSources, mermaidPngForExport, rasterise, replaceMermaidBlocks, startDrawingDiagrams } from './mermaidExport';
import { exportFontStacks } from './fontStacks';

const canvases: { w: number; h: number; fill: string; rect: number[]; image: number[]; svg: string }[] = [];
let lastSrc = '';
HTMLCanvasElement.prototype.getContext = function getContext(this: HTMLCanvasElement) {
  const entry = { w: this.width, h: this.height, fill: '', rect: [] as number[], image: [] as number[], svg: lastSrc };
  canvases.push(entry);
  return {
    set fillStyle(v: string) {
      entry.fill = v;
    },
    fillRect: (...a: number[]) => (entry.rect = a),
    drawImage: (_i: unknown, ...a: number[]) => (entry.image = a),
  } as unknown as CanvasRenderingContext2D;
} as unknown as typeof HTMLCanvasElement.prototype.getContext;
HTMLCanvasElement.prototype.toBlob = function toBlob(cb: BlobCallback) {
  cb(new Blob([new Uint8Array([0x89, 0x50])], { type: 'image/png' }));
};
Object.defineProperty(HTMLImageElement.prototype, 'src', {
  set(this: HTMLImageElement, v: string) {
    lastSrc = decodeURIComponent(v.slice(v.indexOf(',') + 1));
    setTimeout(() => this.onload?.(new Event('load')), 0);
  },
});

afterEach(() => {
  canvases.length = 0;
  drawn.sources.length = 0;
  localStorage.clear();
});

describe('export sources', () => {
  const font = exportFontStacks('', '', '').bodyStack;
  const directive = `%%{init: {"htmlLabels":false,"flowchart":{"htmlLabels":false},"fontFamily":${JSON.stringify(font)},"themeVariables":{"fontFamily":${JSON.stringify(font)}}}}%%\n`;

  it('puts the exact directive in front', () => {
    expect(exportSource('graph TD\nA-->B')).toBe(directive + 'graph TD\nA-->B');
  });
  it('after a front-matter block', () => {
    const front = '  ---\r\ntitle: x\n---\n';
    expect(exportSource(front + 'graph TD')).toBe(front + directive + 'graph TD');
  });
  it('without single quotes from a chosen font', () => {
    localStorage.setItem('penrik.export.pdfFontLatin', "Bob's Font");
    expect(exportSource('graph TD')).toContain('"fontFamily":"\\"Bobs Font\\",system-ui');
  });
});

describe('rasterising', () => {
  it.each<[string, string, number, number, number, number]>([
    ['view box', '<svg xmlns="http://www.w3.org/2000/svg" viewBox="0 0 120 40" width="100%" style="max-width:120px"/>', 2, 120, 40, 240],
    ['attributes', '<svg xmlns="http://www.w3.org/2000/svg" width="33.3px" height="10"/>', 1.5, 33.3, 10, 50],
    ['nothing', '<svg xmlns="http://www.w3.org/2000/svg"/>', 2, 600, 400, 1200],
    ['a view box without width', '<svg xmlns="http://www.w3.org/2000/svg" viewBox="0 0 0 40" height="20"/>', 2, 600, 40, 1200],
  ])('%s', async (_n, svg, scale, width, height, pixels) => {
    const png = await rasterise(svg, scale);
    expect(png).toMatchObject({ width, height });
    expect([...png.data]).toEqual([0x89, 0x50]);
    expect(canvases[0]).toMatchObject({ w: 0 + canvases[0].w, fill: '#ffffff' });
    expect(canvases[0].rect[2]).toBe(pixels);
    expect(canvases[0].image[2]).toBe(pixels);
    expect(canvases[0].svg).not.toContain('style=');
    expect(canvases[0].svg).toContain(`width="${width}"`);
  });

  it('a diagram as PNG is drawn from the export source; a failure is nothing', async () => {
    expect(await mermaidPngForExport('graph TD')).toMatchObject({ width: 120, height: 40 });
    expect(drawn.sources[0].startsWith('%%{init: ')).toBe(true);
    expect(await mermaidPngForExport('broken')).toBeNull();
  });

  it('a diagram is rasterised once per source, scale and fonts; a failure is tried again', async () => {
    const first = await mermaidPngForExport('graph cached');
    expect(await mermaidPngForExport('graph cached')).toBe(first);
    expect(canvases).toHaveLength(1);
    await mermaidPngForExport('graph cached', 1);
    localStorage.setItem('penrik.export.pdfFontLatin', 'Other Font');
    await mermaidPngForExport('graph cached');
    expect(canvases).toHaveLength(3);
    expect(drawn.sources.filter((s) => s.includes('Other Font'))).toHaveLength(1);
    drawn.sources.length = 0;
    await mermaidPngForExport('broken again');
    await mermaidPngForExport('broken again');
    expect(drawn.sources).toHaveLength(2);
  });
});

describe('replacing Mermaid blocks', () => {
  const block = (src: string) => `<pre><code class="language-mermaid">${src}</code></pre>`;
  it('puts figures in place; blank and failed blocks stay code; others are untouched', async () => {
    const html = `<p>a</p>${block('graph A')}${block('  \n\n')}${block('broken')}${block('graph A')}<code class="language-mermaid">inline</code>`;
    const out = await replaceMermaidBlocks(html, async (s) => (s.includes('broken') ? null : `<svg data-s="${s}"></svg>`));
    expect(out).toBe(
      '<p>a</p><figure class="doc-mermaid" role="img" aria-label="Diagram"><svg data-s="graph A"></svg></figure>' +
        block('  \n\n') +
        block('broken') +
        '<figure class="doc-mermaid" role="img" aria-label="Diagram"><svg data-s="graph A"></svg></figure><code class="language-mermaid">inline</code>',
    );
  });
  it('HTML without Mermaid comes back unchanged', async () => {
    expect(await replaceMermaidBlocks('<P>x')).toBe('<P>x');
  });
});

describe('diagrams found in the text before the Markdown is converted', () => {
  // What the print document's code elements hold, from the real conversion.
  async function converted(note: string): Promise<string[]> {
    const { markdownToHtml } = await import('./markdownHtml');
    const doc = new DOMParser().parseFromString(await markdownToHtml(note), 'text/html');
    return [...doc.querySelectorAll('pre > code.language-mermaid')].map((c) => c.textContent ?? '').filter((s) => s.trim() !== '');
  }

  it.each<[string, string, number]>([
    ['backticks and tildes', '# t\n\n```mermaid\ngraph TD\n  A-->B\n```\n\ntext\n\n~~~ mermaid title\nflowchart LR\n\n  X-->Y\n~~~\n', 2],
    ['a longer fence holds a shorter one', '````mermaid\ngraph TD\n```\nA-->B\n````\n', 1],
    ['a block of another kind holds a fence', '````md\n```mermaid\ngraph TD\n```\n````\n\n```mermaid\npie\n```\n', 1],
    ['an unclosed block runs to the end', 'a\n\n```mermaid\ngraph TD\nA-->B', 1],
    ['an empty block, another language, an inline fence', '```mermaid\n```\n\n```mermaidx\ngraph\n```\n\n```mermaid `x`\ngraph\n```\n', 0],
    ['a closing fence indented by three', '```mermaid\ngraph TD\n   ```\n', 1],
    ['line breaks of two characters', '```js\r\nx\r\n```\r\n\r\n```mermaid\r\ngraph TD\r\n```\r\n', 1],
  ])('%s', async (_name, note, count) => {
    const found = fencedMermaidSources(note);
    expect(found).toHaveLength(count);
    expect(found).toEqual(await converted(note));
  });

  it('a diagram drawn early is asked for again by the very source it was drawn from (the renderer keeps drawings by source)', async () => {
    drawn.sources = [];
    const note = '```mermaid\ngraph TD\n  early-->found\n```\n';
    startDrawingDiagrams(note);
    const { markdownToHtml } = await import('./markdownHtml');
    const html = await replaceMermaidBlocks(await markdownToHtml(note));
    expect(html).toContain('<figure class="doc-mermaid"');
    const asked = drawn.sources.filter((s) => s.includes('early-->found'));
    expect(asked).toHaveLength(2);
    expect(asked[1]).toBe(asked[0]);
  });
});
