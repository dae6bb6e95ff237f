import { afterEach, describe, expect, it, vi } from 'vitest';
import { EditorState } from '@codemirror/state';
import { EditorView } from '@codemirror/view';
import {
  applyReplacements,
  copyImagesForMove,
  dataUriBytes,
  embedImages,
  extractEmbeddedImages,
  formatBytes,
  imageRefs,
  isRelativeImage,
} from './embedded';
import { fenceFor, htmlToMarkdown } from './htmlToMarkdown';
import { connectPictureHost } from './host';
import { movePicturesAfterSave } from './movePictures';
import { pastePictureOrHtml } from './paste';
import {
  bytesToBase64,
  classifyHtml,
  extFromMime,
  fetchImageData,
  firstImageSrc,
  localizeImages,
  looksLikePicture,
} from './pictureData';
import { imageFileChanged, pictureKey, resolveImageFsPath, resolveImageUrl, stampUrl, trackImage } from './references';
import { diagramTitle, imageTitle, isDiagramViewerOpen, openMediaViewer } from './viewer';
import { centred, clampScale, diagramSize, fitScale, wheelFactor, zoomAt } from './viewerMath';

declare const Buffer: {
  from(data: string | Uint8Array, encoding?: string): { toString(encoding: string): string };
};

type Answer = (cmd: string, args: Record<string, unknown>) => unknown;
function bridge(answer: Answer) {
  const call = vi.fn(async (cmd: string, args: unknown) => answer(cmd, args as Record<string, unknown>));
  window.penrik = { invoke: call, listen: vi.fn(async () => () => {}) } as unknown as typeof window.penrik;
  return call;
}

afterEach(() => {
  delete window.penrik;
  document.body.innerHTML = '';
  vi.useRealTimers();
});

const b64 = (bytes: number[]) => btoa(String.fromCharCode(...bytes));
const PNG = [0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a, 1, 2, 3];

describe('resolveImageFsPath', () => {
  it.each([
    ['assets/a.png', '/n/F/note.md', '/n/F/assets/a.png'],
    ['./a.png', '/n/F/note.md', '/n/F/a.png'],
    ['../a.png', '/n/F/note.md', '/n/a.png'],
    ['../../a.png', '/n/F/note.md', null],
    ['assets/../../a.png', '/n/F/note.md', null],
    ['assets//a.png', '/n/F/note.md', null],
    ['C:/x/a.png', '/n/F/note.md', null],
    ['C:\\x\\a.png', '/n/F/note.md', null],
    ['/abs/a.png', '/n/F/note.md', null],
    ['\\abs\\a.png', '/n/F/note.md', null],
    ['assets\\a.png', '/n/F/note.md', '/n/F/assets/a.png'],
    ['assets/a.png', 'C:\\n\\F\\note.md', 'C:/n/F/assets/a.png'],
    ['a%20b.png?x#y', '/n/note.md', '/n/a%20b.png?x#y'],
    ['', '/n/note.md', null],
    ['a.png', null, null],
  ])('%s from %s', (ref, note, want) => {
    expect(resolveImageFsPath(ref, note)).toBe(want);
  });

  it('keys pictures by path with "/" separators, letter case kept', () => {
    expect(pictureKey('C:\\A\\\\b.PNG')).toBe('C:/A/b.PNG');
  });
});

