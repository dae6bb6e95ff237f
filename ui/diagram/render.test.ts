// The renderer frame's protocol, played against a stand-in frame: one frame for every
// render, answers paired by id, a time-out that drops late answers, and a failed start
// that leaves nothing behind and is tried again.
import { execFileSync } from 'node:child_process';
import { mkdtempSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { drawioSvgFile, needsStencils, renderDrawio, resetRendererForTest, resizeSvg, svgDataUrl, countLinkedImages } from './render';

// Whether the editor is installed; a test may hold the answer back.
let editorAnswer: () => Promise<boolean> = async () => false;
vi.mock('./requests', () => ({ diagramEditorAvailable: () => editorAnswer() }));

type Posted = { type: string; id?: number; key?: number; xml?: string; page?: number; code?: string; base?: string };

let fetchStatus: Record<string, number>;
let fetched: string[];

beforeEach(() => {
  fetchStatus = {};
  fetched = [];
  vi.stubGlobal(
    'fetch',
    vi.fn(async (url: string) => {
      fetched.push(url);
      const status = fetchStatus[url] ?? 200;
      return { ok: status === 200, status, text: async () => `code of ${url}` };
    }),
  );
});

afterEach(() => {
  editorAnswer = async () => false;
  resetRendererForTest();
  vi.useRealTimers();
  vi.unstubAllGlobals();
  document.body.innerHTML = '';
});

const frames = () => Array.from(document.querySelectorAll<HTMLIFrameElement>('iframe'));

async function until(cond: () => boolean): Promise<void> {
  for (let i = 0; i < 200 && !cond(); i++) await new Promise((r) => setTimeout(r, 0));
  if (!cond()) throw new Error('condition never held');
}

/** The frame's side: what the page posted to it, and a way to answer. */
function frameOf(iframe: HTMLIFrameElement) {
  const posted: Posted[] = [];
  const win = iframe.contentWindow!;
  vi.spyOn(win, 'postMessage').mockImplementation((m: unknown) => void posted.push(m as Posted));
  return {
    posted,
    answer(data: unknown, source: Window | null = win) {
      window.dispatchEvent(new MessageEvent('message', { data, source }));
    },
  };
}

async function startedFrame() {
  await until(() => frames().length === 1);
  const iframe = frames()[0];
  const f = frameOf(iframe);
  iframe.dispatchEvent(new Event('load'));
  await until(() => f.posted.some((m) => m.type === 'boot'));
  f.answer({ type: 'ready', ok: true });
  return f;
}

const SVG = '<svg xmlns="http://www.w3.org/2000/svg" width="120px" height="80px" viewBox="0 0 120 80"><rect/></svg>';

type Fake = ReturnType<typeof frameOf>;
const renders = (f: Fake) => f.posted.filter((m) => m.type === 'render');

/** Answers the frame's nth render with a picture once it is posted, and waits for `p`. */
async function drawn(f: Fake, p: Promise<unknown>, n: number): Promise<void> {
  await until(() => renders(f).length === n);
  f.answer({ type: 'rendered', id: renders(f)[n - 1].id, ok: true, svg: SVG, width: 9, height: 9 });
  await p;
}

describe('the renderer frame', () => {
  it('is made once for renders started before it exists, and pairs answers by id', async () => {
    const a = renderDrawio('<mxfile a/>', 0);
    const b = renderDrawio('<mxfile b/>', 2);
    const f = await startedFrame();
    const iframe = frames()[0];
    expect(iframe.getAttribute('sandbox')).toBe('allow-scripts');
    expect(iframe.getAttribute('aria-hidden')).toBe('true');
    expect(iframe.tabIndex).toBe(-1);
    expect(iframe.title).toBe('Diagram renderer');
    expect(iframe.getAttribute('src')).toBe('/diagram-renderer.html');
    const boot = f.posted.find((m) => m.type === 'boot')!;
    expect(boot.code).toBe('code of /vendor/drawio/viewer-static.min.js');
    await until(() => f.posted.filter((m) => m.type === 'render').length === 2);
    const [ra, rb] = f.posted.filter((m) => m.type === 'render');
    expect([ra.xml, ra.page, rb.xml, rb.page]).toEqual(['<mxfile a/>', 0, '<mxfile b/>', 2]);
    // Answers come back in another order than asked.
    f.answer({ type: 'rendered', id: rb.id, ok: false, error: 'Bad page' });
    f.answer({ type: 'rendered', id: ra.id, ok: true, svg: SVG, width: 0.4, height: 80 });
    await expect(b).rejects.toThrow('Bad page');
    await expect(a).resolves.toEqual({ svg: SVG, width: 1, height: 80, linkedImages: 0 });
    // A later render reuses the frame and the started viewer.
    const c = renderDrawio('<mxfile c/>');
    await until(() => f.posted.filter((m) => m.type === 'render').length === 3);
    f.answer({ type: 'rendered', id: f.posted.at(-1)!.id, ok: false });
    await expect(c).rejects.toThrow('The diagram could not be drawn.');
    expect(frames()).toHaveLength(1);
    // No shape of these names a stencil set, so the sets were never fetched.
    expect(fetched).toEqual(['/vendor/drawio/viewer-static.min.js']);
  });

  it('sends a diagram once: other pages of it name it by key, and a new frame is sent it again', async () => {
    const big = '<mxfile pages="3"/>';
    const first = renderDrawio(big, 0);
    const f = await startedFrame();
    await drawn(f, first, 1);
    await drawn(f, renderDrawio(big, 2), 2);
    await drawn(f, renderDrawio('<mxfile other/>', 0), 3);
    await drawn(f, renderDrawio(big, 1), 4);
    await drawn(f, renderDrawio(big, 0), 5);
    const sent = renders(f).map((m) => [m.xml ?? null, m.page]);
    expect(sent).toEqual([[big, 0], [null, 2], ['<mxfile other/>', 0], [big, 1], [null, 0]]);
    const keys = renders(f).map((m) => m.key);
    expect(keys[1]).toBe(keys[0]);
    expect(new Set([keys[0], keys[2], keys[3]]).size).toBe(3);
    expect(keys[4]).toBe(keys[3]);
  });

  it("makes the frame while the editor is asked about, and sends the editor's address with the viewer", async () => {
    let installed = (_: boolean) => {};
    editorAnswer = () => new Promise((r) => (installed = r));
    const a = renderDrawio('<x/>');
    await until(() => frames().length === 1);
    const iframe = frames()[0];
    expect(iframe.getAttribute('src')).toBe('/diagram-renderer.html');
    const f = frameOf(iframe);
    iframe.dispatchEvent(new Event('load'));
    await new Promise((r) => setTimeout(r, 0));
    expect(f.posted).toEqual([]);
    installed(true);
    await until(() => f.posted.some((m) => m.type === 'boot'));
    expect(f.posted[0]).toMatchObject({ type: 'boot', base: 'penrik-diagram://localhost' });
    f.answer({ type: 'ready', ok: true });
    await until(() => f.posted.some((m) => m.type === 'render'));
    f.answer({ type: 'rendered', id: f.posted.find((m) => m.type === 'render')!.id, ok: true, svg: SVG, width: 9, height: 9 });
    await expect(a).resolves.toMatchObject({ width: 9 });
  });

  it('sends the stencil sets once, before the first render that may need them, and to a new frame again', async () => {
    const plain = '<mxfile><diagram name="a"><mxGraphModel/></diagram></mxfile>';
    const named = '<mxfile><diagram name="b"><mxCell style="shape=mxgraph.aws3.ec2;"/></diagram></mxfile>';
    const first = renderDrawio(plain);
    const f = await startedFrame();
    await drawn(f, first, 1);
    expect(f.posted.map((m) => m.type)).toEqual(['boot', 'render']);
    await drawn(f, renderDrawio(named), 2);
    await drawn(f, renderDrawio(named, 1), 3);
    await drawn(f, renderDrawio(plain), 4);
    expect(f.posted.map((m) => m.type)).toEqual(['boot', 'render', 'stencils', 'render', 'render', 'render']);
    expect(f.posted[2].code).toBe('code of /vendor/drawio/stencils.min.js');

    // A frame started again (after a failed start) is sent them again.
    resetRendererForTest();
    const again = renderDrawio(named);
    const g = await startedFrame();
    await drawn(g, again, 1);
    expect(g.posted.map((m) => m.type)).toEqual(['boot', 'stencils', 'render']);
  });

  it('fails a render whose stencil sets are missing, and fetches them again for the next', async () => {
    const named = '<mxfile><diagram name="b"><mxCell style="shape=mxgraph.cisco.router;"/></diagram></mxfile>';
    fetchStatus['/vendor/drawio/stencils.min.js'] = 404;
    const a = renderDrawio(named);
    const f = await startedFrame();
    await expect(a).rejects.toThrow('The diagram viewer is missing (vendor/drawio/stencils.min.js: 404).');
    expect(f.posted.map((m) => m.type)).toEqual(['boot']);
    fetchStatus = {};
    const b = renderDrawio(named);
    await until(() => f.posted.some((m) => m.type === 'render'));
    expect(f.posted.map((m) => m.type)).toEqual(['boot', 'stencils', 'render']);
    f.answer({ type: 'rendered', id: f.posted.at(-1)!.id, ok: true, svg: SVG, width: 9, height: 9 });
    await expect(b).resolves.toMatchObject({ width: 9 });
    expect(frames()).toHaveLength(1);
  });

  it('takes messages only from its own frame', async () => {
    const a = renderDrawio('<x/>');
    const f = await startedFrame();
    await until(() => f.posted.some((m) => m.type === 'render'));
    const id = f.posted.find((m) => m.type === 'render')!.id;
    f.answer({ type: 'rendered', id, ok: true, svg: '<svg/>', width: 5, height: 5 }, window);
    f.answer({ type: 'rendered', id, ok: true, svg: SVG, width: 120, height: 80 });
    await expect(a).resolves.toMatchObject({ svg: SVG });
  });

  it('gives up on a render after 20 s and ignores its late answer', async () => {
    vi.useFakeTimers({ shouldAdvanceTime: true });
    const a = renderDrawio('<slow/>');
    const f = await startedFrame();
    await until(() => f.posted.some((m) => m.type === 'render'));
    const id = f.posted.find((m) => m.type === 'render')!.id;
    const settled = expect(a).rejects.toThrow('The diagram took too long to draw.');
    vi.advanceTimersByTime(20000);
    await settled;
    f.answer({ type: 'rendered', id, ok: true, svg: SVG, width: 120, height: 80 });
    const b = renderDrawio('<next/>');
    await until(() => f.posted.filter((m) => m.type === 'render').length === 2);
    const next = f.posted.filter((m) => m.type === 'render')[1];
    expect(next.id).not.toBe(id);
    f.answer({ type: 'rendered', id: next.id, ok: true, svg: SVG, width: 120, height: 80 });
    await expect(b).resolves.toMatchObject({ width: 120 });
  });

  it('leaves no frame after a failed start and starts again on the next render', async () => {
    fetchStatus['/vendor/drawio/viewer-static.min.js'] = 404;
    const a = renderDrawio('<x/>');
    await until(() => frames().length === 1);
    frames()[0].dispatchEvent(new Event('load'));
    await expect(a).rejects.toThrow('The diagram viewer is missing (vendor/drawio/viewer-static.min.js: 404).');
    expect(frames()).toHaveLength(0);

    fetchStatus = {};
    const b = renderDrawio('<x/>');
    await until(() => frames().length === 1);
    const iframe = frames()[0];
    const f = frameOf(iframe);
    iframe.dispatchEvent(new Event('load'));
    await until(() => f.posted.some((m) => m.type === 'boot'));
    f.answer({ type: 'ready', ok: false, error: 'GraphViewer is not defined' });
    await expect(b).rejects.toThrow('GraphViewer is not defined');
    expect(frames()).toHaveLength(0);

    const c = renderDrawio('<x/>');
    const g = await startedFrame();
    await until(() => g.posted.some((m) => m.type === 'render'));
    g.answer({ type: 'rendered', id: g.posted.find((m) => m.type === 'render')!.id, ok: true, svg: SVG, width: 9, height: 9 });
    await expect(c).resolves.toMatchObject({ width: 9 });
  });
});

describe('pictures of a drawing', () => {
  it.each([
    ['no pictures', SVG, 0],
    ['data pictures', '<svg><image xlink:href="data:image/png;base64,AA"/><image href="data:x"/></svg>', 0],
    ['links', '<svg><image xlink:href="penrik-diagram://localhost/img/a.svg"/><image href="https://x/y.png"/></svg>', 2],
    ['xlink wins over href', '<svg><image href="data:x" xlink:href="img/a.svg"/></svg>', 1],
  ])('counts the linked ones: %s', (_name, svg, n) => {
    expect(countLinkedImages(svg)).toBe(n);
  });

  it.each([
    ['both', SVG, 240.4, 160.6, '<svg xmlns="http://www.w3.org/2000/svg" width="240px" height="161px" viewBox="0 0 120 80"><rect/></svg>'],
    ['first start tag only', '<svg width="1" height="2"><svg width="3" height="4"/></svg>', 10, 20, '<svg width="10px" height="20px"><svg width="3" height="4"/></svg>'],
    ['stroke-width is not the width', '<svg stroke-width="3" width="5">', 7, 8, '<svg stroke-width="3" width="7px">'],
    ['missing ones are not added', '<svg viewBox="0 0 1 1"><g/></svg>', 7, 8, '<svg viewBox="0 0 1 1"><g/></svg>'],
  ])('resizes the drawing: %s', (_name, svg, w, h, out) => {
    expect(resizeSvg(svg, w, h)).toBe(out);
  });

  it('makes a data address', () => {
    expect(svgDataUrl('<svg a="1"># ก</svg>')).toBe('data:image/svg+xml;charset=utf-8,%3Csvg%20a%3D%221%22%3E%23%20%E0%B8%81%3C%2Fsvg%3E');
  });
});

describe('the .drawio.svg file text', () => {
  it('puts the escaped XML first in the drawing and writes four lines', async () => {
    const xml = '<mxfile><diagram name="ก & \'x\'">a\tb\r\nc</diagram></mxfile>';
    const file = drawioSvgFile(xml);
    const f = await startedFrame();
    await until(() => f.posted.some((m) => m.type === 'render'));
    const r = f.posted.find((m) => m.type === 'render')!;
    expect(r.page).toBe(0);
    f.answer({ type: 'rendered', id: r.id, ok: true, svg: '<svg xmlns="http://www.w3.org/2000/svg" content="old" width="9px"><g/></svg>', width: 9, height: 9 });
    expect((await file).split('\n')).toEqual([
      '<?xml version="1.0" encoding="UTF-8"?>',
      '<!-- Do not edit this file with editors other than draw.io -->',
      '<!DOCTYPE svg PUBLIC "-//W3C//DTD SVG 1.1//EN" "http://www.w3.org/Graphics/SVG/1.1/DTD/svg11.dtd">',
      '<svg content="&lt;mxfile&gt;&lt;diagram name=&quot;ก &amp; \'x\'&quot;&gt;a&#9;b&#13;&#10;c&lt;/diagram&gt;&lt;/mxfile&gt;" xmlns="http://www.w3.org/2000/svg" width="9px"><g/></svg>',
      '',
    ]);
  });
});

describe('written .drawio.svg files read back by Python', () => {
  const FIXTURES = [
    '<mxfile><diagram name="หน้า 1"><mxGraphModel><root><mxCell id="0"/><mxCell id="2" value="ผังงาน &quot;A&quot; &amp; B" parent="0"/></root></mxGraphModel></diagram></mxfile>',
    '<mxfile><diagram name="p">line one\nline two\r\nthree\rfour\tfive <b>&amp;</b> "q" \'s\'</diagram></mxfile>',
    '<mxGraphModel><root><mxCell id="0" value="a &lt; b &gt; c"/></root></mxGraphModel>',
  ];

  it('keeps the XML exactly in the content attribute', async () => {
    const dir = mkdtempSync(join(tmpdir(), 'diagram-svg-peer-'));
    try {
      const files = FIXTURES.map((xml) => drawioSvgFile(xml));
      const f = await startedFrame();
      await until(() => f.posted.filter((m) => m.type === 'render').length === FIXTURES.length);
      for (const r of f.posted.filter((m) => m.type === 'render')) {
        f.answer({ type: 'rendered', id: r.id, ok: true, svg: SVG, width: 120, height: 80 });
      }
      const texts = await Promise.all(files);
      texts.forEach((text, i) => {
        writeFileSync(join(dir, `${i}.drawio.svg`), text);
        writeFileSync(join(dir, `${i}.xml`), FIXTURES[i]);
      });
      const script = [
        'import sys, xml.etree.ElementTree as ET',
        'for i in range(int(sys.argv[2])):',
        '    root = ET.parse(f"{sys.argv[1]}/{i}.drawio.svg").getroot()',
        '    want = open(f"{sys.argv[1]}/{i}.xml", encoding="utf-8", newline="").read()',
        '    print(root.tag == "{http://www.w3.org/2000/svg}svg" and root.get("content") == want)',
      ].join('\n');
      const out = execFileSync('python3', ['-c', script, dir, String(FIXTURES.length)], { encoding: 'utf8' });
      expect(out.trim().split('\n')).toEqual(FIXTURES.map(() => 'True'));
    } finally {
      rmSync(dir, { recursive: true, force: true });
    }
  });
});

describe('needsStencils', () => {
  it.each([
    ['built-in shapes only', '<mxfile><diagram name="p"><mxGraphModel><root><mxCell style="rounded=1;ellipse;html=1;"/></root></mxGraphModel></diagram></mxfile>', false],
    ['line breaks in a label', '<mxfile><diagram name="p"><mxGraphModel><root><mxCell value="a&#10;b" style="text;"/></root></mxGraphModel></diagram></mxfile>', false],
    ['a shape from a set', '<mxfile><diagram name="p"><mxGraphModel><root><mxCell style="shape=mxgraph.aws3.ec2;"/></root></mxGraphModel></diagram></mxfile>', true],
    ['a set named in capitals', "<mxGraphModel><root><mxCell style='shape=MXGRAPH.Cisco.router'/></root></mxGraphModel>", true],
    ['a style with a character reference', '<mxfile><diagram name="p"><mxGraphModel><root><mxCell style="shape=&#109;xgraph&#46;aws3.ec2"/></root></mxGraphModel></diagram></mxfile>', true],
    ['a single-quoted style with one', "<mxGraphModel><root><mxCell style='shape=&#x6d;xgraph.basic.x'/></root></mxGraphModel>", true],
    ['a compressed page', '<mxfile><diagram id="x" name="p">7VlNc5swEP01HJtBCDAcYydpD+1MZ3Jo05sCMqgRiBGysfvrKwlhPhN7Jk7s1PWBkZ5YId5b7S7GgotsQq</diagram></mxfile>', true],
    ['a compressed page after a line break', '<mxfile><diagram name="p">\n  7VlNc5sw</diagram></mxfile>', true],
    ['a page in a character data section', '<mxfile><diagram name="p"><![CDATA[7VlNc5sw]]></diagram></mxfile>', true],
    ['an empty page', '<mxfile><diagram name="p"></diagram></mxfile>', false],
  ])('%s', (_, xml, expected) => {
    expect(needsStencils(xml)).toBe(expected);
  });
});
