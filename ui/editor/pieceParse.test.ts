import { ensureSyntaxTree, Language, syntaxTree } from '@codemirror/language';
import { EditorState } from '@codemirror/state';
import { NodeProp, type SyntaxNode, type Tree, TreeFragment } from '@lezer/common';
import { describe, expect, it, vi } from 'vitest';
import { isPiece, PieceParser } from './pieceParse';
import { editorMarkdown } from './editorMarkdown';
import { languageList } from './languages';

const inner = editorMarkdown().language.parser instanceof PieceParser
  ? (editorMarkdown().language.parser as PieceParser).inner
  : editorMarkdown().language.parser;
const documentType = inner.parse('').type;

/** Every node, including those of code mounted in its own language. */
function nodes(tree: Tree, offset = 0): string[] {
  const out: string[] = [];
  const walk = (n: SyntaxNode) => {
    out.push(`${n.name}@${n.from + offset}-${n.to + offset}`);
    const mounted = n.tree?.prop(NodeProp.mounted);
    if (mounted) out.push(...nodes(mounted.tree, offset + n.from));
    for (let c = n.firstChild; c; c = c.nextSibling) walk(c);
  };
  walk(tree.topNode);
  return out;
}

/** Cuts wherever it may (pieces of any size), so every cut is exercised. */
const everyCut = new PieceParser(inner, documentType, 1);

describe('a note parsed in pieces reads as one parse', () => {
  it.each([
    ['headings and paragraphs', '# One\n\ntext\n\n## Two\n\nmore text\n'],
    ['a loose list across blank lines', '1. a\n\n2. b\n\n3. c\n\nafter\n'],
    ['list items continued after blank lines', '- a\n\n  still a\n\n- b\n\nend'],
    ['fenced code holding blank lines and headings', '```\ncode\n\n# not a heading\n\nText inside\n```\n\n# Real\n'],
    ['a fence never closed', 'before\n\n~~~js\nx\n\nY = 1\n\nZ\n'],
    ['a fence closed by a longer fence', '````\na\n\nB\n`````\n\nC\n'],
    ['an HTML comment over blank lines', '<!--\nA\n\nB\n-->\n\nC\n'],
    ['a script block over blank lines', '<script>\nlet a\n\nB = 1\n</script>\n\nC\n'],
    ['quotes and tables', '> quote\n\n| a | b |\n| - | - |\n| 1 | 2 |\n\nText\n'],
    ['indented code then text', '    code\n\n    more\n\nText\n'],
    ['Thai text', '# หัวข้อ\n\nข้อความภาษาไทย **ตัวหนา**\n\n- รายการ\n\nจบ\n'],
    ['no trailing line break', 'a\n\nb'],
    ['empty', ''],
    // A block nested in a list item runs over blank lines; the line in column 0 after
    // them ends the list, and with it the block, though nothing closed it.
    ['a comment in a list item', '- <!--a\n\nz\n'],
    ['a comment in a numbered list before a fence', '1. one\n2. <!--two\n\n```js\nx\n```\n\nz'],
    ['a comment over indented lines and several blank lines', '- <!--a\n  b\n\n\n\nz'],
    ['a blank line holding spaces', '- <!--a\n  \t\nz\n'],
    ['a script block in a list item', '- <script>\n\nz\n'],
    ['a pre block over two blank lines', '- <pre>\n\n\nz\n'],
    ['an instruction three lists deep', '1. a\n   1. b\n      1. <?php\n\nz\n'],
    ['a fence in a list item', '- ```\n\nz\n'],
    ['a fence in a nested item holding a blank line', '- a\n  - ~~~\n    x\n\n    y\n\nz\n'],
    ['a comment before a heading', '- <!--a\n\n# h\n'],
    ['a comment in a list in a block quote', '> - <!--a\n>\nz\n'],
    ['a comment in a block quote in a list item', '- > <!--a\n\nz\n'],
    ['indented code in a list item', '- a\n\n      code\n\n\nz\n'],
  ])('%s', (_name, text) => {
    expect(nodes(everyCut.parse(text))).toEqual(nodes(inner.parse(text)));
  });
});