describe('picture addresses and stamps', () => {
  it('is none outside the shell or for a reference that does not resolve', async () => {
    await expect(resolveImageUrl('a.png', '/n/note.md')).resolves.toBeNull();
    bridge(() => null);
    await expect(resolveImageUrl('../../a.png', '/n/F/note.md')).resolves.toBeNull();
  });

  it('puts the stamps in front of the shell key', () => {
    expect(stampUrl('penrik-asset://localhost/x?k=1', ['5', '6-7'])).toBe('penrik-asset://localhost/x?v=5-6-7&k=1');
    expect(stampUrl('penrik-asset://localhost/x', [])).toBe('penrik-asset://localhost/x');
  });

  it('stamps a drawio picture by its status, and a changed file by the time of the change', async () => {
    bridge((cmd) => (cmd === 'file_stat' ? { mtime_ms: 1000.4, size: 55 } : null));
    const url = await resolveImageUrl('d.drawio.svg', '/n/note.md');
    expect(url).toBe(`penrik-asset://localhost/${encodeURIComponent('/n/d.drawio.svg')}?v=1000-55`);
    const plain = await resolveImageUrl('a.png', '/n/note.md');
    expect(plain).toBe(`penrik-asset://localhost/${encodeURIComponent('/n/a.png')}`);
    vi.spyOn(Date, 'now').mockReturnValue(424242);
    imageFileChanged('/n/a.png');
    vi.restoreAllMocks();
    expect(await resolveImageUrl('./a.png', '/n/note.md')).toContain('?v=424242');
  });

  it('reloads every tracked picture of a changed file', async () => {
    bridge(() => null);
    const a = document.createElement('img');
    const b = document.createElement('img');
    const other = document.createElement('img');
    document.body.append(a, b, other);
    trackImage(a, 'assets/p.png', '/n/one.md');
    trackImage(b, 'p.png', '/n/assets/two.md');
    trackImage(other, 'assets/q.png', '/n/one.md');
    expect(a.dataset.penrikImage).toBe('/n/assets/p.png');
    imageFileChanged('/n/assets/p.png');
    await vi.waitFor(() => expect(a.src).toContain('?v='));
    expect(b.src).toContain('?v=');
    expect(other.getAttribute('src')).toBeNull();
  });
});

describe('titles', () => {
  it.each([
    ['  Alt  ', 'x.png', 'Alt'],
    ['', 'data:image/png;base64,AAA', 'Image'],
    ['', 'blob:x/1', 'Image'],
    ['', 'assets/My%20pic.png?v=1#a', 'My pic.png'],
    ['', 'assets/bad%E0.png', 'bad%E0.png'],
    ['', 'C:\\pics\\a.png', 'a.png'],
    ['', 'assets/', 'Image'],
  ])('imageTitle(%j, %j)', (alt, src, want) => {
    expect(imageTitle(alt, src)).toBe(want);
  });

  const lines = (text: string) => {
    const all = text.split('\n');
    return (n: number) => all[n - 1];
  };
  it('diagramTitle takes the heading above, cleaned', () => {
    expect(diagramTitle(lines('# Top\n## The **big** `flow` *now* ##\ntext\n```mermaid'), 4, 'graph TD')).toBe(
      'The big flow now',
    );
  });
  it.each([
    ['%% note\nerDiagram\n A', 'ER diagram'],
    ['flowchart LR', 'Flowchart'],
    ['graph TD', 'Flowchart'],
    ['sequenceDiagram', 'Sequence diagram'],
    ['stateDiagram-v2', 'State diagram'],
    ['gantt', 'Gantt chart'],
    ['pie title x', 'Pie chart'],
    ['mindmap', 'Mind map'],
    ['timeline', 'Timeline'],
    ['journey', 'Diagram'],
  ])('diagramTitle of %j without a heading', (code, want) => {
    expect(diagramTitle(lines('text\n```mermaid'), 2, code)).toBe(want);
  });
  it('looks no further than 300 lines up', () => {
    const text = ['# Far', ...Array(300).fill('x'), '```mermaid'].join('\n');
    expect(diagramTitle(lines(text), 302, 'pie')).toBe('Pie chart');
    expect(diagramTitle(lines(text), 301, 'pie')).toBe('Far');
  });
});

