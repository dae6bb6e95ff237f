import { history } from '@codemirror/commands';
import { ensureSyntaxTree } from '@codemirror/language';
import { EditorState } from '@codemirror/state';
import { EditorView } from '@codemirror/view';
import { afterEach, describe, expect, it } from 'vitest';
import { editorMarkdown } from './editorMarkdown';
import { tableBlocksOf, tableField } from './liveTables';
import { cellSelection, focusedTableCell, formatCell, formatFocusedCell, insertIntoCell, readCellText, setCellSelection } from './tableCells';

Range.prototype.getClientRects ??= () => Object.assign([], { item: () => null }) as unknown as DOMRectList;
Range.prototype.getBoundingClientRect ??= () => new DOMRect();

const views: EditorView[] = [];
afterEach(() => {
  for (const v of views.splice(0)) v.destroy();
  document.body.replaceChildren();
});

function makeView(doc: string, readOnly = false): EditorView {
  const parent = document.createElement('div');
  document.body.append(parent);
  let state = EditorState.create({ doc, extensions: [editorMarkdown(), history(), EditorState.readOnly.of(readOnly), tableField] });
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
});
