import { afterEach, describe, expect, it } from 'vitest';
import { EditorState } from '@codemirror/state';
import { EditorView } from '@codemirror/view';
import { editorMarkdown } from './editorMarkdown';
import { livePreview } from './livePreview';
import { closeImageBar } from './livePictures';

const views: EditorView[] = [];
function live(doc: string, documentPath: string | null, readOnly = false): EditorView {
  const parent = document.createElement('div');
  document.body.appendChild(parent);
  const view = new EditorView({
    state: EditorState.create({
      doc,
      extensions: [editorMarkdown(), livePreview({ hideMarkers: true, documentPath }), EditorState.readOnly.of(readOnly)],
    }),
    parent,
  });
  views.push(view);
  return view;
}

afterEach(() => {
  closeImageBar();
  for (const v of views.splice(0)) v.destroy();
  document.body.innerHTML = '';
});

const DATA = 'data:image/png;base64,iVBORw0KGgo=';
const press = (el: Element) => el.dispatchEvent(new MouseEvent('mousedown', { bubbles: true, cancelable: true }));
const barLinks = () => [...document.querySelectorAll('.cm-md-image-bar .cm-md-image-link')].map((b) => b.textContent);

describe('live pictures', () => {
  it('draws a picture in place of its markup, whatever the selection', () => {
    const view = live(`text\n\n![Alt](${DATA})`, null);
    view.dispatch({ selection: { anchor: view.state.doc.length - 2 } });
    const img = view.dom.querySelector('.cm-md-image img') as HTMLImageElement;
    expect(img.getAttribute('src')).toBe(DATA);
    expect(img.alt).toBe('Alt');
    expect(img.draggable).toBe(false);
    expect(view.contentDOM.textContent).not.toContain('![');
  });

  it('keeps the same picture element while typing above it', () => {
    const view = live(`intro\n\n![a](${DATA})\n`, null);
    const before = view.dom.querySelector('.cm-md-image img');
    view.dispatch({ changes: { from: 0, insert: 'more ' } });
    view.dispatch({ changes: { from: 0, insert: 'typing\n' } });
    expect(view.dom.querySelector('.cm-md-image img')).toBe(before);
  });

  it('shows a reference that does not resolve as its markup, and still opens the bar on it', () => {
    const view = live('![x](../../far.png)', '/n/sub/note.md');
    const span = view.dom.querySelector('.cm-md-image') as HTMLElement;
    expect(span.classList.contains('cm-md-image-missing')).toBe(true);
    expect(span.textContent).toBe('![x](../../far.png)');
    press(span);
    expect(document.querySelector('.cm-md-image-bar-name')?.textContent).toBe('far.png');
  });

  it('offers "Move to ./assets" for an embedded picture only in a saved note', () => {
    const saved = live(`![](${DATA})`, '/n/note.md');
    press(saved.dom.querySelector('.cm-md-image')!);
    expect(document.querySelector('.cm-md-image-bar-name')?.textContent).toBe('(embedded image)');
    expect(barLinks()).toEqual(['Zoom', 'Edit alt', 'Move to ./assets', 'Remove']);
    closeImageBar();
    const untitled = live(`![](${DATA})`, null);
    press(untitled.dom.querySelector('.cm-md-image')!);
    expect(barLinks()).toEqual(['Zoom', 'Edit alt', 'Remove']);
    expect(document.querySelectorAll('.cm-md-image-bar')).toHaveLength(1);
  });

  it('"Edit alt" rewrites the picture without its title; "Remove" deletes it', async () => {
    const view = live(`top\n\n![old](${DATA} "a title") after`, null);
    press(view.dom.querySelector('.cm-md-image')!);
    const edit = [...document.querySelectorAll('.cm-md-image-link')].find((b) => b.textContent === 'Edit alt')!;
    press(edit);
    const input = document.querySelector('.cm-md-image-bar input') as HTMLInputElement;
    expect(input.value).toBe('old');
    input.value = 'new [alt]';
    input.dispatchEvent(new KeyboardEvent('keydown', { key: 'Enter', bubbles: true }));
    expect(view.state.doc.toString()).toBe(`top\n\n![new alt](${DATA}) after`);
    expect(document.querySelector('.cm-md-image-bar')).toBeNull();
    // Typing above after the rewrite: the widget finds its range when the action runs.
    view.dispatch({ changes: { from: 0, insert: 'x' } });
    press(view.dom.querySelector('.cm-md-image')!);
    press([...document.querySelectorAll('.cm-md-image-link')].find((b) => b.textContent === 'Remove')!);
    expect(view.state.doc.toString()).toBe('xtop\n\n after');
  });

  it('closes the bar on Escape and on a press outside', () => {
    const view = live(`![](${DATA})\n\nmore text`, null);
    const span = view.dom.querySelector('.cm-md-image')!;
    press(span);
    expect(span.classList.contains('cm-md-image-active')).toBe(true);
    document.dispatchEvent(new KeyboardEvent('keydown', { key: 'Escape', bubbles: true }));
    expect(document.querySelector('.cm-md-image-bar')).toBeNull();
    expect(span.classList.contains('cm-md-image-active')).toBe(false);
    press(span);
    press(document.body);
    expect(document.querySelector('.cm-md-image-bar')).toBeNull();
    press(span);
    press(span);
    expect(document.querySelector('.cm-md-image-bar')).toBeNull();
  });

  it('opens the viewer on all pictures of the note in Reading mode', () => {
    const view = live(`![one](${DATA})\n\n\`![no](code.png)\`\n\n![two](${DATA})`, null, true);
    const spans = view.dom.querySelectorAll('.cm-md-image');
    expect(spans).toHaveLength(2);
    expect((spans[1] as HTMLElement).title).toBe('Click to zoom');
    (spans[1] as HTMLElement).dispatchEvent(new MouseEvent('click', { bubbles: true }));
    expect(document.querySelector('.dv-counter')?.textContent).toBe('2 / 2');
    expect(document.querySelector('.dv-title')?.textContent).toBe('two');
    window.dispatchEvent(new KeyboardEvent('keydown', { key: 'Escape' }));
    expect(document.querySelector('.diagram-viewer')).toBeNull();
  });
});
