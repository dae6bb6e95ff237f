import { ensureSyntaxTree, syntaxTree } from '@codemirror/language';
import { type ChangeSpec, EditorState } from '@codemirror/state';
import { type SyntaxNode, type Tree } from '@lezer/common';
import { beforeAll, describe, expect, it, vi } from 'vitest';
import { editorMarkdown } from './editorMarkdown';
import { loadEmbeddedHtml } from './embeddedHtml';
import { PieceParser } from './pieceParse';
import { storeTableCells } from './tableRowParse';

const inner = (editorMarkdown().language.parser as PieceParser).inner;

// The rows hold inline HTML (<br>), parsed once its support is in, as in the editor.
beforeAll(() => loadEmbeddedHtml());

function nodes(tree: Tree): string[] {
  const out: string[] = [];
  const walk = (n: SyntaxNode) => {
    out.push(`${n.name}@${n.from}-${n.to}`);
    for (let c = n.firstChild; c; c = c.nextSibling) walk(c);
  };
  walk(tree.topNode);
  return out;
}

function stateOf(text: string): EditorState {
  const state = EditorState.create({ doc: text, extensions: editorMarkdown() });
  ensureSyntaxTree(state, text.length, 10000);
  return state.update({}).state;
}

const ROWS = 400;
const rows = Array.from({ length: ROWS }, (_, i) => `| ${i} | Row **${i}** | ไทย ${i} | ${i % 7 ? `note ${i}` : `a \\| b<br>c`} |`);
const NOTE = `# Table\n\nAbove the table.\n\n| N | Name | ชื่อ | Notes |\n| --- | :--- | :---: | ---: |\n${rows.join('\n')}\n\nBelow the table.\n`;

/** The largest text the Markdown parser was given while `run` ran. */
function largestParse(run: () => void): number {
  let largest = 0;
  const original = inner.startParse.bind(inner);
  const spy = vi.spyOn(inner, 'startParse').mockImplementation((input, fragments, ranges) => {
    const length = typeof input === 'string' ? input.length : ranges ? ranges.reduce((n, r) => n + r.to - r.from, 0) : input.length;
    largest = Math.max(largest, length);
    return original(input, fragments, ranges);
  });
  try {
    run();
  } finally {
    spy.mockRestore();
  }
  return largest;
}

/** `state` with its tree parsed to the end, as the editor has it once the parse is done. */
function settle(state: EditorState): EditorState {
  ensureSyntaxTree(state, state.doc.length, 10000);
  return state.update({}).state;
}

/** `state` after `changes`, settled, and the largest text parsed on the way. */
function edited(state: EditorState, changes: ChangeSpec): { after: EditorState; largest: number } {
  let after = state;
  const largest = largestParse(() => {
    after = settle(state.update({ changes }).state);
  });
  return { after, largest };
}

describe('edits in the rows of a large table', () => {
  const rowAt = (state: EditorState, row: number) => state.doc.line(7 + row);

  it.each<[string, (s: EditorState) => { from: number; to?: number; insert?: string }]>([
    ['a letter typed in a cell', (s) => ({ from: rowAt(s, 200).from + 8, insert: 'x' })],
    ['an escaped pipe and a line break in a cell', (s) => ({ from: rowAt(s, 201).from + 8, insert: '\\|<br>' })],
    ['a cell emptied', (s) => ({ from: rowAt(s, 150).from + 6, to: rowAt(s, 150).from + 18 })],
    ['a row added below the last', (s) => ({ from: rowAt(s, ROWS - 1).to, insert: '\n|  |  |  |  |' })],
    ['the last row deleted', (s) => ({ from: rowAt(s, ROWS - 2).to, to: rowAt(s, ROWS - 1).to })],
  ])('%s parses only the rows around it, into the tree of a fresh parse', (_name, change) => {
    const state = stateOf(NOTE);
    const { after, largest } = edited(state, change(state));
    expect(nodes(syntaxTree(after))).toEqual(nodes(inner.parse(after.doc.toString())));
    expect(largest).toBeLessThan(NOTE.length / 10);
  });

  it('many edits in and around the table keep the tree of a fresh parse', () => {
    // Cell typing mixed with edits that end the table, start other blocks or join rows.
    let seed = 11;
    const random = (n: number) => {
      seed = (seed * 1103515245 + 12345) % 2147483648;
      return seed % n;
    };
    const inCell = ['x', 'ไทย', '\\|', '<br>', '**', '`', '|', '\\', ' '];
    const breaking = ['\n', '\n\n', '\n# ', '\n- ', '\n```\n', '\n> ', '\n| a | b |', '\nplain'];
    let state = stateOf(NOTE);
    for (let i = 0; i < 120; i++) {
      const doc = state.doc;
      const line = doc.line(7 + random(Math.max(1, doc.lines - 10)));
      const from = line.from + random(line.length + 1);
      const kind = random(10);
      const change =
        kind < 6
          ? { from, insert: inCell[random(inCell.length)] }
          : kind < 8
            ? { from, to: Math.min(line.to, from + 1 + random(6)) }
            : kind < 9
              ? { from, insert: breaking[random(breaking.length)] }
              : { from: Math.max(0, line.from - 1), to: line.from };
      state = state.update({ changes: change }).state;
      ensureSyntaxTree(state, state.doc.length, 10000);
      state = state.update({}).state;
      expect(nodes(syntaxTree(state)), `after edit ${i}`).toEqual(nodes(inner.parse(state.doc.toString())));
    }
  });
});

