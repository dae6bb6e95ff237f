import { afterEach, describe, expect, it, vi } from 'vitest';
import { unified } from 'unified';
import remarkParse from 'remark-parse';
import remarkGfm from 'remark-gfm';
import remarkRehype from 'remark-rehype';
import rehypeRaw from 'rehype-raw';
import rehypeStringify from 'rehype-stringify';
import { markdownTree } from './markdownTree';
import { markdownToHtml } from './markdownHtml';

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

afterEach(() => vi.unstubAllGlobals());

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

  it('holds the last tree only weakly: once the engine has taken it, the text is parsed again', () => {
    const refs: { target: object | undefined }[] = [];
    vi.stubGlobal(
      'WeakRef',
      class {
        ref: { target: object | undefined };
        constructor(target: object) {
          this.ref = { target };
          refs.push(this.ref);
        }
        deref() {
          return this.ref.target;
        }
      },
    );
    const text = '# weakly held';
    const tree = markdownTree(text);
    expect(markdownTree(text)).toBe(tree);
    expect(refs).toHaveLength(1);
    refs[0].target = undefined; // collected
    const again = markdownTree(text);
    expect(again).not.toBe(tree);
    expect(again).toEqual(tree);
    expect(refs).toHaveLength(2);
  });

  it('another text is parsed afresh', () => {
    const a = markdownTree('# a');
    expect(markdownTree('# b')).not.toBe(a);
    expect(markdownTree('# b').children[0]).toMatchObject({ type: 'heading', depth: 1 });
  });
});