describe('picture data', () => {
  it.each([
    ['image/png', 'png'],
    ['IMAGE/JPEG', 'jpg'],
    ['image/jpg', 'jpg'],
    ['image/gif', 'gif'],
    ['image/webp', 'webp'],
    ['image/svg+xml', 'svg'],
    ['image/bmp', 'bmp'],
    ['image/avif', 'avif'],
    ['image/x-icon', 'ico'],
    ['image/vnd.microsoft.icon', 'ico'],
    ['application/octet-stream', 'png'],
  ])('extFromMime(%s) is %s', (mime, ext) => {
    expect(extFromMime(mime)).toBe(ext);
  });

  it('reads data URIs', async () => {
    await expect(fetchImageData('data:image/jpeg;base64,AAAABBBB')).resolves.toEqual({
      base64: 'AAAABBBB',
      ext: 'jpg',
      bytes: 6,
    });
    const svg = await fetchImageData('data:image/svg+xml,%3Csvg%3E%C3%A9%3C/svg%3E');
    expect(svg).toEqual({ base64: Buffer.from('<svg>é</svg>').toString('base64'), ext: 'svg', bytes: 13 });
    expect((await fetchImageData('data:;base64,AAAA'))?.ext).toBe('png');
    await expect(fetchImageData('data:image/png;base64')).resolves.toBeNull();
    await expect(fetchImageData('assets/a.png')).resolves.toBeNull();
  });

  it('takes web pictures from the shell only, and refuses answers that are no picture', async () => {
    const page = vi.fn();
    vi.stubGlobal('fetch', page);
    const served: Record<string, { status: number; type: string; body: number[] }> = {
      'https://x/a.png': { status: 200, type: 'image/png', body: PNG },
      'https://x/err.png': { status: 200, type: 'text/html', body: [...new TextEncoder().encode('<html>no')] },
      'https://x/lie.png': { status: 200, type: 'image/png', body: [...new TextEncoder().encode('<html>no')] },
      'https://x/gone.png': { status: 404, type: 'text/html', body: [] },
    };
    let rid = 0;
    const urls = new Map<number, string>();
    bridge((cmd, args) => {
      if (cmd === 'plugin:http|fetch') {
        urls.set(++rid, args.url as string);
        return rid;
      }
      const s = served[urls.get(args.rid as number)!];
      if (cmd === 'plugin:http|fetch_send') {
        return { status: s.status, statusText: '', url: '', headers: [['Content-Type', s.type]], rid: args.rid };
      }
      if (cmd === 'plugin:http|fetch_read_body') return b64(s.body);
      return null;
    });
    expect(await fetchImageData('https://x/a.png')).toEqual({ base64: b64(PNG), ext: 'png', bytes: PNG.length });
    expect(await fetchImageData('https://x/err.png')).toBeNull();
    expect(await fetchImageData('https://x/lie.png')).toBeNull();
    expect(await fetchImageData('https://x/gone.png')).toBeNull();
    expect(page).not.toHaveBeenCalled();
    vi.unstubAllGlobals();
  });

  it('knows pictures by their first bytes', () => {
    const enc = (s: string) => new TextEncoder().encode(s);
    expect(looksLikePicture(new Uint8Array(PNG))).toBe(true);
    expect(looksLikePicture(new Uint8Array([0x42, 0x4d, 1]))).toBe(true);
    expect(looksLikePicture(new Uint8Array([0, 0, 0, 0x1c, 0x66, 0x74, 0x79, 0x70, 0x61, 0x76, 0x69, 0x66]))).toBe(true);
    expect(looksLikePicture(new Uint8Array([0, 0, 1, 0, 1, 0]))).toBe(true);
    expect(looksLikePicture(enc('\uFEFF  <?xml version="1.0"?><svg/>'))).toBe(true);
    expect(looksLikePicture(enc('<!DOCTYPE html><html>'))).toBe(false);
    expect(looksLikePicture(enc('{"a":1}'))).toBe(false);
  });

  it('encodes 100,001 bytes as Node does', () => {
    const bytes = new Uint8Array(100_001);
    for (let i = 0; i < bytes.length; i++) bytes[i] = (i * 7919) & 0xff;
    const ours = bytesToBase64(bytes);
    expect(ours).toBe(Buffer.from(bytes).toString('base64'));
    expect(ours.indexOf('=')).toBe(ours.length - 1 - (ours.endsWith('==') ? 1 : 0));
  });
});

