// The toolbars and panels as the user meets them: what is offered, what is pressed or
// disabled, what is said, and that a press never takes the focus from the editor.
import { act, cleanup, fireEvent, render, screen } from '@testing-library/react';
import { afterEach, describe, expect, it, vi } from 'vitest';
import { FindReplacePanel } from './FindReplacePanel';
import { FormatToolbar } from './FormatToolbar';
import type { EditorHandle } from './editorHandle';
import type { EditorSearch } from './editorSearch';
import { OUTLINE_ROW_HEIGHT, OutlinePanel, dragWidth } from './OutlinePanel';
import { SyntaxBar } from './SyntaxBar';
import { languageChoices } from './languages';

afterEach(() => {
  cleanup();
  vi.restoreAllMocks();
});

const noop = () => {};

describe('FormatToolbar', () => {
  it('keeps the focus in the editor and lights the active formats', () => {
    const onFormat = vi.fn();
    render(
      <FormatToolbar
        onFormat={onFormat}
        onUndo={noop}
        onRedo={noop}
        active={{ formats: new Set(['bold', 'numberedList']), heading: 2 }}
      />,
    );
    const bold = screen.getByRole('button', { name: 'Bold (Ctrl+B)' });
    const down = fireEvent.mouseDown(bold);
    expect(down).toBe(false); // default prevented: the editor keeps its selection
    fireEvent.click(bold);
    expect(onFormat).toHaveBeenCalledWith('bold');
    expect(bold.getAttribute('aria-pressed')).toBe('true');
    expect(screen.getByRole('button', { name: 'Numbered list' }).getAttribute('aria-pressed')).toBe('true');
    expect(screen.getByRole('button', { name: 'Fix list numbering (whole file)' }).getAttribute('aria-pressed')).toBe('false');
    expect(screen.getByRole('button', { name: 'Heading level: Heading 2' })).toBeTruthy();
    fireEvent.click(screen.getByRole('button', { name: 'Heading level: Heading 2' }));
    fireEvent.click(screen.getByRole('menuitemradio', { name: 'Heading 4' }));
    expect(onFormat).toHaveBeenLastCalledWith('heading4');
    expect(screen.queryByRole('menu')).toBeNull();
  });

  it('in a table cell offers the inline formats only, and says why the others are off', () => {
    render(<FormatToolbar onFormat={noop} onUndo={noop} onRedo={noop} inTableCell onInsertQr={noop} onCellLineBreak={noop} />);
    const bullet = screen.getByRole('button', { name: 'Bullet list (not available in a table cell)' }) as HTMLButtonElement;
    expect(bullet.disabled).toBe(true);
    expect((screen.getByRole('button', { name: 'QR code (not available in a table cell)' }) as HTMLButtonElement).disabled).toBe(true);
    expect((screen.getByRole('button', { name: 'Italic (Ctrl+I)' }) as HTMLButtonElement).disabled).toBe(false);
    expect((screen.getByRole('button', { name: 'Image' }) as HTMLButtonElement).disabled).toBe(false);
    expect(screen.getByRole('button', { name: 'Line break in cell (Shift+Enter)' })).toBeTruthy();
    expect(screen.queryByRole('button', { name: 'Diagram' })).toBeNull();
  });
});

