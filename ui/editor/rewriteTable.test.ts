import { EditorState } from '@codemirror/state';
import { describe, expect, it } from 'vitest';
import {
  addColumn,
  addRow,
  deleteColumn,
  deleteRow,
  deleteTable,
  moveColumn,
  type TableAction,
  tableExtent,
  tableRewrite,
} from './rewriteTable';
import {
  cellMarkdown,
  cellShownText,
  markdownToShownOffset,
  parseTablePositions,
  isTableText,
  parseTableText,
  serializeTable,
  shownToMarkdownOffsets,
  splitRow,
} from './tableText';

function apply(doc: string, action: TableAction, start?: number): string {
  const state = EditorState.create({ doc });
  const at = start ?? doc.indexOf('|');
  const change = tableRewrite(state.doc, at, action);
  if (!change) return doc;
  return state.update({ changes: change }).state.doc.toString();
}

const T = '| a | b |\n|:---:|---:|\n| 1 | 2 |\n| 3 | 4 |';

describe('parseTableText', () => {
  it.each([
    ['plain', '| a | b |\n|---|---|\n| 1 | 2 |', { header: ['a', 'b'], align: ['', ''], rows: [['1', '2']] }],
    ['no outer pipes', 'a | b\n--- | :---\n1 | 2', { header: ['a', 'b'], align: ['', 'left'], rows: [['1', '2']] }],
    ['alignments', '| a | b | c | d |\n|:-:|--:|:--|-|', { header: ['a', 'b', 'c', 'd'], align: ['center', 'right', 'left', ''], rows: [] }],
    ['escaped pipe', '| a \\| b | c |\n|---|---|\n| x\\|y | z |', { header: ['a | b', 'c'], align: ['', ''], rows: [['x|y', 'z']] }],
    ['blank lines dropped', '| a |\n\n|---|\n| 1 |', { header: ['a'], align: [''], rows: [['1']] }],
    ['CRLF', '| a | b |\r\n|---|---|\r\n| 1 | 2 |', { header: ['a', 'b'], align: ['', ''], rows: [['1', '2']] }],
    ['Thai', '| ชื่อ | ราคา |\n|---|---|\n|  กาแฟเย็น  | ๕๐ |', { header: ['ชื่อ', 'ราคา'], align: ['', ''], rows: [['กาแฟเย็น', '๕๐']] }],
    ['ragged', '| a | b |\n|---|---|\n| 1 |\n| 1 | 2 | 3 |', { header: ['a', 'b'], align: ['', ''], rows: [['1'], ['1', '2', '3']] }],
    ['CR and blank lines first', ' \r\r\n| a |\r  \r|---|', { header: ['a'], align: [''], rows: [] }],
  ])('%s', (_, text, expected) => {
    expect(parseTableText(text)).toEqual(expected);
    // The quick look that finds tables agrees.
    expect(isTableText(text)).toBe(true);
  });

  it.each([
    ['empty', ''],
    ['blank lines only', ' \n\t\n\r\n'],
    ['one line', '| a |'],
    ['one line and blanks', '| a |\n\n  \n'],
    ['no delimiter', '| a |\n| b |'],
    ['no dash', '| a |\n|:::|'],
    ['delimiter third', '| a |\n| b |\n|---|'],
  ])('%s is not a table', (_, text) => {
    expect(parseTableText(text)).toBeNull();
    expect(isTableText(text)).toBe(false);
  });
});

