import { act, cleanup, fireEvent, render, renderHook, screen } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { confirmAsk, PromptHost } from './prompt';
import { native } from './test-support/fakeNative';
import { App } from './App';
import { installDropGuard } from './dropGuard';
import { WORD_COUNT_DELAY_MS, useWordCount } from './useWordCount';
import { SYNC_COUNT_LIMIT, countWords } from './wordCount';
import { Workspace } from './workspace';

vi.mock('../shell/invoke', async () => (await import('./test-support/fakeNative')).invokeModule);

beforeEach(() => {
  native.reset();
  localStorage.clear();
});
afterEach(() => {
  cleanup();
  vi.restoreAllMocks();
});

describe('dialogs are modal', () => {
  it('shows a request in a modal dialog of the platform and closes it on the answer', async () => {
    const showModal = vi.spyOn(HTMLDialogElement.prototype, 'showModal');
    render(<PromptHost />);
    let answer: Promise<boolean>;
    act(() => {
      answer = confirmAsk({ title: 'Sure?' });
    });
    const dialog = screen.getByRole('dialog');
    expect(dialog.tagName).toBe('DIALOG');
    expect(dialog.classList.contains('modal-backdrop')).toBe(true);
    expect(showModal).toHaveBeenCalledTimes(1);
    expect((dialog as HTMLDialogElement).open).toBe(true);
    // The platform's Escape closes nothing by itself: the dialog's own rule answers.
    const cancel = new Event('cancel', { cancelable: true });
    dialog.dispatchEvent(cancel);
    expect(cancel.defaultPrevented).toBe(true);
    fireEvent.click(screen.getByRole('button', { name: 'Confirm' }));
    await expect(answer!).resolves.toBe(true);
    expect(screen.queryByRole('dialog')).toBeNull();
  });

  it('stays shown when the platform closes it before an answer', () => {
    render(<PromptHost />);
    act(() => void confirmAsk({ title: 'Sure?' }));
    const dialog = screen.getByRole('dialog') as HTMLDialogElement;
    act(() => dialog.close());
    expect(dialog.open).toBe(true);
  });

  it('no shortcut acts on the editor behind a dialog', async () => {
    native.put('/n/a.md', 'old');
    const ws = new Workspace();
    const { container } = render(<App workspace={ws} />);
    await act(async () => ws.openPathInTab('/n/a.md'));
    act(() => ws.setTabContent(ws.activeTab()!.id, 'typed'));
    let answered: Promise<void>;
    act(() => {
      answered = ws.reloadTab(ws.activeTab()!.id);
    });
    expect(screen.getByRole('dialog').textContent).toContain('a.md has unsaved changes');
    const editor = container.querySelector('.editor-pane:not([hidden]) .cm-content')!;
    for (const init of [{ key: 's', code: 'KeyS' }, { key: 'ห', code: 'KeyS' }, { key: 'w', code: 'KeyW' }]) {
      fireEvent.keyDown(editor, { ...init, ctrlKey: true });
    }
    await act(async () => {
      await new Promise((r) => setTimeout(r, 20));
    });
    expect(native.names()).not.toContain('write_text_file');
    expect(native.files.get('/n/a.md')!.text).toBe('old');
    expect(screen.queryByText('Unsaved changes')).toBeNull();
    fireEvent.click(screen.getByRole('button', { name: 'Cancel' }));
    await act(async () => answered!);
    ws.dispose();
  });
});

describe('the frame around the editor', () => {
  it('shows the path in the status bar with no invisible mark', async () => {
    native.put('/n/notes.md', 'text');
    const ws = new Workspace();
    const { container } = render(<App workspace={ws} />);
    await act(async () => ws.openPathInTab('/n/notes.md'));
    expect(container.querySelector('.status-path')!.textContent).toBe('/n/notes.md');
    ws.dispose();
  });

  it('cancels drags and drops outside the editor, once the frame has installed the guard', () => {
    const remove = installDropGuard();
    document.body.innerHTML = '<div class="tabbar"></div><div class="cm-editor"><div class="cm-content"></div></div>';
    const fire = (selector: string, type: string, handled = false) => {
      const e = new Event(type, { bubbles: true, cancelable: true });
      if (handled) e.preventDefault();
      document.querySelector(selector)!.dispatchEvent(e);
      return e.defaultPrevented;
    };
    try {
      expect(fire('.tabbar', 'dragover')).toBe(true);
      expect(fire('.tabbar', 'drop')).toBe(true);
      expect(fire('.cm-content', 'dragover')).toBe(false);
      expect(fire('.cm-content', 'drop')).toBe(false);
    } finally {
      remove();
    }
    expect(fire('.tabbar', 'drop')).toBe(false);
  });

  it('the word count shows nothing of the tab left behind, long or short', async () => {
    const n = SYNC_COUNT_LIMIT / 5 + 1;
    const long = 'word '.repeat(n);
    const counted = { timeout: 20000 };
    const { result, rerender } = renderHook((p: { id: string; text: string }) => useWordCount(p.id, p.text, true), {
      initialProps: { id: 'long', text: long },
    });
    await vi.waitFor(() => expect(result.current).toBe(n), counted);
    rerender({ id: 'short', text: 'two words' });
    expect(result.current).toBe(2);
    rerender({ id: 'other long', text: `${long} more` });
    expect(result.current).toBeNull();
    await vi.waitFor(() => expect(result.current).toBe(n + 1), counted);
  });

  it('the count after typing hands the page back between slices, and a newer text drops it', async () => {
    // Each look at the clock finds that a slice's worth of time has passed.
    let clock = 0;
    vi.spyOn(performance, 'now').mockImplementation(() => (clock += 5));
    vi.useFakeTimers({ toFake: ['setTimeout', 'clearTimeout'] });
    try {
      // A note well under the size counted at once when switched to, but of several slices.
      const typed = 'word ภาษาไทย '.repeat(3000);
      const { result, rerender } = renderHook((p: { text: string }) => useWordCount('tab', p.text, true), { initialProps: { text: 'one' } });
      expect(result.current).toBe(1);
      rerender({ text: typed });
      await act(async () => {
        vi.advanceTimersByTime(WORD_COUNT_DELAY_MS);
      });
      // The count has begun and given the page back: the earlier figure still shows.
      expect(result.current).toBe(1);
      // A key typed while it runs: its count is dropped, the newer text's one shown.
      rerender({ text: `${typed} more` });
      await act(async () => {
        await vi.runAllTimersAsync();
      });
      expect(result.current).toBe(countWords(`${typed} more`));
    } finally {
      vi.useRealTimers();
    }
  });
});
