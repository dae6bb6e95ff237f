import { ensureSyntaxTree, language, syntaxTree } from '@codemirror/language';
import { html } from '@codemirror/lang-html';
import { type ChangeSet, EditorState } from '@codemirror/state';
import { Tree, TreeFragment } from '@lezer/common';
import { describe, expect, it } from 'vitest';
import { editorMarkdown } from './editorMarkdown';
import type { OutlineHeading } from './outline';
import { collectHtmlHeadings, collectMarkdownHeadings, lastFreshRead, markdownHeadingsOf, markdownHeadingsOfTree } from './outlineHeadings';
import { MIN_PIECE, isPiece } from './pieceParse';
import { OutlineModel, activeRow, depthOf, foldedIndices, headingKeys, outlineRows, widthOf } from './outlineModel';

const md = (doc: string) => collectMarkdownHeadings(EditorState.create({ doc, extensions: [editorMarkdown()] }), 5000);

describe('Markdown headings', () => {
  it('lists visible texts with their offsets and lines', () => {
    const doc = [
      '# Title &amp; more &sect;',
      '',
      '## **Bold** [link](https://x.org "t") `code` ~~s~~ ==h==',
      '',
      'Setext',
      '======',
      '',
      '> # quoted',
      '',
      '- # in a list',
      '',
      '#',
      '',
      '### a\\*b <span>x</span> ![alt](p.png) <https://auto.org> ###',
    ].join('\n');
    expect(md(doc).map((h) => [h.level, h.text, h.line])).toEqual([
      [1, 'Title & more &sect;', 1],
      [2, 'Bold link code s h', 3],
      [3, 'a*b x alt https://auto.org', 14],
    ]);
  });

  it('reads every heading of a note longer than many pieces, and reuses unchanged pieces', () => {
    const parts: string[] = [];
    for (let i = 0; i < 400; i++) parts.push(`## Section ${i}\n\n${'word '.repeat(60)}\n`);
    const state = EditorState.create({ doc: parts.join('\n'), extensions: [editorMarkdown()] });
    const first = markdownHeadingsOfTree(ensureSyntaxTree(state, state.doc.length, 10000)!, state.doc);
    expect(first).toHaveLength(400);
    expect(first[399]).toMatchObject({ text: 'Section 399', line: state.doc.lineAt(first[399].from!).number });
    const edited = state.update({ changes: { from: 0, insert: '# New\n\n' } }).state;
    const again = markdownHeadingsOfTree(ensureSyntaxTree(edited, edited.doc.length, 10000)!, edited.doc);
    expect(again).toHaveLength(401);
    expect(again[400]).toMatchObject({ text: 'Section 399', line: first[399].line! + 2 });
  });

  // The list of an edited note is put together from the pieces the edits left alone;
  // after every edit it must be the list of a note parsed afresh.
  it('after each of a run of edits, equals the list of the same text parsed afresh', () => {
    const parts: string[] = [];
    for (let i = 0; i < 300; i++) {
      parts.push(`## Section ${i}\n\n${'word '.repeat(50)}\n\n- item\n  # in item\n`);
      if (i % 50 === 7) parts.push('```\n# not a heading\n```\n');
      if (i % 40 === 3) parts.push('A stretch without headings.\n\n'.repeat(400)); // pieces with no heading
    }
    const all = (state: EditorState) => markdownHeadingsOfTree(ensureSyntaxTree(state, state.doc.length, 10000)!, state.doc);
    let state = EditorState.create({ doc: parts.join('\n'), extensions: [editorMarkdown()] });
    all(state);
    const at = (text: string, n = 0) => {
      let i = -1;
      for (let k = 0; k <= n; k++) i = state.doc.toString().indexOf(text, i + 1);
      return i;
    };
    const edits: Array<() => { from: number; to?: number; insert?: string }> = [
      () => ({ from: at('word', 40), insert: 'x' }), // typing inside a paragraph
      () => ({ from: at('## Section 120') + 3, insert: 'Renamed ' }), // typing in a heading
      () => ({ from: at('## Section 130'), insert: '# Added\n\n' }), // a new heading before others
      () => ({ from: at('## Section 5'), to: at('## Section 9') }), // lines removed
      () => ({ from: at('## Section 200'), insert: '```\n' }), // an open fence swallows what follows
      () => ({ from: at('```\n## Section 200'), to: at('## Section 200') }), // and is taken out again
      () => ({ from: at('## Section 250'), to: at('## Section 250') + 1 }), // a heading turned into text
      () => ({ from: state.doc.length, insert: '\n# At the end\n' }),
      () => ({ from: 0, insert: '# First\n' }),
    ];
    for (const edit of edits) {
      state = state.update({ changes: edit() }).state;
      const fresh = EditorState.create({ doc: state.doc.toString(), extensions: [editorMarkdown()] });
      const list = all(state);
      expect(list).toEqual(all(fresh));
      expect(list.filter((h) => h.line !== state.doc.lineAt(h.from!).number)).toEqual([]);
    }
    expect(all(state).map((h) => h.text)).toEqual(expect.arrayContaining(['First', 'Renamed Section 120', 'Added', 'At the end']));
  });

  // A node's list is kept with it and moved along when an edit before it moves the
  // node; the groups of pieces are made anew by each parse and take over earlier
  // groups whole. Trees of a run of edits, read forwards, backwards and out of turn,
  // must each give the list of their text parsed afresh.
  it('reads the trees of a run of edits in any order as their texts parsed afresh', () => {
    const parts: string[] = [];
    for (let i = 0; i < 600; i++) parts.push(`## Section ${i}\n\n${'word '.repeat(50)}\n`);
    const complete = (state: EditorState) => {
      ensureSyntaxTree(state, state.doc.length, 10000);
      return state.update({}).state;
    };
    let state = complete(EditorState.create({ doc: parts.join('\n'), extensions: [editorMarkdown()] }));
    const at = (text: string) => state.doc.toString().indexOf(text);
    const edits: Array<[string, () => { from: number; to?: number; insert?: string }]> = [
      ['typing near the start', () => ({ from: at('word'), insert: 'x' })],
      ['typing in a heading in the middle', () => ({ from: at('## Section 300') + 3, insert: 'Renamed ' })],
      ['lines added before most pieces', () => ({ from: at('## Section 20'), insert: '# Added\n\nMore text.\n\n' })],
      ['lines taken out across pieces', () => ({ from: at('## Section 100'), to: at('## Section 140') })],
      ['a paragraph cut in two', () => ({ from: at('word') + 5000, insert: '\n\n' })],
      ['typing near the end', () => ({ from: at('## Section 590') + 20, insert: 'y' })],
      ['a heading turned into text', () => ({ from: at('## Section 400'), to: at('## Section 400') + 1 })],
    ];
    const steps: Array<{ name: string; tree: Tree; doc: EditorState['doc'] }> = [{ name: 'the first text', tree: syntaxTree(state), doc: state.doc }];
    for (const [name, edit] of edits) {
      state = complete(state.update({ changes: edit() }).state);
      expect(syntaxTree(state).length, name).toBe(state.doc.length);
      steps.push({ name, tree: syntaxTree(state), doc: state.doc });
    }
    const fresh = steps.map(({ doc }) => {
      const again = EditorState.create({ doc: doc.toString(), extensions: [editorMarkdown()] });
      return markdownHeadingsOfTree(ensureSyntaxTree(again, again.doc.length, 10000)!, again.doc);
    });
    const n = steps.length;
    const forwards = steps.map((_, i) => i);
    const outOfTurn = forwards.map((i) => (i % 2 ? n - 1 - (i >> 1) : i >> 1));
    for (const order of [forwards, [...forwards].reverse(), outOfTurn, forwards]) {
      for (const i of order) expect(markdownHeadingsOfTree(steps[i].tree, steps[i].doc), steps[i].name).toEqual(fresh[i]);
    }
    expect(fresh.at(-1)!.map((h) => h.text)).toEqual(expect.arrayContaining(['Added', 'Renamed Section 300']));
  });

  // Headings are kept per piece of the tree: a tree that ends part way, or one taken
  // over through edits, holds pieces first read from earlier trees. Every list read on
  // the way must be that of the text parsed afresh.
  it('read as the parse advances a stretch at a time and through edits, equals the list parsed afresh', () => {
    const parts: string[] = [];
    for (let i = 0; i < 300; i++) {
      parts.push(`## Section ${i}\n\n${'word '.repeat(50)}\n`);
      if (i % 60 === 11) parts.push('```\n# not a heading\n\n\n## nor this\n```\n');
      if (i % 70 === 5) parts.push('Text line\n===\n\n> # quoted\n');
    }
    let state = EditorState.create({ doc: parts.join('\n'), extensions: [editorMarkdown()] });
    const at = (text: string) => state.doc.toString().indexOf(text);
    const freshList = () => {
      const fresh = EditorState.create({ doc: state.doc.toString(), extensions: [editorMarkdown()] });
      return markdownHeadingsOfTree(ensureSyntaxTree(fresh, fresh.doc.length, 10000)!, fresh.doc);
    };
    const check = (tree: Tree) => {
      const list = markdownHeadingsOfTree(tree, state.doc);
      expect(list).toEqual(freshList().filter((h) => h.from! < tree.length));
    };
    type Step = { parseTo: number } | { edit: () => { from: number; to?: number; insert?: string } };
    const steps: Step[] = [
      { parseTo: 0.2 },
      { parseTo: 0.35 },
      { edit: () => ({ from: at('word'), insert: 'x' }) }, // typing before the parsed end
      { parseTo: 0.5 },
      { edit: () => ({ from: at('## Section 20') + 3, insert: 'Renamed ' }) },
      { parseTo: 0.6 },
      { edit: () => ({ from: at('## Section 150'), insert: '```\n' }) }, // an open fence past the parsed end
      { parseTo: 0.75 },
      { edit: () => ({ from: at('```\n## Section 150'), to: at('## Section 150') }) },
      { edit: () => ({ from: at('## Section 40'), to: at('## Section 45') }) },
      { parseTo: 0.9 },
      { edit: () => ({ from: 0, insert: '# First\n\n' }) },
      { parseTo: 1 },
      { edit: () => ({ from: state.doc.length, insert: '\n# At the end\n' }) },
      { parseTo: 1 },
    ];
    for (const step of steps) {
      if ('edit' in step) {
        state = state.update({ changes: step.edit() }).state;
        check(syntaxTree(state));
      } else {
        const upto = Math.round(state.doc.length * step.parseTo);
        check(ensureSyntaxTree(state, upto, 10000)!);
      }
    }
    expect(markdownHeadingsOfTree(ensureSyntaxTree(state, state.doc.length, 10000)!, state.doc)).toEqual(freshList());
  });
});

