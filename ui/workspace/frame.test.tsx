import { act, fireEvent, screen } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { native } from './test-support/fakeNative';
import { startFrame } from './frame';
import { START_ANSWERS_WAIT_MS } from './lifecycle';

vi.mock('../shell/invoke', async () => (await import('./test-support/fakeNative')).invokeModule);
// The editor is a plain text area that can be made to fail while rendering.
const editor = vi.hoisted(() => ({ explode: false }));
vi.mock('../editor/MarkdownEditor', () => ({
  MarkdownEditor: (p: { content: string; onChange?: (t: string) => void }) => {
    if (editor.explode) throw new Error('editor broke');
    return <textarea value={p.content} onChange={(e) => p.onChange?.(e.target.value)} />;
  },
}));

let frame: ReturnType<typeof startFrame> | null = null;

beforeEach(() => {
  native.reset();
  localStorage.clear();
  vi.spyOn(console, 'error').mockImplementation(() => {});
});
afterEach(() => {
  act(() => frame?.unmount());
  frame = null;
  editor.explode = false;
  vi.restoreAllMocks();
});

describe('the start', () => {
  it("sends the start-up's questions to the shell before the first render is drawn", async () => {
    const container = document.createElement('div');
    document.body.append(container);
    await act(async () => {
      frame = startFrame(container);
      // Nothing of the page is rendered yet, and the questions are on their way.
      expect(container.childElementCount).toBe(0);
      expect(native.names().filter((n) => n !== 'diagram_editor_available')).toEqual([
        'load_session',
        'app_platform',
        'open_initial_file',
      ]);
    });
    await act(async () => {
      await vi.waitFor(() => expect(frame!.workspace.get().ready).toBe(true));
    });
    expect(container.childElementCount).toBe(1);
    expect(native.names().filter((n) => n === 'load_session')).toHaveLength(1);
    container.remove();
  });

  it('a session question the shell leaves unanswered holds the first render only a moment', async () => {
    const held = native.hold('load_session');
    const container = document.createElement('div');
    document.body.append(container);
    await act(async () => {
      frame = startFrame(container);
      await held.reached;
    });
    // Drawn while the question is still open; the start waits for the answer.
    await act(() => new Promise((r) => setTimeout(r, START_ANSWERS_WAIT_MS + 50)));
    expect(container.childElementCount).toBe(1);
    expect(frame!.workspace.get().ready).toBe(false);
    await act(async () => {
      held.release();
      await vi.waitFor(() => expect(frame!.workspace.get().ready).toBe(true));
    });
    container.remove();
  });
});

describe('the error page', () => {
  it('"Try again" shows the same workspace, with its unsaved text, started once', async () => {
    const container = document.createElement('div');
    document.body.append(container);
    await act(async () => {
      frame = startFrame(container);
    });
    await act(async () => {
      await vi.waitFor(() => expect(frame!.workspace.get().ready).toBe(true));
    });
    fireEvent.change(screen.getByRole('textbox'), { target: { value: 'typed before the error' } });

    editor.explode = true;
    const ws = frame!.workspace;
    act(() => ws.setTabContent(ws.activeTab()!.id, 'typed before the error, and more'));
    expect(screen.getByText('Penrik hit an error')).toBeTruthy();

    editor.explode = false;
    await act(async () => {
      fireEvent.click(screen.getByRole('button', { name: 'Try again' }));
    });
    expect((screen.getByRole('textbox') as HTMLTextAreaElement).value).toBe('typed before the error, and more');
    expect(native.names().filter((n) => n === 'load_session')).toHaveLength(1);
    container.remove();
  });
});
