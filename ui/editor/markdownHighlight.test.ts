import { html } from '@codemirror/lang-html';
import { json } from './jsonLanguage';
import { ensureSyntaxTree, syntaxHighlighting } from '@codemirror/language';
import { EditorState, type Extension } from '@codemirror/state';
import { EditorView } from '@codemirror/view';
import { Tree } from '@lezer/common';
import { highlightTree } from '@lezer/highlight';
import { describe, expect, it } from 'vitest';
import { editorMarkdown } from './editorMarkdown';
import { penrikHighlightStyle } from './editorTheme';
import { blocksIn, prunedTree, textHighlighting } from './markdownHighlight';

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

describe('colouring other languages from the tree cut to the view', () => {
  const records = Array.from({ length: 600 }, (_, i) => ({ id: i, name: `Record ${i}`, ok: i % 2 === 0, tags: ['a', 'ไทย'], n: null }));
  const jsonDoc = JSON.stringify({ records }, null, 2);
  const htmlDoc = `<!doctype html>\n<html><head><style>\n${Array.from({ length: 200 }, (_, i) => `.c${i} { color: red; }`).join('\n')}\n</style>\n<script>\n${Array.from({ length: 200 }, (_, i) => `const v${i} = "s${i}" + ${i};`).join('\n')}\n</script></head>\n<body>${Array.from({ length: 200 }, (_, i) => `<p class="x">Text ${i} &amp; more</p>`).join('\n')}</body></html>\n`;
  const parsed = (doc: string, language: Extension) => {
    const state = EditorState.create({ doc, extensions: language });
    return ensureSyntaxTree(state, doc.length, 10000)!;
  };
  const jsonTree = parsed(jsonDoc, json());
  const htmlTree = parsed(htmlDoc, html());
  const mid = (doc: string) => Math.floor(doc.length / 2);

  it.each([
    ['JSON, the start', jsonTree, 0, 400],
    ['JSON, the middle, cutting tokens in half', jsonTree, mid(jsonDoc) - 37, mid(jsonDoc) + 611],
    ['JSON, the end', jsonTree, jsonDoc.length - 500, jsonDoc.length],
    ['JSON, an empty range', jsonTree, mid(jsonDoc), mid(jsonDoc)],
    ['HTML, inside the style sheet', htmlTree, htmlDoc.indexOf('.c100') - 5, htmlDoc.indexOf('.c100') + 300],
    ['HTML, across the end of the script', htmlTree, htmlDoc.indexOf('</script>') - 200, htmlDoc.indexOf('</script>') + 200],
    ['HTML, the body', htmlTree, htmlDoc.indexOf('Text 100'), htmlDoc.indexOf('Text 120')],
  ])('gives the same colours as the whole tree: %s', (_name, tree, from, to) => {
    const whole = spans(tree, from, to);
    expect(spans(prunedTree(tree, from, to), from, to)).toEqual(whole);
    if (to - from > 100) expect(whole.length).toBeGreaterThan(3);
  });

  it('copies only the nodes reaching past the range in a long array', () => {
    const from = mid(jsonDoc);
    const nodesOf = (tree: Tree) => {
      let nodes = 0;
      tree.iterate({ enter: () => void nodes++ });
      return nodes;
    };
    expect(nodesOf(prunedTree(jsonTree, from, from + 200))).toBeLessThan(nodesOf(jsonTree) / 20);
  });
});

describe('the colouring of a text file while typing', () => {
  const records = Array.from({ length: 400 }, (_, i) => ({ id: i, name: `Record ${i}`, flags: [true, false, null] }));
  const doc = JSON.stringify({ records }, null, 2);
  const classesOf = (view: EditorView) =>
    [...view.contentDOM.querySelectorAll('.cm-line')].map((line) =>
      [...line.querySelectorAll('span')].map((s) => `${s.className}:${s.textContent}`).join(' '),
    );
  const makeView = (highlighting: Extension) => {
    const parent = document.createElement('div');
    document.body.append(parent);
    const view = new EditorView({ doc, parent, extensions: [json(), highlighting] });
    ensureSyntaxTree(view.state, doc.length, 10000);
    view.dispatch({});
    return view;
  };

  it.each([
    ['typing a word inside a string', (v: EditorView) => v.state.doc.toString().indexOf('Record 3"') + 6, 'abc'],
    ['typing a quote that opens a string', (v: EditorView) => v.state.doc.toString().indexOf('"id": 5,') + 8, ' "x'],
    ['a new line and a value', (v: EditorView) => v.state.doc.toString().indexOf('"id": 2,') + 8, '\n      "more": 12,'],
  ])('matches the library highlighter after %s', (_name, where, typed) => {
    const ours = makeView(textHighlighting(penrikHighlightStyle));
    const library = makeView(syntaxHighlighting(penrikHighlightStyle, { fallback: true }));
    try {
      for (const view of [ours, library]) {
        let at = where(view);
        for (const ch of typed) {
          view.dispatch({ changes: { from: at, insert: ch }, selection: { anchor: at + 1 } });
          at++;
        }
        ensureSyntaxTree(view.state, view.state.doc.length, 10000);
        view.dispatch({});
      }
      expect(classesOf(ours)).toEqual(classesOf(library));
      // The keys are coloured (a class before each span's text).
      expect(classesOf(ours).join(' ')).toMatch(/[^\s:]+:"name"/);
    } finally {
      ours.destroy();
      library.destroy();
    }
  });
});