// Before the parser has reached the end of a long note, the rest of its headings come
// from a line scan; the list must be the one the complete tree gives.
describe('headings past the end of the tree', () => {
  const fullList = (state: EditorState) => markdownHeadingsOfTree(ensureSyntaxTree(state, state.doc.length, 10000)!, state.doc);
  const stateOf = (doc: string) => EditorState.create({ doc, extensions: [editorMarkdown()] });
  const cases: Array<[string, string]> = [
    ['fences', '# A\n\n```js\n# code\n```\n\n~~~~\n# code\n~~~\n# still code\n~~~~~\n## B\n\n``` not `a fence`\n# C'],
    ['an open fence at the end', '# A\n\n```\n# code\n\n# more code'],
    ['HTML blocks', '<div>\n# in div\n\n# D\n<!--\n# comment\n-->\n# E\n<script>\n# s\n</script> # F\n<!-- one line --> x\n# G\n\n<span>\n# in span\n\npara\n<span>\n# H'],
    ['list items', '- a\n  # in item\n# I\n\n1. a\n\n   # in item\n\n10. a\n   # J\n\n- a\nlazy\n  # in item\n\n* a\n  - b\n    # deep\n # K\n\n-\tt\n\t# in item'],
    ['list items that do not start a list', 'para\n2. x\n   # L\n\npara\n-\n  # M\n\n- - -\n  # N\n\n- ```\n  # in fence\n# O\n- ```\n\n  # in fence\n  ```\n  # in item'],
    ['quotes, code, tables and rules', '> # quoted\n> a\n# P\n\n    # code\n\n| a |\n| - |\n# Q | x\n***\n# R\n---\n# S'],
    ['heading forms', '#no\n####### seven\n#\n# \n#\tTab\n   ### Indented ###\n## Closed ##   \n# a # b\n## **Bold** [l](u) `c` ~~s~~ ==h== a\\*b &amp; <b>x</b> ![alt](p.png) <https://a.org>\n# ภาษาไทย *เน้น*'],
  ];
  it.each(cases)('a line scan finds what the tree does: %s', (_name, doc) => {
    const state = stateOf(doc);
    expect(markdownHeadingsOf(state, Tree.empty)).toEqual(fullList(state));
  });

  it('a tree cut short and the scan of the rest give the complete list', () => {
    // (Without the open fence, which would take in all that follows.)
    const doc = cases.filter((c) => !c[0].startsWith('an open fence')).map((c) => c[1]).join('\n\n').repeat(60);
    const state = stateOf(doc);
    const full = fullList(state);
    const parser = state.facet(language)!.parser;
    for (const stop of [1, ...[0.25, 0.5, 0.9].map((f) => Math.floor(doc.length * f))]) {
      const parse = parser.startParse(doc);
      parse.stopAt(stop);
      let tree: Tree | null;
      while (!(tree = parse.advance()));
      expect(tree.length).toBeLessThan(doc.length);
      expect(markdownHeadingsOf(state, tree)).toEqual(full);
    }
  });

  // After an edit the scan of the rest is not made again as a whole: the one of the text
  // before the edit is moved along where that finds the same headings, and the text is
  // scanned again where it does not. Whatever the edit, the list is the complete one.
  it('after an edit, takes over the scan of the untouched rest only where it still holds', () => {
    const doc = cases.filter((c) => !c[0].startsWith('an open fence')).map((c) => c[1]).join('\n\n').repeat(40);
    const cutTree = (state: EditorState, stop: number) => {
      const parse = state.facet(language)!.parser.startParse(state.doc.toString());
      parse.stopAt(stop);
      let tree: Tree | null;
      while (!(tree = parse.advance()));
      return tree;
    };
    const edits: Array<[string, (text: string) => { from: number; to?: number; insert?: string }]> = [
      ['typing in a paragraph', (t) => ({ from: t.indexOf('para') + 2, insert: 'xyz' })],
      ['a new heading with new lines', () => ({ from: 0, insert: '# New\n\nmore\n\n' })],
      ['lines taken out', (t) => ({ from: t.indexOf('# P'), to: t.indexOf('# S') })],
      ['a heading turned into text', (t) => ({ from: t.indexOf('# A'), to: t.indexOf('# A') + 1 })],
      ['an open fence', (t) => ({ from: t.indexOf('# K'), insert: '```\n' })],
      ['an HTML block opened', (t) => ({ from: Math.floor(t.length / 2) - 200, insert: '\n\n<div>\n' })],
    ];
    for (const [name, edit] of edits) {
      const before = stateOf(doc);
      const stop = Math.floor(doc.length / 2);
      markdownHeadingsOf(before, cutTree(before, stop));
      const tr = before.update({ changes: edit(doc) });
      const after = tr.state;
      const tree = cutTree(after, tr.changes.mapPos(stop));
      const list = markdownHeadingsOf(after, tree, { doc: before.doc, changes: tr.changes });
      expect(list, name).toEqual(fullList(after));
    }
  });

  // The parse goes on past where the scan started before the next list is made, and an
  // edit may come before that place: the list is the complete one either way, and so is
  // that of the complete tree later made from the same nodes.
  it('a tree grown past the start of the scan, with or without an edit, gives the complete list', () => {
    const doc = cases.filter((c) => !c[0].startsWith('an open fence')).map((c) => c[1]).join('\n\n').repeat(80);
    const parser = stateOf(doc).facet(language)!.parser;
    const parseTo = (text: string, stop: number, from?: Tree) => {
      const parse = parser.startParse(text, from ? TreeFragment.addTree(from) : undefined);
      parse.stopAt(stop);
      let tree: Tree | null;
      while (!(tree = parse.advance()));
      return tree;
    };
    const edits: Array<[string, ((text: string) => { from: number; to?: number; insert?: string }) | null]> = [
      ['no edit', null],
      ['typing in a paragraph', (t) => ({ from: t.indexOf('para') + 2, insert: 'xyz' })],
      ['a new heading with new lines', () => ({ from: 0, insert: '# New\n\nmore\n\n' })],
      ['lines taken out', (t) => ({ from: t.indexOf('# P'), to: t.indexOf('# S') })],
      ['a heading turned into text', (t) => ({ from: t.indexOf('# A'), to: t.indexOf('# A') + 1 })],
    ];
    for (const [name, edit] of edits) {
      const before = stateOf(doc);
      const scanStart = Math.floor(doc.length * 0.2);
      const first = parseTo(doc, scanStart);
      markdownHeadingsOf(before, first);
      const grown = parseTo(doc, Math.floor(doc.length * 0.7), first);
      const tr = before.update({ changes: edit ? edit(doc) : [] });
      const after = tr.state;
      const text = after.doc.toString();
      const tree = edit ? parseTo(text, tr.changes.mapPos(grown.length), grown) : grown;
      expect(tree.length, name).toBeGreaterThan(tr.changes.mapPos(scanStart) + 4096);
      const since = { doc: before.doc, changes: tr.changes };
      const full = fullList(after);
      expect(markdownHeadingsOf(after, tree, since), name).toEqual(full);
      expect(markdownHeadingsOf(after, tree), name).toEqual(full);
      expect(markdownHeadingsOfTree(parseTo(text, text.length, tree), after.doc), name).toEqual(full);
    }
  });

  // After every edit the list is the complete one, wherever the edit lies against the
  // start of the last scan and however far the parse got: the scan of the rest is taken
  // over or made again where the text changed, never left out.
  describe('the list after edits', () => {
    const doc = cases.filter((c) => !c[0].startsWith('an open fence')).map((c) => c[1]).join('\n\n').repeat(160);
    const parser = stateOf(doc).facet(language)!.parser;
    const parseTo = (text: string, stop: number) => {
      const parse = parser.startParse(text);
      parse.stopAt(Math.max(1, stop));
      let tree: Tree | null;
      while (!(tree = parse.advance()));
      return tree;
    };
    /** The first place of `s` at or after the given share of the text. */
    const near = (t: string, share: number, s: string) => t.indexOf(s, Math.floor(t.length * share));
    type Change = { from: number; to?: number; insert?: string };
    type Edit = (text: string) => Change | Change[];
    const typing = (share: number, keys: string): Edit[] =>
      [...keys].map((key, i) => () => ({ from: near(doc, share, 'para') + 2 + i, insert: key }));
    // [name, where the last list's tree ended (1: complete), the edits, where each new tree ends]
    const rows: Array<[string, number, Edit[], number | 'kept']> = [
      ['typing before the scan', 0.2, typing(0.1, 'abc'), 'kept'],
      ['typing just past where the scan started', 0.2, typing(0.23, 'abc'), 'kept'],
      ['typing far past it', 0.2, typing(0.8, 'abcdef'), 'kept'],
      ['typing far past it, the tree stopping short', 0.2, typing(0.8, 'ab'), 0.05],
      ['typing far past it, the tree grown past the edit', 0.2, typing(0.8, 'ab'), 0.9],
      ['a new heading past the scan', 0.2, [(t) => ({ from: near(t, 0.5, '# P'), insert: '## Added *here*\n\n' })], 'kept'],
      ['a heading turned into text past the scan', 0.2, [(t) => ({ from: near(t, 0.6, '# A'), to: near(t, 0.6, '# A') + 1 })], 'kept'],
      ['lines taken out across the start of the scan', 0.2, [(t) => ({ from: near(t, 0.15, '# P'), to: near(t, 0.3, '# S') })], 'kept'],
      ['lines taken out far past it', 0.2, [(t) => ({ from: near(t, 0.4, '# P'), to: near(t, 0.7, '# S') })], 'kept'],
      ['a fence opened past the scan, then closed', 0.2, [(t) => ({ from: near(t, 0.5, '# K'), insert: '```\n' }), (t) => ({ from: near(t, 0.7, '# K'), insert: '```\n' })], 'kept'],
      ['a fence opened before the scan', 0.2, [(t) => ({ from: near(t, 0.1, '# K'), insert: '```\n' })], 'kept'],
      ['an HTML block opened past the scan', 0.2, [(t) => ({ from: near(t, 0.5, '# D'), insert: '\n\n<div>\n' })], 'kept'],
      ['edits before and past the scan, one after the other', 0.2, [(t) => ({ from: near(t, 0.1, '# P'), insert: '# One\n\n' }), (t) => ({ from: near(t, 0.9, '# P'), insert: '# Two\n\n' })], 'kept'],
      [
        'edits before, across and past the start of the scan at once',
        0.2,
        [(t) => [{ from: near(t, 0.1, '# P'), insert: '# One\n\n' }, { from: near(t, 0.2, '# S'), to: near(t, 0.3, '# A') }, { from: near(t, 0.5, 'para'), insert: '\n# Two\n' }, { from: near(t, 0.9, '# P'), to: near(t, 0.9, '# P') + 1 }]],
        'kept',
      ],
      ['typing at the end', 0.2, [(t) => ({ from: t.length, insert: '\n\n# Last' }), (t) => ({ from: t.length, insert: ' one' })], 'kept'],
      // The same length of text, one line fewer: what follows moves by lines only.
      ['a line break turned into a space, before and past the scan', 0.2, [0.1, 0.5].map((share): Edit => (t) => ({ from: near(t, share, 'para\n') + 4, to: near(t, share, 'para\n') + 5, insert: ' ' })), 'kept'],
      ['typing far past the scan, the tree complete again', 0.2, typing(0.8, 'ab'), 1],
      ['typing after a complete tree', 1, typing(0.7, 'abc'), 0.3],
      ['typing after a complete tree, the tree stopping past the edit', 1, typing(0.2, 'abc'), 0.5],
      ['a new heading after a complete tree', 1, [(t) => ({ from: near(t, 0.6, '# P'), insert: '# Added\n\n' })], 0.3],
    ];
    it.each(rows)('%s', (_name, lastTree, edits, treeEnd) => {
      let state = stateOf(doc);
      let tree = parseTo(doc, Math.floor(doc.length * lastTree));
      expect(markdownHeadingsOf(state, tree)).toEqual(fullList(state));
      for (const edit of edits) {
        const tr = state.update({ changes: edit(state.doc.toString()) });
        const text = tr.state.doc.toString();
        tree = parseTo(text, treeEnd === 'kept' ? tr.changes.mapPos(tree.length) : Math.floor(text.length * treeEnd));
        const since = { doc: state.doc, changes: tr.changes };
        state = tr.state;
        expect(markdownHeadingsOf(state, tree, since)).toEqual(fullList(state));
      }
    });

    // The parse grows the tree with the text unchanged, then the tree a key leaves ends
    // short of the grown one (its parse had only so long to take that over): the list
    // is the complete one whether the key fell in the part grown over or not.
    const typingAt = (share: number, keys: string): Edit[] =>
      [...keys].map((key, i) => (t) => ({ from: near(t, share, 'para') + 2 + i, insert: key }));
    // [name, where the first list's tree ends, then steps: the edit (null: none, the tree grown) and where its tree ends]
    const shortRows: Array<[string, number, Array<[Edit | null, number]>]> = [
      ['a key past the grown tree', 0.2, [[null, 0.6], [typingAt(0.8, 'a')[0], 0.3]]],
      ['a key in the part grown over', 0.2, [[null, 0.6], [typingAt(0.4, 'a')[0], 0.3]]],
      ['keys before the scan, each tree shorter', 0.2, [[null, 0.6], ...typingAt(0.1, 'abc').map((e, i): [Edit, number] => [e, 0.5 - i * 0.1])]],
      ['a heading added past the grown tree', 0.2, [[null, 0.6], [(t) => ({ from: near(t, 0.7, '# P'), insert: '# Added\n\n' }), 0.3]]],
      ['a heading added before the scan', 0.2, [[null, 0.6], [(t) => ({ from: near(t, 0.1, '# P'), insert: '# One\n\n' }), 0.3]]],
      ['a fence opened in the part grown over, then closed', 0.2, [[null, 0.6], [(t) => ({ from: near(t, 0.4, '# K'), insert: '```\n' }), 0.3], [null, 0.5], [(t) => ({ from: near(t, 0.45, '# K'), insert: '```\n' }), 0.35]]],
      ['lines taken out across the end of the short tree', 0.2, [[null, 0.6], [(t) => ({ from: near(t, 0.25, '# P'), to: near(t, 0.5, '# S') }), 0.3]]],
      ['a tree ending short of where the scan started', 0.4, [[null, 0.7], [typingAt(0.8, 'a')[0], 0.1]]],
      ['grown and cut short in turn', 0.2, [[null, 0.5], [typingAt(0.8, 'a')[0], 0.3], [null, 0.7], [typingAt(0.9, 'b')[0], 0.25], [typingAt(0.3, 'c')[0], 0.28]]],
    ];
    it.each(shortRows)('the tree ending short of the last after %s', (_name, firstTree, steps) => {
      let state = stateOf(doc);
      let tree = parseTo(doc, Math.floor(doc.length * firstTree));
      expect(markdownHeadingsOf(state, tree)).toEqual(fullList(state));
      for (const [edit, treeEnd] of steps) {
        const tr = state.update({ changes: edit ? edit(state.doc.toString()) : [] });
        const text = tr.state.doc.toString();
        const next = parseTo(text, Math.floor(text.length * treeEnd));
        if (!edit) expect(next.length).toBeGreaterThan(tree.length);
        tree = next;
        const since = edit ? { doc: state.doc, changes: tr.changes } : undefined;
        state = tr.state;
        expect(markdownHeadingsOf(state, tree, since)).toEqual(fullList(state));
      }
    });

    // The parse runs far ahead of the tree the last list was made from, and a key's tree
    // takes all that over: past the start of the last scan that tree is read only in
    // part, the rest taken from the scan. Its pieces are those of the earlier trees
    // wherever the text is unchanged, as in the editor. Every list is the complete one.
    const reparse = (text: string, stop: number, earlier: Tree, changes?: ChangeSet) => {
      let fragments = TreeFragment.addTree(earlier);
      if (changes) {
        const ranges: Array<{ fromA: number; toA: number; fromB: number; toB: number }> = [];
        changes.iterChangedRanges((fromA, toA, fromB, toB) => ranges.push({ fromA, toA, fromB, toB }));
        fragments = TreeFragment.applyChanges(fragments, ranges);
      }
      const parse = parser.startParse(text, fragments);
      if (stop < text.length) parse.stopAt(stop);
      let tree: Tree | null;
      while (!(tree = parse.advance()));
      return tree;
    };
    // Long enough for groups of pieces, which a later tree takes over whole.
    const longDoc = doc.repeat(3);
    // [name, the edits, each with where its tree ends (share of the text)]
    const aheadRows: Array<[string, Array<[Edit, number]>]> = [
      ['a key in a piece read before', [[typingAt(0.1, 'a')[0], 0.9]]],
      ['a key just past where the scan started', [[typingAt(0.22, 'a')[0], 0.9]]],
      ['a key in the part of the tree left unread', [[typingAt(0.7, 'a')[0], 0.9]]],
      ['keys past the tree', typingAt(0.95, 'ab').map((e): [Edit, number] => [e, 0.9])],
      ['keys before the scan', typingAt(0.1, 'abcdef').map((e): [Edit, number] => [e, 0.9])],
      ['a heading added in the part left unread', [[(t) => ({ from: near(t, 0.6, '# P'), insert: '## Added *here*\n\n' }), 0.9]]],
      ['a heading turned into text in the part left unread', [[(t) => ({ from: near(t, 0.6, '# A'), to: near(t, 0.6, '# A') + 1 }), 0.9]]],
      ['a fence opened before the scan, swallowing headings past it', [[(t) => ({ from: near(t, 0.1, '# K'), insert: '````\n' }), 0.9]]],
      ['a fence opened in the part left unread, then closed', [[(t) => ({ from: near(t, 0.5, '# K'), insert: '```\n' }), 0.9], [(t) => ({ from: near(t, 0.7, '# K'), insert: '```\n' }), 0.9]]],
      ['lines taken out across the start of the scan', [[(t) => ({ from: near(t, 0.15, '# P'), to: near(t, 0.4, '# S') }), 0.9]]],
      ['a key, then the tree complete', [[typingAt(0.1, 'a')[0], 0.9], [typingAt(0.1, 'ab')[1], 1]]],
    ];
    it.each(aheadRows)('a tree run far past the scan, after %s', (_name, steps) => {
      let state = stateOf(longDoc);
      let tree = parseTo(longDoc, Math.floor(longDoc.length * 0.2));
      expect(markdownHeadingsOf(state, tree)).toEqual(fullList(state));
      // Parsed on with no list made, many pieces further.
      tree = reparse(longDoc, Math.floor(longDoc.length * 0.9), tree);
      expect(tree.length - longDoc.length * 0.2).toBeGreaterThan(16 * MIN_PIECE);
      for (const [edit, treeEnd] of steps) {
        const tr = state.update({ changes: edit(state.doc.toString()) });
        const text = tr.state.doc.toString();
        tree = reparse(text, Math.floor(text.length * treeEnd), tree, tr.changes);
        const since = { doc: state.doc, changes: tr.changes };
        state = tr.state;
        expect(markdownHeadingsOf(state, tree, since)).toEqual(fullList(state));
      }
    });

    // What a key's list costs must not grow with how far the parse ran since the last
    // list, nor with how long the note is: its reading of the tree reads afresh only the
    // pieces the key's own parse made anew, around the edit (the pieces the parse reached
    // past the last list are left to the scan that list made).
    // [name, where the last list's tree ends (1: complete), where the parse got before the key, the edit]
    const keyRows: Array<[string, number, number, Edit]> = [
      ['typing in the tree read before', 0.2, 0.9, typingAt(0.1, 'a')[0]],
      ['typing in the part the parse ran over', 0.2, 0.9, typingAt(0.5, 'a')[0]],
      ['typing past where the parse got', 0.2, 0.6, typingAt(0.8, 'a')[0]],
      ['typing in a heading the parse ran over', 0.2, 0.9, (t) => ({ from: near(t, 0.5, '# P') + 3, insert: 'x' })],
      ['typing just before a heading', 0.2, 0.9, (t) => ({ from: near(t, 0.5, '\n# P'), insert: 'x' })],
      ['a heading made of a line', 0.2, 0.9, (t) => ({ from: near(t, 0.5, 'para'), insert: '# ' })],
      ['a setext heading put in', 0.2, 0.9, (t) => ({ from: near(t, 0.5, '# P'), insert: 'Title\n===\n\n' })],
      ['a closed fence put in over a heading', 0.2, 0.9, (t) => ({ from: near(t, 0.5, '# P'), insert: '```\n# in code\n```\n\n' })],
      ['typing after a complete tree', 1, 1, typingAt(0.5, 'a')[0]],
      ['a heading added after a complete tree', 1, 1, (t) => ({ from: near(t, 0.3, '# P'), insert: '## Added *here*\n\n' })],
    ];
    it.each(keyRows)('a key reads afresh only the pieces around it: %s', (_name, lastTree, reached, edit) => {
      let state = stateOf(longDoc);
      let tree = parseTo(longDoc, Math.floor(longDoc.length * lastTree));
      expect(markdownHeadingsOf(state, tree)).toEqual(fullList(state));
      if (reached > lastTree) tree = reparse(longDoc, Math.floor(longDoc.length * reached), tree);
      const tr = state.update({ changes: edit(longDoc) });
      const text = tr.state.doc.toString();
      tree = reparse(text, tr.changes.mapPos(tree.length), tree, tr.changes);
      const since = { doc: state.doc, changes: tr.changes };
      state = tr.state;
      const list = markdownHeadingsOf(state, tree, since);
      const fresh = lastFreshRead();
      expect(list).toEqual(fullList(state));
      expect(fresh.pieces).toBeLessThanOrEqual(3);
      expect(fresh.chars).toBeLessThanOrEqual(8 * MIN_PIECE);
    });

    // Edits at and just around the start of a piece can change how the piece before it
    // reads, or whether a cut is there at all: the list is the complete one all the same.
    const pieceStarts = (tree: Tree) => {
      const out: number[] = [];
      const walk = (node: Tree, at: number) => {
        if (isPiece(node)) out.push(at);
        else node.children.forEach((c, i) => c instanceof Tree && walk(c, at + node.positions[i]));
      };
      walk(tree, 0);
      return out;
    };
    /** The start of the first piece past the given share of the text (its line opens a fence here). */
    const pieceAfter = (tree: Tree, t: string, share: number) => pieceStarts(tree).find((p) => p > t.length * share)!;
    // [name, the change made at the start of a piece]
    const atCut: Array<[string, (p: number) => Change | Change[]]> = [
      ['its fence indented into code, the headings in it freed', (p) => ({ from: p, insert: '    ' })],
      ['its line indented into the list item before it', (p) => ({ from: p, insert: '  ' })],
      ['the blank line before it taken out', (p) => ({ from: p - 1, to: p })],
      ['a paragraph line put before it', (p) => ({ from: p, insert: 'text\n' })],
      ['a setext heading put before it', (p) => ({ from: p, insert: 'Title\n===\n\n' })],
      ['a heading put at it', (p) => ({ from: p, insert: '# New\n\n' })],
      ['typing just past its line start', (p) => ({ from: p + 3, insert: 'x' })],
      ['typing at the end of the piece before it', (p) => ({ from: p - 2, insert: 'x' })],
      ['lines taken out across it', (p) => ({ from: p - 40, to: p + 40 })],
      ['a change at it and one far before', (p) => [{ from: 10, insert: 'x' }, { from: p, insert: '    ' }]],
    ];
    it.each(atCut)('an edit at the start of a piece: %s', (_name, change) => {
      let state = stateOf(longDoc);
      let tree = parseTo(longDoc, longDoc.length);
      expect(markdownHeadingsOf(state, tree)).toEqual(fullList(state));
      for (const share of [0.5, 0.3]) {
        const tr = state.update({ changes: change(pieceAfter(tree, state.doc.toString(), share)) });
        const text = tr.state.doc.toString();
        tree = reparse(text, text.length, tree, tr.changes);
        const since = { doc: state.doc, changes: tr.changes };
        state = tr.state;
        expect(markdownHeadingsOf(state, tree, since)).toEqual(fullList(state));
      }
    });
  });
});

