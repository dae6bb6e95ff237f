import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { native } from '../workspace/test-support/fakeNative';
import {
  checkFile,
  defaultExportPath,
  extSaveName,
  openDocument,
  openDocumentByPath,
  readFileBytes,
  readFileTextNormalized,
  saveDocument,
  saveDocumentAs,
  saveDocumentToExt,
  statFile,
  writeDiagramFile,
} from './documents';
import { documentKind, isOpenableInApp } from './kinds';

vi.mock('../shell/invoke', async () => (await import('../workspace/test-support/fakeNative')).invokeModule);

beforeEach(() => native.reset());
afterEach(() => vi.useRealTimers());

describe('reading documents', () => {
  it('turns CR LF and lone CR into LF and takes the status after reading', async () => {
    native.put('/n/a.md', 'one\r\ntwo\rthree\n');
    const doc = await openDocumentByPath('/n/a.md');
    expect(doc).toMatchObject({
      name: 'a.md',
      path: '/n/a.md',
      content: 'one\ntwo\nthree\n',
      savedContent: 'one\ntwo\nthree\n',
      dirty: false,
      diskMtime: native.files.get('/n/a.md')!.mtime,
      diskSize: 15,
    });
  });

  it('never reads e-mail or diagram files', async () => {
    native.put('/n/m.eml', 'From: x');
    native.put('/n/d.drawio.svg', '<svg/>');
    expect((await openDocumentByPath('/n/m.eml')).content).toBe('');
    expect((await openDocumentByPath('/n/d.drawio.svg')).content).toBe('');
    expect(native.names()).not.toContain('read_text_file');
  });

  it('refuses a binary or legacy-encoded file picked in the open dialog, as by path', async () => {
    native.put('/n/blob.md', '\0\0', { binary: true });
    native.put('/n/latin1.txt', 'caf\xe9', { notUtf8: true });
    native.dialogAnswers = ['/n/blob.md', '/n/latin1.txt'];
    await expect(openDocument()).rejects.toBe("This looks like a binary file and can't be edited as text.");
    await expect(openDocument()).rejects.toBe("This file isn't valid UTF-8 text and can't be edited.");
    expect(native.names()).not.toContain('plugin:fs|read_text_file');
    native.dialogAnswers = [null];
    await expect(openDocument()).resolves.toBeNull();
  });

  it('answers null instead of failing for a text read for comparison', async () => {
    await expect(readFileTextNormalized('/missing.md')).resolves.toBeNull();
  });
});