describe('clipboard HTML', () => {
  it.each([
    ['', 'none'],
    ['   ', 'none'],
    ['<img src="a.png">', 'imageOnly'],
    ['<html><head><title>T</title><style>p{}</style></head><body><img src="a.png"></body></html>', 'imageOnly'],
    ['<p><img src="a.png"></p>', 'rich'],
    ['<span>hi</span>', 'rich'],
    ['<a href="x"><img src="a.png"></a>', 'rich'],
    ['<div></div>', 'none'],
  ])('classifyHtml(%j) is %s', (html, want) => {
    expect(classifyHtml(html)).toBe(want);
  });

  it('never runs what it reads', () => {
    const spy = vi.fn();
    (window as unknown as { pwned: () => void }).pwned = spy;
    const html = '<img src="https://x/y.png" onerror="window.pwned()"><script>window.pwned()</script><p>t</p>';
    expect(classifyHtml(html)).toBe('rich');
    expect(firstImageSrc(html)).toBe('https://x/y.png');
    expect(htmlToMarkdown(html)).toBe('![](https://x/y.png)\n\nt');
    expect(spy).not.toHaveBeenCalled();
  });
});

describe('HTML to Markdown', () => {
  it('drops style, title, script and event attributes', () => {
    const html =
      '<html><head><title>Doc title</title><style>p.MsoNormal{margin:0}</style></head>' +
      '<body><style>.x{color:red}</style><noscript>no</noscript><template>tpl</template>' +
      '<p class="MsoNormal">Body <a href="javascript:alert(1)">link</a></p></body></html>';
    const md = htmlToMarkdown(html);
    expect(md).toBe('Body link');
  });

  it('fences code one longer than its longest backquote run, with the language', () => {
    expect(fenceFor('a ```` b')).toBe('`````');
    expect(fenceFor('plain')).toBe('```');
    expect(htmlToMarkdown('<pre class="highlight-source-js"><code>let a = 1;\n\n</code></pre>')).toBe(
      '```js\nlet a = 1;\n```',
    );
    expect(htmlToMarkdown('<pre><code class="language-py">x = "````"</code></pre>')).toBe(
      '`````py\nx = "````"\n`````',
    );
  });

  it('keeps a heading number unescaped and drops empty headings', () => {
    expect(htmlToMarkdown('<h2>1. Intro</h2><h3> </h3><p>x</p>')).toBe('## 1. Intro\n\nx');
  });

  it('unescapes underscores inside words of any script', () => {
    expect(htmlToMarkdown('<p>snake_case and ไทย_คำ but _lead</p>')).toBe('snake_case and ไทย_คำ but \\_lead');
  });

  it('writes table cells on one line', () => {
    const html =
      '<table><thead><tr><th>Name</th><th>Note</th></tr></thead>' +
      '<tbody><tr><td>1. a</td><td>line one<br>line two</td></tr><tr><td>- b</td><td>x|y</td></tr></tbody></table>';
    expect(htmlToMarkdown(html)).toBe(
      '| Name | Note |\n| --- | --- |\n| 1. a | line one<br>line two |\n| - b | x\\|y |',
    );
  });
});

describe('localizeImages', () => {
  it('saves web and data pictures once each and counts failures', async () => {
    const saved: Record<string, unknown>[] = [];
    bridge((cmd, args) => {
      if (cmd === 'save_image_bytes') {
        saved.push(args);
        return `pasted${saved.length > 1 ? `-${saved.length}` : ''}.${args.ext}`;
      }
      throw 'offline';
    });
    const md = [
      '![a](data:image/png;base64,AAAA "t")',
      '![b](https://x/y.png)',
      '![c](assets/kept.png)',
      '![d](local.png)',
      '![a2](data:image/png;base64,AAAA)',
    ].join('\n');
    const r = await localizeImages(md, '/n/assets');
    expect(r).toEqual({
      markdown: [
        '![a](assets/pasted.png "t")',
        '![b](https://x/y.png)',
        '![c](assets/kept.png)',
        '![d](local.png)',
        '![a2](assets/pasted.png)',
      ].join('\n'),
      saved: 1,
      failed: 1,
    });
    expect(saved).toEqual([{ destDir: '/n/assets', stem: 'pasted', ext: 'png', dataBase64: 'AAAA' }]);
  });
});

