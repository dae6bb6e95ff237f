import { history, redo, undo, undoDepth } from '@codemirror/commands';
import { ensureSyntaxTree, syntaxTree } from '@codemirror/language';
import { EditorState, type Extension, type Transaction } from '@codemirror/state';
import { EditorView } from '@codemirror/view';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { flushPendingEditorChanges, installChangeDelivery } from './changeDelivery';
import { editorMarkdown } from './editorMarkdown';
import { cellEdit, liveTables, SPACER_CLASS, tableBlocksOf, tableField } from './liveTables';
import { cellSelection, focusedTableCell, formatCell, formatFocusedCell, insertIntoCell, readCellText, setCellSelection } from './tableCells';
import { seededRandom, settled } from './fieldTestSupport';
import { storeTableCells } from './tableRowParse';

// The parser's store of table cells, watched for what the tables hand it.
vi.mock('./tableRowParse', async (load) => {
  const real = await load<typeof import('./tableRowParse')>();
  return { ...real, storeTableCells: vi.fn(real.storeTableCells) };
});

const views: EditorView[] = [];
afterEach(() => {
  for (const v of views.splice(0)) v.destroy();
  document.body.replaceChildren();
});

function makeView(doc: string, readOnly = false, tables: Extension = tableField): EditorView {
  const parent = document.createElement('div');
  document.body.append(parent);
  let state = EditorState.create({ doc, extensions: [editorMarkdown(), history(), EditorState.readOnly.of(readOnly), tables] });
  ensureSyntaxTree(state, state.doc.length, 5000);
  state = state.update({}).state;
  const view = new EditorView({ state, parent });
  views.push(view);
  return view;
}

const cells = (view: EditorView) => [...view.dom.querySelectorAll<HTMLElement>('.cm-md-tablecell')];
const cell = (view: EditorView, row: number, col: number) =>
  view.dom.querySelector<HTMLElement>(`.cm-md-tablecell[data-row="${row}"][data-col="${col}"]`)!;

function press(el: HTMLElement, key: string, init: KeyboardEventInit = {}) {
  el.dispatchEvent(new KeyboardEvent('keydown', { key, bubbles: true, cancelable: true, ...init }));
}

/** A key typed into the cell as the engine does it: the text changed, then an input event of its own. */
function typeKey(c: HTMLElement, ch: string) {
  const text = readCellText(c);
  c.replaceChildren(text + ch);
  setCellSelection(c, text.length + 1);
  c.dispatchEvent(new InputEvent('input', { bubbles: true, inputType: 'insertText', data: ch }));
}

/** Resolves after the next paint, when a typed cell has written itself back. */
const afterPaint = () => new Promise((r) => requestAnimationFrame(() => setTimeout(r, 0)));

const NOTE = 'Intro\n\n| a | b\\|c |\n|:--|--:|\n| **x** | <img src=x onerror=alert(1)> |\n| y |\n\nEnd\n';

describe('table field', () => {
  it('finds table blocks that parse and leaves the rest as text', () => {
    const view = makeView(`${NOTE}\n| not | a table |\n| still not |\n`);
    expect(tableBlocksOf(view.state).map((b) => view.state.doc.sliceString(b.from, b.to))).toEqual([
      '| a | b\\|c |\n|:--|--:|\n| **x** | <img src=x onerror=alert(1)> |\n| y |',
    ]);
  });

  it('draws cells from text, formatted, never as HTML', () => {
    const view = makeView(NOTE);
    expect(view.dom.querySelector('table')).not.toBeNull();
    expect(cell(view, -1, 1).textContent).toBe('b|c');
    expect(cell(view, 0, 0).querySelector('strong')?.textContent).toBe('x');
    expect(cell(view, 0, 1).querySelector('img')).toBeNull();
    expect(cell(view, 0, 1).textContent).toBe('<img src=x onerror=alert(1)>');
    // The short row's missing cell is drawn empty and cannot be edited.
    expect(cell(view, 1, 1).hasAttribute('data-editable')).toBe(false);
    expect(view.dom.querySelector('.cm-md-tbl-addrow')).not.toBeNull();
    expect((cell(view, -1, 0).closest('th') as HTMLElement).style.textAlign).toBe('left');
  });

  it('Reading mode has no controls and no editable cells', () => {
    const view = makeView(NOTE, true);
    expect(view.dom.querySelector('table')).not.toBeNull();
    expect(view.dom.querySelector('button')).toBeNull();
    expect(cells(view).some((c) => c.hasAttribute('data-editable'))).toBe(false);
  });

  it('a rebuilt table keeps its drawing when only text above it changed', () => {
    const view = makeView(NOTE);
    const before = view.dom.querySelector('table');
    view.dispatch({ changes: { from: 0, insert: 'More ' } });
    expect(view.dom.querySelector('table')).toBe(before);
  });

  it('a table whose delimiter line breaks becomes text', () => {
    const view = makeView(NOTE);
    const at = NOTE.indexOf('|:--|');
    view.dispatch({ changes: { from: at, to: at + 9, insert: 'plain' } });
    expect(tableBlocksOf(view.state)).toEqual([]);
    expect(view.dom.querySelector('table')).toBeNull();
  });

  it('a pipe line typed under a table joins it; text typed below it leaves the drawing', () => {
    const view = makeView('| a |\n|---|\n\nx');
    const table = view.dom.querySelector('table');
    view.dispatch({ changes: { from: view.state.doc.length, insert: 'y' } });
    expect(view.dom.querySelector('table')).toBe(table);
    view.dispatch({ changes: { from: 12, insert: '| 1 |' } });
    expect(view.state.doc.toString()).toBe('| a |\n|---|\n| 1 |\nxy');
    expect(tableBlocksOf(view.state).map((b) => b.text)).toEqual(['| a |\n|---|\n| 1 |']);
    expect([...view.dom.querySelectorAll('.cm-md-tablecell')].map((c) => c.textContent)).toEqual(['a', '1']);
  });
});

