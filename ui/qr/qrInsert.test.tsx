// The frame's answers to the QR dialog: where the picture goes, what the note gets,
// what the status line says; and the picture itself read back by a real scanner.
import { execFileSync } from 'node:child_process';
import { mkdtempSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { EditorState } from '@codemirror/state';
import { EditorView } from '@codemirror/view';
import { cleanup, fireEvent, render, screen } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { connectPictureHost } from '../pictures/host';
import { writeClipboardPng } from '../pictures/copyImage';
import { base64ToBytes } from '../shell/base64';
import { copyQr, insertQr, openQrInsert } from './qrInsert';
import { QrInsertHost } from './QrInsertHost';
import { loadQrPrefs, saveQrPrefs } from './qrPrefs';
import { renderQrPngBase64 } from './qrRender';

vi.mock('../pictures/copyImage', () => ({ writeClipboardPng: vi.fn(async () => {}) }));

const PROMPTPAY = { kind: 'promptpay', target: '089-999-9999', amount: 1250 } as const;
const PAYLOAD = '00020101021229370016A000000677010111011300668999999995802TH530376454071250.0063047FC1';

let status: string[];
let saved: Array<Record<string, unknown>>;
let view: EditorView;

function front(path: string | null, opts: { kb?: boolean; failSave?: string } = {}) {
  const pane = document.createElement('div');
  if (opts.kb) pane.className = 'kb-form';
  else {
    pane.className = 'editor-pane';
    pane.dataset.tabId = 't';
  }
  document.body.append(pane);
  view = new EditorView({ state: EditorState.create({ doc: 'ab' }), parent: pane });
  view.dispatch({ selection: { anchor: 1 } });
  connectPictureHost({
    target: () =>
      opts.kb
        ? { tabId: null, path, name: 'entry.md', active: false, kbFolder: '/kb' }
        : { tabId: 't', path, name: path ? path.split('/').pop()! : 'Untitled.md', active: true },
    setStatus: (s) => status.push(s),
  });
  window.penrik = {
    invoke: vi.fn(async (cmd: string, args: Record<string, unknown>) => {
      if (cmd !== 'save_image_bytes') return null;
      if (opts.failSave) throw opts.failSave;
      saved.push(args);
      return `${String(args.stem)}.png`;
    }),
    listen: vi.fn(),
  } as unknown as typeof window.penrik;
}

beforeEach(() => {
  status = [];
  saved = [];
  localStorage.clear();
  vi.mocked(writeClipboardPng).mockReset().mockResolvedValue(undefined);
});

afterEach(() => {
  cleanup();
  connectPictureHost(null);
  delete window.penrik;
  document.body.innerHTML = '';
});

describe('inserting', () => {
  it('saves the PNG beside a saved note first, then refers to it', async () => {
    front('/n/note.md');
    saveQrPrefs({ ...loadQrPrefs(), size: 'small', ecc: 'H' });
    expect(await insertQr(PROMPTPAY)).toBe(true);
    expect(saved).toHaveLength(1);
    expect(saved[0]).toMatchObject({ destDir: '/n/assets', stem: 'qr-promptpay-0899999999', ext: 'png' });
    expect(view.state.doc.toString()).toBe(
      'a![PromptPay mobile number 0899999999, 1,250.00 baht](assets/qr-promptpay-0899999999.png)b',
    );
    expect(status).toEqual(['Inserted QR code into ./assets']);
    // Rendered at the stored level: level H needs more modules than the default M.
    expect(String(saved[0].dataBase64)).toBe(await renderQrPngBase64(PAYLOAD, { size: 'small', ecc: 'H' }));
  });

  it('embeds it in an untitled note, and uses the Knowledge Base folder for a new entry', async () => {
    front(null);
    await insertQr({ kind: 'text', text: 'a]b [c]' });
    expect(view.state.doc.toString()).toMatch(/^a!\[QR: a\\\]b \\\[c\\\]\]\(data:image\/png;base64,[A-Za-z0-9+/=]+\)b$/);
    expect(status).toEqual(['QR code added. It moves to ./assets when you save']);
    document.body.innerHTML = '';
    front(null, { kb: true });
    await insertQr({ kind: 'text', text: 'hello' });
    expect(saved[0]).toMatchObject({ destDir: '/kb/assets', stem: 'qr-hello' });
    expect(view.state.doc.toString()).toBe('a![QR: hello](assets/qr-hello.png)b');
  });

  it('inserts nothing when the picture cannot be saved, and keeps the dialog open', async () => {
    front('/n/note.md', { failSave: 'No space left on device (os error 28)' });
    expect(await insertQr(PROMPTPAY)).toBe(false);
    expect(view.state.doc.toString()).toBe('ab');
    expect(status).toEqual(['No space left on device (os error 28)']);
    expect(await insertQr({ kind: 'promptpay', target: '12345' })).toBe(false);
    expect(status.at(-1)).toMatch(/^Not a PromptPay id/);
  });
});

