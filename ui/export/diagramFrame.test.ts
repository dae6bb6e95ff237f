import { afterEach, describe, expect, it, vi } from 'vitest';

// The page's own renderer stands in for the fallback; the frame's drawer is set on the
// frame's window when the frame is added, as the frame's page sets it when it loads.
const page = vi.hoisted(() => ({ drawn: [] as string[], id: 0, loaded: false, live: false, overlap: false, calls: [] as [string, string][] }));
vi.mock('../editor/mermaidRender', async (original) => ({
  ...(await original<typeof import('../editor/mermaidRender')>()),
  renderMermaidDiagram: vi.fn(async (code: string) => {
    page.drawn.push(code);
    return { svg: `<svg><text>page ${code}</text></svg>` };
  }),
}));

// The page's own library, loaded or not; its drawings record whether two ever overlap.
vi.mock('../editor/mermaidDraw', async (original) => ({
  ...(await original<typeof import('../editor/mermaidDraw')>()),
  mermaidLoaded: () => page.loaded,
  drawMermaid: vi.fn(async (id: string, code: string) => {
    if (page.live) page.overlap = true;
    page.live = true;
    page.calls.push([id, code]);
    await new Promise((r) => setTimeout(r, 1));
    page.live = false;
    return code === 'bad' ? { error: 'Parse error' } : { svg: `<svg id="${id}"><text onclick="x()">in page ${code}</text></svg>` };
  }),
}));

import { FRAME_DRAWER, FRAME_PATH, type FrameDrawer } from './diagramFrameContract';
import { drawExportDiagram } from './diagramFrame';

interface Opened {
  frame: HTMLIFrameElement;
  /** Set while a drawing runs in it. */
  live: boolean;
}

/** Gives every frame added from now on this drawer (or none), and records the frames. */
function frames(drawer: FrameDrawer | null) {
  const state = { opened: [] as Opened[], calls: [] as [string, string][], overlap: false, stop: () => observer.disconnect() };
  const observer = new MutationObserver((records) => {
    for (const r of records) {
      for (const node of r.addedNodes) {
        if (!(node instanceof HTMLIFrameElement)) continue;
        const entry: Opened = { frame: node, live: false };
        state.opened.push(entry);
        if (drawer) {
          const wrapped: FrameDrawer = async (id, code) => {
            if (state.opened.some((o) => o.live)) state.overlap = true;
            entry.live = true;
            state.calls.push([id, code]);
            try {
              return await drawer(id, code);
            } finally {
              entry.live = false;
            }
          };
          (node.contentWindow as unknown as Record<string, unknown>)[FRAME_DRAWER] = wrapped;
        }
        node.dispatchEvent(new Event('load'));
      }
    }
  });
  observer.observe(document.body, { childList: true });
  return state;
}

const tick = () => new Promise((r) => setTimeout(r, 0));

afterEach(() => {
  page.drawn.length = 0;
  page.calls.length = 0;
  page.loaded = false;
  page.overlap = false;
  document.body.innerHTML = '';
});