describe('the table field kept up through edits', () => {
  const fresh = (doc: string) => tableBlocksOf(settled(EditorState.create({ doc, extensions: [editorMarkdown(), tableField] })));
  const START = '# Notes\n\n| a | b |\n|---|---|\n| 1 | 2 |\n\nText | with a pipe\n\n| c | d |\n|:--|--:|\n| 3 | 4 |\n| 5 |\n\nEnd\n';
  const undoTransaction = (state: EditorState): Transaction | null => {
    let out: Transaction | null = null;
    undo({ state, dispatch: (tr) => (out = tr) });
    return out;
  };
  const INSERTS = ['x', '|', '\n', '\n\n', ' | ', '|---|', '\n| e | f |\n|---|---|\n| 7 | 8 |\n', 'ไทย'];

  it.each([1, 2, 3, 4, 5, 6])('after many edits holds what a fresh look at the note finds (seed %i)', (seed) => {
    const next = seededRandom(seed);
    let state = settled(EditorState.create({ doc: START, extensions: [editorMarkdown(), history(), tableField] }));
    for (let step = 0; step < 60; step++) {
      const doc = state.doc;
      const blocks = tableBlocksOf(state);
      if (blocks.length > 0 && next() < 0.4) {
        // A cell writing itself back: letters inside one of a table's cells, the other tables only mapped.
        const b = blocks[Math.floor(next() * blocks.length)];
        const line = doc.lineAt(b.from + Math.floor(next() * (b.to - b.from)));
        // Cells are on the header and the body rows, never on the delimiter row.
        const pipes = [...line.text.matchAll(/\|/g)].map((m) => m.index);
        if (pipes.length >= 2 && line.number !== doc.lineAt(b.from).number + 1) {
          const at = line.from + pipes[0] + 1 + Math.floor(next() * (pipes[1] - pipes[0]));
          state = state.update({ changes: { from: at, insert: 'ab' }, annotations: cellEdit.of(true) }).state;
          state = settled(state);
          expect(tableBlocksOf(state)).toEqual(fresh(state.doc.toString()));
          continue;
        }
      }
      const from = Math.floor(next() * (doc.length + 1));
      const to = next() < 0.3 ? Math.min(doc.length, from + Math.floor(next() * 12)) : from;
      const insert = next() < 0.8 ? INSERTS[Math.floor(next() * INSERTS.length)] : '';
      state = settled(state.update({ changes: { from, to, insert } }).state);
      expect(tableBlocksOf(state)).toEqual(fresh(state.doc.toString()));
    }
    // Undoing everything gives the note and its tables back.
    for (let s = state; ; ) {
      const tr = undoTransaction(s);
      if (!tr) break;
      s = settled(tr.state);
      state = s;
    }
    expect(state.doc.toString()).toBe(START);
    expect(tableBlocksOf(state)).toEqual(fresh(START));
  });
});

describe('the table field at a table\'s edges', () => {
  // Edits right at a table's first and last character and on the lines beside it,
  // where a table is either touched or only just missed.
  const NOTE_AT_EDGES = '# T\n\nName | Value\n\n| a | b |\n|---|---|\n| 1 | 2 |\nafter\n\nend\n';
  const from = NOTE_AT_EDGES.indexOf('| a |');
  const to = NOTE_AT_EDGES.indexOf('\nafter');
  const header = NOTE_AT_EDGES.indexOf('\n\n| a |');
  const fresh = (doc: string) => tableBlocksOf(settled(EditorState.create({ doc, extensions: [editorMarkdown(), tableField] })));
  it.each<[string, number, number, string]>([
    ['a letter just before the table', from, from, 'x'],
    ['the blank line above taken out', from - 1, from, ''],
    ['a letter just after the last row', to, to, 'x'],
    ['a letter at the start of the line below', to + 1, to + 1, 'x'],
    ['the line below joined onto the last row', to, to + 1, ''],
    ['a row typed under the last row', to, to, '\n| 3 | 4 |'],
    ['the last row taken out', NOTE_AT_EDGES.lastIndexOf('\n| 1 |'), to, ''],
    ['a delimiter row typed under a header line', header, header, '\n|---|---|'],
    ['a delimiter row typed, then the blank line under it taken out', header, header + 1, '\n|---|---|'],
  ])('%s: holds what a fresh look finds', (_what, a, z, insert) => {
    const start = settled(EditorState.create({ doc: NOTE_AT_EDGES, extensions: [editorMarkdown(), tableField] }));
    expect(tableBlocksOf(start)).toHaveLength(1);
    const state = settled(start.update({ changes: { from: a, to: z, insert } }).state);
    expect(tableBlocksOf(state)).toEqual(fresh(state.doc.toString()));
  });
});

