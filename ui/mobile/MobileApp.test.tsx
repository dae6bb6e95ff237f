// The phone shell over a small fake native side: start-up, tabs, the two layouts,
// open requests and the undo toast.
import { act, cleanup, fireEvent, render, screen, within } from '@testing-library/react';
import { afterEach, beforeAll, beforeEach, describe, expect, it, vi } from 'vitest';
import { mobileNative, NOTES } from './test-support/mobileNative';
import type { MobileAppApi } from './appState';
import { MobileApp } from './MobileApp';

vi.mock('../shell/invoke', async () => (await import('./test-support/mobileNative')).mobileInvokeModule);

const opened: string[] = [];
let saveResult = true;
let latest: MobileAppApi | null = null;
// The shell's own renders: it builds its document operations once per render.
let shellRenders = 0;
vi.mock('./EditorScreen', async () => {
  const { useMobileApp } = await import('./appState');
  return {
    MobileEditorScreen: (p: { keyboardUp?: boolean }) => {
      const app = useMobileApp();
      return (
        <div data-testid="editor-screen" data-keyboard-up={p.keyboardUp === true ? 'true' : 'false'}>
          {app.state.document?.path}
        </div>
      );
    },
  };
});
vi.mock('./KbPage', async () => {
  const { useMobileApp } = await import('./appState');
  return {
    MobileKbPage: () => {
      useMobileApp();
      return <div data-testid="kb-page" />;
    },
  };
});
vi.mock('./documentOps', () => ({
  useMobileDocument: (shell: MobileAppApi) => (shellRenders++, latest = shell) && ({
    openFile: async (path: string) => {
      opened.push(path);
      shell.update({ document: { kind: 'note', path, content: '', read: true } });
    },
    openEntry: async () => {},
    newEntry: async () => {},
    change: () => {},
    saveNow: async () => saveResult,
    closeDocument: async () => {},
  }),
}));

let viewport = { width: 1024, height: 768 };
const mediaListeners = new Set<() => void>();

function matches(query: string): boolean {
  if (query.includes('prefers-color-scheme')) return false;
  const w = /min-width: (\d+)px/.exec(query);
  const h = /min-height: (\d+)px/.exec(query);
  return (!w || viewport.width >= Number(w[1])) && (!h || viewport.height >= Number(h[1]));
}

function resize(width: number, height: number) {
  viewport = { width, height };
  act(() => mediaListeners.forEach((l) => l()));
}

beforeAll(() => {
  Object.defineProperty(HTMLElement.prototype, 'clientHeight', { configurable: true, get: () => 800 });
  Object.defineProperty(HTMLElement.prototype, 'clientWidth', { configurable: true, get: () => 300 });
  window.matchMedia = ((query: string) => ({
    get matches() {
      return matches(query);
    },
    media: query,
    addEventListener: (_: string, l: () => void) => mediaListeners.add(l),
    removeEventListener: (_: string, l: () => void) => mediaListeners.delete(l),
  })) as unknown as typeof window.matchMedia;
});

beforeEach(() => {
  mobileNative.reset();
  localStorage.clear();
  opened.length = 0;
  saveResult = true;
  viewport = { width: 1024, height: 768 };
});

afterEach(() => {
  cleanup();
  vi.useRealTimers();
});

async function start() {
  render(<MobileApp />);
  await screen.findByRole('navigation', { name: 'Sections' });
}

describe('the phone shell', () => {
  it('loads the roots, lists the notes folder and switches tabs', async () => {
    mobileNative.put(`${NOTES}/ideas.md`, '# Ideas');
    await start();
    expect(await screen.findByText('ideas')).toBeTruthy();
    const tabs = screen.getByRole('navigation', { name: 'Sections' });
    expect(within(tabs).getByRole('button', { name: 'Files' }).getAttribute('aria-current')).toBe('page');
    fireEvent.click(within(tabs).getByRole('button', { name: 'Settings' }));
    expect(await screen.findByRole('heading', { name: 'Settings' })).toBeTruthy();
    expect(within(tabs).getByRole('button', { name: 'Settings' }).getAttribute('aria-current')).toBe('page');
  });

  it('stays at Loading… with the reason when the roots cannot be made', async () => {
    mobileNative.handlers.set('mobile_roots', () => {
      throw 'Permission denied (os error 13)';
    });
    render(<MobileApp />);
    expect(await screen.findByText('Loading…')).toBeTruthy();
    await act(async () => {});
    expect(screen.queryByRole('navigation')).toBeNull();
  });
});

