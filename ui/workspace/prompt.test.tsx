import { act, cleanup, fireEvent, render, screen } from '@testing-library/react';
import { afterEach, describe, expect, it, vi } from 'vitest';
import { chooseItems, confirmAsk, promptText, PromptHost } from './prompt';

afterEach(() => {
  cleanup();
  vi.restoreAllMocks();
});

function input(): HTMLInputElement {
  return document.getElementById('penrik-prompt-input') as HTMLInputElement;
}

function button(name: string): HTMLButtonElement {
  return screen.getByRole('button', { name }) as HTMLButtonElement;
}

describe('PromptHost', () => {
  it('answers the typed text with its blanks, and cannot confirm blanks only', async () => {
    render(<PromptHost />);
    let answer: Promise<string | null>;
    act(() => {
      answer = promptText({ title: 'Name', value: ' a b ' });
    });
    expect(input().value).toBe(' a b ');
    expect(document.activeElement).toBe(input());
    expect(input().getAttribute('autocomplete')).toBe('off');
    fireEvent.change(input(), { target: { value: '   ' } });
    expect(button('OK').disabled).toBe(true);
    fireEvent.submit(input().form!);
    expect(screen.queryByRole('dialog')).not.toBeNull();
    fireEvent.change(input(), { target: { value: ' a b ' } });
    fireEvent.submit(input().form!);
    await expect(answer!).resolves.toBe(' a b ');
    expect(screen.queryByRole('dialog')).toBeNull();
  });

  it('hides a password and lets the browser offer stored ones', () => {
    render(<PromptHost />);
    act(() => void promptText({ title: 'Password', password: true }));
    expect(input().type).toBe('password');
    expect(input().getAttribute('autocomplete')).toBe('current-password');
  });

  it('confirms with the caller label in the danger style; Escape anywhere cancels', async () => {
    render(
      <>
        <button type="button">outside</button>
        <PromptHost />
      </>,
    );
    let answer: Promise<boolean>;
    act(() => {
      answer = confirmAsk({ title: 'Delete?', confirmLabel: 'Delete', danger: true });
    });
    const confirm = button('Delete');
    expect(confirm.className).toBe('modal-primary modal-danger');
    expect(document.activeElement).toBe(confirm);
    button('outside').focus();
    fireEvent.keyDown(window, { key: 'Escape' });
    await expect(answer!).resolves.toBe(false);

    act(() => {
      answer = confirmAsk({ title: 'Go on?' });
    });
    fireEvent.click(button('Confirm'));
    await expect(answer!).resolves.toBe(true);
  });

  it('answers the ticked ids in ticking order, none when cancelled, and needs one ticked', async () => {
    render(<PromptHost />);
    const items = [
      { id: 'a', label: 'A', checked: false },
      { id: 'b', label: 'B', checked: true },
      { id: 'c', label: 'C', checked: false, note: 'small' },
    ];
    let answer: Promise<string[] | null>;
    act(() => {
      answer = chooseItems({ title: 'Pick', items });
    });
    const boxes = screen.getAllByRole('checkbox') as HTMLInputElement[];
    fireEvent.click(boxes[2]);
    fireEvent.click(boxes[0]);
    fireEvent.click(button('Confirm'));
    await expect(answer!).resolves.toEqual(['b', 'c', 'a']);

    act(() => {
      answer = chooseItems({ title: 'Pick', items });
    });
    fireEvent.click(screen.getAllByRole('checkbox')[1]);
    expect(button('Confirm').disabled).toBe(true);
    fireEvent.click(button('Cancel'));
    await expect(answer!).resolves.toBeNull();
  });

  it('cancels on a press on the backdrop but not inside the box', async () => {
    render(<PromptHost />);
    let answer: Promise<boolean>;
    act(() => {
      answer = confirmAsk({ title: 'Sure?' });
    });
    fireEvent.mouseDown(screen.getByText('Sure?'));
    expect(screen.queryByRole('dialog')).not.toBeNull();
    fireEvent.mouseDown(screen.getByRole('dialog'));
    await expect(answer!).resolves.toBe(false);
  });

  it('answers a request that a newer one replaces as cancelled', async () => {
    render(<PromptHost />);
    let first: Promise<string | null>;
    let second: Promise<string | null>;
    act(() => {
      first = promptText({ title: 'First', value: 'one' });
    });
    act(() => {
      second = promptText({ title: 'Second', value: 'two' });
    });
    await expect(first!).resolves.toBeNull();
    expect(input().value).toBe('two');
    fireEvent.submit(input().form!);
    await expect(second!).resolves.toBe('two');
  });

  it('answers at once, with a console line, when no host is mounted', async () => {
    const warn = vi.spyOn(console, 'warn').mockImplementation(() => {});
    await expect(promptText({ title: 'x' })).resolves.toBeNull();
    await expect(confirmAsk({ title: 'x' })).resolves.toBe(false);
    await expect(chooseItems({ title: 'x', items: [] })).resolves.toBeNull();
    expect(warn.mock.calls.map((c) => c[0])).toEqual([
      'promptText called with no <PromptHost /> mounted',
      'confirmAsk called with no <PromptHost /> mounted',
      'chooseItems called with no <PromptHost /> mounted',
    ]);
  });
});
