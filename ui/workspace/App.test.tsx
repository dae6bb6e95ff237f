import { act, cleanup, fireEvent, render, screen } from '@testing-library/react';
import { useLayoutEffect, type ReactNode } from 'react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { native } from './test-support/fakeNative';
import { App } from './App';
import { Workspace } from './workspace';
import type { ActiveFormats } from '../editor/activeFormats';

vi.mock('../shell/invoke', async () => (await import('./test-support/fakeNative')).invokeModule);
// The editor is a plain text area here: the frame only needs its properties.
vi.mock('../editor/MarkdownEditor', () => ({
  MarkdownEditor: (p: { content: string; onChange?: (t: string) => void; mode: string; kind?: string }) => (
    <textarea data-mode={p.mode} data-kind={p.kind} value={p.content} onChange={(e) => p.onChange?.(e.target.value)} />
  ),
}));

beforeEach(() => {
  native.reset();
  localStorage.clear();
});
afterEach(() => cleanup());

// Runs `check` when the frame is put in place: after the layout effects of everything
// inside it, before any effect that may come after the first paint.
function AtPlacement(props: { check: () => void; children: ReactNode }) {
  useLayoutEffect(() => {
    props.check();
  }, []);
  return <>{props.children}</>;
}

describe('the frame', () => {
  it('begins the start-up, with the shell events heard and the look applied, before the first paint', async () => {
    localStorage.setItem('penrik.theme', 'nord');
    document.documentElement.removeAttribute('data-theme');
    const ws = new Workspace();
    const startUp = vi.spyOn(ws, 'startUp');
    const listen = vi.spyOn(ws, 'listenToShell');
    const seen: { startUp: number; listen: number; theme: string | null }[] = [];
    const check = () =>
      seen.push({
        startUp: startUp.mock.calls.length,
        listen: listen.mock.calls.length,
        theme: document.documentElement.getAttribute('data-theme'),
      });
    await act(async () => {
      render(
        <AtPlacement check={check}>
          <App workspace={ws} />
        </AtPlacement>,
      );
    });
    expect(seen).toEqual([{ startUp: 1, listen: 1, theme: 'nord' }]);
    expect(listen.mock.invocationCallOrder[0]).toBeLessThan(startUp.mock.invocationCallOrder[0]);
    await act(async () => {
      await vi.waitFor(() => expect(ws.get().ready).toBe(true));
    });
    ws.dispose();
  });

  it('titles the window after the active tab and marks unsaved text', async () => {
    const ws = new Workspace();
    render(<App workspace={ws} />);
    await act(async () => {
      await ws.startUp();
    });
    expect(document.title).toBe('Untitled.md - Penrik');
    act(() => void ws.handleNew('md'));
    fireEvent.change(screen.getAllByRole('textbox').at(-1)!, { target: { value: 'hello there' } });
    expect(document.title).toBe('new-1.md * - Penrik');
    expect(screen.getByText('Untitled buffer')).toBeTruthy();
    expect(document.querySelector('.tab.active .tab-dirty')).not.toBeNull();
    ws.dispose();
  });

  it('asks before Ctrl+W closes unsaved text, and Cancel keeps it', async () => {
    const ws = new Workspace();
    render(<App workspace={ws} />);
    fireEvent.change(screen.getByRole('textbox'), { target: { value: 'draft' } });
    fireEvent.keyDown(window, { key: 'w', code: 'KeyW', ctrlKey: true });
    expect(screen.getByText('Unsaved changes')).toBeTruthy();
    expect(document.activeElement?.textContent).toBe('Save');
    fireEvent.keyDown(window, { key: 'Escape' });
    expect(screen.queryByText('Unsaved changes')).toBeNull();
    expect(screen.getByTestId('status').textContent).toBe('Close cancelled');

    fireEvent.keyDown(window, { key: 'w', code: 'KeyW', ctrlKey: true });
    fireEvent.click(screen.getByRole('button', { name: "Don't Save" }));
    expect((screen.getByRole('textbox') as HTMLTextAreaElement).value).toBe('');
    ws.dispose();
  });

  it('saves on the editor\'s save event and on Ctrl+S with a Thai layout', async () => {
    native.put('/n/a.md', 'old');
    const ws = new Workspace();
    render(<App workspace={ws} />);
    await act(async () => ws.openPathInTab('/n/a.md'));
    fireEvent.change(screen.getAllByRole('textbox').at(-1)!, { target: { value: 'new' } });
    await act(async () => {
      window.dispatchEvent(new CustomEvent('penrik-save', { detail: { shift: false } }));
      await vi.waitFor(() => expect(native.files.get('/n/a.md')!.text).toBe('new'));
    });
    expect(screen.getByTestId('status').textContent).toBe('Saved a.md');
    fireEvent.change(screen.getAllByRole('textbox').at(-1)!, { target: { value: 'newer' } });
    await act(async () => {
      fireEvent.keyDown(window, { key: 'ห', code: 'KeyS', ctrlKey: true });
      await vi.waitFor(() => expect(native.files.get('/n/a.md')!.text).toBe('newer'));
    });
    ws.dispose();
  });

  it('lights the editor\'s formats in the toolbar without telling the rest of the panels', async () => {
    const ws = new Workspace();
    render(<App workspace={ws} />);
    await act(async () => {
      await ws.startUp();
    });
    const panelsTold = vi.fn();
    const stop = ws.panels.subscribe(panelsTold);
    const before = ws.panels.get();
    const pressed = (name: string) => screen.getByRole('button', { name }).getAttribute('aria-pressed');
    const cases: Array<{ formats: string[]; heading: number; bold: string; headingLabel: string }> = [
      { formats: ['bold'], heading: 2, bold: 'true', headingLabel: 'Heading level: Heading 2' },
      // The same formats again (a new object) change nothing.
      { formats: ['bold'], heading: 2, bold: 'true', headingLabel: 'Heading level: Heading 2' },
      { formats: [], heading: 1, bold: 'false', headingLabel: 'Heading level: Heading 1' },
      { formats: [], heading: 0, bold: 'false', headingLabel: 'Heading level' },
    ];
    for (const c of cases) {
      act(() => ws.panels.setActiveFormats({ formats: new Set(c.formats) as ActiveFormats['formats'], heading: c.heading }));
      expect(pressed('Bold (Ctrl+B)')).toBe(c.bold);
      expect(screen.getByRole('button', { name: c.headingLabel })).toBeTruthy();
    }
    // The formats follow the caret: the outline, find and the frame are not redrawn for them.
    expect(panelsTold).not.toHaveBeenCalled();
    expect(ws.panels.get()).toBe(before);
    stop();
    ws.dispose();
  });
});
