import { afterEach, describe, expect, it, vi } from 'vitest';

// The page's own renderer stands in for the fallback; the frame's drawer is set on the
// frame's window when the frame is added, as the frame's page sets it when it loads.
const page = vi.hoisted(() => ({ drawn: [] as string[], id: 0 }));
vi.mock('../editor/mermaidRender', async (original) => ({
  ...(await original<typeof import('../editor/mermaidRender')>()),
  renderMermaidDiagram: vi.fn(async (code: string) => {
    page.drawn.push(code);
    return { svg: `<svg><text>page ${code}</text></svg>` };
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
