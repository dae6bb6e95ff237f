import { describe, expect, it } from 'vitest';
import {
  codePageLabel,
  decodeText,
  fallbackAttachmentName,
  isDangerous,
  isViewablePicture,
  referencedContentIds,
  safeFileName,
} from './model';

describe('attachment names', () => {
  it.each([
    ['../../x.sh', 'x.sh'],
    ['/etc/passwd', 'passwd'],
    ['C:\\x\\CON.txt', '_CON.txt'],
    ['con', '_con'],
    ['NUL.tar.gz', '_NUL.tar.gz'],
    ['COM1', '_COM1'],
    ['console.txt', 'console.txt'],
    ['..', 'attachment'],
    ['...', 'attachment'],
    ['', 'attachment'],
    ['folder/report.pdf. ', 'report.pdf'],
    ['a<b>c:d|e?f*g"h\u0001.txt', 'a_b_c_d_e_f_g_h_.txt'],
    ['  spaced  ', 'spaced'],
  ])('%j is saved as %j', (name, safe) => {
    expect(safeFileName(name)).toBe(safe);
  });

  it('cuts long names by whole characters and within 255 UTF-8 bytes', () => {
    expect(safeFileName('a'.repeat(300))).toBe('a'.repeat(200));
    const thai = safeFileName('ก'.repeat(300));
    expect(new TextEncoder().encode(thai).length).toBeLessThanOrEqual(255);
    expect(thai).toBe('ก'.repeat(85));
    // An emoji is two UTF-16 units: never cut in half.
    const emoji = safeFileName('😀'.repeat(150));
    expect(Array.from(emoji).every((c) => c === '😀')).toBe(true);
    expect(new TextEncoder().encode(emoji).length).toBeLessThanOrEqual(255);
  });

  it.each([
    ['image/jpeg', 0, 'attachment-1.jpg'],
    ['image/png', 2, 'attachment-3.png'],
    ['application/vnd.openxmlformats-officedocument.spreadsheetml.sheet', 0, 'attachment-1.bin'],
    ['', 4, 'attachment-5.bin'],
    ['application/pdf', 1, 'attachment-2.pdf'],
  ])('a nameless %j part %i is named %j', (type, i, name) => {
    expect(fallbackAttachmentName(type, i)).toBe(name);
  });
});

describe('attachment kinds', () => {
  it.each([
    ['setup.exe', true],
    ['SETUP.EXE', true],
    ['report.pdf.exe', true],
    ['macro.docm', true],
    ['archive.exe.zip', false],
    ['report.pdf', false],
    ['exe', false],
  ])('%j dangerous: %s', (name, dangerous) => {
    expect(isDangerous(name)).toBe(dangerous);
  });

  it.each([
    ['image/PNG', 'x.bin', true],
    ['application/octet-stream', 'photo.JPEG', true],
    ['image/svg+xml', 'd.svg', false],
    ['image/tiff', 'scan.tif', false],
  ])('%j named %j viewable: %s', (mimeType, filename, viewable) => {
    expect(isViewablePicture({ mimeType, filename })).toBe(viewable);
  });
});

describe('code pages', () => {
  it.each([
    [null, 'utf-8'],
    [0, 'utf-8'],
    [65001, 'utf-8'],
    [874, 'windows-874'],
    [1252, 'windows-1252'],
    [1258, 'windows-1258'],
    [1259, 'utf-8'],
    [932, 'shift_jis'],
    [20127, 'us-ascii'],
  ])('%s reads as %s', (cp, label) => {
    expect(codePageLabel(cp)).toBe(label);
  });

  it('decodes Thai in windows-874 and falls back to UTF-8 for unknown labels', () => {
    expect(decodeText(new Uint8Array([0xca, 0xc7, 0xd1, 0xca, 0xb4, 0xd5]), 'windows-874')).toBe('สวัสดี');
    expect(decodeText(new TextEncoder().encode('ok ✓'), 'no-such-label')).toBe('ok ✓');
  });
});

describe('content ids the body shows', () => {
  it('matches whole ids only', () => {
    const ids = referencedContentIds('<img src="cid:img10"><img src=\'CID:Logo@x\'><img src=cid:%3Cenc%3E>');
    expect([...ids].sort()).toEqual(['enc', 'img10', 'logo@x']);
    expect(ids.has('img1')).toBe(false);
  });
});