describe('parseTablePositions', () => {
  it('keeps escapes and gives document positions', () => {
    const text = '| a\\|b | c |\n|---|---|\n|  x | |';
    const t = parseTablePositions(text, 10)!;
    expect(t.header.map((c) => c.text)).toEqual(['a\\|b', 'c']);
    expect(text.slice(t.header[0].from - 10, t.header[0].to - 10)).toBe('a\\|b');
    expect(t.rows[0].map((c) => c.text)).toEqual(['x', '']);
    expect(text.slice(t.rows[0][0].from - 10, t.rows[0][0].to - 10)).toBe('x');
  });

  it('does not drop blank lines before the delimiter', () => {
    expect(parseTablePositions('| a |\n\n|---|', 0)).toBeNull();
  });

  it('a trailing backslash does not eat the closing pipe', () => {
    const t = parseTablePositions('| a\\ | b |\n|---|---|', 0)!;
    expect(t.header.map((c) => c.text)).toEqual(['a\\', 'b']);
  });
});

describe('splitRow', () => {
  // Each line with its cells as [text, from, to]; positions count from a base of 100.
  it.each<[string, [string, number, number][]]>([
    ['| a | b |', [['a', 102, 103], ['b', 106, 107]]],
    ['a|b', [['a', 100, 101], ['b', 102, 103]]],
    ['|a\\|b|c|', [['a\\|b', 101, 105], ['c', 106, 107]]],
    // A backslash before the last pipe keeps it as text.
    ['| a | b\\|', [['a', 102, 103], ['b\\|', 106, 109]]],
    // Blanks of any kind around the line, only spaces and tabs around a cell.
    ['\u00a0\u3000| x\u00a0 |\t', [['x\u00a0', 104, 106]]],
    ['\t|\tไทย ภาษา\t|  |', [['ไทย ภาษา', 103, 111], ['', 115, 115]]],
    ['', [['', 100, 100]]],
    ['|', [['', 101, 101]]],
    ['||', [['', 101, 101]]],
  ])('%j', (line, cells) => {
    expect(splitRow(line, 100).map((c) => [c.text, c.from, c.to])).toEqual(cells);
  });
});

describe('serializeTable', () => {
  it('writes short alignment forms, escapes pipes and fills short rows', () => {
    expect(serializeTable({ header: ['a|b', 'c'], align: ['center', 'right'], rows: [['x']] })).toBe(
      '| a\\|b | c |\n| :---: | ---: |\n| x |  |',
    );
  });

  it('keeps cells beyond the header', () => {
    expect(serializeTable({ header: ['a'], align: [''], rows: [['1', '2']] })).toBe('| a |\n| --- |\n| 1 | 2 |');
  });

  it('keeps a blank between a trailing backslash and the pipe', () => {
    const text = serializeTable({ header: ['a\\', 'b'], align: ['', ''], rows: [] });
    expect(parseTableText(text)!.header).toEqual(['a\\', 'b']);
  });
});

describe('cell text conversion', () => {
  it.each([
    ['a\\|b', 'a|b'],
    ['a<br>b<BR/>c<br />d', 'a\nb\nc\nd'],
    ['กาแฟ', 'กาแฟ'],
  ])('%s shows as %j', (md, shown) => {
    expect(cellShownText(md)).toBe(shown);
  });

  it.each([
    ['a|b\nc', 'a\\|b<br>c'],
    ['a\r\nb\rc', 'a<br>b<br>c'],
  ])('%j is written as %s', (typed, md) => {
    expect(cellMarkdown(typed)).toBe(md);
  });

  it('maps offsets between shown text and Markdown', () => {
    const md = 'a\\|b<br>c';
    expect(shownToMarkdownOffsets(md)).toEqual([0, 1, 3, 4, 8, 9]);
    expect(markdownToShownOffset(md, 3)).toBe(2);
    expect(markdownToShownOffset(md, 8)).toBe(4);
    expect(markdownToShownOffset(md, 9)).toBe(5);
  });
});

