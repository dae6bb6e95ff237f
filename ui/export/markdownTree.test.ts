import { describe, expect, it } from 'vitest';
import { unified } from 'unified';
import remarkParse from 'remark-parse';
import remarkGfm from 'remark-gfm';
import remarkRehype from 'remark-rehype';
import rehypeRaw from 'rehype-raw';
import rehypeStringify from 'rehype-stringify';
import { markdownTree } from './markdownTree';
import { markdownToHtml } from './printDocument';

// Footnotes, tables, task lists, raw HTML, autolinks, strikethrough, code and a
// nested numbered list: every part of the tree the exports read.
const NOTE = [
  '# Title ไทย',
  '',
  'Text[^1] with <b>raw</b> and ~~gone~~ and www.example.org.',
  '',
  '3. three',
  '   1. sub',
  '- [x] done',
  '',
  '| a | b |',
  '|:--|--:|',
  '| 1 | <i>2</i> |',
  '',
  '```mermaid',
  'graph TD',
  '```',
  '',
  '<div class="x">block <em>html</em></div>',
  '',
  '[^1]: The note.',
].join('\n');

describe('the shared Markdown tree', () => {
  it('gives the HTML of the whole pipeline and comes back unchanged, for Word to read after', async () => {
    const expected = String(
      await unified().use(remarkParse).use(remarkGfm).use(remarkRehype, { allowDangerousHtml: true }).use(rehypeRaw).use(rehypeStringify).process(NOTE),
    );
    const tree = markdownTree(NOTE);
    const before = JSON.stringify(tree);
    expect(await markdownToHtml(NOTE)).toBe(expected);
    expect(markdownTree(NOTE)).toBe(tree);
    expect(JSON.stringify(tree)).toBe(before);
    expect(await markdownToHtml(NOTE)).toBe(expected);
  });

  it('another text is parsed afresh', () => {
    const a = markdownTree('# a');
    expect(markdownTree('# b')).not.toBe(a);
    expect(markdownTree('# b').children[0]).toMatchObject({ type: 'heading', depth: 1 });
  });
});