describe('picture references', () => {
  it('finds pictures outside code and not inside alt text', () => {
    const md = [
      '![a](one.png) and `![b](code.png)`',
      '```',
      '![c](fenced.png)',
      '```',
      '    ![d](indented.png)',
      '',
      '![outer ![inner](inner.png)](outer.png) ![e](<with space.png> "t")',
    ].join('\n');
    expect(imageRefs(md).map((r) => r.url)).toEqual(['one.png', 'outer.png', 'with space.png']);
    for (const r of imageRefs(md)) expect(md.slice(r.from, r.to)).toBe(r.url);
  });

  it('tells relative pictures', () => {
    expect(['a.png', './a.png', '../a.png'].every(isRelativeImage)).toBe(true);
    expect(['', 'http://x', 'data:x', 'C:x', '/a', '\\a', '#x'].some(isRelativeImage)).toBe(false);
  });

  it('applies replacements in order', () => {
    expect(applyReplacements('abcdef', [{ from: 4, to: 5, insert: 'E' }, { from: 0, to: 1, insert: 'AA' }])).toBe('AAbcdEf');
  });

  it('sizes data URIs and bytes', () => {
    expect(dataUriBytes('data:image/png;base64,AAAAAA==')).toBe(4);
    expect(dataUriBytes('data:image/png;base64,AAAAAAA=')).toBe(5);
    expect(dataUriBytes('data:image/png;base64')).toBe(0);
    expect(formatBytes(1023)).toBe('1023 B');
    expect(formatBytes(1536)).toBe('2 KB');
    expect(formatBytes(1_572_864)).toBe('1.5 MB');
  });

  it('moves the same data picture once and rewrites both references', async () => {
    const call = bridge((cmd) => (cmd === 'save_image_bytes' ? 'image.png' : null));
    const md = '![](data:image/png;base64,AAAA)\n```\n![](data:image/png;base64,AAAA)\n```\n![x](data:image/png;base64,AAAA)';
    const r = await extractEmbeddedImages(md, '/n/note.md');
    expect(r.done).toBe(1);
    expect(applyReplacements(md, r.replacements)).toBe(
      '![](assets/image.png)\n```\n![](data:image/png;base64,AAAA)\n```\n![x](assets/image.png)',
    );
    expect(call).toHaveBeenCalledWith('save_image_bytes', { destDir: '/n/assets', stem: 'image', ext: 'png', dataBase64: 'AAAA' });
  });

  it('copies pictures along only into another folder', async () => {
    const call = bridge((cmd, args) => (cmd === 'copy_file_into' ? `c-${String(args.src).split('/').pop()}` : null));
    const md = '![](assets/a.png) ![](https://x/b.png) ![](../up.png) ![](data:image/png;base64,AA)';
    expect((await copyImagesForMove(md, '/n/a.md', '/n/b.md')).replacements).toEqual([]);
    const r = await copyImagesForMove(md, '/n/a.md', '/m/deep/b.md');
    expect(applyReplacements(md, r.replacements)).toBe(
      '![](assets/c-a.png) ![](https://x/b.png) ![](assets/c-up.png) ![](data:image/png;base64,AA)',
    );
    expect(call).toHaveBeenCalledWith('copy_file_into', { src: '/n/assets/a.png', destDir: '/m/deep/assets' });
  });

  it('embeds relative pictures through their addresses', async () => {
    bridge(() => null);
    vi.stubGlobal(
      'fetch',
      vi.fn(async (url: string) =>
        url.includes('missing') ? new Response('', { status: 404 }) : new Response(new Uint8Array([1, 2, 3])),
      ),
    );
    const r = await embedImages('![](a.JPG?x) ![](missing.png) ![](https://w/x.png)', '/n/note.md');
    expect(r).toEqual({
      markdown: '![](data:image/jpeg;base64,AQID) ![](missing.png) ![](https://w/x.png)',
      embedded: 1,
      failed: 1,
    });
    vi.unstubAllGlobals();
  });
});