describe('editing a long note', () => {
  const sections = Array.from(
    { length: 300 },
    (_, i) => `## Section ${i}\n\nSome text with **bold** and a [link](u).\n\n1. one\n2. two\n\n\`\`\`js\nlet x = ${i};\n\`\`\`\n`,
  );
  const doc = `# Long note\n\n${sections.join('\n')}`;

  function stateOf(text: string, language = editorMarkdown().language) {
    const state = EditorState.create({ doc: text, extensions: language });
    ensureSyntaxTree(state, text.length, 10000);
    return state.update({}).state;
  }

  it.each([
    ['typing a letter', (at: number) => ({ from: at, insert: 'x' })],
    ['opening a fence', (at: number) => ({ from: at, insert: '\n\n```\n' })],
    ['removing a blank line', (at: number) => ({ from: at - 1, to: at })],
  ])('%s re-parses little and gives the same tree as a fresh parse', (_name, change) => {
    const state = stateOf(doc);
    const at = doc.indexOf('## Section 150');
    const spy = vi.spyOn(inner, 'startParse');
    const tr = state.update({ changes: change(at) });
    ensureSyntaxTree(tr.state, tr.state.doc.length, 10000);
    const after = tr.state.update({}).state;
    const calls = spy.mock.calls.length;
    spy.mockRestore();
    const text = after.doc.toString();
    expect(nodes(syntaxTree(after))).toEqual(nodes(inner.parse(text)));
    expect(calls).toBeLessThanOrEqual(3);
  });

  const smallPieces = new Language(editorMarkdown().language.data, everyCut, [], 'markdown');

  it.each<[string, string, (t: string) => { from: number; to?: number; insert?: string }]>([
    ['a list item where a piece began joins the list above', '- a\n\nb\n\nc', (t: string) => ({ from: t.indexOf('b'), insert: '- ' })],
    ['removing a closing fence lets the code run on', '```\nx\n```\n\nb\n\nc', () => ({ from: 6, to: 10 })],
    ['removing a blank line joins two paragraphs', 'a\n\nb\n\nc', () => ({ from: 2, to: 3 })],
    ['removing the end of a comment lets it run on', '<!--\nx\n-->\n\nb\n\nc', (t: string) => ({ from: t.indexOf('-->'), to: t.indexOf('-->') + 3 })],
    ['indenting a line where a piece began', '- a\n\nb\n\nc', (t: string) => ({ from: t.indexOf('b'), insert: '  ' })],
  ])('%s', (_name, core, change) => {
    // Fillers on both sides leave the earlier parse something to reuse.
    const filler = Array.from({ length: 30 }, (_, i) => `Paragraph ${i}.`).join('\n\n');
    const text = `${filler}\n\n${core}\n\n${filler}`;
    const at = filler.length + 2;
    const c = change(core);
    let state = stateOf(text, smallPieces);
    state = state.update({ changes: { from: at + c.from, to: c.to === undefined ? undefined : at + c.to, insert: c.insert } }).state;
    ensureSyntaxTree(state, state.doc.length, 10000);
    state = state.update({}).state;
    expect(nodes(syntaxTree(state))).toEqual(nodes(inner.parse(state.doc.toString())));
  });
  // Every kind of block a cut must respect, with blank lines that hold spaces (one of
  // them longer than the look-back for a blank line) and a line longer than it.
  const mixedSection = (i: number) =>
    [
      `## Part ${i}`,
      '',
      '| name | value |',
      '| --- | --- |',
      `| row ${i} | ${'ข้อมูล '.repeat(i % 3)} |`,
      '',
      '<div class="box">',
      '',
      `**inside** ${i}`,
      '',
      '</div>',
      '',
      '<!-- a comment',
      '',
      `# over a blank line ${i}`,
      '-->',
      '',
      '<script>',
      '',
      'let a = 1;',
      '</script>',
      '',
      '- item',
      '  ',
      '  continued',
      '    - nested',
      '',
      '> quote',
      '> ',
      '> more',
      ' '.repeat(300),
      '    indented code',
      '',
      '~~~~python',
      'x = 1',
      '',
      '~~~',
      '~~~~',
      '',
      `${'long words '.repeat(30)}end`,
      '\t',
      'ไทย *เอียง* และ `code`',
      '',
    ].join('\n');
  const mixed = `---\ntitle: Mixed\ntags: [a, b]\n---\n\n${Array.from({ length: 14 }, (_, i) => mixedSection(i)).join('\n')}`;

  it.each([
    ['pieces of the editor', editorMarkdown().language, doc.slice(0, 12000)],
    ['the smallest pieces', smallPieces, doc.slice(0, 12000)],
    ['pieces of the editor, every kind of block', editorMarkdown().language, mixed],
    ['the smallest pieces, every kind of block', smallPieces, mixed],
  ])('random edits always leave the tree a fresh parse would give (%s)', (_name, language, start) => {
    // A fixed sequence of edits that make and break cuts, fences, lists and HTML blocks.
    let seed = 7;
    const random = (n: number) => {
      seed = (seed * 1103515245 + 12345) % 2147483648;
      return seed % n;
    };
    const bits = ['x', '\n', '\n\n', '```\n', '~~~', '- ', '1. ', '# ', '<!--', '-->', '> ', '    ', 'ไทย', '|a|b|\n|-|-|\n', '  \n', `${' '.repeat(300)}\n`, '</div>\n', '---\n'];
    let state = stateOf(start, language);
    for (let i = 0; i < 150; i++) {
      const len = state.doc.length;
      const from = random(len + 1);
      const to = random(3) === 0 ? Math.min(len, from + random(40)) : from;
      state = state.update({ changes: { from, to, insert: bits[random(bits.length)] } }).state;
      ensureSyntaxTree(state, state.doc.length, 10000);
      state = state.update({}).state;
      const text = state.doc.toString();
      expect(nodes(syntaxTree(state)), `after edit ${i}`).toEqual(nodes(inner.parse(text)));
    }
  });

  it.each([
    // A small edit: its piece is parsed again, and the rest is taken from the earlier parse.
    ['typing a letter', 'x', true],
    // A fence nothing closes runs on to the end: the tree ends where the edit's piece begins.
    ['opening a fence', '\n~~~\n', false],
  ])('a parse stopped before the edit keeps the earlier tree past it when it can (%s)', (_name, insert, whole) => {
    const parser = editorMarkdown().language.parser as PieceParser;
    const before = parser.parse(doc);
    const at = doc.indexOf('Some text', doc.indexOf('## Section 150'));
    const text = doc.slice(0, at) + insert + doc.slice(at);
    const fragments = TreeFragment.applyChanges(TreeFragment.addTree(before), [{ fromA: at, toA: at, fromB: at, toB: at + insert.length }]);
    const parse = parser.startParse(text, fragments);
    // Stopped as a parse whose time ran out near the start.
    parse.stopAt(1);
    let tree: Tree | null;
    while (!(tree = parse.advance()));
    const fresh = nodes(inner.parse(text));
    if (whole) {
      expect(tree.length).toBe(text.length);
      expect(nodes(tree)).toEqual(fresh);
    } else {
      expect(tree.length).toBeLessThanOrEqual(at);
      expect(tree.length).toBeGreaterThan(at - 2 * 4096 - 200);
      // What it holds is what a fresh parse holds there.
      const end = tree.length;
      const inside = (n: string) => Number(n.slice(n.lastIndexOf('-') + 1)) <= end;
      expect(nodes(tree).slice(1).filter(inside)).toEqual(fresh.slice(1).filter(inside));
    }
  });

  it.each<[string, string, number | null, (t: string) => { from: number; to?: number; insert?: string }]>([
    // The earlier parse stopped (at the view's end) in the middle of the filler.
    ['typing above a parse that stopped', 'Text\n\n- a\n- b\n\nEnd\n\n', 0.5, () => ({ from: 3, insert: 'x' })],
    ['a list at the stop continued by an indented line', 'Text\n\n- a\n\n', 1, (t) => ({ from: t.length, insert: '  still a\n\nz' })],
    ['a list item right after the stop', '- a\n\n', 1, (t) => ({ from: t.length, insert: '- b\n' })],
    // The earlier parse reached the end, and text is added there.
    ['a fence left open at the end runs on over added text', 'Text\n\n```\ncode\n\n', null, (t) => ({ from: t.length, insert: 'more\n\n# not a heading' })],
    ['a comment left open at the end runs on over added text', 'Text\n\n<!--\nx\n\n', null, (t) => ({ from: t.length, insert: 'y\n-->\n\nz' })],
    ['a script block left open at the end', '<script>\nlet a\n\n', null, (t) => ({ from: t.length, insert: 'B\n</script>\n\nC' })],
  ])('an edit next to where the earlier parse ended gives a fresh parse\'s tree (%s)', (_name, core, stop, change) => {
    const filler = Array.from({ length: 30 }, (_, i) => `Paragraph ${i}.`).join('\n\n');
    const text = `${filler}\n\n${core}`;
    const start = filler.length + 2;
    // A parse that stops at the place given (a share of the core), or parses to the end.
    const parse = everyCut.startParse(text);
    if (stop !== null) parse.stopAt(start + Math.floor(core.length * stop));
    let before: Tree | null;
    while (!(before = parse.advance()));
    const c = change(core);
    const from = start + c.from;
    const to = c.to === undefined ? from : start + c.to;
    const insert = c.insert ?? '';
    const after = text.slice(0, from) + insert + text.slice(to);
    const fragments = TreeFragment.applyChanges(TreeFragment.addTree(before, [], stop !== null), [
      { fromA: from, toA: to, fromB: from, toB: from + insert.length },
    ]);
    const again = everyCut.startParse(after, fragments);
    let tree: Tree | null;
    while (!(tree = again.advance()));
    expect(nodes(tree)).toEqual(nodes(inner.parse(after)));
  });

  it('random edits above a parse that stops at the view keep the tree a fresh parse would give there', () => {
    let seed = 5;
    const random = (n: number) => (seed = (seed * 1103515245 + 12345) % 2147483648) % n;
    const bits = ['x', '\n', '\n\n', '```\n', '- ', '<!--', '-->', '    ', 'ไทย'];
    let text = doc.slice(0, 12000);
    let stop = 6000;
    let tree: Tree = everyCut.parse('');
    let fragments: readonly TreeFragment[] = [];
    for (let i = 0; i < 200; i++) {
      const parse = everyCut.startParse(text, fragments);
      parse.stopAt(stop);
      let done: Tree | null;
      while (!(done = parse.advance()));
      tree = done;
      const end = tree.length;
      const inside = (n: string) => Number(n.slice(n.lastIndexOf('-') + 1)) <= end;
      expect(nodes(tree).slice(1).filter(inside), `after edit ${i}`).toEqual(nodes(inner.parse(text)).slice(1).filter(inside));
      // The next edit falls before the stop, near the end of the tree now and then.
      const from = random(3) === 0 ? Math.max(0, end - random(40)) : random(Math.min(end, text.length) + 1);
      const to = random(3) === 0 ? Math.min(text.length, from + random(20)) : from;
      const insert = bits[random(bits.length)];
      text = text.slice(0, from) + insert + text.slice(to);
      fragments = TreeFragment.applyChanges(TreeFragment.addTree(tree, [], true), [{ fromA: from, toA: to, fromB: from, toB: from + insert.length }]);
      stop = Math.max(1, end + insert.length - (to - from));
    }
  });

  /** The piece of a pieced tree that holds `pos`, with where it starts. */
  function pieceAt(tree: Tree, pos: number, base = 0): { piece: Tree; from: number } | null {
    for (let i = 0; i < tree.children.length; i++) {
      const child = tree.children[i] as Tree;
      const from = base + tree.positions[i];
      if (pos < from || pos >= from + child.length) continue;
      return isPiece(child) ? { piece: child, from } : pieceAt(child, pos, from);
    }
    return null;
  }

  it.each<[string, (pieceEnd: number) => { from: number; insert: string }, boolean]>([
    // A key in the view: the piece the stop fell in is unchanged and still ends at a cut.
    ['typing a letter above', () => ({ from: doc.indexOf('Some text', doc.indexOf('## Section 100')), insert: 'x' }), true],
    ['typing right after that piece', (end) => ({ from: end, insert: 'x' }), true],
    // The line after it now continues it: it is parsed again.
    ['indenting the line after that piece', (end) => ({ from: end, insert: '    ' }), false],
  ])('a parse stopped at the view takes over the piece the stop fell in when it can (%s)', (_name, change, same) => {
    const parser = editorMarkdown().language.parser as PieceParser;
    const stop = doc.indexOf('let x', doc.indexOf('## Section 200'));
    const first = parser.startParse(doc);
    first.stopAt(stop);
    let before: Tree | null;
    while (!(before = first.advance()));
    const last = pieceAt(before, stop);
    expect(last).not.toBeNull();
    const end = last!.from + last!.piece.length;
    const c = change(end);
    const text = doc.slice(0, c.from) + c.insert + doc.slice(c.from);
    const fragments = TreeFragment.applyChanges(TreeFragment.addTree(before, [], true), [
      { fromA: c.from, toA: c.from, fromB: c.from, toB: c.from + c.insert.length },
    ]);
    const movedStop = c.from < stop ? stop + c.insert.length : stop;
    const again = parser.startParse(text, fragments);
    again.stopAt(movedStop);
    let tree: Tree | null;
    while (!(tree = again.advance()));
    expect(pieceAt(tree, movedStop)?.piece === last!.piece).toBe(same);
    const inside = (n: string) => Number(n.slice(n.lastIndexOf('-') + 1)) <= tree.length;
    expect(nodes(tree).slice(1).filter(inside)).toEqual(nodes(inner.parse(text)).slice(1).filter(inside));
  });

  it('is the language of the editor', () => {
    expect(editorMarkdown().language).toBeInstanceOf(Language);
    expect(editorMarkdown().language.parser).toBeInstanceOf(PieceParser);
  });
});