describe('saving documents', () => {
  it('writes LF text through the atomic write and answers the new status', async () => {
    const saved = await saveDocument({ name: 'a.md', path: '/n/a.md', content: 'x\r\ny', savedContent: '' });
    const write = native.calls.find((c) => c.cmd === 'write_text_file')!;
    expect(write.args).toEqual({ path: '/n/a.md', content: 'x\ny', atomic: true });
    expect(saved).toMatchObject({ content: 'x\ny', savedContent: 'x\ny', dirty: false, diskSize: 3 });
  });

  it('refuses the read-only kinds and passes write failures on', async () => {
    await expect(saveDocument({ name: 'm.eml', path: '/m.eml', content: '', savedContent: '' })).rejects.toBe(
      'Emails open read-only. Use Convert to note to make a copy you can edit',
    );
    await expect(saveDocument({ name: 'd.drawio', path: '/d.drawio', content: '', savedContent: '' })).rejects.toBe(
      'Diagrams open read-only',
    );
    native.failing.set('write_text_file', 'No space left on device (os error 28)');
    await expect(saveDocument({ name: 'a.md', path: '/a.md', content: 'x', savedContent: '' })).rejects.toBe(
      'No space left on device (os error 28)',
    );
  });

  it.each([
    ['notes.TXT', [{ name: 'TXT file', extensions: ['txt'] }, { name: 'All files', extensions: ['*'] }]],
    ['Untitled.md', [{ name: 'Markdown', extensions: ['md', 'markdown'] }, { name: 'All files', extensions: ['*'] }]],
    ['README', [{ name: 'Markdown', extensions: ['md', 'markdown'] }, { name: 'All files', extensions: ['*'] }]],
  ])('offers Save As of %s with its filters in the folder given', async (name, filters) => {
    native.dialogAnswers = ['/w/out.txt'];
    const doc = await saveDocumentAs({ name, path: null, content: 'hi', savedContent: '' }, '/w/notes/');
    const dialog = native.calls.find((c) => c.cmd === 'plugin:dialog|save')!;
    expect(dialog.args).toEqual({ options: { defaultPath: `/w/notes/${name}`, filters } });
    expect(doc).toMatchObject({ name: 'out.txt', path: '/w/out.txt', content: 'hi', savedContent: 'hi' });
    expect(native.files.get('/w/out.txt')!.text).toBe('hi');
  });

  it.each([
    ['removed by another program before its status is read', () => native.files.delete('/n/a.md')],
    ['whose status cannot be read', () => native.failing.set('file_stat', 'Input/output error (os error 5)')],
  ])('counts a write as saved for a file %s, with a status no real file has', async (_, meanwhile) => {
    const stat = native.hold('file_stat');
    const saving = saveDocument({ name: 'a.md', path: '/n/a.md', content: 'x', savedContent: '' });
    await stat.reached;
    meanwhile();
    stat.release();
    const saved = await saving;
    expect(saved).toMatchObject({ savedContent: 'x', diskMtime: -1, diskSize: -1 });
  });

  it('comes back unchanged when the dialog for a new document is cancelled', async () => {
    const doc = { name: 'new-1.md', path: null, content: 'x', savedContent: '' };
    native.dialogAnswers = [null];
    await expect(saveDocument(doc)).resolves.toBe(doc);
    expect(native.names()).not.toContain('write_text_file');
  });
});

describe('file status', () => {
  it('tells a missing file from one that does not answer in time', async () => {
    native.put('/a.md', 'x');
    await expect(checkFile('/a.md')).resolves.toMatchObject({ state: 'ok', stat: { size: 1 } });
    await expect(checkFile('/gone.md')).resolves.toEqual({ state: 'missing' });
    native.failing.set('file_stat', 'UNREACHABLE: Host is down (os error 112)');
    await expect(checkFile('/a.md')).resolves.toEqual({ state: 'unreachable' });
    native.failing.clear();
    vi.useFakeTimers();
    native.hanging.add('file_stat');
    const late = checkFile('/a.md', 3000);
    await vi.advanceTimersByTimeAsync(3000);
    await expect(late).resolves.toEqual({ state: 'unreachable' });
  });
});

describe('paths and kinds', () => {
  it.each([
    ['C:\\notes\\a.md', 'a.pdf', 'C:\\notes\\a.pdf'],
    ['/home/u/a.md', 'a.pdf', '/home/u/a.pdf'],
    [null, 'a.pdf', 'a.pdf'],
    ['a.md', 'a.pdf', 'a.pdf'],
  ])('puts an export of %s beside it', (doc, name, expected) => {
    expect(defaultExportPath(doc, name)).toBe(expected);
  });

  it.each([
    ['/a/B.MD', 'markdown'],
    [null, 'markdown'],
    ['/a/.md', 'text'],
    ['/a/page.htm', 'html'],
    ['/a/mail.MSG', 'email'],
    ['/a/x.Drawio.SVG', 'diagram'],
    ['/a/logo.svg', 'text'],
    ['/a/Makefile', 'text'],
  ])('takes %s as %s', (path, kind) => {
    expect(documentKind(path)).toBe(kind);
  });

  it('opens links to text and code files in the page, others with the system', () => {
    expect(isOpenableInApp('/a/logo.svg')).toBe(true);
    expect(isOpenableInApp('/a/script.py')).toBe(true);
    expect(isOpenableInApp('/a/pic.png')).toBe(false);
    expect(isOpenableInApp('/a/noext')).toBe(false);
  });
});

