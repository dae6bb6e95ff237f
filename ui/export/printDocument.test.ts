import { afterEach, describe, expect, it, vi } from 'vitest';

vi.mock('../pictures/references', () => ({
  resolveImageUrl: vi.fn(async (src: string, path: string | null) =>
    path && src.startsWith('./') ? `asset://localhost/notes/${src.slice(2)}` : null,
  ),
  resolveImageFsPath: (src: string, path: string | null) => (path && src.startsWith('./') ? `/notes/${src.slice(2)}` : null),
}));
vi.mock('./diagramFrame', () => ({
  drawExportDiagram: vi.fn(async (code: string) =>
    code.includes('broken') ? { error: 'Parse error' } : { svg: '<svg viewBox="0 0 10 10"><style>.x{fill:red}</style><g class="x"><text>A</text></g></svg>' },
  ),
}));

import { buildPrintHtml, buildPrintPage, cleanPrintBody, exportTitle, printKind, printStyleSheet, themeColours } from './printDocument';
import { PICTURES_AT_ONCE } from './inOrder';
import { exportFontStacks } from './fontStacks';

afterEach(() => {
  document.documentElement.removeAttribute('style');
  vi.unstubAllGlobals();
});

const bodyOf = (doc: string) => /<main class="doc">([\s\S]*)<\/main><\/body><\/html>$/.exec(doc)![1];