describe('code blocks in a language that has loaded', () => {
  it('random edits around coloured code keep the tree of a fresh parse', async () => {
    await languageList.find((l) => l.name === 'JavaScript')!.load();
    const block = (i: number) => `Text ${i}\n\n\`\`\`js\nconst a${i} = "ก" + ${i};\n\n// comment\n\`\`\`\n\n`;
    let state = EditorState.create({ doc: Array.from({ length: 60 }, (_, i) => block(i)).join(''), extensions: editorMarkdown() });
    ensureSyntaxTree(state, state.doc.length, 10000);
    state = state.update({}).state;
    let seed = 11;
    const random = (n: number) => (seed = (seed * 1103515245 + 12345) % 2147483648) % n;
    // The code is coloured in its own language: its nodes are part of the tree.
    expect(nodes(syntaxTree(state)).some((n) => n.startsWith('VariableDefinition'))).toBe(true);
    const bits = ['x', '\n', '```\n', '"', '/*', '*/', '\n\n'];
    for (let i = 0; i < 80; i++) {
      const from = random(state.doc.length + 1);
      state = state.update({ changes: { from, insert: bits[random(bits.length)] } }).state;
      ensureSyntaxTree(state, state.doc.length, 10000);
      state = state.update({}).state;
      expect(nodes(syntaxTree(state)), `after edit ${i}`).toEqual(nodes(inner.parse(state.doc.toString())));
    }
  });
});