describe('the two layouts', () => {
  it.each([
    [700, 500, true],
    [699, 500, false],
    [700, 499, false],
    [720, 520, true],
  ])('%i × %i px is wide: %s', async (width, height, wide) => {
    viewport = { width, height };
    await start();
    expect(!!document.querySelector('.m-wide')).toBe(wide);
    expect(screen.queryByText('Select a file to start editing') !== null).toBe(wide);
  });

  it('follows a resize at once and keeps the open document', async () => {
    mobileNative.put(`${NOTES}/a.md`, 'A');
    await start();
    fireEvent.click(await screen.findByRole('button', { name: /^a/ }));
    expect((await screen.findByTestId('editor-screen')).textContent).toBe(`${NOTES}/a.md`);
    // Wide: list and editor side by side.
    expect(screen.getByRole('navigation', { name: 'Sections' })).toBeTruthy();
    resize(600, 800);
    expect(screen.getByTestId('editor-screen').textContent).toBe(`${NOTES}/a.md`);
    expect(screen.queryByRole('navigation', { name: 'Sections' })).toBeNull();
    resize(700, 500);
    expect(screen.getByRole('navigation', { name: 'Sections' })).toBeTruthy();
  });
});

describe('the on-screen keyboard', () => {
  let viewportHeight = 768;
  const viewportListeners = new Set<() => void>();
  beforeEach(() => {
    viewportHeight = 768;
    viewportListeners.clear();
    Object.defineProperty(window, 'innerHeight', { configurable: true, value: 768 });
    Object.defineProperty(window, 'visualViewport', {
      configurable: true,
      value: {
        get height() {
          return viewportHeight;
        },
        addEventListener: (_: string, l: () => void) => viewportListeners.add(l),
        removeEventListener: (_: string, l: () => void) => viewportListeners.delete(l),
      },
    });
  });
  afterEach(() => {
    Object.defineProperty(window, 'visualViewport', { configurable: true, value: undefined });
  });
  const keyboard = (height: number) => {
    viewportHeight = height;
    act(() => viewportListeners.forEach((l) => l()));
  };
  const editorUp = () => screen.getByTestId('editor-screen').dataset.keyboardUp;

  it.each([
    // [visual viewport height, keyboard up, the height set]
    [718, false, null],
    [717.4, true, 717],
    [400.6, true, 401],
  ])('a visual viewport of %f px under a 768 px window: keyboard up %s', async (height, up, set) => {
    viewport = { width: 600, height: 800 };
    mobileNative.put(`${NOTES}/a.md`, 'A');
    await start();
    keyboard(height);
    // Narrow, with the list showing: the list screen takes the height.
    const list = document.querySelector<HTMLElement>('.m-list-screen')!;
    expect(list.style.height).toBe(set === null ? '' : `${set}px`);
    fireEvent.click(await screen.findByRole('button', { name: /^a/ }));
    // Narrow, with a document open: the editor screen takes it and knows the keyboard is up.
    expect(editorUp()).toBe(String(up));
    expect(document.querySelector<HTMLElement>('.m-editor-slot')!.style.height).toBe(set === null ? '' : `${set}px`);
    // Wide: the two-pane shell takes it, not the panes.
    resize(1024, 768);
    expect(document.querySelector<HTMLElement>('.m-wide')!.style.height).toBe(set === null ? '' : `${set}px`);
    expect(document.querySelector<HTMLElement>('.m-editor-slot')!.style.height).toBe('');
    expect(editorUp()).toBe(String(up));
  });

  it('follows the keyboard going down again, and is off without a visual viewport', async () => {
    mobileNative.put(`${NOTES}/a.md`, 'A');
    await start();
    fireEvent.click(await screen.findByRole('button', { name: /^a/ }));
    keyboard(300);
    expect(editorUp()).toBe('true');
    keyboard(768);
    expect(editorUp()).toBe('false');
    expect(document.querySelector<HTMLElement>('.m-wide')!.style.height).toBe('');
    cleanup();
    Object.defineProperty(window, 'visualViewport', { configurable: true, value: undefined });
    await start();
    fireEvent.click(await screen.findByRole('button', { name: /^a/ }));
    expect(editorUp()).toBe('false');
  });
});