describe('the print document', () => {
  it.each<[string, string | null, 'markdown' | 'html' | 'text']>([
    ['Untitled.md', null, 'markdown'],
    ['', null, 'markdown'],
    ['a.MARKDOWN', null, 'markdown'],
    ['page.htm', null, 'html'],
    ['notes.txt', null, 'text'],
    ['Makefile', null, 'text'],
    ['.md', null, 'text'],
    ['x', '/home/u/dir.md/report.mkd', 'markdown'],
  ])('kind of %s / %s', (name, path, kind) => {
    expect(printKind(path ?? name)).toBe(kind);
  });

  it.each([
    ['report.final.md', 'report.final'],
    ['notes', 'notes'],
    ['.md', '.md'],
    ['', 'Document'],
  ])('title of %s is %s', (name, title) => expect(exportTitle(name)).toBe(title));

  it('is one exact skeleton, with the title and a text file escaped and nothing else', async () => {
    const doc = await buildPrintHtml('a & <b> "q"\n', '/n/a.txt', 'R&D <1>', 'live', 'text');
    expect(doc.startsWith('<!doctype html><html lang="en"><head><meta charset="utf-8"><title>R&amp;D &lt;1&gt;</title><style>@page{size:A4;margin:18mm}')).toBe(true);
    expect(bodyOf(doc)).toBe('<pre class="plaintext">a &amp; &lt;b&gt; "q"\n</pre>');
    expect(await buildPrintHtml('x', null, '', 'live', 'text')).toContain('<title>Document</title>');
  });

  it('prints an HTML file by its body only, keeping its own list markers', async () => {
    const doc = await buildPrintHtml('<html><head><style>p{color:red}</style></head><body><ol start="3"><li>a</li></ol></body></html>', null, 't', 'live', 'html');
    expect(bodyOf(doc)).toBe('<ol start="3"><li>a</li></ol>');
  });

  it('numbers Markdown lists in outline form, draws diagrams and keeps a failed one as code', async () => {
    const md = [
      '3. three',
      '4. four',
      '   1. sub a',
      '   2. sub b',
      '',
      '```mermaid',
      'graph TD',
      '```',
      '',
      '```mermaid',
      'broken',
      '```',
      '',
      '| a | b |',
      '|---|---|',
      '| 1 | 2 |',
    ].join('\n');
    const body = bodyOf(await buildPrintHtml(md, null, 't'));
    expect([...body.matchAll(/data-num="([^"]+)"/g)].map((m) => m[1])).toEqual(['3.', '4.', '4.1', '4.2']);
    expect(body).toContain('<figure class="doc-mermaid" role="img" aria-label="Diagram"><svg');
    expect(body).toContain('<style>.x{fill:red}</style>');
    expect(body).toContain('<code class="language-mermaid">broken\n</code>');
    expect(body).toContain('<table>');
  });

  it('embeds note-relative pictures; web, absolute and unreadable ones stay', async () => {
    const fetched: string[] = [];
    vi.stubGlobal('fetch', async (url: string) => {
      fetched.push(url);
      if (url.endsWith('gone.png')) return new Response('', { status: 404 });
      return new Response(new Uint8Array([1, 2, 3]), { headers: { 'content-type': 'image/png' } });
    });
    const md = '![a](./img/a.png) ![w](https://example.org/w.png) ![abs](/etc/x.png) ![g](./gone.png)';
    const body = bodyOf(await buildPrintHtml(md, '/notes/n.md', 't'));
    expect(body).toContain('src="data:image/png;base64,AQID"');
    expect(body).toContain('src="https://example.org/w.png"');
    expect(body).toContain('src="/etc/x.png"');
    expect(body).toContain('src="./gone.png"');
    expect(fetched.sort()).toEqual(['asset://localhost/notes/gone.png', 'asset://localhost/notes/img/a.png']);
  });

  it('reads pictures a few at a time, each file once, and puts each in its own place', async () => {
    let open = 0;
    let most = 0;
    const fetched: string[] = [];
    vi.stubGlobal('fetch', async (url: string) => {
      fetched.push(url);
      open++;
      most = Math.max(most, open);
      const n = Number(/p(\d+)\.png$/.exec(url)?.[1] ?? -1);
      // Later pictures answer first; one cannot be read at all.
      await new Promise((r) => setTimeout(r, 30 - n));
      open--;
      if (n === 7) throw new TypeError('Load failed');
      return new Response(new Uint8Array([n, n, n]), { headers: { 'content-type': 'image/PNG; q=1' } });
    });
    const refs = Array.from({ length: 20 }, (_, i) => `![p${i}](./p${i}.png)`);
    const md = [...refs, '![again](./p3.png) ![x](./p3.png)'].join('\n\n');
    const body = bodyOf(await buildPrintHtml(md, '/notes/n.md', 't'));
    const srcs = [...body.matchAll(/<img src="([^"]*)" alt="([^"]*)"/g)].map((m) => [m[2], m[1]]);
    const b64 = (n: number) => btoa(String.fromCharCode(n, n, n));
    expect(srcs).toEqual([
      ...Array.from({ length: 20 }, (_, i) => [`p${i}`, i === 7 ? './p7.png' : `data:image/png;base64,${b64(i)}`]),
      ['again', `data:image/png;base64,${b64(3)}`],
      ['x', `data:image/png;base64,${b64(3)}`],
    ]);
    expect(fetched).toHaveLength(20);
    expect(most).toBeLessThanOrEqual(PICTURES_AT_ONCE);
    expect(body).not.toContain('penrik-picture-');
  });

  it('reads pictures while diagrams are drawn, and embeds them after cleaning', async () => {
    const { drawExportDiagram } = await import('./diagramFrame');
    const order: string[] = [];
    // The drawing ends only once a picture was asked for (or after 2 s): pictures that
    // waited for the diagrams would come after it. A fixed delay raced the conversion's
    // first load.
    let pictureAsked!: () => void;
    const asked = new Promise<void>((r) => (pictureAsked = r));
    vi.mocked(drawExportDiagram).mockImplementationOnce(async () => {
      await Promise.race([asked, new Promise((r) => setTimeout(r, 2000))]);
      order.push('diagram drawn');
      return { svg: '<svg></svg>' };
    });
    vi.stubGlobal('fetch', async (url: string) => {
      order.push(url.slice(url.lastIndexOf('/') + 1));
      pictureAsked();
      return new Response(new Uint8Array([9]), { headers: { 'content-type': 'image/gif' } });
    });
    const md = '```mermaid\ngraph TD\n```\n\n![a](./a.gif)\n\n<img src="./a.gif" onerror="alert(1)">';
    const body = bodyOf(await buildPrintHtml(md, '/notes/n.md', 't'));
    expect(order.indexOf('a.gif')).toBeLessThan(order.indexOf('diagram drawn'));
    expect(body).toContain('<img src="data:image/gif;base64,CQ==" alt="a">');
    expect(body).toContain('<img src="data:image/gif;base64,CQ==">');
    expect(body).not.toContain('onerror');
    expect(order.filter((u) => u === 'a.gif')).toHaveLength(1);
  });

  it('a picture text in the note is no mark: only the pictures change', async () => {
    vi.stubGlobal('fetch', async () => new Response(new Uint8Array([1]), { headers: { 'content-type': 'text/html"><script>' } }));
    const md = 'penrik-picture-0 and penrik-picture-1\n\n![a](./a.png)';
    const body = bodyOf(await buildPrintHtml(md, '/notes/n.md', 't'));
    expect(body).toContain('<p>penrik-picture-0 and penrik-picture-1</p>');
    expect(body).toContain('src="data:application/octet-stream;base64,AQ=="');
  });

  it('for the native export, names each picture file once by a mark; filled in, it is the embedded document', async () => {
    const latin1 = (name: string) => [...name].map((c) => String.fromCharCode(c.charCodeAt(0) & 255)).join('');
    const fetched: string[] = [];
    vi.stubGlobal('fetch', async (url: string) => {
      fetched.push(url);
      if (url.endsWith('gone&"x.png')) return new Response('', { status: 404 });
      const name = latin1(url.slice(url.lastIndexOf('/') + 1));
      return new Response(new Uint8Array([...name].map((c) => c.charCodeAt(0))), { headers: { 'content-type': 'image/png' } });
    });
    const md = [
      '![a](./img/a.png) ![w](https://example.org/w.png) ![abs](/etc/x.png)',
      '![g](./gone&"x.png) ![t](./รูป ภาพ.png) ![t2](<./รูป ภาพ.png>)',
      '```mermaid\ngraph TD\n```',
      '![again](./img/a.png) <img src="./b.png" onerror="alert(1)">',
    ].join('\n\n');
    const embedded = await buildPrintHtml(md, '/notes/n.md', 't');
    const page = await buildPrintPage(md, '/notes/n.md', 't');
    expect(page.pictures).toEqual([
      { path: '/notes/img/a.png', fallback: './img/a.png' },
      { path: '/notes/gone&"x.png', fallback: './gone&amp;%22x.png' },
      { path: '/notes/รูป ภาพ.png', fallback: './%E0%B8%A3%E0%B8%B9%E0%B8%9B%20%E0%B8%A0%E0%B8%B2%E0%B8%9E.png' },
      { path: '/notes/b.png', fallback: './b.png' },
    ]);
    // A Thai, spaced file name is read by its own name on the printing road too.
    expect(fetched).toContain('asset://localhost/notes/รูป ภาพ.png');
    expect(page.pictureMark).toMatch(/^penrik-picture-[0-9a-z]{20,}-$/);
    expect(page.html).not.toContain('data:');
    expect(page.html).not.toContain('onerror');
    // What the native export does with the files: a data address, or the fallback.
    const filled = page.html.replace(new RegExp(`${page.pictureMark}(\\d+)`, 'g'), (_m, n: string) => {
      const p = page.pictures[Number(n)];
      const name = p.path.slice(p.path.lastIndexOf('/') + 1);
      return name.includes('gone') ? p.fallback : `data:image/png;base64,${btoa(latin1(name))}`;
    });
    expect(filled).toBe(embedded);
    // Marks are new for every document.
    expect((await buildPrintPage(md, '/notes/n.md', 't')).pictureMark).not.toBe(page.pictureMark);
    // Without pictures to fill, there is no list.
    expect((await buildPrintPage('![w](https://example.org/w.png)', '/notes/n.md', 't')).pictures).toEqual([]);
  });

  it.each<[string, 'answers' | 'fails' | 'breaks']>([
    ['a worker that answers', 'answers'],
    ['a worker that answers an error', 'fails'],
    ['a worker that breaks', 'breaks'],
  ])('converts the Markdown in %s, or on the page: the same document', async (_name, how) => {
    const md = '# T\n\n3. a\n   1. b\n\n```mermaid\ngraph TD\n```\n\n<b>raw</b> ไทย';
    const onPage = await buildPrintHtml(md, null, 't');
    const { answerMarkdown } = await import('./markdownHtml');
    const workers: { terminated: boolean }[] = [];
    vi.stubGlobal(
      'Worker',
      class {
        onmessage: ((e: { data: unknown }) => void) | null = null;
        onerror: ((e: { message: string; preventDefault(): void }) => void) | null = null;
        terminated = false;
        constructor() {
          workers.push(this);
        }
        postMessage(request: { text: string }) {
          setTimeout(async () => {
            if (how === 'breaks') this.onerror?.({ message: 'boom', preventDefault() {} });
            else this.onmessage?.({ data: how === 'fails' ? { error: 'no' } : await answerMarkdown(request) });
          }, 5);
        }
        terminate() {
          this.terminated = true;
        }
      },
    );
    expect(await buildPrintHtml(md, null, 't')).toBe(onPage);
    expect(workers).toHaveLength(1);
    expect(workers[0].terminated).toBe(true);
  });

  it('lays out the page first, then the themed rules, in the colours of the theme at that moment', async () => {
    const sheet = printStyleSheet(exportFontStacks('', '', ''), themeColours());
    const order = ['@page{size:A4;margin:18mm}', '*{box-sizing:border-box}', '.doc ol.doc-num > li::before', '.doc{font-family:system-ui', '.doc hr{border-top:1px solid #d0d7de}'];
    const at = order.map((s) => sheet.indexOf(s));
    expect(at.every((i) => i >= 0)).toBe(true);
    expect([...at].sort((a, b) => a - b)).toEqual(at);
    expect(sheet).toContain('color:#1f2328');
    document.documentElement.style.setProperty('--text', ' #102030 ');
    document.documentElement.style.setProperty('--accent', 'rgb(1, 2, 3)');
    const themed = printStyleSheet(exportFontStacks('', '', ''), themeColours());
    expect(themed).toContain('.doc{font-family:');
    expect(themed).toContain('color:#102030}');
    expect(themed).toContain('.doc a{color:rgb(1, 2, 3)');
    expect(themed).toContain('background:#f6f8fa'); // unset ones fall back
  });
});

describe('the print body never runs', () => {
  const hostile: [string, string][] = [
    ['script', '<script>window.top.pwned=1</script><p>ok</p>'],
    ['onerror', '<img src="x" onerror="pwned()">'],
    ['svg onload', '<svg onload="pwned()"><circle r="1"/></svg>'],
    ['javascript link', '<a href="javascript:pwned()">go</a>'],
    ['meta refresh', '<meta http-equiv="refresh" content="0;url=javascript:pwned()">'],
    ['frame', '<iframe src="https://example.org" srcdoc="<script>pwned()</script>"></iframe>'],
    ['object', '<object data="x.swf"></object><embed src="x">'],
    ['base and link', '<base href="https://evil.example/"><link rel="stylesheet" href="https://evil.example/a.css">'],
    ['form', '<form action="https://evil.example"><button formaction="javascript:pwned()">x</button></form>'],
    ['svg script', '<svg><script>pwned()</script><a href="javascript:pwned()"><text>t</text></a></svg>'],
  ];
  it.each(hostile)('%s', (_name, html) => {
    const clean = cleanPrintBody(html).toLowerCase();
    for (const bad of ['<script', 'onerror', 'onload', 'javascript:', '<meta', '<iframe', '<object', '<embed', '<base', '<link', '<form', 'formaction']) {
      expect(clean).not.toContain(bad);
    }
  });

  it('keeps figures, classes, styles, list labels and task boxes', () => {
    const html =
      '<figure class="doc-mermaid" role="img" aria-label="Diagram"><svg viewBox="0 0 1 1"><style>.a{fill:red}</style><marker id="m"></marker><path d="M0 0" marker-end="url(#m)"></path></svg></figure>' +
      '<ol class="doc-num" style="--hang:1.230em" start="3"><li data-num="3." class="task-list-item"><input type="checkbox" disabled="" checked=""> a</li></ol>';
    expect(cleanPrintBody(html)).toBe(html);
  });

  it('a hostile note loses its traps in the whole document', async () => {
    const md = 'Text\n\n<script>MARK()</script>\n\n<img src="x" onerror="MARK()">\n\n[l](javascript:MARK())\n\n<svg onload="MARK()"></svg>';
    const doc = await buildPrintHtml(md, null, 't');
    expect(doc).not.toContain('MARK');
  });
});
