import { afterEach, describe, expect, it } from 'vitest';
import { EditorState } from '@codemirror/state';
import { EditorView } from '@codemirror/view';
import { holdPlace, insertRecognisedText, releasePlace } from './ocrInsert';

const views: EditorView[] = [];
function editor(doc: string): EditorView {
  const parent = document.createElement('div');
  document.body.appendChild(parent);
  const view = new EditorView({ state: EditorState.create({ doc }), parent });
  views.push(view);
  return view;
}

afterEach(() => {
  for (const v of views.splice(0)) v.destroy();
  document.body.innerHTML = '';
});

const PICTURE = '![](assets/scan.png)';

describe('recognised text under the picture', () => {
  it('goes after the picture line, before what follows', () => {
    const view = editor(`${PICTURE}\nnext`);
    const place = holdPlace(view, PICTURE.length);
    expect(insertRecognisedText(place, 'Hello')).toBe(true);
    expect(view.state.doc.toString()).toBe(`${PICTURE}\n\nHello\nnext`);
  });

  it('follows edits made above the picture while it was read', () => {
    const view = editor(`intro\n${PICTURE} tail\nnext`);
    const place = holdPlace(view, 6 + PICTURE.length);
    view.dispatch({ changes: { from: 0, insert: '# Title\n\n' } });
    view.dispatch({ changes: { from: 9, to: 9 + 'intro'.length, insert: 'a longer intro' } });
    expect(insertRecognisedText(place, 'Hello')).toBe(true);
    expect(view.state.doc.toString()).toBe(`# Title\n\na longer intro\n${PICTURE} tail\n\nHello\nnext`);
  });

  it('drops an answer once the editor is gone, and one whose place was released', () => {
    const view = editor(PICTURE);
    const place = holdPlace(view, PICTURE.length);
    view.destroy();
    expect(insertRecognisedText(place, 'late')).toBe(false);

    const other = editor(PICTURE);
    const released = holdPlace(other, PICTURE.length);
    releasePlace(released);
    expect(insertRecognisedText(released, 'late')).toBe(false);
    expect(other.state.doc.toString()).toBe(PICTURE);
  });

  it('keeps two pending answers apart', () => {
    const view = editor(`${PICTURE}\n${PICTURE}`);
    const first = holdPlace(view, PICTURE.length);
    const second = holdPlace(view, 2 * PICTURE.length + 1);
    expect(insertRecognisedText(second, 'two')).toBe(true);
    expect(insertRecognisedText(first, 'one')).toBe(true);
    expect(view.state.doc.toString()).toBe(`${PICTURE}\n\none\n${PICTURE}\n\ntwo`);
  });
});