describe('open requests', () => {
  it('opens only the newest of those queued at start, in the Files tab', async () => {
    mobileNative.put(`${NOTES}/one.md`);
    mobileNative.put(`${NOTES}/two.md`);
    mobileNative.pendingOpen = [`${NOTES}/one.md`, `${NOTES}/two.md`];
    await start();
    await act(async () => {});
    expect(opened).toEqual([`${NOTES}/two.md`]);
  });

  it('opens a request that arrives later and shows the Files tab', async () => {
    await start();
    fireEvent.click(screen.getByRole('button', { name: 'Settings' }));
    await act(async () => mobileNative.emit('open-file-request', '/elsewhere/x.md'));
    expect(opened).toEqual(['/elsewhere/x.md']);
    const tabs = screen.getByRole('navigation', { name: 'Sections' });
    expect(within(tabs).getByRole('button', { name: 'Files' }).getAttribute('aria-current')).toBe('page');
  });
});

describe('deleting with undo', () => {
  async function deleteRow(name: string) {
    const row = await screen.findByRole('button', { name: new RegExp(`^${name}`) });
    await act(async () => latest!.update({ revealedRow: { path: `${NOTES}/${name}.md`, side: 'left' } }));
    expect(row).toBeTruthy();
    await act(async () => fireEvent.click(screen.getByRole('button', { name: 'Delete' })));
  }

  beforeAll(() => {
    if (typeof window.PointerEvent === 'undefined') window.PointerEvent = MouseEvent as unknown as typeof PointerEvent;
  });

  it('trashes into the root, offers Undo for 6 s over the status, and a new deletion restarts the 6 s', async () => {
    mobileNative.put(`${NOTES}/a.md`, 'text of a');
    mobileNative.put(`${NOTES}/b.md`, 'text of b');
    await start();
    const tabs = screen.getByRole('navigation', { name: 'Sections' });
    fireEvent.click(within(tabs).getByRole('button', { name: 'KB' }));
    await screen.findByTestId('kb-page');
    fireEvent.click(within(tabs).getByRole('button', { name: 'Files' }));
    vi.useFakeTimers({ shouldAdvanceTime: true });
    await act(async () => latest!.showStatus('Some status'));
    await deleteRow('a');
    expect(mobileNative.files.has(`${NOTES}/a.md`)).toBe(false);
    expect(mobileNative.commands('mobile_trash')).toEqual([{ root: NOTES, path: `${NOTES}/a.md` }]);
    expect(screen.getByText('Deleted “a.md”')).toBeTruthy();
    expect(screen.queryByText('Some status')).toBeNull();
    await act(async () => vi.advanceTimersByTime(4000));
    await deleteRow('b');
    expect(screen.getByText('Deleted “b.md”')).toBeTruthy();
    expect(screen.queryByText('Deleted “a.md”')).toBeNull();
    // The first record's 6 s have passed; the second's have not.
    await act(async () => vi.advanceTimersByTime(5900));
    expect(screen.getByText('Deleted “b.md”')).toBeTruthy();
    await act(async () => vi.advanceTimersByTime(200));
    expect(screen.queryByText(/^Deleted/)).toBeNull();
    expect(screen.getByText('Some status')).toBeTruthy();
  });

  it('Undo puts the same text back at the same path', async () => {
    mobileNative.put(`${NOTES}/a.md`, 'ไทย text');
    await start();
    await deleteRow('a');
    await act(async () => fireEvent.click(screen.getByRole('button', { name: 'Undo' })));
    expect(mobileNative.files.get(`${NOTES}/a.md`)?.text).toBe('ไทย text');
    expect(screen.queryByText(/^Deleted/)).toBeNull();
    expect(await screen.findByRole('button', { name: /^a/ })).toBeTruthy();
  });

  it('a failed restore says so and leaves the record to its time-out', async () => {
    mobileNative.put(`${NOTES}/a.md`, 'a');
    await start();
    await deleteRow('a');
    mobileNative.handlers.set('mobile_restore_trash', () => {
      throw 'Item not found in trash';
    });
    await act(async () => fireEvent.click(screen.getByRole('button', { name: 'Undo' })));
    expect(screen.getByText('Deleted “a.md”')).toBeTruthy();
    expect(latest!.state.statusMessage).toBe('Could not restore: Item not found in trash');
  });
});

