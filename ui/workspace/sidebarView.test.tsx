import { act, cleanup, fireEvent, render, screen } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { native } from './test-support/fakeNative';
import { App } from './App';
import { applyLook, readFontStack, readTheme } from './look';
import { Workspace } from './workspace';

vi.mock('../shell/invoke', async () => (await import('./test-support/fakeNative')).invokeModule);
vi.mock('../editor/MarkdownEditor', () => ({
  MarkdownEditor: (p: { content: string }) => <textarea value={p.content} readOnly />,
}));

beforeEach(() => {
  native.reset();
  localStorage.clear();
  // jsdom lays nothing out: the tree's list gets a window's height.
  vi.spyOn(HTMLElement.prototype, 'clientHeight', 'get').mockImplementation(function (this: HTMLElement) {
    return this.classList.contains('vault-tree') ? 600 : 0;
  });
});
afterEach(() => {
  cleanup();
  vi.restoreAllMocks();
});

describe('themes and font stacks', () => {
  it.each([
    ['dark', 'clean'],
    ['warm', 'warm'],
    ['solarized', 'solarized'],
    [null, 'clean'],
  ])('a stored theme %j reads as %s', (stored, theme) => {
    if (stored !== null) localStorage.setItem('penrik.theme', stored);
    expect(readTheme()).toBe(theme);
  });

  it.each([
    ['serif', 'noto'],
    ['inter', 'inter'],
    ['mono', 'system'],
    [null, 'system'],
  ])('a stored font stack %j reads as %s', (stored, font) => {
    if (stored !== null) localStorage.setItem('penrik.fontStack', stored);
    expect(readFontStack()).toBe(font);
  });

  it('sets data-theme except for warm, and always data-font-stack', () => {
    const root = document.createElement('div');
    applyLook('nord', 'inter', root);
    expect([root.getAttribute('data-theme'), root.getAttribute('data-font-stack')]).toEqual(['nord', 'inter']);
    applyLook('warm', 'noto', root);
    expect([root.hasAttribute('data-theme'), root.getAttribute('data-font-stack')]).toEqual([false, 'noto']);
  });
});

describe('the frame around the editor', () => {
  it('shows the folder tree, opens a file from it, and cycles the theme from the status bar', async () => {
    native.put('/home/u/notes/sub/deep.md', 'd');
    native.put('/home/u/notes/a.md', 'a');
    const ws = new Workspace({ sidebarOpen: true });
    render(<App workspace={ws} />);
    await act(async () => {
      ws.sidebar.addVault('/home/u/notes');
      await ws.sidebar.reloadTree();
    });
    const names = () => [...document.querySelectorAll('.vault-tree-row .vault-tree-name')].map((e) => e.textContent);
    expect(names()).toEqual(['sub', 'deep.md', 'a.md']);
    expect(screen.getByRole('button', { name: 'Collapse all folders' })).toBeTruthy();
    await act(async () => {
      fireEvent.click(screen.getByText('a.md', { selector: '.vault-tree-name' }));
      await vi.waitFor(() => expect(ws.activeTab()?.path).toBe('/home/u/notes/a.md'));
    });
    expect(document.querySelector('.vault-tree-file-row.active')?.textContent).toContain('a.md');

    fireEvent.click(screen.getByText('sub', { selector: '.vault-tree-name' }));
    expect(names()).toEqual(['sub', 'a.md']);
    expect(JSON.parse(localStorage.getItem('penrik.treeExpanded')!)).toEqual({ '/home/u/notes/sub': false });

    fireEvent.click(screen.getByLabelText('Cycle color theme'));
    expect(document.documentElement.hasAttribute('data-theme')).toBe(false);
    expect(localStorage.getItem('penrik.theme')).toBe('warm');
    ws.dispose();
  });

  it('switches the tab rows from the ribbon at once, and toggles the sidebar', () => {
    const ws = new Workspace({ sidebarOpen: true });
    render(<App workspace={ws} />);
    const layout = screen.getByRole('button', { name: 'Toggle tab layout' });
    expect(document.querySelector('.tabbar')!.className).toBe('tabbar');
    fireEvent.click(layout);
    expect(document.querySelector('.tabbar')!.className).toBe('tabbar tabbar-multi');
    expect(localStorage.getItem('penrik.ui.tabLayout')).toBe('multi');
    expect(layout.getAttribute('aria-pressed')).toBe('true');

    expect(document.querySelector('.vault-sidebar')).not.toBeNull();
    fireEvent.click(screen.getByRole('button', { name: 'Toggle sidebar' }));
    expect(document.querySelector('.vault-sidebar')).toBeNull();
    for (const label of ['Knowledge Base', 'Open file', 'Recent files', 'Toggle focus mode', 'Toggle full screen', 'Settings', 'Tips', 'About Penrik']) {
      expect(document.querySelector(`aside.ribbon button[aria-label="${label}"]`)).not.toBeNull();
    }
    ws.dispose();
  });
});