describe('edits that reach the header of a large table', () => {
  const header = (s: EditorState) => s.doc.line(5);
  const whole = (s: EditorState, f: (lines: string[]) => string[]) => {
    const from = header(s).from;
    const to = s.doc.line(6 + ROWS).to;
    return { from, to, insert: f(s.doc.sliceString(from, to).split('\n')).join('\n') };
  };
  const cellsOf = (line: string) => line.slice(1, -1).split(/(?<!\\)\|/);
  const joinCells = (cells: string[]) => `|${cells.join('|')}|`;

  it.each<[string, (s: EditorState) => { from: number; to?: number; insert?: string }, boolean]>([
    ['a column deleted', (s) => whole(s, (ls) => ls.map((l) => joinCells(cellsOf(l).filter((_, i) => i !== 1)))), true],
    ['the first column deleted', (s) => whole(s, (ls) => ls.map((l) => joinCells(cellsOf(l).slice(1)))), true],
    ['two columns swapped', (s) => whole(s, (ls) => ls.map((l) => { const c = cellsOf(l); return joinCells([c[0], c[2], c[1], c[3]]); })), true],
    ['a column added', (s) => whole(s, (ls) => ls.map((l, i) => joinCells([...cellsOf(l), i === 0 ? ' Column ' : i === 1 ? ' --- ' : ' ']))), true],
    ['a header cell renamed', (s) => ({ from: header(s).from + 2, to: header(s).from + 3, insert: 'Number' }), true],
    ['an alignment changed', (s) => ({ from: s.doc.line(6).from + 2, insert: ':' }), true],
    ['a column deleted and a cell of new text written', (s) => whole(s, (ls) => ls.map((l, i) => joinCells(cellsOf(l).filter((_, c) => c !== 3).map((c, k) => (i === 9 && k === 1 ? ' **new** `code` ' : c))))), true],
    ['the alignment line no longer one', (s) => ({ from: s.doc.line(6).from + 2, to: s.doc.line(6).from + 5, insert: 'x' }), false],
    ['a header cell more than the alignment line has', (s) => ({ from: header(s).to, insert: ' extra |' }), false],
    ['a row no longer starting with a pipe', (s) => whole(s, (ls) => ls.map((l, i) => (i === 20 ? `x${l}` : l.replace('| N |', '| No |')))), false],
  ])('%s gives the tree of a fresh parse', (_name, change, cheap) => {
    const state = stateOf(NOTE);
    const { after, largest } = edited(state, change(state));
    expect(nodes(syntaxTree(after))).toEqual(nodes(inner.parse(after.doc.toString())));
    if (cheap) expect(largest).toBeLessThan(NOTE.length / 10);
  });

  it('a column deleted and put back again, and a row edited between, keep the tree of a fresh parse', () => {
    let state = stateOf(NOTE);
    const original = state.doc.toString();
    const steps: ((s: EditorState) => { from: number; to?: number; insert?: string })[] = [
      (s) => whole(s, (ls) => ls.map((l) => joinCells(cellsOf(l).filter((_, i) => i !== 2)))),
      (s) => ({ from: s.doc.line(7 + 100).from + 4, insert: '*x*' }),
      (s) => whole(s, (ls) => ls.map((l) => joinCells([...cellsOf(l).slice(1), cellsOf(l)[0]]))),
      (s) => ({ from: 0, to: s.doc.length, insert: original }),
    ];
    for (const step of steps) {
      state = state.update({ changes: step(state) }).state;
      ensureSyntaxTree(state, state.doc.length, 10000);
      state = state.update({}).state;
      expect(nodes(syntaxTree(state))).toEqual(nodes(inner.parse(state.doc.toString())));
    }
  });
});

