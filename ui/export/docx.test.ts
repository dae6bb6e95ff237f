import { describe, expect, it, vi } from 'vitest';
import JSZip from 'jszip';

vi.mock('./mermaidExport', () => ({
  mermaidPngForExport: vi.fn(async (src: string) => (src.includes('broken') ? null : { data: PNG_1x1, width: 1200, height: 800 })),
  rasterise: vi.fn(),
}));
vi.mock('../pictures/references', () => ({ resolveImageUrl: async () => null }));

import { buildDocxBase64, fitWidth, levelTemplate, splitScriptRuns, widestLabel } from './docx';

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