describe('documents in external folders', () => {
  const refused = 'External-folder vaults are only available on iOS/iPadOS.';
  const local = ['file_stat', 'read_text_file', 'write_text_file'];
  // As a phone build would: the external folder takes writes.
  beforeEach(() => {
    for (const cmd of ['ext_vault_write', 'ext_vault_create']) native.extAnswers.set(cmd, null);
  });

  it('routes every operation to the external-folder commands and never to the file commands', async () => {
    const path = 'penrik-vault://B1/notes/n.md';
    await expect(statFile(path)).resolves.toBeNull();
    native.failing.set('ext_vault_read', refused);
    await expect(openDocumentByPath(path)).rejects.toBe(refused);
    await expect(readFileTextNormalized(path)).resolves.toBeNull();
    native.failing.clear();

    const saved = await saveDocument({ name: 'n.md', path, content: 'a\r\nb', savedContent: '' });
    expect(native.calls.find((c) => c.cmd === 'ext_vault_write')!.args).toEqual({
      bookmarkId: 'B1',
      relPath: 'notes/n.md',
      content: 'a\nb',
    });
    expect(saved).toMatchObject({ path, content: 'a\nb', diskMtime: null, diskSize: null });

    const seen: string[] = [];
    window.addEventListener('penrik-image-changed', () => seen.push('changed'));
    await writeDiagramFile('penrik-vault://B1/d.drawio', '<x/>\r\n');
    expect(native.calls.at(-1)).toEqual({ cmd: 'ext_vault_write', args: { bookmarkId: 'B1', relPath: 'd.drawio', content: '<x/>\r\n' } });
    expect(seen).toEqual([]);
    expect(native.names().filter((n) => local.includes(n))).toEqual([]);
  });

  it('reads the bytes of an external file from base64', async () => {
    native.failing.clear();
    const { invokeModule } = await import('../workspace/test-support/fakeNative');
    invokeModule.invoke.mockImplementationOnce(async (cmd: string, args?: Record<string, unknown>) => {
      native.calls.push({ cmd, args: args ?? {} });
      return btoa('\x89PNG');
    });
    const bytes = await readFileBytes('penrik-vault://B1/img/p.png');
    expect(Array.from(bytes)).toEqual([0x89, 0x50, 0x4e, 0x47]);
    expect(native.calls.at(-1)).toEqual({ cmd: 'ext_vault_read_bytes', args: { bookmarkId: 'B1', relPath: 'img/p.png' } });
  });

  it('opens an external file with its text and no disk status', async () => {
    const { invokeModule } = await import('../workspace/test-support/fakeNative');
    invokeModule.invoke.mockImplementationOnce(async () => 'one\r\ntwo');
    const doc = await openDocumentByPath('penrik-vault://B1/a.md');
    expect(doc).toMatchObject({ name: 'a.md', content: 'one\ntwo', diskMtime: null, diskSize: null });
  });

  it('saves an untitled document into an external folder by name', async () => {
    const doc = await saveDocumentToExt({ name: 'Untitled.md', path: null, content: 'x\ry', savedContent: '' }, 'B1', 'report.md');
    expect(doc).toEqual({
      name: 'report.md',
      path: 'penrik-vault://B1/report.md',
      content: 'x\ny',
      savedContent: 'x\ny',
      dirty: false,
      diskMtime: null,
      diskSize: null,
    });
  });

  it.each([
    ['report', 'report.md'],
    ['  report.txt ', 'report.txt'],
    ['plan 1.2', 'plan 1.2'],
    ['notes.', 'notes..md'],
    ['a.b/c', 'a.b/c.md'],
  ])('takes the typed name %j as %j', (answer, name) => {
    expect(extSaveName(answer)).toBe(name);
  });

  it('proposes the file name alone to the save dialog for an external folder or document', async () => {
    expect(defaultExportPath('penrik-vault://B1/notes/a.md', 'a.pdf')).toBe('a.pdf');
    native.dialogAnswers = [null];
    await saveDocumentAs({ name: 'n.md', path: null, content: '', savedContent: '' }, 'penrik-vault://B1');
    expect(native.calls.find((c) => c.cmd === 'plugin:dialog|save')!.args).toMatchObject({ options: { defaultPath: 'n.md' } });
  });
});