describe('cell editing', () => {
  it('focus shows the Markdown; typing writes the cell back with escapes and <br>', () => {
    const view = makeView(NOTE);
    const c = cell(view, -1, 1);
    c.focus();
    expect(focusedTableCell()).toBe(c);
    expect(readCellText(c)).toBe('b|c');
    insertIntoCell(c, 3, 3, '|d\ne');
    expect(view.state.doc.line(3).text).toBe('| a | b\\|c\\|d<br>e |');
    // The widget and the focused cell survive the edit.
    expect(document.activeElement).toBe(c);
    expect(readCellText(c)).toBe('b|c|d\ne');
  });

  it('a cell edit is one undo step and Ctrl+Z in the cell undoes in the editor', () => {
    const view = makeView(NOTE);
    view.dispatch({ changes: { from: NOTE.length, insert: 'more' }, userEvent: 'input.type' });
    const earlier = view.state.doc.toString();
    const c = cell(view, 0, 0);
    c.focus();
    expect(readCellText(c)).toBe('**x**');
    insertIntoCell(c, 5, 5, '!');
    expect(view.state.doc.line(5).text).toBe('| **x**! | <img src=x onerror=alert(1)> |');
    press(c, 'z', { ctrlKey: true });
    expect(view.state.doc.toString()).toBe(earlier);
    press(c, 'y', { ctrlKey: true });
    expect(view.state.doc.line(5).text).toBe('| **x**! | <img src=x onerror=alert(1)> |');
  });

  it("the browser's own undo and redo in a cell go to the editor's history", () => {
    const view = makeView(NOTE);
    const c = cell(view, 0, 0);
    c.focus();
    insertIntoCell(c, 5, 5, '!');
    const edited = view.state.doc.toString();
    const input = (inputType: string) => {
      const e = new InputEvent('beforeinput', { bubbles: true, cancelable: true, inputType });
      c.dispatchEvent(e);
      return e.defaultPrevented;
    };
    expect(input('historyUndo')).toBe(true);
    expect(view.state.doc.toString()).toBe(NOTE);
    expect(readCellText(focusedTableCell()!)).toBe('**x**');
    expect(input('historyRedo')).toBe(true);
    expect(view.state.doc.toString()).toBe(edited);
    expect(readCellText(focusedTableCell()!)).toBe('**x**!');
  });

  // The cell "abcd" stands at 2..6 of its line; each edit's change keeps what both texts share at either end.
  it.each<[string, [number, number, string], [number, number, string]]>([
    ['a replaced middle', [1, 3, 'XY'], [3, 5, 'XY']],
    ['a deletion', [1, 2, ''], [3, 4, '']],
    ['a letter typed after the same letter', [4, 4, 'd'], [6, 6, 'd']],
  ])('writing a cell back after %s replaces only what changed, as typing', (_what, [from, to, text], change) => {
    const view = makeView('| abcd | e |\n|---|---|\n');
    const c = cell(view, -1, 0);
    c.focus();
    const seen: Transaction[] = [];
    const update = view.update.bind(view);
    view.update = (trs) => {
      seen.push(...trs);
      update(trs);
    };
    insertIntoCell(c, from, to, text);
    expect(seen).toHaveLength(1);
    const changes: [number, number, string][] = [];
    seen[0].changes.iterChanges((a, b, _fromB, _toB, inserted) => changes.push([a, b, inserted.toString()]));
    expect(changes).toEqual([change]);
    expect(seen[0].isUserEvent('input.type')).toBe(true);
  });

  it('formatCell makes the cell selection bold', () => {
    const view = makeView('| word one |\n|---|\n');
    const c = cell(view, -1, 0);
    c.focus();
    setCellSelection(c, 0, 4);
    expect(formatCell(c, 'bold')).toBe(true);
    expect(view.state.doc.line(1).text).toBe('| **word** one |');
    expect(cellSelection(c)).toEqual({ from: 2, to: 6 });
    expect(formatCell(c, 'bold')).toBe(true);
    expect(view.state.doc.line(1).text).toBe('| word one |');
    setCellSelection(c, 5, 8);
    expect(formatFocusedCell('italic')).toBe(true);
    expect(view.state.doc.line(1).text).toBe('| word _one_ |');
    c.blur();
    expect(formatFocusedCell('italic')).toBe(false);
  });

  it('a backslash typed at the end does not escape the closing pipe', () => {
    const view = makeView('|a|b|\n|-|-|\n');
    const c = cell(view, -1, 0);
    c.focus();
    insertIntoCell(c, 1, 1, '\\');
    expect(view.state.doc.line(1).text).toBe('|a\\ |b|');
  });
});

describe('the editor given the focus with its selection in a table', () => {
  // [what, where the selection starts in NOTE (the first `at`) and its length, the cell to take the focus, the selection it shows]
  const cases: [string, string, number, [number, number] | null, { from: number; to: number } | null][] = [
    ['a body cell: the cell, its text selected', '**x**', 5, [0, 0], { from: 0, to: 5 }],
    ['the caret in an escaped pipe cell: the cell, the caret where the text shows it', 'c |', 0, [-1, 1], { from: 2, to: 2 }],
    ['the caret at the start of the table: the editor keeps it', '| a', 0, null, null],
    ['the caret below the table: the editor keeps it', 'End', 0, null, null],
  ];
  it.each(cases)('%s', async (_, at, length, focused, shown) => {
    const view = makeView(NOTE, false, liveTables);
    const from = NOTE.indexOf(at);
    view.dispatch({ selection: { anchor: from, head: from + length } });
    view.focus();
    // The editor notes its focus after a moment; the cell takes it right after that.
    await new Promise((r) => setTimeout(r, 30));
    if (!focused) {
      expect(document.activeElement).toBe(view.contentDOM);
      return;
    }
    const c = cell(view, ...focused);
    expect(document.activeElement).toBe(c);
    expect(cellSelection(c)).toEqual(shown);
  });

  it('Reading mode leaves the focus with the editor', async () => {
    const view = makeView(NOTE, true, liveTables);
    view.dispatch({ selection: { anchor: NOTE.indexOf('**x**') } });
    view.focus();
    await new Promise((r) => setTimeout(r, 30));
    expect(document.activeElement).toBe(view.contentDOM);
  });
});

describe('cell keys', () => {
  const T = '| a | b |\n|---|---|\n| 1 | 2 |\n| 3 |\n';

  it.each<[string, [number, number], KeyboardEventInit & { key: string }, [number, number]]>([
    ['Tab moves to the next cell', [-1, 0], { key: 'Tab' }, [-1, 1]],
    ['Tab wraps into the next row', [-1, 1], { key: 'Tab' }, [0, 0]],
    ['Tab in the last cell stays', [1, 0], { key: 'Tab' }, [1, 0]],
    ['Shift+Tab goes back', [0, 0], { key: 'Tab', shiftKey: true }, [-1, 1]],
    ['Shift+Tab in the first cell stays', [-1, 0], { key: 'Tab', shiftKey: true }, [-1, 0]],
    ['Down goes to the next row', [-1, 1], { key: 'ArrowDown' }, [0, 1]],
    ['Down in the last row stays', [1, 0], { key: 'ArrowDown' }, [1, 0]],
    ['Down onto a missing cell stays', [0, 1], { key: 'ArrowDown' }, [0, 1]],
    ['Up goes to the header', [0, 0], { key: 'ArrowUp' }, [-1, 0]],
    ['Up in the header stays', [-1, 0], { key: 'ArrowUp' }, [-1, 0]],
  ])('%s', (_, [row, col], { key, ...init }, [toRow, toCol]) => {
    const view = makeView(T);
    const c = cell(view, row, col);
    c.focus();
    press(c, key, init);
    expect(document.activeElement).toBe(cell(view, toRow, toCol));
  });

  it('Left at the start and Right at the end keep the caret in the cell', () => {
    const view = makeView(T);
    const c = cell(view, 0, 0);
    c.focus();
    setCellSelection(c, 0);
    const left = new KeyboardEvent('keydown', { key: 'ArrowLeft', cancelable: true, bubbles: true });
    c.dispatchEvent(left);
    expect(left.defaultPrevented).toBe(true);
    setCellSelection(c, 1);
    const right = new KeyboardEvent('keydown', { key: 'ArrowRight', cancelable: true, bubbles: true });
    c.dispatchEvent(right);
    expect(right.defaultPrevented).toBe(true);
    const inside = new KeyboardEvent('keydown', { key: 'ArrowLeft', cancelable: true, bubbles: true });
    c.dispatchEvent(inside);
    expect(inside.defaultPrevented).toBe(false);
  });

  it('Shift+Enter writes <br>; Enter ends editing', () => {
    const view = makeView(T);
    const c = cell(view, 0, 0);
    c.focus();
    setCellSelection(c, 1);
    press(c, 'Enter', { shiftKey: true });
    expect(view.state.doc.line(3).text).toBe('| 1<br> | 2 |');
    press(c, 'Enter');
    expect(focusedTableCell()).toBeNull();
  });

  it('Down on a first line with a line break below stays in the cell', () => {
    const view = makeView('| a<br>b |\n|---|\n| c |\n');
    const c = cell(view, -1, 0);
    c.focus();
    setCellSelection(c, 0);
    press(c, 'ArrowDown');
    expect(document.activeElement).toBe(c);
  });
});

