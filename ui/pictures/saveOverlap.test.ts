// Saves that overlap pictures moving after a first save: the second save waits for
// the move, and the disk, the tab and the editor end with the newest text.
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { EditorState } from '@codemirror/state';
import { EditorView } from '@codemirror/view';
import { native } from '../workspace/test-support/fakeNative';
import { Workspace } from '../workspace/workspace';

vi.mock('../shell/invoke', async () => {
  const { invokeModule } = await import('../workspace/test-support/fakeNative');
  return {
    ...invokeModule,
    invoke: vi.fn(async (cmd: string, args?: Record<string, unknown>) => {
      const answer = await invokeModule.invoke(cmd, args);
      return cmd === 'save_image_bytes' ? `image.${String(args?.ext)}` : answer;
    }),
  };
});

const DATA = 'data:image/png;base64,AAAA';
let ws: Workspace;
let view: EditorView;

beforeEach(() => {
  native.reset();
  localStorage.clear();
  const text = `![](${DATA})\n`;
  ws = new Workspace({
    tabs: [{ id: 'u', name: 'new-1.md', path: null, content: text, savedContent: '' }],
    activeTabId: 'u',
  });
  const pane = document.createElement('div');
  pane.className = 'editor-pane';
  pane.dataset.tabId = 'u';
  document.body.append(pane);
  // The editor hands every change to its tab, as the page's editor does.
  view = new EditorView({
    state: EditorState.create({
      doc: text,
      extensions: EditorView.updateListener.of((u) => {
        if (u.docChanged) ws.setTabContent('u', u.state.doc.toString());
      }),
    }),
    parent: pane,
  });
});

afterEach(() => {
  view.destroy();
  ws.dispose();
  document.body.innerHTML = '';
});

describe('a save while pictures move after the first save', () => {
  it('waits for the move and writes the newest text once', async () => {
    native.dialogAnswers = ['/n/note.md'];
    const held = native.hold('save_image_bytes');
    const first = ws.handleSave();
    await held.reached;
    // Typing and a second Ctrl+S while the picture is being written.
    view.dispatch({ changes: { from: 0, insert: 'typed ' } });
    const second = ws.handleSave();
    held.release();
    await Promise.all([first, second]);

    const expected = 'typed ![](assets/image.png)\n';
    expect(view.state.doc.toString()).toBe(expected);
    expect(native.files.get('/n/note.md')?.text).toBe(expected);
    const tab = ws.get().tabs[0];
    expect(tab).toMatchObject({ path: '/n/note.md', content: expected, savedContent: expected });
    expect(native.names().filter((c) => c === 'save_image_bytes')).toHaveLength(1);
    expect(native.names().filter((c) => c === 'plugin:dialog|save')).toHaveLength(1);
    expect(ws.get().status).toBe('Saved note.md');
  });
});
