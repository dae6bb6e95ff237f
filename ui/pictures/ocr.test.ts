import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { extFromBytes } from './pictureType';
import { resolveImageFsPath } from './references';

// Node's Buffer, for fast base64 in the 25 MiB case (the page's types know no Node).
declare const Buffer: {
  from(data: string | Uint8Array, encoding?: string): { toString(encoding: string): string };
};

type OcrModule = typeof import('./ocr');
let ocr: OcrModule;

beforeEach(async () => {
  vi.resetModules();
  ocr = await import('./ocr');
});

afterEach(() => {
  delete window.penrik;
  vi.unstubAllGlobals();
});

function bridge(answer: (cmd: string, args: unknown) => Promise<unknown>) {
  const call = vi.fn(answer);
  window.penrik = { invoke: call, listen: vi.fn() };
  return call;
}

const b64 = (bytes: number[]) => btoa(String.fromCharCode(...bytes));
const PNG = [0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a];

describe('ocrSourceFor', () => {
  it.each([
    ['data:image/JPG;base64,/9j/', '/n/a.md', { kind: 'embedded', dataUri: 'data:image/JPG;base64,/9j/' }],
    ['DATA:IMAGE/PNG;BASE64,iVBO', null, { kind: 'embedded', dataUri: 'DATA:IMAGE/PNG;BASE64,iVBO' }],
    ['data:image/svg+xml;base64,PHN2Zz4=', '/n/a.md', null],
    ['data:image/png,raw', '/n/a.md', null],
    ['blob:penrik-app://x/1', '/n/a.md', null],
    ['https://example.org/a.png', '/n/a.md', null],
    ['asset://localhost/a.png', '/n/a.md', null],
    ['C:/pics/a.png', '/n/a.md', null],
    ['C:\\pics\\a.png', '/n/a.md', null],
    ['/abs/a.png', '/n/a.md', null],
    ['assets/scan.png', null, null],
    ['assets/scan.png', '/n/a.md', { kind: 'file', path: '/n/assets/scan.png' }],
    ['./x.png', '/n/sub/a.md', { kind: 'file', path: '/n/sub/x.png' }],
    ['../x.png', '/n/sub/a.md', { kind: 'file', path: '/n/x.png' }],
    ['../../x.png', '/n/sub/a.md', null],
    ['a/../../x.png', '/n/sub/a.md', null],
  ])('%s in %s', (src, note, want) => {
    expect(ocr.ocrSourceFor(src, note)).toEqual(want);
  });

  it('reads a one-letter prefix as a folder, not a scheme', () => {
    expect(ocr.ocrSourceFor('C:x.png', '/n/a.md')).toEqual({ kind: 'file', path: '/n/C:x.png' });
    expect(resolveImageFsPath('a\\b.png', 'C:\\n\\a.md')).toBe('C:/n/a/b.png');
  });
});

describe('embeddedImageBytes', () => {
  it('decodes percent escapes and white space away', () => {
    const payload = b64(PNG);
    const uri = `data:image/png;base64,${payload.slice(0, 3)}%0A ${payload.slice(3)}`;
    expect(Array.from(ocr.embeddedImageBytes(uri))).toEqual(PNG);
    expect(Array.from(ocr.embeddedImageBytes(`data:image/bmp;base64,${b64([0x42, 0x4d])}`))).toEqual([
      0x42, 0x4d,
    ]);
  });

  it.each([
    ['data:image/png;base64,%E0%A4%A', 'This embedded picture is damaged'],
    ['data:image/png;base64,@@@@', 'This embedded picture is damaged'],
    ['data:image/png;base64', 'This embedded picture is damaged'],
    [`data:image/png;base64,${b64([0x47, 0x49, 0x46])}`, "This picture's format can't be read"],
    ['data:image/png;base64,', "This picture's format can't be read"],
    [`data:image/png;base64,${b64([0x52, 0x49, 0x46, 0x46, 1, 2, 3, 4, 0x57, 0x45, 0x42])}`, "This picture's format can't be read"],
  ])('refuses %s', (uri, text) => {
    expect(() => ocr.embeddedImageBytes(uri)).toThrow(text);
  });

  it('takes exactly 25 MiB and refuses one byte more', () => {
    // The test page's own base64 decoder is far slower than a browser's.
    vi.stubGlobal('atob', (s: string) => Buffer.from(s, 'base64').toString('latin1'));
    const exact = new Uint8Array(26_214_400);
    exact.set(PNG);
    const uri = (bytes: Uint8Array) => `data:image/png;base64,${Buffer.from(bytes).toString('base64')}`;
    expect(ocr.embeddedImageBytes(uri(exact)).length).toBe(26_214_400);
    const over = new Uint8Array(26_214_401);
    over.set(PNG);
    expect(() => ocr.embeddedImageBytes(uri(over))).toThrow('This picture is too large to read (over 25 MB)');
  }, 120_000);
});