describe('cells stored ahead of a column edit', () => {
  const deleteSecondColumn = (s: EditorState) => {
    const from = s.doc.line(5).from;
    const to = s.doc.line(6 + ROWS).to;
    const insert = s.doc
      .sliceString(from, to)
      .split('\n')
      .map((l) => `|${l.slice(1, -1).split(/(?<!\\)\|/).filter((_, i) => i !== 1).join('|')}|`)
      .join('\n');
    return { from, to, insert };
  };
  /** The longest stretch of `state`'s text read while `run` ran. */
  const longestRead = (state: EditorState, run: () => void) => {
    let longest = 0;
    const original = state.doc.sliceString.bind(state.doc);
    const spy = vi.spyOn(state.doc, 'sliceString').mockImplementation((from, to, sep) => {
      longest = Math.max(longest, (to ?? state.doc.length) - from);
      return original(from, to, sep);
    });
    try {
      run();
    } finally {
      spy.mockRestore();
    }
    return longest;
  };

  it.each<[string, ((s: EditorState) => { from: number; to?: number; insert?: string })[]]>([
    ['nothing typed since', []],
    ['a letter typed in a cell since', [(s) => ({ from: s.doc.line(7 + 200).from + 8, insert: 'x' })]],
    [
      'cells of new text typed since, one with formatting',
      [(s) => ({ from: s.doc.line(7 + 10).from + 8, insert: '**new** `code`' }), (s) => ({ from: s.doc.line(7 + 300).from + 2, insert: '<br>' })],
    ],
  ])('with %s, a column delete reads nothing of the earlier table and gives the tree of a fresh parse', (_name, typed) => {
    let state = stateOf(NOTE);
    storeTableCells(syntaxTree(state), state.doc.line(5).from);
    for (const edit of typed) state = edited(state, edit(state)).after;
    const change = deleteSecondColumn(state);
    let after = state;
    const read = longestRead(state, () => {
      after = settle(state.update({ changes: change }).state);
    });
    expect(read).toBeLessThan(NOTE.length / 10);
    expect(nodes(syntaxTree(after))).toEqual(nodes(inner.parse(after.doc.toString())));
  });

  // Tables of 300 rows: cells the store holds in many forms, rows longer than the
  // stretch a tree buffer of rows covers, and one row too long for a buffer at all.
  it.each<[string, string, string, (i: number) => string, boolean]>([
    ['escaped pipes, line breaks and Thai', '| N | Text | ชื่อ |', '| --- | :---: | ---: |', (i) => `| ${i} | a \\| b<br>c ${i % 3} | ภาษาไทย ${i} |`, true],
    ['empty cells', '| N | A | B |', '| - | - | - |', (i) => (i % 2 ? `| ${i} |  | x |` : `| ${i} | y || `), true],
    ['an alignment line without blanks', '|N|A|B|', '|:-|-:|:-:|', (i) => `|${i}|**b** ${i % 5}|\`c\`|`, true],
    ['a cell ending in a backslash', '| N | A | B |', '| --- | --- | --- |', (i) => `| ${i} | a\\\\ | b\\ |`, true],
    ['rows longer than a buffer holds', '| N | A | B |', '| --- | --- | --- |', (i) => `| ${i} | ${i % 50 ? 'short' : 'long '.repeat(400)} | *c* |`, true],
    ['a row over 64 KB', '| N | A | B |', '| --- | --- | --- |', (i) => `| ${i} | ${i === 150 ? 'x'.repeat(70_000) : 'a'} | b |`, false],
  ])('with %s, a column deleted and a cell typed after give the tree of a fresh parse', (_name, head, align, row, cheap) => {
    const lines = [head, align, ...Array.from({ length: 300 }, (_, i) => row(i))];
    const note = `# Table\n\nAbove.\n\n${lines.join('\n')}\n\nBelow.\n`;
    let state = stateOf(note);
    const from = state.doc.line(5).from;
    storeTableCells(syntaxTree(state), from);
    const to = state.doc.line(4 + lines.length).to;
    const insert = lines.map((l) => `|${l.slice(1, -1).split(/(?<!\\)\|/).filter((_, i) => i !== 1).join('|')}|`).join('\n');
    const read = longestRead(state, () => {
      state = settle(state.update({ changes: { from, to, insert } }).state);
    });
    if (cheap) expect(read).toBeLessThan(note.length / 4);
    expect(nodes(syntaxTree(state))).toEqual(nodes(inner.parse(state.doc.toString())));
    state = edited(state, { from: state.doc.line(5 + 200).from + 2, insert: '*x*' }).after;
    expect(nodes(syntaxTree(state))).toEqual(nodes(inner.parse(state.doc.toString())));
  });

  it('a column delete without them still gives the tree of a fresh parse', () => {
    const state = stateOf(NOTE.replace('Above', 'Far above'));
    const after = settle(state.update({ changes: deleteSecondColumn(state) }).state);
    expect(nodes(syntaxTree(after))).toEqual(nodes(inner.parse(after.doc.toString())));
  });

  it.each([
    ['inside the table', (s: EditorState) => s.doc.line(7 + 5).from],
    ['at a paragraph', (s: EditorState) => s.doc.line(3).from],
    ['past the end', (s: EditorState) => s.doc.length],
  ])('asked for a place %s, change nothing', (_name, at) => {
    const state = stateOf(NOTE.replace('Above', 'Still above'));
    storeTableCells(syntaxTree(state), at(state));
    const change = deleteSecondColumn(state);
    const read = longestRead(state, () => settle(state.update({ changes: change }).state));
    expect(read).toBeGreaterThan(NOTE.length / 2);
  });
});

