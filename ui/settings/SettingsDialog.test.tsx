import { act, cleanup, fireEvent, render, screen, within } from '@testing-library/react';
import { useState } from 'react';
import { afterEach, beforeAll, beforeEach, describe, expect, it, vi } from 'vitest';
import { DEFAULT_CAPTURE_SETTINGS, type CaptureSettings } from '../capture/captureSettings';

const fonts = vi.hoisted(() => ({ list: [] as string[] }));
vi.mock('../shell/invoke', () => ({
  inShell: () => true,
  invoke: async (cmd: string) => (cmd === 'list_system_fonts' ? fonts.list : null),
  listen: async () => () => {},
}));

import { imageMaxEntry, registerBuiltInSections, tabRowsEntry } from './basicSections';
import { resetInstalledFonts } from './fonts';
import { registerSettingsSection } from './sections';
import { SettingsDialog } from './SettingsDialog';

beforeAll(() => registerBuiltInSections());
beforeEach(() => {
  fonts.list = ['DejaVu Sans', 'Noto Sans Thai'];
  resetInstalledFonts();
});
afterEach(() => cleanup());

/** The dialog over a stored record, as the frame holds it. */
function Harness(props: { initial?: Partial<CaptureSettings>; onStore?: (s: CaptureSettings) => void; onClose?: () => void; section?: 'export' }) {
  const [settings, setSettings] = useState<CaptureSettings>({ ...DEFAULT_CAPTURE_SETTINGS, ...props.initial });
  const [open, setOpen] = useState(true);
  if (!open) return <p>closed</p>;
  return (
    <SettingsDialog
      settings={settings}
      onChange={(s) => {
        props.onStore?.(s);
        setSettings(s);
      }}
      theme="clean"
      onThemeChange={() => {}}
      fontStack="system"
      onFontStackChange={() => {}}
      onClose={() => {
        props.onClose?.();
        setOpen(false);
      }}
      initialSection={props.section}
    />
  );
}

const category = (name: string) => within(screen.getByRole('navigation', { name: 'Settings categories' })).getByRole('button', { name });

async function openExport(extra: Parameters<typeof Harness>[0] = {}) {
  const stored: CaptureSettings[] = [];
  const onClose = vi.fn();
  render(<Harness {...extra} onStore={(s) => stored.push(s)} onClose={onClose} />);
  fireEvent.click(category('Export'));
  await act(async () => {});
  return { stored, onClose };
}

/** Opens a font field's list and types a name into its search. */
function searchFont(label: string, text: string) {
  fireEvent.click(screen.getByRole('button', { name: label }));
  fireEvent.change(screen.getByPlaceholderText('Search fonts, or type a name'), { target: { value: text } });
}

describe('the frame', () => {
  it('lists registered sections in order, and marks Plugins while a plugin section shows', () => {
    render(<Harness />);
    const nav = screen.getByRole('navigation', { name: 'Settings categories' });
    expect(within(nav).getAllByRole('button').map((b) => b.textContent)).toEqual(['Appearance', 'Paste', 'Export']);
    cleanup();

    const remove = registerSettingsSection({ id: 'kb', render: () => <h2>Knowledge Base</h2> });
    try {
      render(<Harness />);
      expect(within(screen.getByRole('navigation', { name: 'Settings categories' })).getAllByRole('button').map((b) => b.textContent)).toEqual(
        ['Appearance', 'Paste', 'Export', 'Plugins'],
      );
      fireEvent.click(category('Plugins'));
      expect(screen.queryByText('Project Plan')).toBeNull();
      fireEvent.click(screen.getByRole('button', { name: 'Settings ›' }));
      expect(screen.getByRole('heading', { name: 'Knowledge Base' })).toBeTruthy();
      expect(category('Plugins').getAttribute('aria-current')).toBe('page');
    } finally {
      remove();
    }
  });

  it('every field edit hands over a whole new record with that field replaced', () => {
    const stored: CaptureSettings[] = [];
    render(<Harness onStore={(s) => stored.push(s)} />);
    fireEvent.click(screen.getByRole('button', { name: 'When there are many tabs' }));
    fireEvent.click(screen.getByRole('option', { name: 'Wrap onto more rows' }));
    const rows = screen.getByRole('spinbutton', { name: 'Up to' });
    fireEvent.change(rows, { target: { value: '12' } });
    expect((rows as HTMLInputElement).value).toBe('8');
    fireEvent.click(category('Paste'));
    fireEvent.click(screen.getByRole('switch', { name: 'Turn it into Markdown' }));
    const largest = screen.getByRole('spinbutton', { name: 'Largest picture' });
    fireEvent.change(largest, { target: { value: '0' } });
    fireEvent.change(largest, { target: { value: '-3' } });
    fireEvent.change(largest, { target: { value: '4.5' } });
    expect(stored.map((s) => [s.tabLayout, s.tabMaxRows, s.pasteWebAsMarkdown, s.htmlImageMaxMB])).toEqual([
      ['multi', 3, true, 2],
      ['multi', 8, true, 2],
      ['multi', 8, false, 2],
      ['multi', 8, false, 4.5],
    ]);
    expect(stored.at(-1)).toEqual({ ...DEFAULT_CAPTURE_SETTINGS, tabLayout: 'multi', tabMaxRows: 8, pasteWebAsMarkdown: false, htmlImageMaxMB: 4.5 });
  });

  it.each([
    ['12', 8],
    ['0', 1],
    ['', 1],
    ['2.6', 3],
    ['-4', 1],
    ['abc', null],
  ])('the tab-row entry %j gives %s', (text, rows) => {
    expect(tabRowsEntry(text)).toBe(rows);
  });

  it.each([
    ['0', null],
    ['-1', null],
    ['', null],
    ['0.1', 0.1],
    ['10', 10],
  ])('the largest-picture entry %j gives %s', (text, mb) => {
    expect(imageMaxEntry(text)).toBe(mb);
  });

  it('the row count is off unless tabs wrap', () => {
    render(<Harness />);
    expect((screen.getByRole('spinbutton', { name: 'Up to' }) as HTMLInputElement).disabled).toBe(true);
  });

  it('the Export link in Appearance switches straight to Export', async () => {
    render(<Harness />);
    const link = screen.getAllByRole('button', { name: 'Export' }).find((b) => b.className === 'settings-link')!;
    fireEvent.click(link);
    await act(async () => {});
    expect(screen.getByRole('heading', { name: 'Export' })).toBeTruthy();
  });
});