describe('table buttons', () => {
  it('Add row rewrites the table as one undo step', async () => {
    const { undo } = await import('@codemirror/commands');
    const view = makeView('x\n| a |\n|---|\n| 1 |\ny');
    view.dom.querySelector<HTMLElement>('.cm-md-tbl-addrow')!.dispatchEvent(new MouseEvent('mousedown', { bubbles: true, cancelable: true }));
    expect(view.state.doc.toString()).toBe('x\n| a |\n| --- |\n| 1 |\n|  |\ny');
    undo(view);
    expect(view.state.doc.toString()).toBe('x\n| a |\n|---|\n| 1 |\ny');
  });

  it.each([
    ['Add row keeps the caret where it was', '.cm-md-tbl-addrow', 'x\n| a |\n|---|\n| 1 |\ny', 'x\n| a |\n| --- |\n| 1 |\n|  |\ny', 1],
    ['Delete column keeps the caret after the table at its text', '.cm-md-tbl-del', 'x\n| a | b |\n|---|---|\n| 1 | 2 |\ny', 'x\n| b |\n| --- |\n| 2 |\ny', 23],
    ['Delete table puts the caret where the table was', '.cm-md-tbl-deltable', 'x\n| a |\n|---|\n| 1 |\ny', 'x\ny', 2],
  ])('%s, and the editor has the focus', (_what, selector, doc, text, caret) => {
    const view = makeView(doc);
    // The caret at the end of the first line, or in the last line.
    view.dispatch({ selection: { anchor: selector === '.cm-md-tbl-del' ? view.state.doc.length : 1 } });
    const c = cell(view, 0, 0);
    c.focus();
    view.dom.querySelector<HTMLElement>(selector)!.dispatchEvent(new MouseEvent('mousedown', { bubbles: true, cancelable: true }));
    expect(view.state.doc.toString()).toBe(text);
    expect(view.state.selection.main.head).toBe(caret);
    expect(document.activeElement).toBe(view.contentDOM);
  });
  it('Delete column in a one-column table makes no transaction and no undo step', () => {
    const doc = 'x\n|a|\n|:-|\n| 1 |\ny';
    const view = makeView(doc);
    const before = view.state;
    view.dom.querySelector<HTMLElement>('.cm-md-tbl-del')!.dispatchEvent(new MouseEvent('mousedown', { bubbles: true, cancelable: true }));
    expect(view.state).toBe(before);
    expect(view.state.doc.toString()).toBe(doc);
    expect(undoDepth(view.state)).toBe(0);
  });
});

describe('cell edits among other tables', () => {
  const TWO = '| a | b |\n|---|---|\n| 1 | 2 |\n\nMiddle\n\n| c | d |\n|---|---|\n| 3 | 4 |\n';

  it('a cell edit moves the tables below without drawing them again', () => {
    const view = makeView(TWO);
    const [, second] = view.dom.querySelectorAll('table');
    const c = cell(view, 0, 1);
    c.focus();
    insertIntoCell(c, 1, 1, ' more');
    expect(view.state.doc.line(3).text).toBe('| 1 | 2 more |');
    expect(view.dom.querySelectorAll('table')[1]).toBe(second);
    expect(tableBlocksOf(view.state).map((b) => b.text)).toEqual(['| a | b |\n|---|---|\n| 1 | 2 more |', '| c | d |\n|---|---|\n| 3 | 4 |']);
    // The table below finds its cells at their new places.
    const d = second.querySelector<HTMLElement>('.cm-md-tablecell[data-row="0"][data-col="0"]')!;
    d.focus();
    insertIntoCell(d, 1, 1, 'x');
    expect(view.state.doc.line(9).text).toBe('| 3x | 4 |');
  });

  it('a focused cell writes to its own line after the table above changed length', () => {
    const view = makeView(TWO);
    const d = view.dom.querySelectorAll('table')[1].querySelector<HTMLElement>('.cm-md-tablecell[data-row="0"][data-col="1"]')!;
    d.focus();
    view.dispatch({ changes: { from: view.state.doc.line(3).to, insert: '\n| 1b | 2b |\n| 1c | 2c |' } });
    insertIntoCell(d, 1, 1, '!');
    expect(view.state.doc.toString()).toBe('| a | b |\n|---|---|\n| 1 | 2 |\n| 1b | 2b |\n| 1c | 2c |\n\nMiddle\n\n| c | d |\n|---|---|\n| 3 | 4! |\n');
  });

  it('a burst of typing in a cell is one undo step, and the cell then shows the document', () => {
    const view = makeView(TWO);
    const c = cell(view, -1, 0);
    c.focus();
    for (const [i, ch] of [...'bcd'].entries()) insertIntoCell(c, 1 + i, 1 + i, ch);
    expect(view.state.doc.line(1).text).toBe('| abcd | b |');
    press(c, 'z', { ctrlKey: true });
    expect(view.state.doc.toString()).toBe(TWO);
    expect(document.activeElement?.textContent).toBe('a');
  });

  it('blanks typed at either end of a cell are not written again on every key', () => {
    const view = makeView(TWO);
    const c = cell(view, 0, 0);
    c.focus();
    insertIntoCell(c, 0, 0, ' ');
    insertIntoCell(c, 2, 2, 'y ');
    insertIntoCell(c, 4, 4, 'z');
    expect(readCellText(c)).toBe(' 1y z');
    expect(view.state.doc.line(3).text).toBe('| 1y z | 2 |');
  });
});

