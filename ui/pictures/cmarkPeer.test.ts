// Peer check: Debian's cmark-gfm reads the Markdown that htmlToMarkdown writes for
// real clipboard samples with the expected structure and no CSS text, and finds the
// same pictures as imageRefs.
import { execFileSync } from 'node:child_process';
import { describe, expect, it } from 'vitest';
import { imageRefs } from './embedded';
import { htmlToMarkdown } from './htmlToMarkdown';

function hasCmark(): boolean {
  try {
    execFileSync('cmark-gfm', ['--version']);
    return true;
  } catch {
    return false;
  }
}

const cmark = (md: string) =>
  execFileSync('cmark-gfm', ['--to', 'xml', '-e', 'table', '-e', 'strikethrough', '-e', 'tasklist'], {
    input: md,
  }).toString();

const tags = (xml: string, name: string) => [...xml.matchAll(new RegExp(`<${name}[ >]`, 'g'))].length;
const imageUrls = (xml: string) => [...xml.matchAll(/<image destination="([^"]*)"/g)].map((m) => m[1]);

const BROWSER_PAGE = `<html><body><!--StartFragment--><h1 class="title">Trip notes</h1>
<p>We went to <a href="https://example.org/x">the lake</a> and saw <strong>birds</strong>.</p>
<figure><img src="https://example.org/a.png" alt="Lake at dawn"><figcaption>Dawn</figcaption></figure>
<ul><li>first</li><li>second with <img src="https://example.org/b.jpg" alt="b"></li></ul>
<p><img src="https://example.org/c.gif" alt=""> and snake_case_name</p><!--EndFragment--></body></html>`;

const OFFICE_DOC = `<html xmlns:o="urn:schemas-microsoft-com:office:office"><head>
<meta charset="utf-8"><title>Quarterly report draft</title>
<style><!-- p.MsoNormal, li.MsoNormal { margin:0cm; font-size:11.0pt; font-family:"Calibri",sans-serif; } --></style>
</head><body lang="EN-GB"><div class="WordSection1">
<h2 style="margin-top:12pt">1. Summary</h2>
<p class="MsoNormal">Sales rose <b>12%</b>.<o:p></o:p></p>
<p class="MsoNormal"><img width="200" src="file:///C:/Users/x/AppData/Local/Temp/clip_image001.png" alt="Chart"></p>
<p class="MsoNormal"><img src="https://example.org/logo.png" alt="Logo"></p>
</div></body></html>`;

const CODE = `<div><p>Run this:</p><pre class="highlight highlight-source-shell"><code>echo "\`\`\`\`"
ls -la
</code></pre></div>`;

const TABLE = `<table><thead><tr><th>Item</th><th>Notes</th></tr></thead><tbody>
<tr><td>1. Apples</td><td>red<br>  green</td></tr>
<tr><td>- Pears</td><td>a | b</td></tr></tbody></table>`;

describe.skipIf(!hasCmark())('cmark-gfm reads what htmlToMarkdown writes', () => {
  it('a browser page: heading, link, list and three pictures', () => {
    const md = htmlToMarkdown(BROWSER_PAGE);
    const xml = cmark(md);
    expect(tags(xml, 'heading')).toBe(1);
    expect(tags(xml, 'link')).toBe(1);
    expect(tags(xml, 'item')).toBe(2);
    expect(imageUrls(xml)).toEqual(['https://example.org/a.png', 'https://example.org/b.jpg', 'https://example.org/c.gif']);
    expect(imageRefs(md).map((r) => r.url)).toEqual(imageUrls(xml));
    expect(md).toContain('snake_case_name');
  });

  it('an office document: no style and no title text', () => {
    const md = htmlToMarkdown(OFFICE_DOC);
    const xml = cmark(md);
    expect(md).not.toMatch(/MsoNormal|font-size|Calibri|Quarterly report draft/);
    expect(md.startsWith('## 1. Summary')).toBe(true);
    expect(tags(xml, 'heading')).toBe(1);
    expect(tags(xml, 'strong')).toBe(1);
    expect(imageRefs(md).map((r) => r.url)).toEqual(imageUrls(xml));
    // A file: address of the office program's temporary folder is no address the
    // cleaner lets through: that picture is dropped, the web one stays.
    expect(imageUrls(xml)).toEqual(['https://example.org/logo.png']);
  });

  it('code: one code block with its language and the backquotes kept', () => {
    const md = htmlToMarkdown(CODE);
    const xml = cmark(md);
    expect(tags(xml, 'code_block')).toBe(1);
    expect(xml).toContain('info="shell"');
    expect(xml).toContain('echo &quot;````&quot;\nls -la\n');
    expect(imageRefs(md)).toEqual([]);
  });

  it('a table: one row a line, line breaks as <br>', () => {
    const md = htmlToMarkdown(TABLE);
    const xml = cmark(md);
    expect(tags(xml, 'table')).toBe(1);
    expect(tags(xml, 'table_row')).toBe(2);
    expect(tags(xml, 'table_header')).toBe(1);
    expect(tags(xml, 'table_cell')).toBe(6);
    expect(md).toContain('| 1. Apples | red<br>green |');
    expect(md).toContain('| - Pears | a \\| b |');
  });
});