describe('the leave guard', () => {
  async function dirtyExport() {
    const r = await openExport({ initial: { pdfFontThai: 'Noto Sans Thai' } });
    searchFont('Thai font', 'TH Sarabun New');
    fireEvent.click(screen.getByRole('option', { name: /Use "TH Sarabun New"/ }));
    expect(screen.getByText('You have unsaved changes.')).toBeTruthy();
    return r;
  }

  it('"Keep editing" stays on Export with the changes', async () => {
    const { stored } = await dirtyExport();
    fireEvent.click(category('Paste'));
    const box = screen.getByRole('alertdialog', { name: 'Unsaved changes' });
    expect(within(box).getByText('You have unsaved export settings.')).toBeTruthy();
    fireEvent.click(within(box).getByRole('button', { name: 'Keep editing' }));
    expect(screen.queryByRole('alertdialog')).toBeNull();
    expect(screen.getByRole('heading', { name: 'Export' })).toBeTruthy();
    expect(screen.getByText('You have unsaved changes.')).toBeTruthy();
    expect(stored).toEqual([]);
  });

  it('"Discard" goes on with the stored values', async () => {
    const { stored } = await dirtyExport();
    fireEvent.click(category('Paste'));
    fireEvent.click(screen.getByRole('button', { name: 'Discard' }));
    expect(screen.getByRole('heading', { name: 'Paste' })).toBeTruthy();
    expect(stored).toEqual([]);
    fireEvent.click(category('Export'));
    await act(async () => {});
    expect(screen.getByText('All changes saved.')).toBeTruthy();
    expect(screen.getByRole('button', { name: 'Thai font' }).textContent).toContain('Noto Sans Thai');
  });

  it('"Save" stores the working copy and goes on', async () => {
    const { stored } = await dirtyExport();
    fireEvent.click(category('Paste'));
    const box = screen.getByRole('alertdialog', { name: 'Unsaved changes' });
    fireEvent.click(within(box).getByRole('button', { name: 'Save' }));
    expect(screen.getByRole('heading', { name: 'Paste' })).toBeTruthy();
    expect(stored).toHaveLength(1);
    expect(stored[0]).toEqual({ ...DEFAULT_CAPTURE_SETTINGS, pdfFontThai: 'TH Sarabun New' });
  });

  it.each([
    ['the close button', () => fireEvent.click(screen.getByRole('button', { name: 'Close' }))],
    ['the backdrop', () => fireEvent.mouseDown(document.querySelector('dialog.modal-backdrop')!)],
    ['Escape anywhere', () => fireEvent.keyDown(document.body, { key: 'Escape' })],
  ])('%s asks first, and closes after Discard', async (_name, leave) => {
    const { onClose } = await dirtyExport();
    leave();
    expect(onClose).not.toHaveBeenCalled();
    fireEvent.click(screen.getByRole('button', { name: 'Discard' }));
    expect(onClose).toHaveBeenCalledTimes(1);
  });

  it('a clean Export, or any other section, leaves at once', async () => {
    const { onClose } = await openExport();
    fireEvent.click(category('Paste'));
    expect(screen.queryByRole('alertdialog')).toBeNull();
    fireEvent.keyDown(document.body, { key: 'Escape' });
    expect(onClose).toHaveBeenCalledTimes(1);
  });

  it('Escape in an open list closes only the list', async () => {
    const { onClose } = await dirtyExport();
    fireEvent.click(screen.getByRole('button', { name: 'English font' }));
    const search = screen.getByPlaceholderText('Search fonts, or type a name');
    fireEvent.keyDown(search, { key: 'Escape' });
    expect(screen.queryByRole('listbox')).toBeNull();
    expect(screen.queryByRole('alertdialog')).toBeNull();
    expect(onClose).not.toHaveBeenCalled();
    expect(document.activeElement).toBe(screen.getByRole('button', { name: 'English font' }));
  });
});

