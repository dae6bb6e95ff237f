import { act, cleanup, fireEvent, render, screen } from '@testing-library/react';
import { useState } from 'react';
import { afterEach, describe, expect, it, vi } from 'vitest';
import { HotkeyInput } from './HotkeyInput';
import { placePop, SelectDropdown, visibleOptions, type SelectOption } from './SelectDropdown';

afterEach(() => cleanup());

const OPTIONS: SelectOption[] = [
  { value: '', label: 'Default (Tahoma)', quiet: true },
  { value: 'inter', label: 'Inter', note: 'Aa' },
  { value: 'noto', label: 'Noto Serif' },
  { value: 'noto-thai', label: 'Noto Serif Thai' },
];

function Dropdown(props: { searchable?: boolean; custom?: boolean; disabled?: boolean; initial?: string; onChange?: (v: string) => void }) {
  const [value, setValue] = useState(props.initial ?? 'noto');
  return (
    <SelectDropdown
      value={value}
      options={OPTIONS}
      onChange={(v) => {
        props.onChange?.(v);
        setValue(v);
      }}
      ariaLabel="Font"
      searchable={props.searchable}
      disabled={props.disabled}
      customOption={props.custom ? (t) => ({ value: t, label: `Use "${t}"` }) : undefined}
    />
  );
}

const trigger = () => screen.getByRole('button', { name: 'Font' });
const optionTexts = () => screen.queryAllByRole('option').map((o) => o.querySelector('.sd-label')!.textContent);
const active = () => document.querySelector('.sd-option.sd-active .sd-label')?.textContent;

describe('the dropdown', () => {
  it('opens on the chosen option, moves without wrapping, and chooses with Enter', () => {
    const onChange = vi.fn();
    render(<Dropdown onChange={onChange} />);
    expect(trigger().textContent).toContain('Noto Serif');
    fireEvent.keyDown(trigger(), { key: 'ArrowDown' });
    expect(active()).toBe('Noto Serif');
    const list = screen.getByRole('listbox');
    expect(document.activeElement).toBe(list);
    fireEvent.keyDown(list, { key: 'ArrowDown' });
    fireEvent.keyDown(list, { key: 'ArrowDown' });
    fireEvent.keyDown(list, { key: 'ArrowDown' });
    expect(active()).toBe('Noto Serif Thai');
    for (let i = 0; i < 6; i++) fireEvent.keyDown(list, { key: 'ArrowUp' });
    expect(active()).toBe('Default (Tahoma)');
    fireEvent.keyDown(list, { key: 'ArrowDown' });
    fireEvent.keyDown(list, { key: 'Enter' });
    expect(onChange).toHaveBeenCalledWith('inter');
    expect(screen.queryByRole('listbox')).toBeNull();
    expect(document.activeElement).toBe(trigger());
    expect(trigger().textContent).toContain('Inter');
  });

  it('shows the value itself when no option has it, and highlights the first option', () => {
    render(<Dropdown initial="Gone Font" />);
    expect(trigger().textContent).toContain('Gone Font');
    fireEvent.click(trigger());
    expect(active()).toBe('Default (Tahoma)');
  });

  it('searches labels, hides quiet options, offers the typed text and says when nothing matches', () => {
    const onChange = vi.fn();
    const { unmount } = render(<Dropdown searchable custom onChange={onChange} />);
    fireEvent.click(trigger());
    const search = screen.getByPlaceholderText('Search');
    expect(document.activeElement).toBe(search);
    fireEvent.keyDown(search, { key: 'ArrowDown' });
    fireEvent.change(search, { target: { value: '  SERIF ' } });
    expect(optionTexts()).toEqual(['Noto Serif', 'Noto Serif Thai', 'Use "SERIF"']);
    expect(active()).toBe('Noto Serif');
    fireEvent.change(search, { target: { value: 'Inter' } });
    expect(optionTexts()).toEqual(['Inter']);
    fireEvent.change(search, { target: { value: 'tahoma' } });
    expect(optionTexts()).toEqual(['Use "tahoma"']);
    fireEvent.keyDown(search, { key: 'Enter' });
    expect(onChange).toHaveBeenCalledWith('tahoma');
    unmount();

    render(<Dropdown searchable />);
    fireEvent.click(trigger());
    fireEvent.change(screen.getByPlaceholderText('Search'), { target: { value: 'zzz' } });
    expect(screen.getByText('Nothing matches')).toBeTruthy();
    fireEvent.click(trigger());
    fireEvent.click(trigger());
    expect((screen.getByPlaceholderText('Search') as HTMLInputElement).value).toBe('');
  });

  it('closes on Tab, a press outside, scrolling outside and resizing; a disabled one never opens', () => {
    render(
      <div>
        <Dropdown />
        <p>outside</p>
      </div>,
    );
    const closes: Array<() => void> = [
      () => fireEvent.keyDown(screen.getByRole('listbox'), { key: 'Tab' }),
      () => fireEvent.mouseDown(screen.getByText('outside')),
      () => fireEvent.scroll(window.document),
      () => fireEvent(window, new Event('resize')),
    ];
    for (const close of closes) {
      fireEvent.click(trigger());
      expect(screen.getByRole('listbox')).toBeTruthy();
      close();
      expect(screen.queryByRole('listbox')).toBeNull();
    }
    cleanup();
    render(<Dropdown disabled />);
    fireEvent.click(trigger());
    fireEvent.keyDown(trigger(), { key: 'ArrowDown' });
    expect(screen.queryByRole('listbox')).toBeNull();
  });

  it.each([
    ['room below', { top: 100, bottom: 130, left: 40, width: 200 }, 800, false, { top: 134, above: false, maxHeight: 300, maxWidth: 360 }],
    ['room below, searchable', { top: 100, bottom: 130, left: 40, width: 200 }, 800, true, { top: 134, above: false, maxHeight: 344 }],
    ['little room below', { top: 600, bottom: 630, left: 40, width: 400 }, 800, false, { bottom: 204, above: true, maxHeight: 300, maxWidth: 400 }],
    ['little room either way', { top: 150, bottom: 180, left: 0, width: 100 }, 350, false, { top: 184, above: false, maxHeight: 154 }],
  ])('places the list with %s', (_name, rect, height, searchable, expected) => {
    expect(placePop(rect, height, searchable)).toMatchObject(expected);
  });

  it('keeps every option without a search', () => {
    expect(visibleOptions(OPTIONS, '   ')).toEqual(OPTIONS);
  });
});