describe('typed keys are written back after the paint', () => {
  const T = '| a | b |\n|---|---|\n| 1 | 2 |\n';

  it('the document has the typed text after the next paint, not before', async () => {
    const view = makeView(T);
    const c = cell(view, 0, 0);
    c.focus();
    typeKey(c, 'x');
    expect(view.state.doc.line(3).text).toBe('| 1 | 2 |');
    await afterPaint();
    expect(view.state.doc.line(3).text).toBe('| 1x | 2 |');
  });

  it.each([
    ['a table button', (view: EditorView) => view.dom.querySelector('.cm-md-tbl-addrow')!.dispatchEvent(new MouseEvent('mousedown', { bubbles: true, cancelable: true })), '| a | b |\n| --- | --- |\n| 1x | 2 |\n|  |  |\n'],
    ['leaving the cell', (view: EditorView) => cell(view, 0, 0).blur(), '| a | b |\n|---|---|\n| 1x | 2 |\n'],
    ['Tab to the next cell', (view: EditorView) => press(cell(view, 0, 0), 'Tab'), '| a | b |\n|---|---|\n| 1x | 2 |\n'],
    ['an edit of the cell by a command', (view: EditorView) => insertIntoCell(cell(view, 0, 0), 2, 2, 'y'), '| a | b |\n|---|---|\n| 1xy | 2 |\n'],
  ])('%s writes the typed text first, and nothing is lost', async (_what, act, text) => {
    const view = makeView(T);
    const c = cell(view, 0, 0);
    c.focus();
    typeKey(c, 'x');
    act(view);
    expect(view.state.doc.toString()).toBe(text);
    await afterPaint();
    expect(view.state.doc.toString()).toBe(text);
  });

  it('a shortcut the page handles at the window reads the typed text, and so does a change delivered with it', () => {
    const stop = installChangeDelivery();
    const view = makeView(T);
    const seen: string[] = [];
    const onKey = () => seen.push(view.state.doc.line(3).text);
    window.addEventListener('keydown', onKey, true);
    try {
      const c = cell(view, 0, 0);
      c.focus();
      typeKey(c, 'x');
      press(c, 's', { ctrlKey: true });
      typeKey(c, 'y');
      flushPendingEditorChanges();
      expect([...seen, view.state.doc.line(3).text]).toEqual(['| 1x | 2 |', '| 1xy | 2 |']);
    } finally {
      window.removeEventListener('keydown', onKey, true);
      stop();
    }
  });

  it('Ctrl+Z right after a key undoes that key', () => {
    const view = makeView(T);
    const c = cell(view, 0, 0);
    c.focus();
    typeKey(c, 'x');
    press(c, 'z', { ctrlKey: true });
    expect(view.state.doc.toString()).toBe(T);
    expect(readCellText(c)).toBe('1');
  });

  it('the editor neither updates nor measures for a typed key, and still sees its own content change after it', async () => {
    const view = makeView('Intro\n\n' + T);
    const c = cell(view, 0, 0);
    c.focus();
    let updates = 0;
    const update = view.update.bind(view);
    view.update = (trs) => {
      updates++;
      update(trs);
    };
    const measures: number[] = [];
    const requestMeasure = view.requestMeasure.bind(view);
    view.requestMeasure = (req) => {
      measures.push(updates);
      requestMeasure(req);
    };
    for (const ch of 'xy') {
      c.dispatchEvent(new InputEvent('beforeinput', { bubbles: true, cancelable: true, inputType: 'insertText', data: ch }));
      typeKey(c, ch);
      await Promise.resolve();
    }
    expect([updates, measures]).toEqual([0, []]);
    await afterPaint();
    expect(view.state.doc.line(5).text).toBe('| 1xy | 2 |');
    expect(readCellText(c)).toBe('1xy');
    // Text changed in the editor's own lines after the keys is still read into the document.
    (view.contentDOM.querySelector('.cm-line')!.firstChild as Text).appendData('!');
    await Promise.resolve();
    expect(view.state.doc.line(1).text).toBe('Intro!');
  });

  it('a beforeinput that edits nothing leaves the editor watching its content from the next task', async () => {
    const view = makeView('Intro\n\n' + T);
    const c = cell(view, 0, 0);
    c.focus();
    c.dispatchEvent(new InputEvent('beforeinput', { bubbles: true, cancelable: true, inputType: 'deleteContentBackward' }));
    await new Promise((r) => setTimeout(r, 0));
    (view.contentDOM.querySelector('.cm-line')!.firstChild as Text).appendData('!');
    await Promise.resolve();
    expect(view.state.doc.line(1).text).toBe('Intro!');
  });

  it('a change elsewhere in the table before the write keeps the typed text', async () => {
    const view = makeView(T);
    const c = cell(view, 0, 1);
    c.focus();
    typeKey(c, 'x');
    // The header rewritten by another hand: the table is drawn again while the key waits.
    view.dispatch({ changes: { from: 2, to: 3, insert: 'A' } });
    expect(readCellText(c)).toBe('2x');
    await afterPaint();
    expect(view.state.doc.toString()).toBe('| A | b |\n|---|---|\n| 1 | 2x |\n');
  });
});

