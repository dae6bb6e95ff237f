import { act, cleanup, render } from '@testing-library/react';
import { EditorView } from '@codemirror/view';
import { afterAll, afterEach, beforeAll, beforeEach, describe, expect, it, vi } from 'vitest';
import { native } from './test-support/fakeNative';
import { App } from './App';
import { Workspace, activeTabOf } from './workspace';
import { flushPendingEditorChanges } from '../editor/MarkdownEditor';
import { installEditorEnvironment } from '../editor/editorEnvironment';

vi.mock('../shell/invoke', async () => (await import('./test-support/fakeNative')).invokeModule);

// The real editor inside the frame: the frame installs this in the page.
let removeEditorEnvironment: () => void;
beforeAll(() => {
  removeEditorEnvironment = installEditorEnvironment();
});
afterAll(() => removeEditorEnvironment());

let ws: Workspace;
beforeEach(() => {
  native.reset();
  localStorage.clear();
  ws = new Workspace();
});
afterEach(() => {
  cleanup();
  ws.dispose();
});

const view = () => EditorView.findFromDOM(document.querySelector('.editor-pane:not([hidden]) .cm-editor') as HTMLElement)!;

async function openTyped() {
  native.put('/n/a.md', 'on disk');
  render(<App workspace={ws} />);
  await act(async () => {
    await ws.startUp();
    await ws.openPathInTab('/n/a.md');
  });
  act(() => view().dispatch({ changes: { from: 0, insert: 'x' } }));
  act(() => flushPendingEditorChanges());
  const id = activeTabOf(ws.get())!.id;
  expect(ws.tab(id)!.content).toBe('xon disk');
  return id;
}

describe('the text between a tab and its editor', () => {
  it('a save replaces the tab with its text unchanged: the editor keeps its document', async () => {
    const id = await openTyped();
    const doc = view().state.doc;
    await act(async () => {
      await ws.handleSave();
    });
    expect(ws.tab(id)).toMatchObject({ content: 'xon disk', savedContent: 'xon disk' });
    expect(view().state.doc).toBe(doc);
  });

  it.each([
    ['a text of another length', 'changed on disk'],
    ['a text of the same length', 'xON DISK'],
    ['the text before the typing', 'on disk'],
  ])('a reload after typing and saving brings %s into the editor', async (_name, onDisk) => {
    const id = await openTyped();
    await act(async () => {
      await ws.handleSave();
    });
    native.put('/n/a.md', onDisk);
    await act(async () => {
      await ws.reloadTab(id);
    });
    expect(ws.tab(id)!.content).toBe(onDisk);
    expect(view().state.doc.toString()).toBe(onDisk);
  });
});