describe('copying', () => {
  it('puts one PNG on the clipboard through the shared picture copy', async () => {
    front(null);
    expect(await copyQr(PROMPTPAY)).toBe(true);
    const png = vi.mocked(writeClipboardPng).mock.calls[0][0];
    expect(Array.from(png.subarray(0, 4))).toEqual([0x89, 0x50, 0x4e, 0x47]);
    expect(status).toEqual(['Copied the QR code image']);
  });

  it.each([
    [new Error('No clipboard'), { kind: 'text', text: 'x' }, 'Could not copy the image. Insert it into the note instead'],
    [null, { kind: 'promptpay', target: '1' }, 'Not a PromptPay id: expected a 10-digit mobile, a 13-digit ID, or a 15-digit e-wallet id'],
    [null, { kind: 'text', text: ' ' }, 'Nothing to encode'],
  ] as const)('reports %s', async (error, content, message) => {
    front(null);
    if (error) vi.mocked(writeClipboardPng).mockRejectedValue(error);
    expect(await copyQr(content)).toBe(false);
    expect(status).toEqual([message]);
  });
});

describe('the frame\'s dialog host', () => {
  it('opens over the note and closes after an insert that worked', async () => {
    front('/n/note.md');
    render(<QrInsertHost />);
    expect(screen.queryByText('Create a QR code')).toBeNull();
    openQrInsert();
    await screen.findByText('Create a QR code');
    fireEvent.change(screen.getByPlaceholderText(/example/), { target: { value: 'https://penrik.test/x' } });
    fireEvent.click(screen.getByRole('button', { name: 'Insert into note' }));
    await vi.waitFor(() => expect(screen.queryByText('Create a QR code')).toBeNull());
    expect(view.state.doc.toString()).toBe('a![QR: https://penrik.test/x](assets/qr-penrik-test-x.png)b');
  });

  it('offers only copying when no note is in front', async () => {
    connectPictureHost({ target: () => null, setStatus: (s) => status.push(s) });
    render(<QrInsertHost />);
    openQrInsert();
    await screen.findByText('Create a QR code');
    expect(screen.queryByRole('button', { name: 'Insert into note' })).toBeNull();
    fireEvent.click(screen.getByRole('button', { name: 'Cancel' }));
    expect(screen.queryByText('Create a QR code')).toBeNull();
  });
});

describe('the picture', () => {
  it('scans back to the exact payload (zbarimg)', async () => {
    const dir = mkdtempSync(join(tmpdir(), 'penrik-qr-'));
    try {
      for (const [size, ecc] of [
        ['medium', 'M'],
        ['small', 'H'],
      ] as const) {
        const file = join(dir, `${size}.png`);
        writeFileSync(file, base64ToBytes(await renderQrPngBase64(PAYLOAD, { size, ecc })));
        const out = execFileSync('zbarimg', ['--raw', '-q', file], { encoding: 'utf8', stdio: ['ignore', 'pipe', 'ignore'] }).trim();
        expect(out).toBe(PAYLOAD);
      }
    } finally {
      rmSync(dir, { recursive: true, force: true });
    }
  });
});

describe('stored choices', () => {
  it('keep the default of a field whose stored value no field takes', () => {
    localStorage.setItem('penrik.qr', JSON.stringify({ size: 'huge', ecc: 'Q', tab: 7, promptPayTarget: '0812345678' }));
    expect(loadQrPrefs()).toEqual({ size: 'medium', ecc: 'Q', tab: 'text', promptPayTarget: '0812345678' });
    localStorage.setItem('penrik.qr', '[1]');
    expect(loadQrPrefs()).toEqual({ size: 'medium', ecc: 'M', tab: 'text', promptPayTarget: '' });
  });
});