describe('rewrites draw only what changed', () => {
  const T = '| a | b | c |\n|:-:|---|--:|\n| 1 | 2 | 3 |\n| 4 | 5 | 6 |\n| 7 | 8 | 9 |\n';
  const mousedown = (el: Element) => el.dispatchEvent(new MouseEvent('mousedown', { bubbles: true, cancelable: true }));

  it('Add row keeps the drawn cells', () => {
    const view = makeView(T);
    const before = cells(view);
    mousedown(view.dom.querySelector('.cm-md-tbl-addrow')!);
    const after = cells(view);
    expect(after.slice(0, before.length)).toEqual(before);
    expect(after).toHaveLength(before.length + 3);
  });

  it('after Delete row the kept rows act for their new places', () => {
    const view = makeView(T);
    const seven = cell(view, 2, 0);
    mousedown(view.dom.querySelectorAll('.cm-md-tbl-delrow')[0]);
    expect(view.state.doc.toString()).toBe('| a | b | c |\n| :---: | --- | ---: |\n| 4 | 5 | 6 |\n| 7 | 8 | 9 |\n');
    expect(cell(view, 1, 0)).toBe(seven);
    seven.focus();
    insertIntoCell(seven, 1, 1, '!');
    expect(view.state.doc.line(4).text).toBe('| 7! | 8 | 9 |');
    mousedown(view.dom.querySelectorAll('.cm-md-tbl-delrow')[1]);
    expect(view.state.doc.toString()).toBe('| a | b | c |\n| :---: | --- | ---: |\n| 4 | 5 | 6 |\n');
  });

  it('Delete column keeps the other cells, their alignment and the column buttons in order', () => {
    const view = makeView(T);
    const five = cell(view, 1, 1);
    mousedown(view.dom.querySelectorAll('.cm-md-tbl-colctrl .cm-md-tbl-del')[0]);
    expect(view.state.doc.toString()).toBe('| b | c |\n| --- | ---: |\n| 2 | 3 |\n| 5 | 6 |\n| 8 | 9 |\n');
    expect(cell(view, 1, 0)).toBe(five);
    expect([...view.dom.querySelectorAll('th')].map((th) => [th.dataset.col, th.style.textAlign])).toEqual([['0', ''], ['1', 'right']]);
    expect([...view.dom.querySelectorAll('tbody tr')].map((tr) => tr.querySelector('td')?.querySelector('.cm-md-tbl-delrow') !== null)).toEqual([true, true, true]);
    mousedown(view.dom.querySelectorAll('.cm-md-tbl-colctrl .cm-md-tbl-del')[1]);
    expect(view.state.doc.toString()).toBe('| b |\n| --- |\n| 2 |\n| 5 |\n| 8 |\n');
  });

  it.each([
    ['the first column', '.cm-md-tbl-colctrl .cm-md-tbl-del', '| b | c |\n| --- | ---: |\n| 2 | 3 |\n| 5 | 6 |\n| 8 | 9 |\n'],
    ['the first row', '.cm-md-tbl-delrow', '| a | b | c |\n| :---: | --- | ---: |\n| 4 | 5 | 6 |\n| 7 | 8 | 9 |\n'],
  ])('deleting %s takes out only its elements and moves none of the kept ones', (_what, selector, text) => {
    const view = makeView(T);
    const before = new Set<Node>(view.dom.querySelectorAll('tr, th, td'));
    const watcher = new MutationObserver(() => {});
    watcher.observe(view.dom.querySelector('table')!, { childList: true, subtree: true });
    mousedown(view.dom.querySelector(selector)!);
    const records = watcher.takeRecords();
    watcher.disconnect();
    const removed = records.flatMap((r) => [...r.removedNodes]);
    const added = records.flatMap((r) => [...r.addedNodes]);
    expect(view.state.doc.toString()).toBe(text);
    // A kept row or cell that was taken out and put back in would be laid out anew.
    const kept = [...view.dom.querySelectorAll('tr, th, td')];
    expect(kept.every((el) => before.has(el))).toBe(true);
    expect(added.filter((n) => before.has(n))).toEqual([]);
    expect(removed.filter((n) => kept.includes(n as Element))).toEqual([]);
  });

  it('an undo draws the table as the document holds it', () => {
    const view = makeView(T);
    mousedown(view.dom.querySelectorAll('.cm-md-tbl-colctrl .cm-md-tbl-del')[1]);
    undo(view);
    expect(view.state.doc.toString()).toBe(T);
    expect(cells(view).map((c) => `${c.dataset.row},${c.dataset.col}:${c.textContent}`)).toEqual(
      ['-1,0:a', '-1,1:b', '-1,2:c', '0,0:1', '0,1:2', '0,2:3', '1,0:4', '1,1:5', '1,2:6', '2,0:7', '2,1:8', '2,2:9'],
    );
    expect([...view.dom.querySelectorAll('th')].map((th) => th.style.textAlign)).toEqual(['center', '', 'right']);
  });
});

describe('a redrawn table matches a fresh drawing', () => {
  // Rows with equal cells, a short row, extra cells and an escaped pipe, so that kept
  // cells change place, alignment and row.
  const T = '| a | b | c | d |\n|:-:|---|--:|:--|\n| 1 | 2 | 3 | 4 |\n| x | x | x | x |\n| 5 | 6 |\n| x | x | x | x | extra |\n| 7 \\| 8 | 9 | 10 | 11 |\n';
  const mousedown = (el: Element) => el.dispatchEvent(new MouseEvent('mousedown', { bubbles: true, cancelable: true }));
  /** Everything a drawing shows and acts on: each host's tag, column and alignment, each cell's place, text and editability, and where the row buttons sit. */
  const drawing = (view: EditorView) =>
    [...view.dom.querySelectorAll('tr')].map((tr) =>
      [...tr.children].map((host) => {
        const c = host.querySelector<HTMLElement>('.cm-md-tablecell')!;
        const del = host.querySelector(':scope > .cm-md-tbl-delrow') ? '×' : '';
        const ctrl = host.querySelector(':scope > .cm-md-tbl-colctrl') ? '^' : '';
        return `${del}${ctrl}${host.tagName}[${(host as HTMLElement).dataset.col}|${(host as HTMLElement).style.textAlign}] ${c.dataset.row},${c.dataset.col}${c.hasAttribute('data-editable') ? 'e' : ''}:${c.textContent}`;
      }),
    );
  type Step = (view: EditorView) => void;
  const delCol = (i: number): Step => (v) => mousedown(v.dom.querySelectorAll('.cm-md-tbl-colctrl .cm-md-tbl-del')[i]);
  const delRow = (i: number): Step => (v) => mousedown(v.dom.querySelectorAll('.cm-md-tbl-delrow')[i]);
  const addRow: Step = (v) => mousedown(v.dom.querySelector('.cm-md-tbl-addrow')!);
  const addCol: Step = (v) => mousedown(v.dom.querySelector('.cm-md-tbl-addcol')!);
  const undoStep: Step = (v) => undo(v);
  const typeIn = (row: number, col: number): Step => (v) => {
    const c = cell(v, row, col);
    c.focus();
    insertIntoCell(c, 0, 0, 'x');
    c.blur();
  };

  it.each<[string, Step[]]>([
    ['delete the first column', [delCol(0)]],
    ['delete a middle column, then another', [delCol(1), delCol(1)]],
    ['delete the last column', [delCol(3)]],
    ['delete the first row, then the last', [delRow(0), delRow(3)]],
    ['add a row and a column', [addRow, addCol]],
    ['delete a row equal to a later one', [delRow(1)]],
    ['add a row, then delete the row before it, undo', [addRow, delRow(4), undoStep]],
    ['delete a column, undo', [delCol(2), undoStep]],
    ['delete a row and a column, undo both', [delRow(1), delCol(0), undoStep, undoStep]],
    ['type into a cell so that it equals its neighbours, then delete a column', [typeIn(1, 0), delCol(0)]],
    ['type into a cell, then undo', [typeIn(0, 0), undoStep]],
    ['type into a cell, undo, redo', [typeIn(0, 1), undoStep, (v) => redo(v)]],
  ])('%s', (_name, steps) => {
    const view = makeView(`Intro\n\n${T}\nEnd\n`);
    for (const step of steps) step(view);
    const again = makeView(view.state.doc.toString());
    expect(drawing(view)).toEqual(drawing(again));
  });
});