describe('HTML headings', () => {
  it('strips tags and comments, decodes entities and skips scripts and empty headings', () => {
    const doc = '<h1>A <b>bold</b> &amp; &#x41;&#66; &copy;</h1>\n<H2>  </H2>\n<script>"<h3>no</h3>"</script>\n<h3><!-- c -->Three</h3>';
    const state = EditorState.create({ doc, extensions: [html()] });
    expect(collectHtmlHeadings(state, 5000).map((h) => [h.level, h.text, h.line])).toEqual([
      [1, 'A bold & AB &copy;', 1],
      [3, 'Three', 4],
    ]);
  });
});

const H = (level: number, text: string, from = 0): OutlineHeading => ({ level, text, from });

describe('outline rows', () => {
  const list = [H(1, 'A'), H(2, 'B'), H(3, 'C'), H(2, 'B'), H(3, 'D'), H(1, 'E')];

  it('indents from the shallowest shown level and counts what depth hides', () => {
    const r = outlineRows([H(2, 'x'), H(3, 'y'), H(4, 'z')], 3, new Set());
    expect(r.rows.map((x) => [x.index, x.indent, x.hasChildren, x.parent])).toEqual([
      [0, 0, true, -1],
      [1, 1, false, 0],
    ]);
    expect(r.tooDeep).toBe(1);
    expect(outlineRows([H(3, 'x')], 2, new Set()).rows).toEqual([]);
  });

  it('folds by key: the second of two identical headings folds alone, and survives edits above', () => {
    const keys = headingKeys(list);
    expect(keys[1]).toBe('2B0');
    expect(keys[3]).toBe('2B1');
    const folded = new Set([keys[3]]);
    let r = outlineRows(list, 6, foldedIndices(list, folded));
    expect(r.rows.map((x) => x.index)).toEqual([0, 1, 2, 3, 5]);
    expect(r.foldedAway).toBe(1);
    expect(r.rows.find((x) => x.index === 3)?.collapsed).toBe(true);
    const edited = [H(1, 'New'), ...list];
    r = outlineRows(edited, 6, foldedIndices(edited, folded));
    expect(r.rows.map((x) => x.index)).toEqual([0, 1, 2, 3, 4, 6]);
  });

  it('marks the reading heading, or its nearest shown ancestor', () => {
    const r = outlineRows(list, 2, new Set());
    expect(activeRow(list, r.rows, 4)).toBe(3);
    expect(activeRow(list, r.rows, 2)).toBe(1);
    expect(activeRow(list, r.rows, 9)).toBe(-1);
    const folded = outlineRows(list, 6, new Set([0]));
    expect(activeRow(list, folded.rows, 2)).toBe(0);
  });

  it.each([
    [9, 3],
    [NaN, 3],
    [2.4, 2],
    [6, 6],
    [0, 3],
  ])('depth %s reads as %s', (v, d) => expect(depthOf(v)).toBe(d));

  it('width is never below 200', () => {
    expect(widthOf(150)).toBe(200);
    expect(widthOf(320)).toBe(320);
  });
});