describe('the Files page', () => {
  it('creates a note named by the time and opens it for editing', async () => {
    await start();
    fireEvent.click(screen.getByRole('button', { name: 'New' }));
    await act(async () => fireEvent.click(screen.getByRole('menuitem', { name: /Note/ })));
    const [path] = [...mobileNative.files.keys()];
    expect(path).toMatch(new RegExp(`^${NOTES}/note-\\d{8}-\\d{6}\\.md$`));
    expect(latest!.state.document).toEqual({ kind: 'note', path, content: '', read: false });
  });

  it('keeps the open document and creates nothing when its save fails', async () => {
    await start();
    const open = { kind: 'note' as const, path: `${NOTES}/open.md`, content: 'typed', read: false };
    await act(async () => latest!.update({ document: open }));
    saveResult = false;
    fireEvent.click(screen.getByRole('button', { name: 'New' }));
    await act(async () => fireEvent.click(screen.getByRole('menuitem', { name: /Note/ })));
    expect(mobileNative.commands('file_create')).toEqual([]);
    expect(latest!.state.document).toEqual(open);
  });

  it('reports a taken name', async () => {
    mobileNative.handlers.set('file_create', () => {
      throw 'File already exists: x';
    });
    await start();
    fireEvent.click(screen.getByRole('button', { name: 'New' }));
    await act(async () => fireEvent.click(screen.getByRole('menuitem', { name: /Text file/ })));
    expect(screen.getByText('Could not create file: File already exists: x')).toBeTruthy();
  });

  it('creates a folder from the name bar and walks into it and back up', async () => {
    const made: string[] = [];
    mobileNative.handlers.set('folder_create', (a) => void made.push(String(a.path)));
    await start();
    fireEvent.click(screen.getByRole('button', { name: 'New' }));
    fireEvent.click(screen.getByRole('menuitem', { name: /Folder/ }));
    const field = screen.getByRole('textbox', { name: 'New folder name' });
    expect(screen.getByRole('button', { name: 'Create' }).hasAttribute('disabled')).toBe(true);
    fireEvent.change(field, { target: { value: '  Work  ' } });
    await act(async () => fireEvent.keyDown(field, { key: 'Enter' }));
    expect(made).toEqual([`${NOTES}/Work`]);
    expect(screen.queryByRole('textbox', { name: 'New folder name' })).toBeNull();
    await act(async () => latest!.update({ currentFolder: `${NOTES}/Work` }));
    expect(screen.getByRole('heading', { name: 'Work' })).toBeTruthy();
    fireEvent.click(screen.getByRole('button', { name: 'Up one folder' }));
    expect(latest!.state.currentFolder).toBe(NOTES);
  });

  it('"Open folder from Files…" shows why external folders are not here', async () => {
    const text = 'External-folder vaults are only available on iOS/iPadOS.';
    mobileNative.handlers.set('ext_vault_pick', () => {
      throw text;
    });
    await start();
    fireEvent.click(screen.getByRole('button', { name: /^Files/, expanded: false }));
    await act(async () => fireEvent.click(screen.getByRole('menuitem', { name: 'Open folder from Files…' })));
    expect(screen.getByText(text)).toBeTruthy();
    expect(localStorage.getItem('penrik.mobile.extVaults')).toBeNull();
  });

  it('filters, and says when nothing matches', async () => {
    mobileNative.put(`${NOTES}/alpha.md`);
    mobileNative.put(`${NOTES}/beta.md`);
    await start();
    await screen.findByRole('button', { name: /^alpha/ });
    fireEvent.change(screen.getByRole('searchbox', { name: 'Filter files' }), { target: { value: 'zz' } });
    expect(screen.getByText('No files match “zz”.')).toBeTruthy();
    fireEvent.click(screen.getByRole('button', { name: 'Clear filter' }));
    expect(screen.getByRole('button', { name: /^beta/ })).toBeTruthy();
  });

  it('draws only the Files page on a filter keystroke; the filter outlives a tab switch and a folder step clears it', async () => {
    mobileNative.put(`${NOTES}/alpha.md`);
    mobileNative.put(`${NOTES}/beta.md`);
    mobileNative.put(`${NOTES}/Work/gamma.md`);
    await start();
    await screen.findByRole('button', { name: /^alpha/ });
    const field = () => screen.getByRole('searchbox', { name: 'Filter files' }) as HTMLInputElement;
    const before = shellRenders;
    for (const value of ['a', 'al', 'alp']) fireEvent.change(field(), { target: { value } });
    expect(shellRenders).toBe(before);
    expect(field().value).toBe('alp');
    expect(screen.queryByRole('button', { name: /^beta/ })).toBeNull();

    const tabs = screen.getByRole('navigation', { name: 'Sections' });
    fireEvent.click(within(tabs).getByRole('button', { name: 'Settings' }));
    fireEvent.click(within(tabs).getByRole('button', { name: 'Files' }));
    expect(field().value).toBe('alp');
    expect(screen.queryByRole('button', { name: /^beta/ })).toBeNull();

    await act(async () => latest!.update({ currentFolder: `${NOTES}/Work` }));
    fireEvent.change(field(), { target: { value: 'zz' } });
    await act(async () => fireEvent.click(screen.getByRole('button', { name: 'Up one folder' })));
    expect(field().value).toBe('');
    expect(await screen.findByRole('button', { name: /^beta/ })).toBeTruthy();
  });
});

