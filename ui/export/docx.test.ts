import { afterEach, describe, expect, it, vi } from 'vitest';
import JSZip from 'jszip';

vi.mock('./mermaidExport', () => ({
  mermaidPngForExport: vi.fn(async (src: string) => (src.includes('broken') ? null : { data: PNG_1x1, width: 1200, height: 800 })),
  rasterise: vi.fn(),
}));
const pictures = vi.hoisted(() => ({ resolve: async (_src: string): Promise<string | null> => null }));
vi.mock('../pictures/references', () => ({ resolveImageUrl: (src: string) => pictures.resolve(src) }));
const shell = vi.hoisted(() => ({ target: null as string | null, sent: [] as [string, Uint8Array][] }));
vi.mock('../shell/dialog', () => ({ save: async () => shell.target }));
vi.mock('../shell/invoke', () => ({
  invoke: async () => {
    throw new Error('no JSON calls here');
  },
  invokeBytes: async (cmd: string, bytes: Uint8Array) => {
    shell.sent.push([cmd, bytes]);
    return null;
  },
}));

import { buildDocxBase64, buildDocxBytes, fitWidth, webPictureAddresses, headerSize, levelTemplate, splitScriptRuns, widestLabel } from './docx';
import { PICTURES_AT_ONCE } from './inOrder';

const PNG_1x1 = new Uint8Array([
  0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a, 0, 0, 0, 0x0d, 0x49, 0x48, 0x44, 0x52, 0, 0, 0, 1, 0, 0, 0, 1, 8, 6, 0, 0, 0, 0x1f, 0x15, 0xc4, 0x89, 0, 0, 0, 0x0d,
  0x49, 0x44, 0x41, 0x54, 0x78, 0x9c, 0x63, 0xf8, 0xff, 0xff, 0x3f, 0, 5, 0xfe, 2, 0xfe, 0xa7, 0x35, 0x81, 0x84, 0, 0, 0, 0, 0x49, 0x45, 0x4e, 0x44, 0xae, 0x42, 0x60, 0x82,
]);

async function parts(md: string, style = 'sarabun-th') {
  const zip = await JSZip.loadAsync(await buildDocxBase64(md, null, style), { base64: true });
  return {
    document: await zip.file('word/document.xml')!.async('string'),
    numbering: await zip.file('word/numbering.xml')!.async('string'),
    styles: await zip.file('word/styles.xml')!.async('string'),
  };
}
const runs = (xml: string) => [...xml.matchAll(/<w:r>([\s\S]*?)<\/w:r>/g)].map((m) => m[1]);

describe('scripts', () => {
  it.each<[string, [string, string][]]>([
    ['ไทย 123 abc', [['ไทย 123 ', 'thai'], ['abc', 'other']]],
    ['  12 ก', [['  12 ก', 'thai']]],
    ['123 ...', [['123 ...', 'other']]],
    ['', []],
    ['é Ünï ไทย', [['é Ünï ', 'other'], ['ไทย', 'thai']]],
    ['שלום ab', [['שלום ', 'hebrew'], ['ab', 'other']]],
  ])('%j', (text, expected) => {
    expect(splitScriptRuns(text).map((r) => [r.text, r.script])).toEqual(expected);
  });
});

describe('labels and sizes', () => {
  it.each<[string | null, number, number, string]>([
    [null, 1, 3, '8.'],
    [null, 1, 12, '88.'],
    [null, 5, 12, '88.'],
    [null, 0, 1, '8.'],
    ['8.', 1, 3, '8.8'],
    ['8.88', 1, 10, '8.88.88'],
  ])('widest of %s from %i, %i items', (parent, start, count, label) => {
    expect(widestLabel(parent, start, count)).toBe(label);
  });
  it('level templates', () => expect([0, 1, 2].map(levelTemplate)).toEqual(['8.', '8.8', '8.8.8']));
  it('pictures at most 600 px wide', () => {
    expect(fitWidth(1200, 800)).toEqual({ width: 600, height: 400 });
    expect(fitWidth(601, 3)).toEqual({ width: 600, height: 3 });
    expect(fitWidth(600, 900)).toEqual({ width: 600, height: 900 });
  });
});