describe('OutlinePanel', () => {
  const headings = [
    { level: 1, text: 'One', from: 0, line: 1 },
    { level: 2, text: 'Two', from: 10, line: 3 },
    { level: 3, text: 'Three', from: 20, line: 5 },
  ];
  const props = {
    headings,
    reading: 2,
    depth: 2,
    onDepth: noop,
    pinned: false,
    onTogglePin: noop,
    onClose: noop,
    onJump: noop,
    folded: new Set<string>(),
    onFolded: noop,
  };

  it('counts hidden headings, marks the nearest shown one and folds by key', () => {
    // The list draws the rows in view: give it a size.
    vi.spyOn(HTMLElement.prototype, 'clientHeight', 'get').mockImplementation(function (this: HTMLElement) {
      return this.classList.contains('outline-body') ? 600 : 0;
    });
    const onFolded = vi.fn();
    const { container } = render(<OutlinePanel {...props} onFolded={onFolded} />);
    expect(container.querySelector('.outline-foot')?.textContent).toContain('3 headings · 1 hidden');
    expect(container.querySelector('[aria-current="true"]')?.getAttribute('data-index')).toBe('1');
    expect(container.querySelector('.outline-panel--floating')).toBeTruthy();
    fireEvent.click(screen.getByRole('button', { name: 'Collapse' }));
    expect([...onFolded.mock.calls[0][0]]).toEqual(['1One0']);
  });

  it('says so when there is nothing to list', () => {
    const { container, rerender } = render(<OutlinePanel {...props} headings={[]} />);
    expect(container.textContent).toContain('No headings yet. Lines that start with # appear here.');
    rerender(<OutlinePanel {...props} depth={1} headings={[{ level: 2, text: 'x' }]} />);
    expect(container.textContent).toContain('Nothing at this depth. Try a deeper level.');
    rerender(<OutlinePanel {...props} headings={[{ level: 1, text: 'x' }]} />);
    expect(container.querySelector('.outline-foot')?.textContent).toContain('1 headings');
  });

  it('moves the focus through rows that arrived after it opened, End to the last one', () => {
    vi.spyOn(HTMLElement.prototype, 'clientHeight', 'get').mockImplementation(function (this: HTMLElement) {
      return this.classList.contains('outline-body') ? 600 : 0;
    });
    const many = Array.from({ length: 12 }, (_, i) => ({ level: 2, text: `Section ${i}`, from: i * 10, line: i + 1 }));
    const focused = () => (document.activeElement as HTMLElement | null)?.title;
    const { container, rerender } = render(<OutlinePanel {...props} reading={0} headings={[]} focusOnOpen />);
    const panel = container.querySelector<HTMLElement>('.outline-panel')!;
    expect(document.activeElement).toBe(panel);
    // The headings of a long note come in slices while the panel is open.
    rerender(<OutlinePanel {...props} reading={0} headings={many} focusOnOpen />);
    expect(focused()).toBe('Section 0');
    fireEvent.keyDown(document.activeElement!, { key: 'End' });
    expect(focused()).toBe('Section 11');
    fireEvent.keyDown(document.activeElement!, { key: 'Home' });
    expect(focused()).toBe('Section 0');
    // The panel itself focused again (a click on its empty part): the keys still move.
    panel.focus();
    fireEvent.keyDown(panel, { key: 'End' });
    expect(focused()).toBe('Section 11');
    panel.focus();
    fireEvent.keyDown(panel, { key: 'x' });
    expect(document.activeElement).toBe(panel);
  });

  it('draws only the rows in view of a long outline, and the rows scrolled to', () => {
    vi.spyOn(HTMLElement.prototype, 'clientHeight', 'get').mockImplementation(function (this: HTMLElement) {
      return this.classList.contains('outline-body') ? 600 : 0;
    });
    const many = Array.from({ length: 3000 }, (_, i) => ({ level: 2, text: `Section ${i}`, from: i * 10, line: i + 1 }));
    const { container } = render(<OutlinePanel {...props} reading={0} headings={many} />);
    const drawn = () => [...container.querySelectorAll<HTMLElement>('.outline-row')].map((r) => Number(r.dataset.index));
    expect(drawn().length).toBeGreaterThan(0);
    expect(drawn().length).toBeLessThan(100);
    expect(drawn()).toContain(0);
    const body = container.querySelector<HTMLElement>('.outline-body')!;
    act(() => {
      body.scrollTop = 2000 * OUTLINE_ROW_HEIGHT;
      fireEvent.scroll(body);
    });
    expect(drawn()).toContain(2005);
    expect(drawn()).not.toContain(0);
    expect(drawn().length).toBeLessThan(100);
  });

  it('drags wider to the left within 200 and 45% of its container', () => {
    expect(dragWidth(300, 500, 100, 1000)).toBe(450);
    expect(dragWidth(300, 500, 700, 1000)).toBe(200);
    expect(dragWidth(300, 500, 450, null)).toBe(350);
  });
});