describe('viewer arithmetic', () => {
  it('fits pictures without enlarging them and diagrams up to four times', () => {
    expect(fitScale(1048, 848, 4000, 3000, 'image')).toBeCloseTo(0.25);
    expect(fitScale(1048, 848, 200, 100, 'image')).toBe(1);
    expect(fitScale(1048, 848, 100, 50, 'diagram')).toBe(4);
    expect(fitScale(100, 100, 100000, 10, 'image')).toBe(0.05);
    expect(centred(1000, 800, 200, 100, 1)).toEqual({ scale: 1, x: 400, y: 350 });
  });

  it('keeps the point under the pointer when zooming', () => {
    const v = zoomAt({ scale: 1, x: 100, y: 50 }, 2, 300, 250);
    expect(v).toEqual({ scale: 2, x: -100, y: -150 });
    expect(zoomAt({ scale: 7, x: 0, y: 0 }, 100, 0, 0).scale).toBe(8);
    expect(clampScale(0.001)).toBe(0.05);
  });

  it('turns wheel steps into factors', () => {
    expect(wheelFactor(100, 0, false)).toBeCloseTo(Math.exp(-0.12));
    expect(wheelFactor(-3, 1, false)).toBeCloseTo(Math.exp(0.12));
    expect(wheelFactor(10, 0, true)).toBeCloseTo(Math.exp(-0.1));
    expect(wheelFactor(1, 2, false)).toBeCloseTo(Math.exp(-0.12));
  });

  it('sizes diagrams from their view box', () => {
    expect(diagramSize('0 0 300 150', 10, 10)).toEqual({ w: 300, h: 150 });
    expect(diagramSize('0 0 0 150', 10, 20)).toEqual({ w: 10, h: 20 });
    expect(diagramSize(null, 0, 0)).toEqual({ w: 600, h: 400 });
  });
});

describe('the viewer', () => {
  it('opens once, goes through items with the keys and closes with Escape, panel first', async () => {
    const items = ['a', 'b'].map((t) => ({
      kind: 'image' as const,
      title: t,
      load: async () => null,
      ocrSource: () => null,
    }));
    openMediaViewer(items, 5);
    openMediaViewer(items, 1);
    expect(document.querySelectorAll('.diagram-viewer')).toHaveLength(1);
    expect(isDiagramViewerOpen()).toBe(true);
    expect(document.querySelector('.dv-counter')?.textContent).toBe('2 / 2');
    window.dispatchEvent(new KeyboardEvent('keydown', { key: 'ArrowLeft' }));
    expect(document.querySelector('.dv-title')?.textContent).toBe('a');
    await vi.waitFor(() => expect(document.querySelector('.dv-note')?.textContent).toBe('This image cannot be found'));
    expect((document.querySelector('[title="Extract the text in this image"]') as HTMLElement).hidden).toBe(true);
    window.dispatchEvent(new KeyboardEvent('keydown', { key: 'Escape' }));
    expect(isDiagramViewerOpen()).toBe(false);
    expect(document.querySelector('.diagram-viewer')).toBeNull();
  });
});

// --- pictures moving after a save, with edits and pastes meanwhile ---------------------

function tabEditor(tabId: string, doc: string): EditorView {
  const pane = document.createElement('div');
  pane.className = 'editor-pane';
  pane.dataset.tabId = tabId;
  document.body.append(pane);
  return new EditorView({ state: EditorState.create({ doc }), parent: pane });
}

function deferred<T>() {
  let resolve!: (v: T) => void;
  const promise = new Promise<T>((r) => (resolve = r));
  return { promise, resolve };
}