describe('extFromBytes', () => {
  it.each([
    [[0x89, 0x50, 0x4e, 0x47], 'png'],
    [[0xff, 0xd8, 0xff], 'jpg'],
    [[0x47, 0x49, 0x46, 0x38, 0x39], 'gif'],
    [[0x52, 0x49, 0x46, 0x46, 0, 0, 0, 0, 0x57, 0x45, 0x42, 0x50], 'webp'],
    [[0x52, 0x49, 0x46, 0x46, 0, 0, 0, 0, 0x57, 0x45, 0x42], null],
    [[0x42, 0x4d], null],
    [[], null],
  ])('%j is %s', (bytes, want) => {
    expect(extFromBytes(new Uint8Array(bytes))).toBe(want);
  });
});

describe('ocrProvider', () => {
  it('asks once per page load', async () => {
    const call = bridge(async () => 'paddle-onnx');
    await expect(ocr.ocrProvider()).resolves.toBe('paddle-onnx');
    await expect(ocr.ocrProvider()).resolves.toBe('paddle-onnx');
    expect(call).toHaveBeenCalledTimes(1);
    expect(call).toHaveBeenCalledWith('ocr_provider', {});
  });

  it('takes a failed call, or no program, for no provider', async () => {
    await expect(ocr.ocrProvider()).resolves.toBeNull();
    vi.resetModules();
    const fresh: OcrModule = await import('./ocr');
    bridge(async () => {
      throw 'broken';
    });
    await expect(fresh.ocrProvider()).resolves.toBeNull();
  });
});

describe('ocrRead', () => {
  it('reads files by path and embedded pictures as raw bytes', async () => {
    const call = bridge(async (cmd) => (cmd === 'ocr_image' ? 'from file' : 'from bytes'));
    await expect(ocr.ocrRead({ kind: 'file', path: '/n/a.png' })).resolves.toBe('from file');
    expect(call).toHaveBeenLastCalledWith('ocr_image', { path: '/n/a.png' });
    await expect(ocr.ocrRead({ kind: 'embedded', dataUri: `data:image/png;base64,${b64(PNG)}` })).resolves.toBe(
      'from bytes',
    );
    const sent = call.mock.calls[1][1];
    expect(sent).toBeInstanceOf(Uint8Array);
    expect(Array.from(sent as Uint8Array)).toEqual(PNG);
  });

  it('sends nothing for a picture it refuses, and passes command texts on', async () => {
    const call = bridge(async () => {
      throw 'Image not found: /n/a.png';
    });
    await expect(ocr.ocrRead({ kind: 'embedded', dataUri: 'data:image/png;base64,@@' })).rejects.toThrow(
      'This embedded picture is damaged',
    );
    expect(call).not.toHaveBeenCalled();
    await expect(ocr.ocrRead({ kind: 'file', path: '/n/a.png' })).rejects.toBe('Image not found: /n/a.png');
  });
});