describe('the Word document', () => {
  it('marks exactly the Thai runs as complex script, w:cs where the schema orders it', async () => {
    const { document } = await parts('**ภาษาไทย 2567** and Latin');
    const all = runs(document);
    const thai = all.filter((r) => r.includes('ภาษาไทย'));
    expect(thai).toHaveLength(1);
    expect(thai[0]).toMatch(/<w:rPr><w:b\/><w:bCs\/><w:cs\/><\/w:rPr><w:t xml:space="preserve">ภาษาไทย 2567<\/w:t>/);
    expect(all.filter((r) => r.includes('<w:cs/>'))).toHaveLength(1);
    expect(all.find((r) => r.includes(' and Latin'))).not.toContain('<w:cs/>');
  });

  it('numbers lists: a definition per start, a new instance per list, nested lists continue their parent', async () => {
    const md = ['5. a', '6. b', '   1. nested', '', 'text', '', '5. again', '', '- bullet', '', '  3. inside bullet'].join('\n');
    const { document, numbering } = await parts(md);
    expect(numbering).toContain('w:abstractNum');
    expect(numbering).toContain('<w:lvl w:ilvl="0" w:tentative="1"><w:start w:val="5"/><w:numFmt w:val="decimal"/><w:lvlText w:val="%1."/>');
    expect(numbering).toContain('<w:start w:val="3"/><w:numFmt w:val="decimal"/>');
    expect(numbering).toContain('<w:lvlText w:val="%1."/>');
    expect(numbering).toContain('<w:lvlText w:val="%1.%2"/>');
    expect(numbering).toContain('<w:lvlText w:val="%1.%2.%3"/>');
    const numIds = [...document.matchAll(/<w:ilvl w:val="(\d)"\/><w:numId w:val="(\d+)"\/>/g)].map((m) => [Number(m[1]), Number(m[2])]);
    // a, b and the nested item share one instance (levels 0 and 1); the second list
    // from 5 restarts with its own; the list in a bullet starts afresh at level 0.
    expect(numIds[0][1]).toBe(numIds[1][1]);
    expect(numIds[2]).toEqual([1, numIds[0][1]]);
    expect(new Set(numIds.map((n) => n[1])).size).toBe(4); // three numbered lists and the bullets
  });

  it('writes A4, the style fonts, Thai language, code in Tahoma and the diagram as a 600 px picture', async () => {
    const md = '# Title\n\n```js\nconst a = 1;\n\nb\n```\n\n```mermaid\ngraph TD\n```\n\n```mermaid\nbroken\n```\n\n<div>raw</div>\n\n| h1 | h2 |\n|---|---|\n| c | d |';
    const { document, styles } = await parts(md, 'cordia');
    expect(document).toContain('<w:pgSz w:w="11906" w:h="16838"');
    expect(styles).toContain('w:ascii="Cordia New"');
    expect(styles).toContain('w:bidi="th-TH"');
    expect(document).toContain('w:ascii="Tahoma" w:cs="Tahoma" w:eastAsia="Tahoma" w:hAnsi="Tahoma"');
    expect(document).toContain('<w:t xml:space="preserve"> </w:t>'); // the empty code line
    expect(document).toContain('cx="5715000" cy="3810000"'); // 600 × 400 px
    expect(document).toContain('descr="graph TD"');
    expect(document).toContain('broken'); // a failed diagram stays code
    expect(document).toContain('&lt;div&gt;raw&lt;/div&gt;');
    expect(document).toContain('<w:tblW w:type="pct" w:w="5000"/>');
  });
});

/** The first bytes of a PNG of that size: all a header reader needs. */
function pngHead(width: number, height: number): Uint8Array<ArrayBuffer> {
  const b = new Uint8Array(33);
  b.set([0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a, 0, 0, 0, 13, 0x49, 0x48, 0x44, 0x52]);
  new DataView(b.buffer).setUint32(16, width);
  new DataView(b.buffer).setUint32(20, height);
  return b;
}