describe('Settings', () => {
  it('lists the trash of the notes folder and restores from it', async () => {
    mobileNative.put(`${NOTES}/a.md`, 'kept');
    await start();
    await act(async () => {
      const { trashItemAt } = await import('./fileLayer');
      await trashItemAt(NOTES, `${NOTES}/a.md`);
    });
    fireEvent.click(screen.getByRole('button', { name: 'Settings' }));
    const row = await screen.findByRole('button', { name: /Trash\s*1 item\(s\)/ });
    fireEvent.click(row);
    expect(screen.getByText('a.md')).toBeTruthy();
    await act(async () => fireEvent.click(screen.getByRole('button', { name: 'Restore' })));
    expect(mobileNative.files.get(`${NOTES}/a.md`)?.text).toBe('kept');
    expect(screen.getByText('Trash is empty. Deleted files land here (kept on this device, not synced).')).toBeTruthy();
  });

  it('"Dark" sets the dark phone theme and stores it', async () => {
    await start();
    expect(document.documentElement.getAttribute('data-theme')).toBe('mobile-light');
    fireEvent.click(screen.getByRole('button', { name: 'Settings' }));
    fireEvent.click(await screen.findByRole('radio', { name: 'Dark' }));
    expect(document.documentElement.getAttribute('data-theme')).toBe('mobile-dark');
    expect(localStorage.getItem('penrik.mobile.appearance')).toBe('dark');
  });

  it.each([
    [15, '100%', true],
    [10, '67%', false],
    [28, '187%', false],
  ])('text size %i shows %s', async (size, text, resetDisabled) => {
    localStorage.setItem('penrik.editorFontSize', String(size));
    await start();
    fireEvent.click(screen.getByRole('button', { name: 'Settings' }));
    expect(await screen.findByText(text)).toBeTruthy();
    expect(screen.getByRole('button', { name: 'Reset text size' }).hasAttribute('disabled')).toBe(resetDisabled);
    if (size === 10) {
      fireEvent.click(screen.getByRole('button', { name: 'Smaller text' }));
      expect(screen.getByText('67%')).toBeTruthy();
    }
  });
});
