// Peer check: Debian's cmark-gfm reads each rewritten table with the cells and
// alignments the action should give, escaped pipes, Thai text and a cell ending in a
// backslash included.
import { execFileSync } from 'node:child_process';
import { EditorState } from '@codemirror/state';
import { describe, expect, it } from 'vitest';
import { addColumn, addRow, deleteColumn, deleteRow, moveColumn, type TableAction, tableRewrite } from './rewriteTable';

function hasCmark(): boolean {
  try {
    execFileSync('cmark-gfm', ['--version']);
    return true;
  } catch {
    return false;
  }
}

const unxml = (s: string) => s.replace(/&lt;/g, '<').replace(/&gt;/g, '>').replace(/&quot;/g, '"').replace(/&amp;/g, '&');

/** The table as cmark-gfm reads it: rows of cell texts, and the header's alignments. */
function peerTable(md: string): { rows: string[][]; align: string[] } {
  const xml = execFileSync('cmark-gfm', ['--to', 'xml', '-e', 'table'], { input: md }).toString();
  const rows = [...xml.matchAll(/<table_(?:header|row)>([\s\S]*?)<\/table_(?:header|row)>/g)].map((row) =>
    [...row[1].matchAll(/<table_cell[^>]*?(?:\/>|>([\s\S]*?)<\/table_cell>)/g)].map((cell) =>
      unxml([...(cell[1] ?? '').matchAll(/<text[^>]*>([\s\S]*?)<\/text>/g)].map((t) => t[1]).join('')),
    ),
  );
  const header = /<table_header>([\s\S]*?)<\/table_header>/.exec(xml)?.[1] ?? '';
  const align = [...header.matchAll(/<table_cell(?: align="(\w+)")?/g)].map((m) => m[1] ?? '');
  return { rows, align };
}

const DOC = 'Before\n\n| ชื่อ | a\\|b | c |\n|:---:|---:|---|\n| กาแฟเย็น | x\\ | 1 |\n| y |\n\nAfter\n';

function rewrite(action: TableAction): string {
  const state = EditorState.create({ doc: DOC });
  const change = tableRewrite(state.doc, DOC.indexOf('|'), action)!;
  return state.update({ changes: change }).state.doc.toString();
}

describe.skipIf(!hasCmark())('rewritten tables read by cmark-gfm', () => {
  it('reads the table before any action', () => {
    expect(peerTable(DOC)).toEqual({
      rows: [
        ['ชื่อ', 'a|b', 'c'],
        ['กาแฟเย็น', 'x\\', '1'],
        ['y', '', ''],
      ],
      align: ['center', 'right', ''],
    });
  });

  it.each<[string, TableAction, string[][], string[]]>([
    ['Add row', addRow, [['ชื่อ', 'a|b', 'c'], ['กาแฟเย็น', 'x\\', '1'], ['y', '', ''], ['', '', '']], ['center', 'right', '']],
    ['Add column', addColumn, [['ชื่อ', 'a|b', 'c', 'Column'], ['กาแฟเย็น', 'x\\', '1', ''], ['y', '', '', '']], ['center', 'right', '', '']],
    ['Delete row', deleteRow(0), [['ชื่อ', 'a|b', 'c'], ['y', '', '']], ['center', 'right', '']],
    ['Delete column', deleteColumn(0), [['a|b', 'c'], ['x\\', '1'], ['', '']], ['right', '']],
    ['Move column', moveColumn(0, 2), [['a|b', 'c', 'ชื่อ'], ['x\\', '1', 'กาแฟเย็น'], ['', '', 'y']], ['right', '', 'center']],
  ])('%s', (_, action, rows, align) => {
    const out = rewrite(action);
    expect(out.startsWith('Before\n\n|')).toBe(true);
    expect(out.endsWith('|\n\nAfter\n')).toBe(true);
    expect(peerTable(out)).toEqual({ rows, align });
  });
});