describe('movePicturesAfterSave', () => {
  const DATA = 'data:image/png;base64,AAAA';

  it('applies the replacements through edits made while pictures were saved', async () => {
    const text = `# Title\n\n![one](${DATA})\n\ntext ![two](${DATA}) end`;
    const view = tabEditor('t1', text);
    const gate = deferred<string>();
    const writes: string[] = [];
    bridge(async (cmd, args) => {
      if (cmd === 'save_image_bytes') return gate.promise;
      if (cmd === 'write_text_file') writes.push(args.content as string);
      return null;
    });
    const step = movePicturesAfterSave({ id: 't1', name: 'Untitled.md', content: text, path: null }, null, {
      path: '/n/note.md',
      name: 'note.md',
      content: text,
    });
    // Typing above the pictures and a paste between them while the file is written.
    view.dispatch({ changes: { from: 0, insert: 'Intro line\n' } });
    const between = view.state.doc.toString().indexOf('text ');
    view.dispatch({ changes: { from: between, insert: `![new](${DATA}) ` } });
    gate.resolve('image.png');
    const r = await step;
    expect(r.note).toBe('. 1 image(s) saved to ./assets');
    expect(writes).toEqual([`# Title\n\n![one](assets/image.png)\n\ntext ![two](assets/image.png) end`]);
    expect(view.state.doc.toString()).toBe(
      `Intro line\n# Title\n\n![one](assets/image.png)\n\n![new](${DATA}) text ![two](assets/image.png) end`,
    );
    view.destroy();
  });

  it('leaves a reference edited meanwhile and counts it as failed', async () => {
    const text = `![a](${DATA}) ![b](${DATA}x)`;
    const view = tabEditor('t2', text);
    const gate = deferred<void>();
    let n = 0;
    bridge(async (cmd) => {
      if (cmd === 'save_image_bytes') {
        await gate.promise;
        return `image-${++n}.png`;
      }
      return null;
    });
    const step = movePicturesAfterSave({ id: 't2', name: 'x.md', content: text, path: null }, null, {
      path: '/n/x.md',
      name: 'x.md',
      content: text,
    });
    const second = view.state.doc.toString().lastIndexOf('AAAAx');
    view.dispatch({ changes: { from: second, to: second + 1, insert: 'B' } });
    gate.resolve();
    const r = await step;
    expect(r.note).toBe('. 2 image(s) saved to ./assets, 1 could not be saved');
    expect(view.state.doc.toString()).toBe(`![a](assets/image-1.png) ![b](data:image/png;base64,BAAAx)`);
    view.destroy();
  });

  it('copies pictures on a Save As elsewhere and reports failures without changing the note', async () => {
    bridge((cmd) => {
      if (cmd === 'copy_file_into') throw 'no such file';
      return null;
    });
    const text = '![](assets/a.png)';
    const r = await movePicturesAfterSave({ id: 't3', name: 'a.md', content: text, path: '/n/a.md' }, '/n/a.md', {
      path: '/m/a.md',
      name: 'a.md',
      content: text,
    });
    expect(r.note).toBe('. 1 image(s) could not be copied');
  });

  it('does nothing for text files and external folders', async () => {
    const saved = { path: '/n/a.txt', name: 'a.txt', content: `![](${DATA})` };
    expect(await movePicturesAfterSave({ id: 'x', name: 'a', content: '', path: null }, null, saved)).toEqual({
      doc: saved,
      note: '',
    });
  });
});

// --- pasting ---------------------------------------------------------------------------


function pasteEvent(flavours: Record<string, string>, files: File[] = []) {
  const prevent = vi.fn();
  const event = {
    clipboardData: {
      getData: (t: string) => flavours[t] ?? '',
      items: files.map((f) => ({ kind: 'file', type: f.type, getAsFile: () => f })),
      files,
      types: [...Object.keys(flavours), ...(files.length ? ['Files'] : [])],
    },
    preventDefault: prevent,
  } as unknown as ClipboardEvent;
  return { event, prevent };
}