describe('a column deleted from a large table further down a note', () => {
  it.each([
    ['a long paragraph above the table', `# Table\n\n${'A long paragraph above the table. '.repeat(20)}\n\n`],
    ['a list above the table', `# Table\n\n- one\n- two\n\n`],
  ])('with %s gives the tree of a fresh parse, parsing little', (_name, above) => {
    const note = NOTE.replace('# Table\n\nAbove the table.\n\n', above);
    const state = stateOf(note);
    const first = state.doc.toString().indexOf('| N |');
    const line = state.doc.lineAt(first);
    const last = state.doc.line(line.number + ROWS + 1);
    const text = state.doc.sliceString(line.from, last.to);
    const insert = text
      .split('\n')
      .map((l) => `|${l.slice(1, -1).split(/(?<!\\)\|/).slice(1).join('|')}|`)
      .join('\n');
    const { after, largest } = edited(state, { from: line.from, to: last.to, insert });
    expect(nodes(syntaxTree(after))).toEqual(nodes(inner.parse(after.doc.toString())));
    expect(largest).toBeLessThan(note.length / 10);
  });
});

describe('a deleted column put back', () => {
  it('parses only the header again and gives the tree of a fresh parse', () => {
    const state = stateOf(NOTE);
    const from = state.doc.line(5).from;
    const to = state.doc.line(6 + ROWS).to;
    const text = state.doc.sliceString(from, to);
    const without = text
      .split('\n')
      .map((l) => `|${l.slice(1, -1).split(/(?<!\\)\|/).filter((_, i) => i !== 1).join('|')}|`)
      .join('\n');
    const deleted = settle(state.update({ changes: { from, to, insert: without } }).state);
    const { after: back, largest } = edited(deleted, { from, to: from + without.length, insert: text });
    expect(back.doc.toString()).toBe(NOTE);
    expect(nodes(syntaxTree(back))).toEqual(nodes(inner.parse(NOTE)));
    expect(largest).toBeLessThan(NOTE.length / 10);
  });
});

describe('column edits on tables of mixed cells', () => {
  it('keep the tree of a fresh parse through a run of seeded column deletions, moves and additions', () => {
    let seed = 7;
    const random = (n: number) => {
      seed = (seed * 1103515245 + 12345) % 2147483648;
      return seed % n;
    };
    const pieces = ['x', '**b**', '*i*', '`c|d`', 'a \\| b', '<br>', '[l](u)', '~~s~~', '==h==', '\\', 'ไทย', '', '<img src=x>', 'http://e.org'];
    const cell = () => Array.from({ length: 1 + random(3) }, () => pieces[random(pieces.length)]).join(' ');
    const width = 5;
    const rows = Array.from({ length: 300 }, () => `| ${Array.from({ length: width + (random(8) === 0 ? 1 : 0) }, cell).join(' | ')} |`);
    const note = `# Mixed\n\n| ${Array.from({ length: width }, (_, i) => `H${i}`).join(' | ')} |\n|${' --- |'.repeat(width)}\n${rows.join('\n')}\n\nAfter.\n`;
    let state = stateOf(note);
    for (let step = 0; step < 12; step++) {
      const first = state.doc.line(3);
      let last = first;
      while (last.number < state.doc.lines && state.doc.line(last.number + 1).text.startsWith('|')) last = state.doc.line(last.number + 1);
      const lines = state.doc.sliceString(first.from, last.to).split('\n');
      const cellsOf = (l: string) => l.slice(1, -1).split(/(?<!\\)\|/);
      const n = cellsOf(lines[0]).length;
      const kind = n <= 2 ? 2 : random(3);
      const a = random(n);
      const b = random(n);
      const next = lines.map((l, i) => {
        const c = cellsOf(l);
        if (kind === 0) c.splice(a, 1);
        else if (kind === 1) c.splice(b, 0, ...c.splice(a, 1));
        else c.splice(n, 0, i === 0 ? ' New ' : i === 1 ? ' --- ' : ` ${cell()} `);
        return `|${c.join('|')}|`;
      });
      state = settle(state.update({ changes: { from: first.from, to: last.to, insert: next.join('\n') } }).state);
      expect(nodes(syntaxTree(state)), `after step ${step}`).toEqual(nodes(inner.parse(state.doc.toString())));
    }
  });
});