describe('tableRewrite', () => {
  it.each<[string, TableAction, string]>([
    ['Add row', addRow, '| a | b |\n| :---: | ---: |\n| 1 | 2 |\n| 3 | 4 |\n|  |  |'],
    ['Add column keeps alignments', addColumn, '| a | b | Column |\n| :---: | ---: | --- |\n| 1 | 2 |  |\n| 3 | 4 |  |'],
    ['Delete row', deleteRow(0), '| a | b |\n| :---: | ---: |\n| 3 | 4 |'],
    ['Delete column', deleteColumn(0), '| b |\n| ---: |\n| 2 |\n| 4 |'],
    ['Move column', moveColumn(1, 0), '| b | a |\n| ---: | :---: |\n| 2 | 1 |\n| 4 | 3 |'],
  ])('%s', (_, action, expected) => {
    expect(apply(T, action)).toBe(expected);
  });

  // No change at all, not even the spacing: the table text stays byte for byte.
  it.each<[string, string, TableAction]>([
    ['Delete column in a one-column table', 'x\n|a|\n|:-|\n| 1 |\ny', deleteColumn(0)],
    ['Move column to a place past the last', T, moveColumn(0, 2)],
    ['Move column from a place past the last', T, moveColumn(2, 0)],
    ['Move column to a place before the first', T, moveColumn(1, -1)],
    ['Move column to its own place', T, moveColumn(1, 1)],
  ])('%s changes nothing', (_, doc, action) => {
    expect(tableRewrite(EditorState.create({ doc }).doc, doc.indexOf('|'), action)).toBeNull();
  });

  it('keeps the text around the table byte for byte', () => {
    const doc = 'Intro *x*\n\n| a | b |\n|---|---|\n| 1 | 2 |\n\nAfter  \n';
    expect(apply(doc, addRow)).toBe('Intro *x*\n\n| a | b |\n| --- | --- |\n| 1 | 2 |\n|  |  |\n\nAfter  \n');
  });

  it('keeps escaped pipes, Thai text and cells ending in a backslash', () => {
    const doc = '| ชื่อ | a\\|b |\n|---|---|\n|  กาแฟ\\ | x |';
    const out = apply(doc, addRow);
    expect(out).toBe('| ชื่อ | a\\|b |\n| --- | --- |\n| กาแฟ\\ | x |\n|  |  |');
    expect(parseTableText(out)!.rows[0]).toEqual(['กาแฟ\\', 'x']);
  });

  it('keeps cells beyond the header in every action', () => {
    const doc = '| a | b |\n|---|---|\n| 1 | 2 | 3 |\n| 4 |';
    expect(apply(doc, addColumn)).toBe('| a | b | Column |\n| --- | --- | --- |\n| 1 | 2 |  | 3 |\n| 4 |  |  |');
    expect(apply(doc, deleteColumn(0))).toBe('| b |\n| --- |\n| 2 | 3 |\n|  |');
    expect(apply(doc, moveColumn(0, 1))).toBe('| b | a |\n| --- | --- |\n| 2 | 1 | 3 |\n|  | 4 |');
    expect(apply(doc, deleteRow(1))).toBe('| a | b |\n| --- | --- |\n| 1 | 2 | 3 |');
  });

  it('CRLF documents are read with their lines and rewritten without stray returns', () => {
    const out = apply('x\r\n| a | b |\r\n|---|---|\r\n| 1 | 2 |\r\ny', deleteColumn(1));
    expect(out).toBe('x\n| a |\n| --- |\n| 1 |\ny');
  });

  it('Delete table followed by text removes the line break after it', () => {
    expect(apply('A\n| a |\n|---|\nB', deleteTable)).toBe('A\nB');
  });

  it('Delete table ending the note keeps the line break before it', () => {
    expect(apply('A\n| a |\n|---|\n| 1 |', deleteTable)).toBe('A\n');
  });

  it('a table that no longer parses is left alone', () => {
    expect(apply('| a |\n| b |', addRow)).toBe('| a |\n| b |');
  });

  it('finds the table from any position on its first line', () => {
    const state = EditorState.create({ doc: 'p\n| a |\n|---|\n| 1 |\nq' });
    expect(tableExtent(state.doc, 4)).toEqual({ from: 2, to: 19 });
  });
});
