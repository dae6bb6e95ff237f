// The renderer frame's own script, run against a stand-in viewer: what it asks the
// viewer for, and what it answers its parent.
import { describe, expect, it } from 'vitest';
import { rendererDocument } from './rendererDocument';

interface Answer {
  type: string;
  id?: number;
  ok?: boolean;
  svg?: string;
  error?: string;
}

interface StandIn {
  graph: { scale: number; getSvg(): SVGSVGElement };
  addSizeHandler(): void;
}

/** Runs the document's script with a stand-in viewer; returns what it asked and answered. */
function runFrame() {
  const html = rendererDocument();
  const script = /<script>([\s\S]*)<\/script>/.exec(html)?.[1] ?? '';
  const asked: Record<string, unknown>[] = [];
  const answers: Answer[] = [];
  // The code of each script the frame put in its document.
  const ran: string[] = [];
  const listeners: ((e: { source: unknown; data: unknown }) => void)[] = [];
  const parent = { postMessage: (m: Answer) => answers.push(m) };
  const box = document.createElement('div');
  const fakeWindow: Record<string, unknown> = {
    parent,
    addEventListener: (type: string, fn: (e: { source: unknown; data: unknown }) => void) => {
      if (type === 'message') listeners.push(fn);
    },
  };
  const fakeDocument = {
    getElementById: () => box,
    createElement: (tag: string) => document.createElement(tag),
    head: { appendChild: (el: HTMLScriptElement) => void ran.push(el.textContent ?? '') },
  };
  new Function('window', 'document', script)(fakeWindow, fakeDocument);
  fakeWindow.mxUtils = { parseXml: (xml: string) => new DOMParser().parseFromString(xml, 'text/xml') };
  // Like the viewer, the stand-in fits its drawing into the box while it is made (a page
  // larger than the box ends up at a small scale) and exports at the scale it drew at.
  function GraphViewer(this: StandIn, _box: unknown, _node: unknown, options: Record<string, unknown>) {
    asked.push(options);
    this.graph = {
      scale: 1,
      getSvg: () => {
        const svg = document.createElementNS('http://www.w3.org/2000/svg', 'svg');
        svg.setAttribute('width', '30px');
        svg.setAttribute('height', '20px');
        svg.setAttribute('data-drawn-at', String(this.graph.scale));
        return svg;
      },
    };
    this.addSizeHandler();
  }
  GraphViewer.prototype.addSizeHandler = function (this: StandIn) {
    this.graph.scale = 0.08;
  };
  fakeWindow.GraphViewer = GraphViewer;
  const send = (data: unknown, source: unknown = parent) => listeners.forEach((fn) => fn({ source, data }));
  return { asked, answers, send, ran, fakeWindow };
}

describe('the renderer frame', () => {
  it('draws the page asked for, without the viewer\'s toolbar or lightbox, and answers with the picture', async () => {
    const frame = runFrame();
    frame.send({ type: 'render', id: 1, key: 1, xml: '<mxfile><diagram name="a"/><diagram name="b"/></mxfile>', page: 1 });
    await Promise.resolve();
    await Promise.resolve();
    expect(frame.asked).toEqual([expect.objectContaining({ page: 1, toolbar: '', lightbox: false, 'check-visible-state': false })]);
    expect(frame.answers).toEqual([
      expect.objectContaining({ type: 'rendered', id: 1, ok: true, width: 30, height: 20, svg: expect.stringMatching(/^<svg/) }),
    ]);
  });

  it('exports the page as drawn at its own size, not fitted into the frame\'s box first', async () => {
    const frame = runFrame();
    const xml = '<mxfile><diagram name="a"/><diagram name="b"/></mxfile>';
    frame.send({ type: 'render', id: 1, key: 1, xml, page: 0 });
    frame.send({ type: 'render', id: 2, key: 1, page: 1 });
    await Promise.resolve();
    await Promise.resolve();
    expect(frame.answers.map((a) => /data-drawn-at="([^"]*)"/.exec(a.svg ?? '')?.[1])).toEqual(['1', '1']);
  });

  it.each([
    ['another page of a diagram never sent', { type: 'render', id: 2, key: 9, page: 0 }, 'The diagram was not sent.'],
  ])('answers %s with an error', async (_what, message, error) => {
    const frame = runFrame();
    frame.send(message);
    await Promise.resolve();
    expect(frame.answers).toEqual([expect.objectContaining({ type: 'rendered', id: 2, ok: false, error })]);
  });

  it('runs the stencil sets its parent sends once the viewer is there, and answers nothing', () => {
    const frame = runFrame();
    frame.send({ type: 'stencils', code: 'sets from elsewhere' }, {});
    frame.send({ type: 'stencils', code: 42 });
    frame.send({ type: 'stencils', code: 'the sets' });
    expect(frame.ran).toEqual(['the sets']);
    delete frame.fakeWindow.GraphViewer;
    frame.send({ type: 'stencils', code: 'before the viewer' });
    expect(frame.ran).toEqual(['the sets']);
    expect(frame.answers).toEqual([]);
  });

  it('ignores messages from anyone but its parent', () => {
    const frame = runFrame();
    frame.send({ type: 'render', id: 3, key: 1, xml: '<mxfile/>', page: 0 }, {});
    expect(frame.asked).toEqual([]);
    expect(frame.answers).toEqual([]);
  });
});
