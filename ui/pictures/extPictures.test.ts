// Pictures of notes in an external folder: read through the folder's commands relative
// to the note, never above the folder's root, and never through a file command or an
// asset address.
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { copyAssetsIntoKb } from '../kb/capture';
import { newDiagramFolder, newDiagramInFolder } from '../diagram/newDiagram';
import { EXT_REFUSED, native } from '../workspace/test-support/fakeNative';
import { embedImages } from './embedded';
import { extPictureAt, pictureNameParts } from './extPictures';
import { resolveImageFsPath, resolveImageUrl } from './references';
import { parseSessionState } from '../workspace/session';

vi.mock('../shell/invoke', async () => (await import('../workspace/test-support/fakeNative')).invokeModule);
const answers: Array<string | null> = [];
vi.mock('../workspace/prompt', () => ({ promptText: vi.fn(async () => answers.shift() ?? null) }));

const FILE_COMMANDS = ['file_stat', 'write_text_file', 'read_text_file', 'copy_file_into', 'file_create'];
let fetchSpy: ReturnType<typeof vi.fn>;

beforeEach(() => {
  native.reset();
  answers.length = 0;
  fetchSpy = vi.fn(async () => new Response(null, { status: 404 }));
  vi.stubGlobal('fetch', fetchSpy);
});

afterEach(() => {
  vi.unstubAllGlobals();
  expect(fetchSpy).not.toHaveBeenCalled();
  expect(native.calls.filter((c) => FILE_COMMANDS.includes(c.cmd))).toEqual([]);
});

describe('where a picture of an external note lies', () => {
  it.each([
    ['penrik-vault://B1/notes/n.md', './img/p.png', 'notes/img/p.png'],
    ['penrik-vault://B1/notes/n.md', 'img/p.png', 'notes/img/p.png'],
    ['penrik-vault://B1/n.md', 'img/p.png', 'img/p.png'],
    ['penrik-vault://B1/a/b/n.md', 'assets/ภาพ 😀.png', 'a/b/assets/ภาพ 😀.png'],
    ['penrik-vault://B1/notes/n.md', '../p.png', null],
    ['penrik-vault://B1/notes/n.md', 'img/../../p.png', null],
    ['penrik-vault://B1/notes/n.md', 'img//p.png', null],
    ['penrik-vault://B1/notes/n.md', '/etc/p.png', null],
    ['/home/u/n.md', 'img/p.png', null],
  ])('%s with %j reads %j', (note, ref, rel) => {
    const at = extPictureAt(note, ref);
    expect(at).toEqual(rel === null ? null : { bookmarkId: 'B1', relPath: rel });
  });

  it.each([
    ['assets/photo.jpeg', { stem: 'photo', ext: 'jpeg' }],
    ['assets/a.b.png', { stem: 'a.b', ext: 'png' }],
    ['assets/.hidden', { stem: '.hidden', ext: 'png' }],
    ['assets/noext', { stem: 'noext', ext: 'png' }],
  ])('a copy of %j is saved as %j', (ref, parts) => {
    expect(pictureNameParts(ref)).toEqual(parts);
  });
});

describe('shown pictures of an external note', () => {
  it('have no file path and no address, even inside the program', async () => {
    vi.stubGlobal('penrik', { invoke: async () => null, listen: async () => () => {}, assetKey: 'k' });
    expect(resolveImageFsPath('img/p.png', 'penrik-vault://B1/notes/n.md')).toBeNull();
    expect(await resolveImageUrl('img/p.png', 'penrik-vault://B1/notes/n.md')).toBeNull();
  });
});

describe('external folder records', () => {
  it('keep their kind and bookmark across a restart', () => {
    const vault = { id: 'ext:B1', name: 'Phone Notes', path: '/p/Phone Notes', colorHue: 10, addedAt: 5, kind: 'ios-bookmark', bookmarkId: 'B1' };
    const stored = JSON.parse(JSON.stringify({ version: 2, tabs: [], activeTabId: null, vaults: [vault], activeVaultId: 'ext:B1', recentFiles: ['penrik-vault://B1/a.md'] }));
    const back = parseSessionState(stored)!;
    expect([back.vaults, back.activeVaultId, back.recentFiles]).toEqual([[vault], 'ext:B1', ['penrik-vault://B1/a.md']]);
  });
});

