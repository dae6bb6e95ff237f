import { cleanup, fireEvent, render, screen } from '@testing-library/react';
import { afterEach, describe, expect, it, vi } from 'vitest';
import type { Tab } from './session';
import { TabBar, type TabBarProps } from './TabBar';

afterEach(() => {
  cleanup();
  vi.restoreAllMocks();
});

const tab = (id: string, extra: Partial<Tab> = {}): Tab => ({
  id,
  name: `${id}.md`,
  path: `/n/${id}.md`,
  content: '',
  savedContent: '',
  ...extra,
});

function bar(tabs: Tab[], extra: Partial<TabBarProps> = {}) {
  const props: TabBarProps = {
    tabs,
    vaults: [],
    activeTabId: tabs[0]?.id ?? null,
    layout: 'single',
    maxRows: 3,
    onActivate: vi.fn(),
    onClose: vi.fn(),
    onNew: vi.fn(),
    onOpen: vi.fn(),
    onReorder: vi.fn(),
    onTogglePin: vi.fn(),
    onCloseOthers: vi.fn(),
    onCloseToRight: vi.fn(),
    onRename: vi.fn(),
    onReload: vi.fn(),
    onCopyPath: vi.fn(),
    onReveal: vi.fn(),
    onNewKbEntry: vi.fn(),
    onNewKbEntryFromTab: vi.fn(),
    ...extra,
  };
  render(<TabBar {...props} />);
  return props;
}

const tabEl = (id: string) => document.querySelector<HTMLElement>(`[data-tab-id="${id}"]`)!;

/** Presses on tab `from`, moves by dx and releases over tab `over`. */
function drag(from: string, dx: number, over: string) {
  // jsdom lays nothing out: the element under the pointer is the one named.
  Object.defineProperty(document, 'elementFromPoint', { configurable: true, value: () => tabEl(over) });
  const el = tabEl(from);
  fireEvent.pointerDown(el, { button: 0, clientX: 10, clientY: 10, pointerId: 1 });
  fireEvent.pointerMove(el, { clientX: 10 + dx, clientY: 10, pointerId: 1 });
  fireEvent.pointerUp(el, { button: 0, clientX: 10 + dx, clientY: 10, pointerId: 1 });
}

function menuOf(id: string) {
  fireEvent.contextMenu(tabEl(id), { clientX: 20, clientY: 20 });
  const items = [...document.querySelectorAll<HTMLButtonElement>('.tab-context-menu [role="menuitem"]')];
  return Object.fromEntries(items.map((b) => [b.textContent!, b.disabled]));
}

describe('the tab bar', () => {
  it.each<[string, number, string, 'activate' | 'reorder' | 'nothing']>([
    ['a press and release activates', 0, 'a', 'activate'],
    ['moving 4 px still only activates', 4, 'c', 'activate'],
    ['moving 5 px drags onto the tab under the pointer', 5, 'c', 'reorder'],
    ['dropping on itself does nothing', 30, 'a', 'nothing'],
  ])('%s', (_name, dx, over, outcome) => {
    const p = bar([tab('a'), tab('b'), tab('c')]);
    drag('a', dx, over);
    expect(vi.mocked(p.onActivate).mock.calls.length > 0).toBe(outcome === 'activate');
    if (outcome === 'reorder') expect(p.onReorder).toHaveBeenCalledWith('a', 'c');
    else expect(p.onReorder).not.toHaveBeenCalled();
  });

  it('never starts a drag on ×, and closes on its release', () => {
    const p = bar([tab('a'), tab('b')]);
    const close = tabEl('a').querySelector('.tab-close')!;
    fireEvent.pointerDown(close, { button: 0, clientX: 10, clientY: 10 });
    fireEvent.pointerUp(close, { button: 0, clientX: 10, clientY: 10 });
    expect(p.onClose).toHaveBeenCalledWith('a');
    expect(p.onActivate).not.toHaveBeenCalled();
  });

  it.each<[string, Tab[], string, Record<string, boolean>, string[]]>([
    [
      'the only tab has both close counts 0, disabled',
      [tab('a')],
      'a',
      { 'Close Others (0)': true, 'Close All to the Right (0)': true, 'Rename…': false },
      [],
    ],
    [
      'the first of three counts two and two',
      [tab('a'), tab('b'), tab('c')],
      'a',
      { 'Close Others (2)': false, 'Close All to the Right (2)': false },
      [],
    ],
    [
      'an untitled tab cannot be renamed, reloaded, copied or revealed',
      [tab('u', { path: null })],
      'u',
      { 'Rename…': true, 'Reload from disk': true, 'Copy Path': true, 'Reveal in Explorer': true, 'New KB entry from tab': false },
      [],
    ],
    ['an e-mail tab has no "New KB entry from tab"', [tab('m', { path: '/n/m.eml', name: 'm.eml' })], 'm', {}, ['New KB entry from tab']],
  ])('%s', (_name, tabs, id, expected, absent) => {
    bar(tabs);
    const items = menuOf(id);
    for (const [label, disabled] of Object.entries(expected)) expect([label, items[label]]).toEqual([label, disabled]);
    for (const label of absent) expect(items[label]).toBeUndefined();
  });

  it('calls Rename… with the tab and closes the menu first', () => {
    const p = bar([tab('a')]);
    menuOf('a');
    fireEvent.click(screen.getByText('Rename…'));
    expect(p.onRename).toHaveBeenCalledWith('a');
    expect(document.querySelector('.tab-context-menu')).toBeNull();
  });

  it('keeps a menu opened near the bottom-right corner inside the window', () => {
    vi.spyOn(HTMLElement.prototype, 'getBoundingClientRect').mockReturnValue({
      width: 220,
      height: 300,
      top: 0,
      left: 0,
      right: 220,
      bottom: 300,
      x: 0,
      y: 0,
      toJSON: () => ({}),
    });
    bar([tab('a')]);
    fireEvent.contextMenu(tabEl('a'), { clientX: window.innerWidth - 5, clientY: window.innerHeight - 5 });
    const menu = document.querySelector<HTMLElement>('.tab-context-menu')!;
    expect(menu.style.left).toBe(`${window.innerWidth - 220 - 8}px`);
    expect(menu.style.top).toBe(`${window.innerHeight - 300 - 8}px`);
  });

  it('offers "KB entry" in the + menu, and in "multi" wraps with the row limit and no ▾', () => {
    const p = bar([tab('a')], { layout: 'multi', maxRows: 2 });
    const root = document.querySelector<HTMLElement>('.tabbar')!;
    expect(root.className).toBe('tabbar tabbar-multi');
    expect(root.style.getPropertyValue('--tab-max-rows')).toBe('2');
    expect(document.querySelector('.tab-overflow')).toBeNull();
    fireEvent.click(screen.getByLabelText('New file'));
    const labels = [...document.querySelectorAll('.tab-new-menu [role="menuitem"]')].map((b) => b.textContent);
    expect(labels.slice(0, 2)).toEqual(['Markdown (.md)', 'Text (.txt)']);
    fireEvent.click(screen.getByText('KB entry'));
    expect(p.onNewKbEntry).toHaveBeenCalled();
  });
});