describe('outline model', () => {
  it('follows the reading offset, holds after a jump until the user scrolls, and resets per document', () => {
    const m = new OutlineModel();
    m.resetOn('tab1|editor');
    m.editorFeed.onHeadings([H(1, 'a', 0), H(2, 'b', 50), H(2, 'c', 100)]);
    m.editorFeed.onReadingPos(60);
    expect(m.get().reading).toBe(1);
    m.holdAt(2);
    m.editorFeed.onReadingPos(0);
    expect(m.get().reading).toBe(2);
    m.editorFeed.onUserScroll();
    m.editorFeed.onReadingPos(0);
    expect(m.get().reading).toBe(0);
    m.resetOn('tab2|editor');
    expect(m.get()).toEqual({ headings: [], reading: -1 });
  });

  // The editor reports the same list again while its parse goes on: the panel must not
  // draw again for it, and must for any change of a heading or after a reset.
  it('keeps the list it shows when an equal one comes, and takes any other', () => {
    const m = new OutlineModel();
    const list = (): OutlineHeading[] => [H(1, 'a', 0), H(2, 'b', 50)].map((h, i) => ({ ...h, line: 1 + i * 3 }));
    m.editorFeed.onHeadings(list());
    const shown = m.get().headings;
    let draws = 0;
    m.subscribe(() => draws++);
    m.editorFeed.onHeadings(list());
    expect(m.get().headings).toBe(shown);
    expect(draws).toBe(0);
    const changes: Array<(h: OutlineHeading) => OutlineHeading> = [
      (h) => ({ ...h, from: h.from! + 1 }),
      (h) => ({ ...h, line: h.line! + 1 }),
      (h) => ({ ...h, level: 3 }),
      (h) => ({ ...h, text: 'b2' }),
    ];
    for (const change of changes) {
      const next = list();
      next[1] = change(next[1]);
      m.editorFeed.onHeadings(next);
      expect(m.get().headings).toBe(next);
      m.editorFeed.onHeadings(list());
    }
    m.resetOn('tab3|editor');
    m.editorFeed.onHeadings(list());
    expect(m.get().headings).toEqual(list());
  });
});
