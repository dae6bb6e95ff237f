import { act, fireEvent, screen } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { native } from './test-support/fakeNative';
import { startFrame } from './frame';
import { AUTO_BACKUP_EVERY_MS, DISK_CHECK_DELAY_MS, START_ANSWERS_WAIT_MS } from './lifecycle';
import { SESSION_SAVE_DELAY_MS } from './sessionSync';
import { Workspace } from './workspace';

vi.mock('../shell/invoke', async () => (await import('./test-support/fakeNative')).invokeModule);
// The backup runs are counted; none is due in these tests anyway.
const backupRuns = vi.hoisted(() => vi.fn(async () => false));
vi.mock('../backup/autoBackup', async (original) => ({
  ...(await original<typeof import('../backup/autoBackup')>()),
  runAutoBackup: backupRuns,
}));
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
  backupRuns.mockClear();
  vi.useRealTimers();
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

  it('after "Try again" the timers run as one set, and none after the page goes', async () => {
    vi.useFakeTimers();
    const ws = new Workspace();
    const diskChecks = vi.spyOn(ws, 'checkDiskChanges').mockResolvedValue();
    const sessionWrites = () => native.names().filter((n) => n === 'save_session').length;
    const container = document.createElement('div');
    document.body.append(container);
    await act(async () => {
      frame = startFrame(container, ws);
    });
    await act(() => vi.advanceTimersByTimeAsync(START_ANSWERS_WAIT_MS));
    expect(ws.get().ready).toBe(true);
    editor.explode = true;
    act(() => ws.setTabContent(ws.activeTab()!.id, 'breaks the editor'));
    editor.explode = false;
    await act(async () => {
      fireEvent.click(screen.getByRole('button', { name: 'Try again' }));
    });

    await act(() => vi.advanceTimersByTimeAsync(DISK_CHECK_DELAY_MS + 2 * AUTO_BACKUP_EVERY_MS));
    expect(diskChecks).toHaveBeenCalledTimes(1);
    // One run at the start, one per period.
    expect(backupRuns).toHaveBeenCalledTimes(3);
    const writesBefore = sessionWrites();
    act(() => ws.setTabContent(ws.activeTab()!.id, 'typed after the error page'));
    await act(() => vi.advanceTimersByTimeAsync(SESSION_SAVE_DELAY_MS));
    expect(sessionWrites()).toBe(writesBefore + 1);

    // A session write still waiting when the page goes is dropped with the rest.
    act(() => ws.setTabContent(ws.activeTab()!.id, 'typed as the page goes'));
    act(() => frame!.unmount());
    frame = null;
    await act(() => vi.advanceTimersByTimeAsync(3 * AUTO_BACKUP_EVERY_MS));
    expect(diskChecks).toHaveBeenCalledTimes(1);
    expect(backupRuns).toHaveBeenCalledTimes(3);
    expect(sessionWrites()).toBe(writesBefore + 1);
    container.remove();
  });
});