describe('the shortcut recorder', () => {
  function Recorder(props: { onCapture?: (a: string) => void }) {
    const [value, setValue] = useState('CommandOrControl+Alt+N');
    return (
      <HotkeyInput
        value={value}
        defaultValue="CommandOrControl+Alt+N"
        ariaLabel="Shortcut"
        onCapture={(a) => {
          props.onCapture?.(a);
          setValue(a);
        }}
      />
    );
  }

  it('records Ctrl+Shift+K after presses that are no shortcut yet, and no press reaches the page', () => {
    const page = vi.fn();
    document.addEventListener('keydown', page);
    try {
      const onCapture = vi.fn();
      render(<Recorder onCapture={onCapture} />);
      const button = screen.getByRole('button', { name: 'Shortcut' });
      expect(button.textContent).toBe('Ctrl + Alt + N');
      expect(screen.queryByRole('button', { name: 'Reset' })).toBeNull();
      fireEvent.click(button);
      expect(button.textContent).toBe('Press keys…');
      expect(button.className).toContain('recording');
      fireEvent.keyDown(document.body, { key: 'k' });
      fireEvent.keyDown(document.body, { key: 'Shift', shiftKey: true });
      expect(button.textContent).toBe('Press keys…');
      const last = fireEvent.keyDown(document.body, { key: 'K', ctrlKey: true, shiftKey: true });
      expect(last).toBe(false);
      expect(onCapture).toHaveBeenCalledWith('Control+Shift+K');
      expect(button.textContent).toBe('Ctrl + Shift + K');
      expect(page).not.toHaveBeenCalled();
      fireEvent.keyDown(document.body, { key: 'x', ctrlKey: true });
      expect(page).toHaveBeenCalledTimes(1);

      expect(screen.getByRole('button', { name: 'Reset' }).title).toBe('Reset to default');
      fireEvent.click(screen.getByRole('button', { name: 'Reset' }));
      expect(screen.queryByRole('button', { name: 'Reset' })).toBeNull();
      expect(onCapture).toHaveBeenLastCalledWith('CommandOrControl+Alt+N');
    } finally {
      document.removeEventListener('keydown', page);
    }
  });

  it('Escape ends recording without a change; pressing the button again stops too', () => {
    const onCapture = vi.fn();
    render(<Recorder onCapture={onCapture} />);
    const button = screen.getByRole('button', { name: 'Shortcut' });
    fireEvent.click(button);
    act(() => void fireEvent.keyDown(document.body, { key: 'Escape' }));
    expect(button.textContent).toBe('Ctrl + Alt + N');
    fireEvent.click(button);
    fireEvent.click(button);
    fireEvent.keyDown(document.body, { key: 'J', ctrlKey: true });
    expect(onCapture).not.toHaveBeenCalled();
  });
});