describe('FindReplacePanel', () => {
  function fakeEditor(total: number) {
    const search: EditorSearch = {
      prepare: vi.fn(),
      setQuery: vi.fn((spec) => (spec.query ? { total, current: total ? 1 : 0 } : { total: 0, current: 0 })),
      findNext: vi.fn(() => ({ total, current: 2 })),
      findPrev: vi.fn(() => ({ total, current: 1 })),
      replaceNext: vi.fn(() => ({ total, current: 1 })),
      replaceAll: vi.fn(() => ({ total: 0, current: 0 })),
      clear: vi.fn(),
    };
    return { search } as unknown as EditorHandle;
  }

  it('searches the seed, asks before removing all matches, and clears on close', () => {
    const editor = fakeEditor(12);
    const onClose = vi.fn();
    const { container } = render(<FindReplacePanel editor={editor} focusSignal={1} seed="word" onClose={onClose} />);
    expect(container.querySelector('.pf-count')?.textContent).toBe('1 / 12');
    fireEvent.click(screen.getByRole('button', { name: 'Replace all' }));
    expect(container.querySelector('.pf-confirm-msg')?.textContent).toBe('Remove all 12 matches?');
    expect(screen.getByRole('button', { name: 'Remove 12' })).toBeTruthy();
    fireEvent.keyDown(screen.getByLabelText('Find'), { key: 'Escape' });
    expect(container.querySelector('.pf-confirm')).toBeNull();
    expect(onClose).not.toHaveBeenCalled();
    fireEvent.keyDown(screen.getByLabelText('Find'), { key: 'Enter' });
    expect(editor.search.findNext).toHaveBeenCalled();
    fireEvent.keyDown(screen.getByLabelText('Find'), { key: 'Escape' });
    expect(editor.search.clear).toHaveBeenCalled();
    expect(onClose).toHaveBeenCalled();
  });

  it('takes a new seed on each opening, and keeps the last query when opened without one', () => {
    const box = () => (screen.getByLabelText('Find') as HTMLInputElement).value;
    const editor = fakeEditor(3);
    const { rerender } = render(<FindReplacePanel editor={editor} focusSignal={1} seed="first" onClose={noop} />);
    expect(box()).toBe('first');
    rerender(<FindReplacePanel editor={editor} focusSignal={2} seed="" onClose={noop} />);
    expect(box()).toBe('first');
    rerender(<FindReplacePanel editor={editor} focusSignal={3} seed="second" onClose={noop} />);
    expect(box()).toBe('second');
  });

  it('shows none for no match and nothing for an empty box; no confirmation without matches', () => {
    const { container } = render(<FindReplacePanel editor={fakeEditor(0)} focusSignal={1} seed="" onClose={noop} />);
    expect(container.querySelector('.pf-count')?.textContent).toBe('');
    fireEvent.change(screen.getByLabelText('Find'), { target: { value: 'zz' } });
    expect(container.querySelector('.pf-count.none')?.textContent).toBe('0 / 0');
    fireEvent.click(screen.getByRole('button', { name: 'Replace all' }));
    expect(container.querySelector('.pf-confirm')).toBeNull();
  });
});

describe('SyntaxBar and the language list', () => {
  it('lists Plain Text first, then the names in the locale order with Astro and DBML', () => {
    const names = languageChoices();
    expect(names[0]).toBe('Plain Text');
    expect(names).toContain('Astro');
    expect(names).toContain('DBML');
    const rest = names.slice(1);
    expect(rest).toEqual([...rest].sort(new Intl.Collator().compare));
    expect(new Set(names).size).toBe(names.length);
  });

  it('offers Compact only for JSON Lines and titles the wrap toggle by its state', () => {
    const { container } = render(
      <SyntaxBar value="JSON" onChange={noop} wrap={false} onToggleWrap={noop} canBeautify onBeautify={noop} />,
    );
    expect(screen.getByRole('button', { name: 'Beautify' })).toBeTruthy();
    expect(screen.queryByRole('button', { name: 'Compact' })).toBeNull();
    expect(container.querySelector('.wrap-toggle')?.getAttribute('title')).toBe('Word wrap is off. Click to wrap long lines');
    expect((container.querySelector('.lang-select') as HTMLSelectElement).value).toBe('JSON');
  });
});
