// Inserting a generated text: where it goes, what reaches the clipboard, and the
// status line for each outcome.
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { native } from '../workspace/test-support/fakeNative';
import { Workspace } from '../workspace/workspace';
import { NO_SET_STATUS, generateAndInsertToken, insertGeneratedToken } from './insertToken';
import { TOKEN_GEN_KEY } from './tokenGen';

vi.mock('../shell/invoke', async () => (await import('../workspace/test-support/fakeNative')).invokeModule);

const WRITE = 'plugin:clipboard-manager|write_text';

beforeEach(() => {
  native.reset();
  localStorage.clear();
});
afterEach(() => vi.restoreAllMocks());

function workspaceWithEditor(withEditor: boolean) {
  const ws = new Workspace();
  const editor = { getCursorLine: () => 1, undo: vi.fn(), redo: vi.fn(), insertText: vi.fn() };
  if (withEditor) ws.editors.set(ws.activeTab()!.id, editor);
  return { ws, editor };
}

describe('insertGeneratedToken', () => {
  it('goes into a focused table cell at its selection, not the editor', async () => {
    const { ws, editor } = workspaceWithEditor(true);
    const cell = document.createElement('div');
    cell.className = 'cm-md-tablecell';
    cell.tabIndex = -1;
    cell.textContent = 'ab';
    document.body.append(cell);
    cell.focus();
    const range = document.createRange();
    range.setStart(cell.firstChild!, 1);
    range.setEnd(cell.firstChild!, 1);
    document.getSelection()!.removeAllRanges();
    document.getSelection()!.addRange(range);
    const input = vi.fn();
    cell.addEventListener('input', input);
    await insertGeneratedToken(ws, 'X|Y');
    expect(cell.textContent).toBe('aX|Yb');
    expect(input).toHaveBeenCalledOnce();
    expect(editor.insertText).not.toHaveBeenCalled();
    expect(ws.get().status).toBe('Generated, inserted and copied');
    cell.remove();
    ws.dispose();
  });

  it.each([
    ['inserted and copied', true, false, 'Generated, inserted and copied'],
    ['copied only', false, false, 'Generated and copied to the clipboard'],
    ['inserted, the copy refused', true, true, 'Generated and inserted (could not copy it)'],
    ['neither', false, true, 'Could not copy'],
  ])('%s', async (_name, withEditor, refuse, status) => {
    if (refuse) native.failing.set(WRITE, 'no clipboard');
    const { ws, editor } = workspaceWithEditor(withEditor);
    await insertGeneratedToken(ws, 'Secret-1');
    if (withEditor) expect(editor.insertText).toHaveBeenCalledWith('Secret-1');
    expect(ws.get().status).toBe(status);
    ws.dispose();
  });

  it('says what to do when the stored options allow no character, and inserts nothing', async () => {
    localStorage.setItem(
      TOKEN_GEN_KEY,
      JSON.stringify({ lower: false, upper: false, digits: false, symbols: false }),
    );
    const { ws, editor } = workspaceWithEditor(true);
    await generateAndInsertToken(ws);
    expect(editor.insertText).not.toHaveBeenCalled();
    expect(native.calls.some((c) => c.cmd === WRITE)).toBe(false);
    expect(ws.get().status).toBe(NO_SET_STATUS);
    ws.dispose();
  });
});