describe('embedding the pictures of an external note', () => {
  it('reads the relative pictures inside the folder and counts the others as failed', async () => {
    native.extAnswers.set('ext_vault_read_bytes', 'iVBORw0K');
    const md = '![a](./img/p.png) ![b](../p.png) ![c](https://x.test/c.png)';
    const out = await embedImages(md, 'penrik-vault://B1/notes/n.md');
    expect(native.calls.filter((c) => c.cmd === 'ext_vault_read_bytes').map((c) => c.args)).toEqual([
      { bookmarkId: 'B1', relPath: 'notes/img/p.png' },
    ]);
    expect(out.markdown).toContain('![a](data:image/png;base64,iVBORw0K)');
    expect(out.markdown).toContain('![b](../p.png)');
    expect([out.embedded, out.failed]).toEqual([1, 1]);
  });

  it('keeps every reference when the folder refuses, as on this build', async () => {
    const md = '![a](img/p.png)';
    const out = await embedImages(md, 'penrik-vault://B1/n.md');
    expect(out).toEqual({ markdown: md, embedded: 0, failed: 1 });
  });
});

describe('adding an external note to the Knowledge Base', () => {
  it('copies its pictures into the Knowledge Base through the picture saver', async () => {
    native.extAnswers.set('ext_vault_read_bytes', 'R0lGOD');
    const { invokeModule } = await import('../workspace/test-support/fakeNative');
    const real = invokeModule.invoke.getMockImplementation()!;
    invokeModule.invoke.mockImplementation(async (cmd, args) => {
      if (cmd !== 'save_image_bytes') return real(cmd, args);
      native.calls.push({ cmd, args: args ?? {} });
      return `${String(args?.stem)}-1.${String(args?.ext)}`;
    });
    try {
      const body = '![x](assets/cat.gif) and ![y](assets/../../secret.png)';
      const out = await copyAssetsIntoKb(body, 'penrik-vault://B1/notes/n.md', '/home/u/kb/');
      expect(native.calls.filter((c) => c.cmd === 'save_image_bytes').map((c) => c.args)).toEqual([
        { destDir: '/home/u/kb/assets', stem: 'cat', ext: 'gif', dataBase64: 'R0lGOD' },
      ]);
      expect(out).toBe('![x](assets/cat-1.gif) and ![y](assets/../../secret.png)');
    } finally {
      invokeModule.invoke.mockImplementation(real);
    }
  });

  it('keeps the references when the folder refuses', async () => {
    const body = '![x](assets/cat.gif)';
    expect(await copyAssetsIntoKb(body, 'penrik-vault://B1/n.md', '/home/u/kb')).toBe(body);
    expect(native.calls.some((c) => c.cmd === 'save_image_bytes')).toBe(false);
  });
});

describe('new diagrams in an external folder', () => {
  it('the save dialog proposes the name alone for an external sidebar folder', () => {
    expect(newDiagramFolder('penrik-vault://B1', '/home/u/n.md')).toBeNull();
    expect(newDiagramFolder('/home/u/notes', null)).toBe('/home/u/notes');
  });

  it('is created through the folder, and its refusal is shown', async () => {
    const status: string[] = [];
    const host = { setStatus: (t: string) => void status.push(t), openPathInTab: async () => {}, reloadTree: async () => {} };
    answers.push('Flow');
    await newDiagramInFolder(host, 'penrik-vault://B1/a');
    expect(native.calls.filter((c) => c.cmd === 'ext_vault_create').map((c) => c.args.relPath)).toEqual(['a/Flow.drawio.svg']);
    expect(status).toEqual([`Could not create the diagram: ${EXT_REFUSED}`]);
  });
});
