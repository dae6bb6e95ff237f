import { afterEach, describe, expect, it, vi } from 'vitest';

// The library stands in here: what matters is what the export asks of it and does with
// its drawing. The real library draws in the end-to-end test.
const lib = vi.hoisted(() => {
  const site: { htmlLabels?: boolean; flowchart?: { htmlLabels?: boolean } } = { htmlLabels: true, flowchart: { htmlLabels: true } };
  return {
    site,
    seen: [] as (boolean | undefined)[],
    svg: '<svg xmlns="http://www.w3.org/2000/svg" width="100%" style="max-width: 120px" viewBox="0 0 120 40"><text>ok</text></svg>',
    initialize: vi.fn(),
  };
});
vi.mock('mermaid', () => ({
  default: {
    initialize: lib.initialize,
    render: vi.fn(async (id: string, code: string) => {
      lib.seen.push(lib.site.flowchart?.htmlLabels);
      if (code === 'broken') {
        // As the library does: a failed drawing leaves its elements in the page.
        for (const name of [id, `d${id}`, `i${id}`]) document.body.append(Object.assign(document.createElement('div'), { id: name }));
        throw new Error('Parse error');
      }
      return { svg: code === 'html' ? '<svg viewBox="0 0 1 1"><foreignObject></foreignObject></svg>' : lib.svg };
    }),
    mermaidAPI: {
      getSiteConfig: () => structuredClone(lib.site),
      updateSiteConfig: (c: typeof lib.site) => {
        lib.site.htmlLabels = c.htmlLabels;
        lib.site.flowchart = { ...lib.site.flowchart, ...c.flowchart };
      },
    },
  },
}));

const drawn: { fill: string; rect: number[]; image: number[] }[] = [];
HTMLCanvasElement.prototype.getContext = function getContext(this: HTMLCanvasElement) {
  const entry = { fill: '', rect: [] as number[], image: [] as number[] };
  drawn.push(entry);
  return {
    set fillStyle(v: string) {
      entry.fill = v;
    },
    fillRect: (...a: number[]) => (entry.rect = a),
    drawImage: (_img: unknown, ...a: number[]) => (entry.image = a),
  } as unknown as CanvasRenderingContext2D;
} as unknown as typeof HTMLCanvasElement.prototype.getContext;
HTMLCanvasElement.prototype.toBlob = function toBlob(callback: BlobCallback) {
  callback(new Blob([new Uint8Array([0x89, 0x50, 0x4e, 0x47])], { type: 'image/png' }));
};
URL.createObjectURL ??= () => 'blob:diagram';
URL.revokeObjectURL ??= () => {};
Object.defineProperty(HTMLImageElement.prototype, 'src', {
  set(this: HTMLImageElement) {
    setTimeout(() => this.onload?.(new Event('load')), 0);
  },
});

afterEach(() => {
  drawn.length = 0;
  lib.seen.length = 0;
});

describe('drawing diagrams', () => {
  it('caches drawings but not failures, and numbers its elements', async () => {
    const mermaid = (await import('mermaid')).default;
    const { renderMermaidDiagram } = await import('./mermaidRender');
    const render = vi.mocked(mermaid.render);
    render.mockClear();
    expect(await renderMermaidDiagram('graph X')).toHaveProperty('svg');
    expect(await renderMermaidDiagram('graph X')).toHaveProperty('svg');
    expect(await renderMermaidDiagram('broken')).toEqual({ error: 'Parse error' });
    expect(await renderMermaidDiagram('broken')).toEqual({ error: 'Parse error' });
    expect(render.mock.calls.map((c) => c[1])).toEqual(['graph X', 'broken', 'broken']);
    expect(render.mock.calls.every((c) => /^penrik-mermaid-\d+$/.test(c[0]))).toBe(true);
  });

  it('removes the elements a failed drawing leaves behind, and only those', async () => {
    const mermaid = (await import('mermaid')).default;
    const { renderMermaidDiagram } = await import('./mermaidRender');
    const bystander = Object.assign(document.createElement('div'), { id: 'penrik-mermaid-kept' });
    document.body.append(bystander);
    expect(await renderMermaidDiagram('broken')).toEqual({ error: 'Parse error' });
    const id = vi.mocked(mermaid.render).mock.lastCall![0];
    for (const name of [id, `d${id}`, `i${id}`]) expect(document.getElementById(name)).toBeNull();
    expect(bystander.isConnected).toBe(true);
    bystander.remove();
  });

  it('sets the library up once, so that nothing in a diagram can run', async () => {
    const { renderMermaidDiagram } = await import('./mermaidRender');
    await renderMermaidDiagram('graph Y');
    await renderMermaidDiagram('graph Z');
    expect(lib.initialize).toHaveBeenCalledTimes(1);
    expect(lib.initialize).toHaveBeenCalledWith({
      startOnLoad: false,
      securityLevel: 'strict',
      theme: 'default',
      fontFamily: 'inherit',
    });
  });
});
