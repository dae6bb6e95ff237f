// @vitest-environment node
// The Markdown table rewrite: whatever the cells hold (pipes, backslashes, Thai,
// emoji), a written table reads back as the same cells, each table action changes
// exactly what it says, and the text around the table is never touched.
import { EditorState } from '@codemirror/state';
import fc from 'fast-check';
import { describe, expect, it } from 'vitest';
import { addColumn, addRow, deleteColumn, deleteRow, moveColumn, type TableAction, tableRewrite } from './rewriteTable';
import { type Align, parseTableText, serializeTable, type TableText } from './tableText';

// A cell is one line; blanks and tabs around it are not part of it.
const cellChars = fc.constantFrom(...'ab |\\-:`*_ บันทึก🚀\t'.split(''), '\\|', '||', '\u00a0');
const cell = fc.array(cellChars, { maxLength: 8 }).map((a) => a.join('').replace(/^[ \t]+|[ \t]+$/g, ''));

const table: fc.Arbitrary<TableText> = fc.integer({ min: 1, max: 4 }).chain((width) =>
  fc.record({
    header: fc.array(cell, { minLength: width, maxLength: width }),
    align: fc.array(fc.constantFrom<Align>('', 'left', 'center', 'right'), { minLength: width, maxLength: width }),
    rows: fc.array(fc.array(cell, { minLength: 1, maxLength: width + 1 }), { maxLength: 4 }),
  }),
);

const padded = (t: TableText): TableText => ({
  ...t,
  rows: t.rows.map((r) => (r.length >= t.header.length ? r : [...r, ...Array<string>(t.header.length - r.length).fill('')])),
});

// Text around a table holds no pipe, so it is no part of it.
const around = fc.string({ unit: 'grapheme' }).map((s) => s.replace(/\|/g, '/'));

describe('the table rewrite', () => {
  it('reads a written table back as the same cells', () => {
    fc.assert(
      fc.property(table, (t) => {
        expect(parseTableText(serializeTable(t))).toEqual(padded(t));
      }),
    );
  });

  it('changes what the action says and nothing around the table', () => {
    const action = fc.oneof(
      fc.constant<[string, TableAction]>(['add row', addRow]),
      fc.constant<[string, TableAction]>(['add column', addColumn]),
      fc.nat(4).map((i): [string, TableAction] => [`delete row ${i}`, deleteRow(i)]),
      fc.nat(4).map((i): [string, TableAction] => [`delete column ${i}`, deleteColumn(i)]),
      fc.tuple(fc.nat(4), fc.nat(4)).map(([a, b]): [string, TableAction] => [`move column ${a} to ${b}`, moveColumn(a, b)]),
    );
    fc.assert(
      fc.property(around, table, around, action, (before, t, after, [, act]) => {
        const head = `${before}\n\n`;
        const tail = `\n\n${after}`;
        const doc = head + serializeTable(t) + tail;
        const state = EditorState.create({ doc });
        const change = tableRewrite(state.doc, head.length, act);
        const expected = act(structuredClone(padded(t)));
        expect(expected).not.toBe('delete');
        // An action with nothing to do leaves the note as it is.
        if (expected === 'keep') {
          expect(change).toBeNull();
          return;
        }
        expect(change).not.toBeNull();
        const out = state.update({ changes: change! }).state.doc.toString();
        expect(out.startsWith(head)).toBe(true);
        expect(out.endsWith(tail)).toBe(true);
        const written = out.slice(head.length, out.length - tail.length);
        expect(parseTableText(written)).toEqual(padded(expected as TableText));
      }),
    );
  });
});
