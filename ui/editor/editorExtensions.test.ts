import { EditorSelection, EditorState } from '@codemirror/state';
import { EditorView } from '@codemirror/view';
import { search } from '@codemirror/search';
import { afterEach, describe, expect, it } from 'vitest';
import { activeFormatsEqual, EMPTY_ACTIVE_FORMATS, type ActiveFormats, type FormatName } from './activeFormats';
import { boxSelection, moveColumnBox, type ColumnBox } from './columnSelection';
import { dataUriLabel, findDataUris } from './dataUriChips';
import { createEditorSearch } from './editorSearch';
import { parseStoredFontSize } from './editorFontSize';

const formats = (heading: number, ...names: FormatName[]): ActiveFormats => ({ formats: new Set(names), heading });

describe('ActiveFormats equality', () => {
  it.each([
    ['both empty', EMPTY_ACTIVE_FORMATS, formats(0), true],
    ['same names in another order', formats(2, 'bold', 'italic'), formats(2, 'italic', 'bold'), true],
    ['other heading', formats(1, 'bold'), formats(2, 'bold'), false],
    ['one name more', formats(0, 'bold'), formats(0, 'bold', 'strike'), false],
    ['same size, other names', formats(0, 'bold', 'taskList'), formats(0, 'bold', 'bulletList'), false],
  ])('%s', (_name, a, b, equal) => {
    expect(activeFormatsEqual(a, b)).toBe(equal);
    expect(activeFormatsEqual(b, a)).toBe(equal);
  });
});

describe('keyboard column selection', () => {
  const doc = 'long line here\nab\n\tx\nanother long one';
  const state = EditorState.create({ doc, extensions: EditorState.allowMultipleSelections.of(true) });
  const texts = (box: ColumnBox) => boxSelection(state, box).ranges.map((r) => state.sliceDoc(r.from, r.to));

  it('short lines get a caret at their end, long lines a range of the box width', () => {
    const box: ColumnBox = { anchor: { line: 1, col: 3 }, head: { line: 4, col: 7 } };
    // The tab reaches column 4, so its x lies inside the box.
    expect(texts(box)).toEqual(['g li', '', 'x', 'ther']);
    const sel = boxSelection(state, box);
    expect(sel.ranges[1].from).toBe(sel.ranges[1].to);
    expect(sel.mainIndex).toBe(3);
  });

  it('counts a tab to its tab stop', () => {
    expect(texts({ anchor: { line: 3, col: 4 }, head: { line: 3, col: 5 } })).toEqual(['x']);
  });

  it('the main range is the first when the head is above the anchor', () => {
    expect(boxSelection(state, { anchor: { line: 4, col: 0 }, head: { line: 1, col: 2 } }).mainIndex).toBe(0);
  });

  it('starts from the main selection and keeps the head within the document', () => {
    const at = EditorState.create({ doc, selection: EditorSelection.cursor(2) });
    expect(moveColumnBox(at, null, -1, 1)).toEqual({ anchor: { line: 1, col: 2 }, head: { line: 1, col: 3 } });
    expect(moveColumnBox(at, { anchor: { line: 4, col: 0 }, head: { line: 4, col: 0 } }, 1, -1).head).toEqual({
      line: 4,
      col: 0,
    });
  });

  it('never cuts a Thai character apart', () => {
    // กิ and น้ำ are one character each on screen, however many code points they hold.
    const thai = EditorState.create({ doc: 'กินข้าว\nน้ำใจ' });
    const sel = boxSelection(thai, { anchor: { line: 1, col: 0 }, head: { line: 2, col: 2 } });
    expect(sel.ranges.map((r) => thai.sliceDoc(r.from, r.to))).toEqual(['กิน', 'น้ำใ']);
  });
});

describe('data-URI chips', () => {
  const b64 = (n: number, pad = '') => 'A'.repeat(n - pad.length) + pad;
  it.each([
    ['a 150-character URI stays text', `x ![](data:image/png;base64,${b64(128)})`, []],
    ['a PNG of 200 characters', `![](data:image/png;base64,${b64(180)})`, ['PNG · 135 B']],
    ['SVG loses +xml', `data:image/svg+xml;base64,${b64(400, '=')}`, ['SVG · 299 B']],
    ['not a picture', `data:application/pdf;base64,${b64(4000, '==')}`, ['data · 3 KB']],
    ['parameters and any case', `DATA:image/JPEG;charset=x;name=a-b;BASE64,${b64(2000000)}`, ['JPEG · 1.4 MB']],
  ])('%s', (_name, line, labels) => {
    expect(findDataUris(line.padEnd(200, ' ')).map((m) => m.label)).toEqual(labels);
  });

  it('reports sizes in B, KB and MB', () => {
    expect(dataUriLabel('image/gif', b64(1364))).toBe('GIF · 1023 B');
    expect(dataUriLabel('image/gif', b64(1368))).toBe('GIF · 1 KB');
    expect(dataUriLabel(undefined, b64(1398104))).toBe('data · 1.0 MB');
  });

  it('the match covers the URI only', () => {
    const line = `see ![p](data:image/png;base64,${b64(300)}) after`;
    const [m] = findDataUris(line);
    expect(line.slice(m.from, m.to)).toBe(`data:image/png;base64,${b64(300)}`);
  });
});

describe('the find adapter', () => {
  let view: EditorView | null = null;
  afterEach(() => view?.destroy());
  const spec = (query: string, replace = '', regexp = false) => ({
    query,
    replace,
    regexp,
    caseSensitive: false,
    wholeWord: false,
  });
  function editor(doc: string, caret = 0) {
    view = new EditorView({
      state: EditorState.create({ doc, selection: EditorSelection.cursor(caret), extensions: [search()] }),
      parent: document.body,
    });
    return createEditorSearch(() => view);
  }

  it('selects the first match at or after the selection, wrapping', () => {
    const search = editor('a b a b a', 3);
    expect(search.setQuery(spec('a'))).toEqual({ total: 3, current: 2 });
    expect(search.setQuery(spec('b'))).toEqual({ total: 2, current: 2 });
    view!.dispatch({ selection: { anchor: 9 } });
    expect(search.setQuery(spec('a'))).toEqual({ total: 3, current: 1 });
  });

  it('never matches inside what it just wrote', () => {
    const search = editor('a x a', 0);
    search.setQuery(spec('a', 'aa'));
    expect(search.replaceNext()).toEqual({ total: 3, current: 3 });
    expect(view!.state.doc.toString()).toBe('aa x a');
  });

  it.each([
    ['empty', spec('')],
    ['invalid expression', spec('(', '', true)],
  ])('an %s query counts nothing and selects nothing', (_name, query) => {
    const search = editor('abc (', 1);
    expect(search.setQuery(query)).toEqual({ total: 0, current: 0 });
    expect(search.findNext()).toEqual({ total: 0, current: 0 });
    expect(view!.state.selection.main.head).toBe(1);
  });

  it('replaces every match in one change', () => {
    const search = editor('cat cat cat');
    search.setQuery(spec('cat', 'dog'));
    expect(search.replaceAll()).toEqual({ total: 0, current: 0 });
    expect(view!.state.doc.toString()).toBe('dog dog dog');
  });
});

describe('stored text size', () => {
  it.each([
    ['missing', null, 15],
    ['too large', '40', 15],
    ['not a number', 'big', 15],
    ['a fraction is rounded', '12.6', 13],
    ['lowest', '10', 10],
  ])('%s', (_name, raw, size) => {
    expect(parseStoredFontSize(raw)).toBe(size);
  });
});
