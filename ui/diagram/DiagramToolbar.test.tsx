// The diagram toolbar in its two modes.
import { cleanup, fireEvent, render, screen } from '@testing-library/react';
import { afterEach, describe, expect, it, vi } from 'vitest';
import { DiagramToolbar } from './DiagramToolbar';

afterEach(cleanup);

const base = { canSave: false, onSave: () => {}, onMode: () => {} };

describe('DiagramToolbar', () => {
  it('offers the mode switch, pages and full screen in view mode', () => {
    const onMode = vi.fn();
    const onPage = vi.fn();
    render(
      <DiagramToolbar {...base} mode="view" canEdit onMode={onMode} pages={['A', 'B']} page={1} onPage={onPage} onFullScreen={() => {}} onPresent={() => {}} onFocus={() => {}} />,
    );
    expect(screen.getByRole('toolbar', { name: 'Diagram toolbar' }).className).toBe('toolbar lang-toolbar html-toolbar diagram-toolbar');
    const view = screen.getByRole('button', { name: 'View' });
    expect([view.className, view.getAttribute('aria-pressed')]).toEqual(['active', 'true']);
    fireEvent.click(screen.getByRole('button', { name: 'Edit' }));
    expect(onMode).toHaveBeenCalledWith('edit');
    fireEvent.change(screen.getByRole('combobox'), { target: { value: '0' } });
    expect(onPage).toHaveBeenCalledWith(0);
    expect(screen.getByTitle('Full screen, to zoom and pan')).toBeTruthy();
    expect(screen.queryByText('Present')).toBeNull();
    expect(screen.queryByTitle('Give the editor the whole window')).toBeNull();
  });

  it('shows the badge without the editor, and no selector for one page', () => {
    render(<DiagramToolbar {...base} mode="view" canEdit={false} pages={['A']} onPage={() => {}} />);
    expect(screen.getByTitle('Diagrams open read-only in this version').textContent).toBe(' View only');
    expect(screen.queryByRole('group')).toBeNull();
    expect(screen.queryByRole('combobox')).toBeNull();
  });

  it.each([
    [false, 'Give the editor the whole window', 'normal', 'diagram-savestate'],
    [true, 'Show everything again', 'warn', 'diagram-savestate diagram-savestate-error'],
  ] as const)('offers present and focus in edit mode (focus %s)', (focusActive, label, tone, classes) => {
    const onPresent = vi.fn();
    render(
      <DiagramToolbar {...base} mode="edit" canEdit pages={['A', 'B']} onPage={() => {}} onFullScreen={() => {}} onPresent={onPresent} onFocus={() => {}} focusActive={focusActive} status="Saved" statusTone={tone} />,
    );
    expect(screen.queryByRole('combobox')).toBeNull();
    expect(screen.queryByText('Full screen')).toBeNull();
    fireEvent.click(screen.getByTitle('Show the diagram full size, page by page (Esc to leave)'));
    expect(onPresent).toHaveBeenCalled();
    const focus = screen.getByRole('button', { name: label });
    expect([focus.title, focus.getAttribute('aria-pressed')]).toEqual([label, String(focusActive)]);
    expect(screen.getByText('Saved').className).toBe(classes);
  });
});