describe('drawing export diagrams in a frame of their own', () => {
  it('draws in one frame, one at a time, cleans the drawings, and removes the frame when none waits', async () => {
    const seen = frames(async (id, code) =>
      code === 'bad' ? { error: 'Parse error' } : { svg: `<svg id="${id}"><script>alert(1)</script><text onclick="x()">${code}</text></svg>` },
    );
    const answers = await Promise.all(['graph A', 'bad', 'graph B'].map((c) => drawExportDiagram(c)));
    await tick();
    seen.stop();
    expect(seen.opened).toHaveLength(1);
    expect(seen.opened[0].frame.getAttribute('src')).toBe(FRAME_PATH);
    expect(seen.opened[0].frame.getAttribute('sandbox')).toBe('allow-scripts allow-same-origin');
    expect(seen.opened[0].frame.isConnected).toBe(false);
    expect(document.querySelector('iframe')).toBeNull();
    expect(seen.overlap).toBe(false);
    expect(seen.calls.map((c) => c[1])).toEqual(['graph A', 'bad', 'graph B']);
    // Element ids never repeat, so that drawings side by side in one document keep their styles apart.
    expect(new Set(seen.calls.map((c) => c[0])).size).toBe(3);
    expect(seen.calls.every((c) => /^penrik-mermaid-\d+$/.test(c[0]))).toBe(true);
    expect(answers[1]).toEqual({ error: 'Parse error' });
    for (const a of [answers[0], answers[2]]) {
      expect(a).toHaveProperty('svg');
      const svg = (a as { svg: string }).svg;
      expect(svg).not.toContain('script');
      expect(svg).not.toContain('onclick');
    }
    expect((answers[2] as { svg: string }).svg).toContain('graph B');
    expect(page.drawn).toEqual([]);
  });

  it('keeps drawings for the next export without a frame, but draws failures again', async () => {
    const first = frames(async (_id, code) => (code === 'flaky' ? { error: 'later' } : { svg: `<svg><text>${code}</text></svg>` }));
    await drawExportDiagram('graph Kept');
    expect(await drawExportDiagram('flaky')).toEqual({ error: 'later' });
    await tick();
    first.stop();
    const second = frames(async (_id, code) => ({ svg: `<svg><text>${code} again</text></svg>` }));
    expect(await drawExportDiagram('graph Kept')).toEqual({ svg: '<svg><text>graph Kept</text></svg>' });
    expect(second.opened).toHaveLength(0);
    expect(await drawExportDiagram('flaky')).toEqual({ svg: '<svg><text>flaky again</text></svg>' });
    await tick();
    second.stop();
    expect(second.opened).toHaveLength(1);
    expect(document.querySelector('iframe')).toBeNull();
  });

  it('draws in the page, with no frame, once the page has the library; two exports at once still draw one at a time', async () => {
    page.loaded = true;
    const seen = frames(async () => ({ svg: '<svg><text>frame</text></svg>' }));
    const first = ['graph P1', 'bad', 'graph P2'].map((c) => drawExportDiagram(c));
    // A second export asks while the first one's drawings are in flight, for one of the same.
    const second = ['graph P2', 'graph P3'].map((c) => drawExportDiagram(c));
    const answers = await Promise.all([...first, ...second]);
    await tick();
    seen.stop();
    expect(seen.opened).toHaveLength(0);
    expect(page.overlap).toBe(false);
    expect(page.calls.map((c) => c[1])).toEqual(['graph P1', 'bad', 'graph P2', 'graph P3']);
    expect(page.calls.every((c) => /^penrik-mermaid-\d+$/.test(c[0]))).toBe(true);
    expect(answers[1]).toEqual({ error: 'Parse error' });
    expect(answers[2]).toEqual(answers[3]);
    for (const a of [answers[0], answers[2], answers[4]]) {
      expect((a as { svg: string }).svg).toMatch(/^<svg id="penrik-mermaid-\d+"><text>in page graph P\d<\/text><\/svg>$/);
    }
    // Kept for the next export like the frame's drawings, even once the page has no library.
    page.loaded = false;
    const later = frames(null);
    expect(await drawExportDiagram('graph P1')).toEqual(answers[0]);
    later.stop();
    expect(later.opened).toHaveLength(0);
    expect(page.drawn).toEqual([]);
  });

  it.each([
    ['a frame whose page gives no drawer', null],
    ['a drawer that throws', async () => Promise.reject(new Error('frame gone'))],
  ] as [string, FrameDrawer | null][])('%s: the page draws instead, or the error is the answer', async (_name, drawer) => {
    const seen = frames(drawer);
    const answer = await drawExportDiagram(`graph ${_name}`);
    await tick();
    seen.stop();
    if (drawer === null) {
      expect(answer).toEqual({ svg: `<svg><text>page graph ${_name}</text></svg>` });
      expect(page.drawn).toEqual([`graph ${_name}`]);
    } else {
      expect(answer).toEqual({ error: 'frame gone' });
    }
    expect(document.querySelector('iframe')).toBeNull();
  });
});