describe('pictures', () => {
  afterEach(() => {
    pictures.resolve = async () => null;
    vi.unstubAllGlobals();
  });

  it.each<[string, number[], { width: number; height: number } | null]>([
    ['png', [...pngHead(640, 480)], { width: 640, height: 480 }],
    ['gif', [0x47, 0x49, 0x46, 0x38, 0x39, 0x61, 0x20, 0x01, 0x10, 0x00], { width: 288, height: 16 }],
    // SOI, an APP0 segment of 16 bytes, then SOF0 with height 0x0102 and width 0x0304.
    ['jpeg', [0xff, 0xd8, 0xff, 0xe0, 0, 16, ...new Array(14).fill(0), 0xff, 0xc0, 0, 17, 8, 1, 2, 3, 4, 3], { width: 772, height: 258 }],
    ['jpeg, huffman table first', [0xff, 0xd8, 0xff, 0xc4, 0, 4, 0, 0, 0xff, 0xc2, 0, 17, 8, 0, 9, 0, 7, 3], { width: 7, height: 9 }],
    ['truncated png', [...pngHead(640, 480).slice(0, 20)], null],
    ['zero size', [...pngHead(0, 480)], null],
    ['text', [...new TextEncoder().encode('<svg width="10" height="10"/>')], null],
  ])('the size in a %s header', (_kind, bytes, size) => {
    expect(headerSize(new Uint8Array(bytes))).toEqual(size);
  });

  it('reads note pictures a few at a time, each in its place; one that cannot be read is left out', async () => {
    pictures.resolve = async (src) => `asset://localhost/notes/${src.slice(2)}`;
    let open = 0;
    let most = 0;
    vi.stubGlobal('fetch', async (url: string) => {
      const n = Number(/p(\d+)\.png$/.exec(url)![1]);
      open++;
      most = Math.max(most, open);
      await new Promise((r) => setTimeout(r, 24 - n));
      open--;
      if (n === 5) throw new TypeError('Load failed');
      if (n === 6) return new Response('', { status: 404 });
      return new Response(pngHead(10 + n, 20), { headers: { 'content-type': 'image/png' } });
    });
    const md = Array.from({ length: 12 }, (_, i) => `![p${i}](./p${i}.png)`).join('\n\n');
    const zip = await JSZip.loadAsync(await buildDocxBase64(md, '/notes/n.md'), { base64: true });
    const doc = await zip.file('word/document.xml')!.async('string');
    const widths = [...doc.matchAll(/<wp:extent cx="(\d+)"/g)].map((m) => Number(m[1]) / 9525);
    expect(widths).toEqual([0, 1, 2, 3, 4, 7, 8, 9, 10, 11].map((n) => 10 + n));
    expect(most).toBeLessThanOrEqual(PICTURES_AT_ONCE);
  });

  it('builds web pictures from what the page fetched, never fetching them itself', async () => {
    const md = '![w](https://example.com/w.png)\n\n`![no](https://example.com/code.png)`\n\n![gone](http://example.com/gone.png)\n\n![w again](https://example.com/w.png)';
    expect(webPictureAddresses(md)).toEqual(['https://example.com/w.png', 'http://example.com/gone.png']);
    const fetched = vi.fn();
    vi.stubGlobal('fetch', fetched);
    const photo = pngHead(40, 30);
    let binary = '';
    for (const b of photo) binary += String.fromCharCode(b);
    const file = await buildDocxBytes(md, '/notes/n.md', 'sarabun-th', undefined, {
      'https://example.com/w.png': { base64: btoa(binary), type: 'image/png' },
      'http://example.com/gone.png': null,
    });
    expect(fetched).not.toHaveBeenCalled();
    const media = zipEntries(file).filter((e) => e.name.startsWith('word/media/'));
    expect(media.map((e) => [...e.data])).toEqual([[...photo]]);
  });
});

/** Each entry of a zip file with its compression method (0 stored, 8 deflated), from the local headers. */
function zipEntries(zip: Uint8Array): { name: string; method: number; data: Uint8Array }[] {
  const view = new DataView(zip.buffer, zip.byteOffset, zip.byteLength);
  const out: { name: string; method: number; data: Uint8Array }[] = [];
  let at = 0;
  while (view.getUint32(at, true) === 0x04034b50) {
    const method = view.getUint16(at + 8, true);
    const size = view.getUint32(at + 18, true);
    const nameLength = view.getUint16(at + 26, true);
    const extra = view.getUint16(at + 28, true);
    const name = new TextDecoder().decode(zip.subarray(at + 30, at + 30 + nameLength));
    const start = at + 30 + nameLength + extra;
    out.push({ name, method, data: zip.subarray(start, start + size) });
    at = start + size;
  }
  return out;
}

describe('packing and writing', () => {
  afterEach(() => {
    pictures.resolve = async () => null;
    shell.target = null;
    shell.sent = [];
    vi.unstubAllGlobals();
  });

  it('stores compressed pictures as they are and deflates the XML', async () => {
    pictures.resolve = async (src) => `asset://localhost/notes/${src.slice(2)}`;
    const photo = pngHead(800, 400);
    vi.stubGlobal('fetch', async () => new Response(photo, { headers: { 'content-type': 'image/png' } }));
    // The picture shown twice is packed once.
    const md = 'ข้อความ '.repeat(200) + '\n\n![p](./p.png)\n\n```mermaid\ngraph TD\n```\n\n![again](./p.png)';
    const file = await buildDocxBytes(md, '/notes/n.md');
    const entries = zipEntries(file);
    const media = entries.filter((e) => e.name.startsWith('word/media/'));
    expect(media.map((e) => e.method)).toEqual([0, 0]);
    expect(media.map((e) => [...e.data]).sort()).toEqual([[...photo], [...PNG_1x1]].sort());
    const documentPart = entries.find((e) => e.name === 'word/document.xml')!;
    expect(documentPart.method).toBe(8);
    // The whole package still reads back, pictures and text alike.
    const zip = await JSZip.loadAsync(file);
    expect(await zip.file('word/document.xml')!.async('string')).toContain('ข้อความ');
    expect(await zip.file(media[0].name)!.async('uint8array')).toEqual(media[0].data);
    expect(Object.keys(zip.files)).toContain('[Content_Types].xml');
  });

});
