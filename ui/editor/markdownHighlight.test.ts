import { ensureSyntaxTree } from '@codemirror/language';
import { EditorState } from '@codemirror/state';
import { Tree } from '@lezer/common';
import { highlightTree } from '@lezer/highlight';
import { describe, expect, it } from 'vitest';
import { editorMarkdown } from './editorMarkdown';
import { penrikHighlightStyle } from './editorTheme';
import { blocksIn } from './markdownHighlight';

function spans(tree: Tree, from: number, to: number) {
  const out: string[] = [];
  highlightTree(tree, penrikHighlightStyle, (a, b, cls) => out.push(`${a}-${b}:${cls}`), from, to);
  return out;
}

describe('colouring only the blocks in view', () => {
  const section = (i: number) =>
    `## Part ${i}\n\nText with **bold**, *italic*, \`code\` and [a link](https://x.org/${i}).\n\n- item\n- ไทย ~~old~~\n\n\`\`\`\nplain code ${i}\n\`\`\`\n`;
  const doc = `# Title\n\n${Array.from({ length: 400 }, (_, i) => section(i)).join('\n')}`;
  const state = EditorState.create({ doc, extensions: editorMarkdown() });
  const tree = ensureSyntaxTree(state, doc.length, 10000)!;

  it.each([
    ['the start', 0, 300],
    ['the middle, cutting blocks in half', Math.floor(doc.length / 2) - 37, Math.floor(doc.length / 2) + 411],
    ['the end', doc.length - 500, doc.length],
  ])('gives the same colours as the whole tree at %s', (_name, from, to) => {
    const { trees, positions } = blocksIn(tree, from, to);
    const part = new Tree(tree.type, trees, positions, tree.length);
    expect(spans(part, from, to)).toEqual(spans(tree, from, to));
    expect(spans(part, from, to).length).toBeGreaterThan(3);
  });

  it('takes few blocks for a small range of a long note', () => {
    const mid = Math.floor(doc.length / 2);
    expect(blocksIn(tree, mid, mid + 200).trees.length).toBeLessThan(10);
  });
});
