// The split button and its options: what the controls change, what they store, and
// that none of them takes the focus from the editor.
import { act, cleanup, fireEvent, render, screen } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { TOKEN_GEN_KEY } from './tokenGen';
import { TokenGenerator } from './TokenGenerator';

beforeEach(() => localStorage.clear());
afterEach(cleanup);

const stored = () => JSON.parse(localStorage.getItem(TOKEN_GEN_KEY) ?? 'null');

describe('TokenGenerator', () => {
  it('generates with the current options and stores them once shown', () => {
    const onGenerate = vi.fn();
    render(<TokenGenerator onGenerate={onGenerate} />);
    expect(stored()).toMatchObject({ kind: 'password', length: 32 });
    fireEvent.click(screen.getByRole('button', { name: 'Generate password or token' }));
    expect(onGenerate).toHaveBeenCalledOnce();
    expect(onGenerate.mock.calls[0][0]).toHaveLength(32);
  });

  it('opens on the stored kind, changes length and kind, and inserts from the dialog', () => {
    localStorage.setItem(TOKEN_GEN_KEY, '{"kind":"hex"}');
    const onGenerate = vi.fn();
    render(<TokenGenerator onGenerate={onGenerate} />);
    fireEvent.click(screen.getByRole('button', { name: 'Generator options' }));
    const dialog = screen.getByRole('dialog', { name: 'Password generator' });
    expect(screen.getByRole('button', { name: 'Hex' }).getAttribute('aria-pressed')).toBe('true');
    fireEvent.change(screen.getByRole('spinbutton'), { target: { value: '1000' } });
    expect(stored().length).toBe(1000);
    expect((screen.getByRole('slider') as HTMLInputElement).value).toBe('64');
    expect(dialog.textContent).toContain('≈ 1024 bits · excellent');
    fireEvent.click(screen.getByRole('button', { name: 'UUID' }));
    expect(screen.queryByRole('spinbutton')).toBeNull();
    fireEvent.click(screen.getByRole('button', { name: 'Insert & copy' }));
    expect(onGenerate.mock.calls[0][0]).toMatch(/^[0-9a-f-]{36}$/);
    expect(screen.queryByRole('dialog')).toBeNull();
  });

  it('shows a live sample: made on open, on each change of the options, and by Regenerate', () => {
    localStorage.setItem(TOKEN_GEN_KEY, '{"kind":"hex","length":12}');
    render(<TokenGenerator onGenerate={() => {}} />);
    fireEvent.click(screen.getByRole('button', { name: 'Generator options' }));
    const sample = () => screen.getByRole('dialog').querySelector('code')!.textContent!;
    expect(sample()).toMatch(/^[0-9a-f]{12}$/);
    fireEvent.change(screen.getByRole('spinbutton'), { target: { value: '20' } });
    expect(sample()).toMatch(/^[0-9a-f]{20}$/);
    fireEvent.click(screen.getByRole('button', { name: 'UUID' }));
    expect(sample()).toMatch(/^[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}$/);
    const before = sample();
    fireEvent.click(screen.getByRole('button', { name: 'Regenerate sample' }));
    expect(sample()).toMatch(/^[0-9a-f-]{36}$/);
    expect(sample()).not.toBe(before);
  });

  it('with no set left says so and generates nothing', () => {
    const onGenerate = vi.fn();
    render(<TokenGenerator onGenerate={onGenerate} />);
    fireEvent.click(screen.getByRole('button', { name: 'Generator options' }));
    for (const name of ['a-z', 'A-Z', '0-9', '!@#']) fireEvent.click(screen.getByRole('checkbox', { name }));
    const dialog = screen.getByRole('dialog');
    expect(dialog.textContent).toContain('Select at least one set');
    expect(dialog.textContent).toContain('Choose at least one set');
    expect((screen.getByRole('button', { name: 'Insert & copy' }) as HTMLButtonElement).disabled).toBe(true);
    expect((screen.getByRole('button', { name: 'Regenerate sample' }) as HTMLButtonElement).disabled).toBe(true);
    fireEvent.click(screen.getByRole('button', { name: 'Generate password or token' }));
    expect(onGenerate).not.toHaveBeenCalled();
  });

  it('keeps the focus where it is and closes on a press outside or Escape', () => {
    render(
      <>
        <textarea aria-label="editor" />
        <TokenGenerator onGenerate={() => {}} />
      </>,
    );
    const caret = screen.getByRole('button', { name: 'Generator options' });
    // A press whose default is prevented does not move the focus.
    expect(fireEvent.mouseDown(caret)).toBe(false);
    expect(fireEvent.mouseDown(screen.getByRole('button', { name: 'Generate password or token' }))).toBe(false);
    fireEvent.click(caret);
    expect(fireEvent.mouseDown(screen.getByRole('checkbox', { name: 'a-z' }))).toBe(false);
    expect(caret.className).toBe('tb-token-caret open');
    act(() => void fireEvent.mouseDown(screen.getByLabelText('editor')));
    expect(screen.queryByRole('dialog')).toBeNull();
    fireEvent.click(caret);
    act(() => void fireEvent.keyDown(document, { key: 'Escape' }));
    expect(screen.queryByRole('dialog')).toBeNull();
  });
});
