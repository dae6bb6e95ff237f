import { json as libraryJson } from '@codemirror/lang-json';
import { ensureSyntaxTree, foldable, getIndentation, type LanguageSupport } from '@codemirror/language';
import { EditorState } from '@codemirror/state';
import { highlightTree, classHighlighter } from '@lezer/highlight';
import { NodeProp, TreeFragment, type NodeType, type Tree } from '@lezer/common';
import { parser as libraryParser } from '@lezer/json';
import { describe, expect, it } from 'vitest';
import { parser } from './json.grammar';
import { json } from './jsonLanguage';

// Every node of a tree as "Name from-to", errors included, in document order.
function nodesOf(tree: Tree): string[] {
  const out: string[] = [];
  tree.iterate({ enter: (n) => void out.push(`${n.type.isError ? '⚠' : n.name} ${n.from}-${n.to}`) });
  return out;
}

const TEXTS: [string, string][] = [
  ['nested, indented', '{\n  "a": [\n    1,\n    { "b": [true, false, null] }\n  ],\n\t"c": {}\r\n}\n'],
  ['empty object and array', '{"o": {}, "a": [], "s": [ ], "t": {  \n  }}'],
  ['strings with escapes and Thai', '["a\\"b", "\\\\", "\\u0e01\\n\\t\\/", "สวัสดี ครับ", {"ชื่อ": "ค่า"}]'],
  ['numbers', '[0, -0, 12, -3.25, 1e9, 2E-7, 6.02e+23]'],
  ['a bare value with blanks around it', '  \n 42 \t\n'],
  ['nothing but blanks', ' \n\t '],
  ['a missing comma', '{\n  "a": 1\n  "b": 2\n}'],
  ['a stray bracket', '{"a": [1, 2]], "b": 3}'],
  ['an unterminated string', '{"a": "open\n, "b": 2}'],
  ['a trailing comma', '[1, 2, ]'],
  ['an unclosed object', '{"a": {"b": [1, 2'],
  ['a bad word and a bad escape', '[tru, "\\x", nul]'],
];

describe('the JSON language', () => {
  it.each(TEXTS)('reads %s into the same tree as the library parser', (_name, text) => {
    const ours = parser.parse(text);
    const theirs = libraryParser.parse(text);
    expect(nodesOf(ours)).toEqual(nodesOf(theirs));
  });

  it('has the node types of the library parser, with the same bracket pairs and isolated text runs', () => {
    const described = (types: readonly NodeType[]) =>
      types
        .filter((t) => t.name)
        .map((t) => ({
          name: t.name,
          top: t.isTop,
          error: t.isError,
          isolate: t.prop(NodeProp.isolate),
          closedBy: t.prop(NodeProp.closedBy),
          openedBy: t.prop(NodeProp.openedBy),
        }))
        .sort((a, b) => a.name.localeCompare(b.name));
    expect(described(parser.nodeSet.types)).toEqual(described(libraryParser.nodeSet.types));
  });

  // The editor reads highlighting, folds and indentation from the tree's props.
  it.each(TEXTS)('highlights, folds and indents %s as the library language does', (_name, text) => {
    const readings = (support: LanguageSupport) => {
      const state = EditorState.create({ doc: text, extensions: [support] });
      const tree = ensureSyntaxTree(state, text.length, 10_000);
      if (!tree) throw new Error('the parse did not finish');
      const colours: string[] = [];
      highlightTree(tree, classHighlighter, (from, to, cls) => void colours.push(`${from}-${to} ${cls}`));
      const lines = Array.from({ length: state.doc.lines }, (_, i) => state.doc.line(i + 1));
      return {
        colours,
        folds: lines.map((l) => foldable(state, l.from, l.to)),
        indents: lines.map((l) => getIndentation(state, l.from)),
      };
    };
    expect(readings(json())).toEqual(readings(libraryJson()));
  });
});

// A few KB of indented records like those of a real data file.
function recordsText(count: number): string {
  const records = Array.from({ length: count }, (_, i) =>
    [
      '  {',
      `    "id": ${i},`,
      `    "name": "item ${i} ชื่อ",`,
      `    "tags": ["a", "b\\n${i}"],`,
      `    "score": ${(i * 1.5).toFixed(1)},`,
      `    "nested": { "ok": ${i % 2 === 0}, "none": null, "list": [] }`,
      '  }',
    ].join('\n'),
  );
  return `[\n${records.join(',\n')}\n]\n`;
}

// A small seeded generator, so a failing sequence can be replayed.
function randomFrom(seed: number) {
  let s = seed >>> 0;
  return (n: number) => {
    s = (Math.imul(s, 1664525) + 1013904223) >>> 0;
    return s % n;
  };
}

const PIECES = [' ', '  ', '\n    ', 'x', '"', ',', '{', '}', '[', ']', ':', '1', '"k": 2,', 'true', '\t', 'ก', '{"k": [1, {}]}, '];

const isJson = (text: string) => {
  try {
    JSON.parse(text);
    return true;
  } catch {
    return false;
  }
};
const hasError = (tree: Tree) => nodesOf(tree).some((n) => n.startsWith('⚠'));

// After an edit that breaks the text, the parser's recovery may take its mended
// pieces from the old tree, so a broken text's tree is only held to having an error;
// a text that is JSON again must read exactly as from scratch.
describe('an edited JSON text', () => {
  it.each([1, 2, 3, 4, 5, 6])('parses from the old tree as from scratch (seed %i)', (seed) => {
    const random = randomFrom(seed);
    let text = recordsText(30);
    let fragments = TreeFragment.addTree(parser.parse(text));
    const edit = (from: number, to: number, insert: string) => {
      text = text.slice(0, from) + insert + text.slice(to);
      fragments = TreeFragment.applyChanges(fragments, [{ fromA: from, toA: to, fromB: from, toB: from + insert.length }]);
      const tree = parser.parse(text, fragments);
      fragments = TreeFragment.addTree(tree, fragments);
      return tree;
    };
    for (let step = 0; step < 150; step++) {
      const from = random(text.length + 1);
      const removed = text.slice(from, from + (random(3) === 0 ? 1 + random(40) : 0));
      const insert = random(4) === 0 ? '' : PIECES[random(PIECES.length)];
      const fresh = (tree: Tree) => expect(nodesOf(tree), `step ${step}`).toEqual(nodesOf(parser.parse(text)));
      const edited = edit(from, from + removed.length, insert);
      if (isJson(text)) fresh(edited);
      else expect(hasError(edited), `step ${step}`).toBe(true);
      // A breaking edit and half the others are taken back: the valid text's tree again.
      if (!isJson(text) || random(2) === 0) fresh(edit(from, from + insert.length, removed));
    }
  });
});