describe('long tables', () => {
  const longTable = (rows: number) =>
    ['Above', '', '| n | text |', '|---|---|', ...Array.from({ length: rows }, (_, i) => `| ${i} | row ${i} |`), '', 'Below', ''].join('\n');
  const body = (view: EditorView) => view.dom.querySelector('tbody')!;

  it('from 100 rows on the body is marked for drawing only the cells near the view, and unmarked below that', () => {
    const short = makeView(longTable(99));
    expect(body(short).classList.contains('cm-md-table-long')).toBe(false);
    short.dispatch({ changes: { from: short.state.doc.line(102).to, insert: '\n| 99 | row 99 |' } });
    expect(body(short).classList.contains('cm-md-table-long')).toBe(true);
    const long = makeView(longTable(100));
    expect(body(long).classList.contains('cm-md-table-long')).toBe(true);
    long.dispatch({ changes: { from: long.state.doc.line(104).from - 1, to: long.state.doc.line(104).to } });
    expect(body(long).classList.contains('cm-md-table-long')).toBe(false);
  });

  it('a cell edit keeps the height the table was drawn at, so the editor need not place the view again', () => {
    const observers: (() => void)[] = [];
    const saved = globalThis.ResizeObserver;
    globalThis.ResizeObserver = class {
      constructor(private readonly callback: ResizeObserverCallback) {}
      observe() {
        observers.push(() => this.callback([], this as unknown as ResizeObserver));
      }
      unobserve() {}
      disconnect() {}
    } as unknown as typeof ResizeObserver;
    const rect = Element.prototype.getBoundingClientRect;
    Element.prototype.getBoundingClientRect = function (this: Element) {
      return this.classList.contains('cm-md-tableblock') ? new DOMRect(0, 0, 500, 4321) : rect.call(this);
    };
    try {
      const view = makeView(longTable(120));
      for (const fire of observers) fire();
      const widget = () => {
        let found: { estimatedHeight: number } | null = null;
        view.state.field(tableField).decorations.between(0, view.state.doc.length, (_a, _b, deco) => {
          found = deco.spec.widget;
        });
        return found!;
      };
      expect(widget().estimatedHeight).toBe(4321);
      const c = cell(view, 60, 1);
      c.focus();
      insertIntoCell(c, 2, 2, 'typed');
      expect(view.state.doc.line(65).text).toBe('| 60 | rotypedw 60 |');
      expect(widget().estimatedHeight).toBe(4321);
    } finally {
      globalThis.ResizeObserver = saved;
      Element.prototype.getBoundingClientRect = rect;
    }
  });

  it('hand their cells to the parser when the page is idle, for a later column edit; a closed view does not', () => {
    vi.mocked(storeTableCells).mockClear();
    const waiting = new Map<number, () => void>();
    vi.stubGlobal('requestIdleCallback', (run: () => void) => {
      waiting.set(waiting.size + 1, run);
      return waiting.size;
    });
    vi.stubGlobal('cancelIdleCallback', (id: number) => waiting.delete(id));
    try {
      const view = makeView(`${longTable(120)}\n| short | table |\n|---|---|\n| 1 | 2 |\n`);
      const closed = makeView(longTable(150));
      closed.destroy();
      expect(storeTableCells).not.toHaveBeenCalled();
      for (const run of waiting.values()) run();
      expect(vi.mocked(storeTableCells).mock.calls).toEqual([[syntaxTree(view.state), view.state.doc.line(3).from]]);
    } finally {
      vi.unstubAllGlobals();
    }
  });

  it('cell edits then an edit above the table leave the table as a fresh look finds it, still drawn', () => {
    const view = makeView(longTable(120));
    const table = view.dom.querySelector('table');
    for (const [row, text] of [[3, 'a'], [90, 'ไทย'], [3, '|']] as const) {
      const c = cell(view, row, 1);
      c.focus();
      insertIntoCell(c, 0, 0, text);
    }
    view.dispatch({ changes: { from: 0, insert: 'More ' } });
    const doc = view.state.doc.toString();
    expect(doc).toContain('| 3 | \\|arow 3 |\n');
    expect(doc).toContain('| 90 | ไทยrow 90 |\n');
    expect(tableBlocksOf(view.state)).toEqual(tableBlocksOf(settled(EditorState.create({ doc, extensions: [editorMarkdown(), tableField] }))));
    expect(view.dom.querySelector('table')).toBe(table);
  });
});