describe('pastePictureOrHtml', () => {
  afterEach(() => connectPictureHost(null));

  function host(path: string | null, name = 'note.md') {
    const status: string[] = [];
    connectPictureHost({
      target: () => ({ tabId: 'p1', path, name, active: true }),
      setStatus: (t) => status.push(t),
    });
    return status;
  }

  it('puts web content where the cursor was, through typing while its pictures are saved', async () => {
    const status = host('/n/note.md');
    const view = tabEditor('p1', 'first\nsecond');
    view.dispatch({ selection: { anchor: 5 } });
    const gate = deferred<void>();
    bridge(async (cmd, args) => {
      if (cmd === 'save_image_bytes') {
        await gate.promise;
        return `pasted.${args.ext}`;
      }
      return null;
    });
    const { event, prevent } = pasteEvent({
      'text/html': '<title>T</title><p>Hi <img src="data:image/gif;base64,R0lGODlh" alt="g"></p>',
    });
    expect(pastePictureOrHtml(event, view)).toBe(true);
    expect(prevent).toHaveBeenCalled();
    view.dispatch({ changes: { from: 0, insert: 'typed ' } });
    gate.resolve();
    await vi.waitFor(() => expect(status).toEqual(['Pasted web content, 1 image(s) saved']));
    expect(view.state.doc.toString()).toBe('typed firstHi ![g](assets/pasted.gif)\nsecond');
    view.destroy();
  });

  it('embeds a picture in an untitled note and remembers web pictures for its first save', async () => {
    const status = host(null, 'new-1.md');
    const view = tabEditor('p1', '');
    bridge(() => null);
    const file = new File([new Uint8Array(PNG)], 'x.png', { type: 'image/png' });
    expect(pastePictureOrHtml(pasteEvent({}, [file]).event, view)).toBe(true);
    await vi.waitFor(() => expect(status).toEqual(['Image embedded. It moves to ./assets when you save']));
    expect(view.state.doc.toString()).toBe(`![](data:image/png;base64,${b64(PNG)})`);
    view.destroy();
  });

  it('leaves plain text, and other documents, to the editor', () => {
    host('/n/note.md');
    const view = tabEditor('p1', '');
    expect(pastePictureOrHtml(pasteEvent({ 'text/plain': 'hello' }).event, view)).toBe(false);
    host('/n/data.json', 'data.json');
    expect(pastePictureOrHtml(pasteEvent({ 'text/html': '<p>x</p>' }).event, view)).toBe(false);
    view.destroy();
  });

  it('pastes cleaned HTML into an HTML document, pictures embedded up to the limit', async () => {
    const status = host('/n/page.html', 'page.html');
    const view = tabEditor('p1', '');
    bridge(() => {
      throw 'offline';
    });
    const html = '<p onclick="x()">A <img src="https://w/a.png"><img src="data:image/png;base64,AA"></p><script>x()</script>';
    expect(pastePictureOrHtml(pasteEvent({ 'text/html': html }).event, view)).toBe(true);
    await vi.waitFor(() => expect(status).toEqual(['Pasted HTML, 0 image(s) embedded, 1 kept as URL']));
    expect(view.state.doc.toString()).toBe('<p>A <img src="https://w/a.png"><img src="data:image/png;base64,AA"></p>');
    view.destroy();
  });
});

describe('web pictures pasted into a note without a folder', () => {
  afterEach(() => connectPictureHost(null));

  it('are downloaded into ./assets by the first save', async () => {
    const status: string[] = [];
    connectPictureHost({
      target: () => ({ tabId: 'w1', path: null, name: 'new-1.md', active: true }),
      setStatus: (t) => status.push(t),
    });
    const view = tabEditor('w1', '');
    let rid = 0;
    const saved: Record<string, unknown>[] = [];
    bridge((cmd, args) => {
      if (cmd === 'plugin:http|fetch') return ++rid;
      if (cmd === 'plugin:http|fetch_send') {
        return { status: 200, statusText: 'OK', url: '', headers: [['content-type', 'image/png']], rid: args.rid };
      }
      if (cmd === 'plugin:http|fetch_read_body') return b64(PNG);
      if (cmd === 'save_image_bytes') {
        saved.push(args);
        return 'image.png';
      }
      return null;
    });
    const { event } = pasteEvent({ 'text/html': '<h2>Title</h2><p><img src="https://w/pic.png" alt="p"></p>' });
    expect(pastePictureOrHtml(event, view)).toBe(true);
    await vi.waitFor(() =>
      expect(status).toEqual(['Pasted as Markdown. Its pictures are downloaded when you save the note']),
    );
    const text = view.state.doc.toString();
    expect(text).toBe('## Title\n\n![p](https://w/pic.png)');
    const r = await movePicturesAfterSave({ id: 'w1', name: 'new-1.md', content: text, path: null }, null, {
      path: '/n/new.md',
      name: 'new.md',
      content: text,
    });
    expect(r.note).toBe('. 1 image(s) saved to ./assets');
    expect(saved).toEqual([{ destDir: '/n/assets', stem: 'image', ext: 'png', dataBase64: b64(PNG) }]);
    expect(view.state.doc.toString()).toBe('## Title\n\n![p](assets/image.png)');
    // Forgotten after that save: a later Save As has nothing pending.
    saved.length = 0;
    await movePicturesAfterSave({ id: 'w1', name: 'new.md', content: text, path: null }, null, {
      path: '/n/again.md',
      name: 'again.md',
      content: text,
    });
    expect(saved).toEqual([]);
    view.destroy();
  });
});