describe('the Export section', () => {
  it('takes a font that is not installed, warns, and lists it as not installed', async () => {
    const { stored } = await openExport();
    searchFont('Thai font', 'TH Sarabun New');
    const use = screen.getByRole('option', { name: /Use "TH Sarabun New"/ });
    expect(use.textContent).toContain('not in the list');
    fireEvent.click(use);
    const trigger = screen.getByRole('button', { name: 'Thai font' });
    expect(trigger.className).toContain('export-font-missing');
    expect(screen.getByText('Not installed on this computer, so the PDF will use the default.')).toBeTruthy();
    fireEvent.click(screen.getByRole('button', { name: 'Save' }));
    expect(stored.at(-1)!.pdfFontThai).toBe('TH Sarabun New');
    expect(screen.getByText('All changes saved.')).toBeTruthy();
    fireEvent.click(trigger);
    const listed = screen.getAllByRole('option').map((o) => o.textContent);
    expect(listed).toEqual(['Default (Tahoma)', 'DejaVu Sansกขค Aa', 'Noto Sans Thaiกขค Aa', 'TH Sarabun Newnot installed✓']);
  });

  it('a stored font that differs only in case counts as installed', async () => {
    await openExport({ initial: { pdfFontLatin: 'dejavu sans' } });
    expect(screen.getByRole('button', { name: 'English font' }).className).not.toContain('export-font-missing');
    expect(screen.queryByText(/Not installed on this computer/)).toBeNull();
  });

  it('without a font list nothing is marked missing', async () => {
    fonts.list = [];
    await openExport({ initial: { pdfFontLatin: 'Nowhere Sans', pdfFontThai: 'TH Sarabun New' } });
    expect(screen.queryByText(/Not installed on this computer/)).toBeNull();
  });

  it('"Reset to default" then "Cancel" leaves the stored values', async () => {
    const { stored } = await openExport({ initial: { pdfFontLatin: 'DejaVu Sans', docxStyle: 'cordia' } });
    fireEvent.click(screen.getByRole('button', { name: 'Reset to default' }));
    expect(screen.getByText('You have unsaved changes.')).toBeTruthy();
    expect(screen.getByRole('button', { name: 'English font' }).textContent).toContain('Default (System font)');
    fireEvent.click(screen.getByRole('button', { name: 'Cancel' }));
    expect(screen.getByText('All changes saved.')).toBeTruthy();
    expect(screen.getByRole('button', { name: 'English font' }).textContent).toContain('DejaVu Sans');
    expect(stored).toEqual([]);
  });

  it('the Word style sets the fallbacks and the preview stack', async () => {
    await openExport();
    fireEvent.click(screen.getByRole('tab', { name: 'Word (.docx)' }));
    expect(screen.getByRole('button', { name: 'English font' }).textContent).toContain('Default (TH Sarabun New)');
    fireEvent.click(screen.getByRole('button', { name: 'Style' }));
    fireEvent.click(screen.getByRole('option', { name: 'Cordia New (14pt body, 20/18/16 headings)' }));
    expect(screen.getByRole('button', { name: 'English font' }).textContent).toContain('Default (Cordia New)');
    expect(screen.getByRole('button', { name: 'Thai font' }).textContent).toContain('Default (Cordia New)');
    const preview = document.querySelector('figure.export-preview-word')!;
    expect((preview.querySelector('h3') as HTMLElement).style.fontFamily).toBe('"Cordia New", "Cordia New", sans-serif');
    fireEvent.click(screen.getByRole('button', { name: /Other languages/ }));
    expect(screen.getByRole('button', { name: 'Chinese, Japanese, Korean' }).textContent).toContain("Default (Word's default)");
  });

  it('the PDF preview uses the export font stacks of the working copy', async () => {
    await openExport({ initial: { pdfFontLatin: 'Deja"Vu Sans', pdfFontMono: 'Noto Sans Thai' } });
    const h3 = document.querySelector('figure.export-preview h3') as HTMLElement;
    expect(h3.style.fontFamily.startsWith('"DejaVu Sans", system-ui')).toBe(true);
    const code = document.querySelector('figure.export-preview code') as HTMLElement;
    expect(code.style.fontFamily.startsWith('"Noto Sans Thai", "Cascadia Code"')).toBe(true);
    expect(code.style.fontFamily.endsWith('monospace')).toBe(true);
  });
});