describe('a table too long to keep in the page', () => {
  const ROWS = 600;
  const LINE = 38;
  const note = () =>
    ['Above', '', '| n | text |', '|---|---|', ...Array.from({ length: ROWS }, (_, i) => (i % 7 ? `| ${i} | row ${i} |` : `| ${i} |`)), '', 'Below', ''].join('\n');
  const body = (view: EditorView) => view.dom.querySelector('tbody')!;
  /** The body as drawn: each row's first cell's place, each spacer as `~` and the rows it stands for. */
  const shown = (view: EditorView) =>
    [...body(view).rows].map((tr) =>
      tr.classList.contains(SPACER_CLASS) ? `~${tr.dataset.rows}` : Number(tr.querySelector<HTMLElement>('.cm-md-tablecell')!.dataset.row),
    );
  const runs = (list: (string | number)[]) => {
    const out: string[] = [];
    for (const item of list) {
      const last = out[out.length - 1];
      if (typeof item === 'number' && last && /^\d+-\d+$/.test(last) && Number(last.split('-')[1]) === item - 1) out[out.length - 1] = `${last.split('-')[0]}-${item}`;
      else out.push(typeof item === 'number' ? `${item}-${item}` : item);
    }
    return out;
  };
  const frames = async () => {
    for (let i = 0; i < 3; i++) await new Promise((r) => requestAnimationFrame(r));
  };

  /** A view of 400 px whose rows are 38 px high, scrolled to `row` at the top of the view. */
  let scrolledTo = 0;
  const saved: { clientHeight?: PropertyDescriptor; rect?: typeof Element.prototype.getBoundingClientRect } = {};
  beforeEach(() => {
    scrolledTo = 0;
    saved.clientHeight = Object.getOwnPropertyDescriptor(HTMLElement.prototype, 'clientHeight');
    saved.rect = Element.prototype.getBoundingClientRect;
    Object.defineProperty(HTMLElement.prototype, 'clientHeight', {
      configurable: true,
      get(this: HTMLElement) {
        return this.classList.contains('cm-scroller') ? 400 : 0;
      },
    });
    const rect = saved.rect;
    Element.prototype.getBoundingClientRect = function (this: Element) {
      if (this.classList.contains('cm-scroller')) return new DOMRect(0, 0, 800, 400);
      if (this.tagName === 'TBODY') return new DOMRect(0, -scrolledTo * LINE, 800, ROWS * LINE);
      if (this.tagName === 'TR' && !this.classList.contains(SPACER_CLASS) && this.closest('tbody')) return new DOMRect(0, 1000, 800, LINE);
      return rect.call(this);
    };
  });
  afterEach(() => {
    if (saved.clientHeight) Object.defineProperty(HTMLElement.prototype, 'clientHeight', saved.clientHeight);
    Element.prototype.getBoundingClientRect = saved.rect!;
  });

  it('keeps the rows near the view, and spacers as high as the rows they stand for', async () => {
    const view = makeView(note());
    // Before the first measuring, a screenful of the window's height (768 px here) and the margin.
    expect(runs(shown(view))).toEqual(['0-60', '~539']);
    expect(body(view).querySelector<HTMLElement>(`.${SPACER_CLASS} td`)!.style.height).toBe(`${539 * LINE}px`);
    scrolledTo = 300;
    view.scrollDOM.dispatchEvent(new Event('scroll'));
    await frames();
    // The view shows rows 300 to 310; 20 more on either side.
    expect(runs(shown(view))).toEqual(['~280', '280-330', '~269']);
    expect([...body(view).querySelectorAll<HTMLElement>(`.${SPACER_CLASS} td`)].map((td) => td.style.height)).toEqual([`${280 * LINE}px`, `${269 * LINE}px`]);
    // Scrolling within the kept rows draws nothing anew.
    const tr = body(view).rows[20];
    scrolledTo = 310;
    view.scrollDOM.dispatchEvent(new Event('scroll'));
    await frames();
    expect(body(view).rows[20]).toBe(tr);
  });

  it('a cell typed into keeps what it shows, trailing blank and all, and the focus, as the kept rows move away from it and back, and the next keys add to it', async () => {
    const view = makeView(note());
    scrolledTo = 300;
    view.scrollDOM.dispatchEvent(new Event('scroll'));
    await frames();
    const c = cell(view, 302, 1);
    c.focus();
    typeKey(c, 'x');
    typeKey(c, ' ');
    await afterPaint();
    expect(view.state.doc.toString()).toContain('\n| 302 | row 302x |\n');
    // Scrolled far away: the kept rows are drawn anew, the focused one among them.
    scrolledTo = 100;
    view.scrollDOM.dispatchEvent(new Event('scroll'));
    await frames();
    expect(runs(shown(view))).toEqual(['~80', '80-130', '~171', '302-302', '~297']);
    expect([document.activeElement, readCellText(c)]).toEqual([c, 'row 302x ']);
    typeKey(c, 'y');
    await afterPaint();
    expect(view.state.doc.toString()).toContain('\n| 302 | row 302x y |\n');
    // Back among the kept rows, the focused row takes its place there with the focus.
    scrolledTo = 300;
    view.scrollDOM.dispatchEvent(new Event('scroll'));
    await frames();
    expect(runs(shown(view))).toEqual(['~280', '280-330', '~269']);
    expect([document.activeElement, readCellText(c)]).toEqual([c, 'row 302x y']);
    typeKey(c, 'z');
    await afterPaint();
    expect(view.state.doc.toString()).toContain('\n| 302 | row 302x yz |\n');
  });

  it('Tab, arrows, row deletion and a rewrite act on the right rows; the focused row stays in the page', async () => {
    const view = makeView(note());
    // The kept rows end at 349, just before a short row.
    scrolledTo = 319;
    view.scrollDOM.dispatchEvent(new Event('scroll'));
    await frames();
    // Tab from the last kept row walks on past the short row's missing cell into the next row, drawn for it.
    cell(view, 349, 1).focus();
    press(document.activeElement as HTMLElement, 'Tab');
    press(document.activeElement as HTMLElement, 'Tab');
    expect(document.activeElement).toBe(cell(view, 351, 0));
    press(document.activeElement as HTMLElement, 'ArrowDown');
    expect(document.activeElement).toBe(cell(view, 352, 0));
    press(document.activeElement as HTMLElement, 'ArrowUp');
    press(document.activeElement as HTMLElement, 'ArrowUp');
    expect(document.activeElement).toBe(cell(view, 350, 0));
    // Scrolled far away, the focused row is still there, between two spacers.
    scrolledTo = 100;
    view.scrollDOM.dispatchEvent(new Event('scroll'));
    await frames();
    expect(runs(shown(view))).toEqual(['~80', '80-130', '~219', '350-350', '~249']);
    // A row's delete button deletes its own row, spacers or not.
    body(view).rows[6].querySelector<HTMLElement>('.cm-md-tbl-delrow')!.dispatchEvent(new MouseEvent('mousedown', { bubbles: true, cancelable: true }));
    expect(view.state.doc.toString()).toContain('\n| 84 |  |\n| 86 | row 86 |\n');
    // The rewrite wrote the short rows out in full, so the focused row was drawn anew, and
    // the row at its place drawn for the focus before the editor took it.
    expect(runs(shown(view))).toEqual(['~80', '80-130', '~219', '350-350', '~248']);
    // Deleting a column redraws the kept rows only, and each holds its own cells.
    view.dom.querySelectorAll<HTMLElement>('.cm-md-tbl-colctrl .cm-md-tbl-del')[0].dispatchEvent(new MouseEvent('mousedown', { bubbles: true, cancelable: true }));
    expect(view.state.doc.toString()).toContain('\n| row 1 |\n| row 2 |\n');
    expect(cell(view, 100, 0).textContent).toBe('row 101');
    expect(runs(shown(view))).toEqual(['~80', '80-130', '~219', '350-350', '~248']);
    expect(body(view).querySelector<HTMLTableCellElement>(`.${SPACER_CLASS} td`)!.colSpan).toBe(1);
  });
});
