import { afterEach, describe, expect, it, vi } from 'vitest';
import { act } from 'react';
import { createRoot, type Root } from 'react-dom/client';
import { FileActions, type FileActionsProps } from './FileActions';

(globalThis as { IS_REACT_ACT_ENVIRONMENT?: boolean }).IS_REACT_ACT_ENVIRONMENT = true;

let root: Root | null = null;
let host: HTMLElement | null = null;

function mount(over: Partial<FileActionsProps> = {}) {
  const props: FileActionsProps = {
    canSave: true,
    canExport: true,
    exportItems: [
      { label: 'Print', format: 'print' },
      { label: 'PDF', format: 'pdf' },
    ],
    onSave: vi.fn(),
    onSaveAs: vi.fn(),
    onExport: vi.fn(),
    ...over,
  };
  host = document.createElement('div');
  document.body.appendChild(host);
  root = createRoot(host);
  act(() => root!.render(<FileActions {...props} />));
  return props;
}
const button = (title: string) => host!.querySelector<HTMLButtonElement>(`button[title="${title}"]`)!;
const menu = () => host!.querySelector('[role="menu"]');
const press = (el: Element) => {
  const e = new MouseEvent('mousedown', { bubbles: true, cancelable: true });
  act(() => void el.dispatchEvent(e));
  return e;
};

afterEach(() => {
  act(() => root?.unmount());
  host?.remove();
});

describe('the file actions group', () => {
  it('offers Save, Save As and Export by their titles, each by its own flag', () => {
    mount({ canSave: false, canSaveAs: true, canExport: false });
    expect(host!.querySelector('.file-actions')).not.toBeNull();
    expect(button('Save (Ctrl+S)').disabled).toBe(true);
    expect(button('Save (Ctrl+S)').getAttribute('aria-label')).toBe('Save');
    expect(button('Save As (Ctrl+Shift+S)').disabled).toBe(false);
    expect(button('Export').disabled).toBe(true);
  });

  it('Save As follows Save unless told', () => {
    mount({ canSave: false });
    expect(button('Save As (Ctrl+Shift+S)').disabled).toBe(true);
  });

  it('lists the export items; choosing one closes the menu and hands its format over', () => {
    const props = mount();
    act(() => button('Export').click());
    expect([...menu()!.querySelectorAll('button')].map((b) => b.textContent)).toEqual(['Print', 'PDF']);
    act(() => menu()!.querySelectorAll('button')[1].click());
    expect(props.onExport).toHaveBeenCalledWith('pdf');
    expect(menu()).toBeNull();
  });

  it('closes on a press outside and on Escape, not on a press inside', () => {
    mount();
    act(() => button('Export').click());
    press(menu()!);
    expect(menu()).not.toBeNull();
    press(document.body);
    expect(menu()).toBeNull();
    act(() => button('Export').click());
    act(() => void window.dispatchEvent(new KeyboardEvent('keydown', { key: 'Escape', bubbles: true })));
    expect(menu()).toBeNull();
  });

  it('never takes the focus: every press is held back', () => {
    mount();
    for (const title of ['Save (Ctrl+S)', 'Save As (Ctrl+Shift+S)', 'Export']) expect(press(button(title)).defaultPrevented).toBe(true);
    act(() => button('Export').click());
    expect(press(menu()!.querySelector('button')!).defaultPrevented).toBe(true);
  });
});
