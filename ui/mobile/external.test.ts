import { beforeEach, describe, expect, it, vi } from 'vitest';
import {
  EXT_SCHEME,
  extCreate,
  extList,
  extMkdir,
  extPick,
  extRead,
  extReadBytes,
  extRename,
  extTrash,
  extWrite,
  isExtPath,
  makeExtPath,
  parseExtPath,
} from './external';

const invoke = vi.fn();
vi.mock('../shell/invoke', () => ({ invoke: (...a: unknown[]) => invoke(...a) }));

beforeEach(() => invoke.mockReset());

describe('external-folder paths', () => {
  it.each([
    ['B1', undefined, 'penrik-vault://B1'],
    ['B1', '', 'penrik-vault://B1'],
    ['B1', '/notes/a.md', 'penrik-vault://B1/notes/a.md'],
    ['B1', '\\\\notes/a.md', 'penrik-vault://B1/notes/a.md'],
    ['B1', '/\\/', 'penrik-vault://B1'],
    ['B1', 'dir/', 'penrik-vault://B1/dir/'],
    ['B1', 'a/../b\\c', 'penrik-vault://B1/a/../b\\c'],
    ['', 'x.md', 'penrik-vault:///x.md'],
  ])('makeExtPath(%j, %j) is %j', (id, rel, path) => {
    expect(rel === undefined ? makeExtPath(id) : makeExtPath(id, rel)).toBe(path);
  });

  it.each([
    ['penrik-vault://B1/', { bookmarkId: 'B1', relPath: '' }],
    ['penrik-vault://', { bookmarkId: '', relPath: '' }],
    ['penrik-vault://B1', { bookmarkId: 'B1', relPath: '' }],
    ['penrik-vault://B1/a/b/c.md', { bookmarkId: 'B1', relPath: 'a/b/c.md' }],
    ['penrik-vault://B1//x', { bookmarkId: 'B1', relPath: '/x' }],
  ])('parseExtPath(%j)', (path, parts) => {
    expect(parseExtPath(path)).toEqual(parts);
  });

  it.each([
    ['PENRIK-VAULT://B1/a.md', false],
    ['penrik-vault://', true],
    ['penrik-vault://B1/a.md', true],
    ['/home/u/penrik-vault://x', false],
    ['', false],
    [null, false],
    [undefined, false],
  ])('isExtPath(%j) is %s', (path, ext) => {
    expect(isExtPath(path)).toBe(ext);
  });

  it('keeps an id and a relative path through make and parse, apart from leading separators', () => {
    for (const [id, rel] of [
      ['abc-123', 'notes/บันทึก.md'],
      ['x', ''],
      ['B=9', '//a/b/'],
    ]) {
      expect(parseExtPath(makeExtPath(id, rel))).toEqual({ bookmarkId: id, relPath: rel.replace(/^[\\/]+/, '') });
    }
    expect(EXT_SCHEME).toBe('penrik-vault://');
    expect(EXT_SCHEME.length).toBe(15);
  });
});

describe('external-folder wrappers', () => {
  it.each([
    ['extPick', () => extPick(), 'ext_vault_pick', undefined],
    ['extList', () => extList('B1', 'a'), 'ext_vault_list', { bookmarkId: 'B1', relDir: 'a' }],
    ['extRead', () => extRead('B1', 'a.md'), 'ext_vault_read', { bookmarkId: 'B1', relPath: 'a.md' }],
    ['extReadBytes', () => extReadBytes('B1', 'p.png'), 'ext_vault_read_bytes', { bookmarkId: 'B1', relPath: 'p.png' }],
    ['extWrite', () => extWrite('B1', 'a.md', 'x'), 'ext_vault_write', { bookmarkId: 'B1', relPath: 'a.md', content: 'x' }],
    ['extCreate', () => extCreate('B1', 'n.md'), 'ext_vault_create', { bookmarkId: 'B1', relPath: 'n.md', content: '' }],
    ['extMkdir', () => extMkdir('B1', 'd'), 'ext_vault_mkdir', { bookmarkId: 'B1', relDir: 'd' }],
    ['extTrash', () => extTrash('B1', 'a.md'), 'ext_vault_trash', { bookmarkId: 'B1', relPath: 'a.md' }],
    [
      'extRename',
      () => extRename('B1', 'a/x.md', 'a/y.md'),
      'ext_vault_rename',
      { bookmarkId: 'B1', fromRel: 'a/x.md', toRel: 'a/y.md' },
    ],
  ] as const)('%s calls its command once and passes its rejection on unchanged', async (_n, call, cmd, args) => {
    const text = 'External-folder vaults are only available on iOS/iPadOS.';
    invoke.mockRejectedValueOnce(text);
    await expect(call()).rejects.toBe(text);
    expect(invoke).toHaveBeenCalledTimes(1);
    expect(invoke.mock.calls[0]).toEqual(args === undefined ? [cmd] : [cmd, args]);
  });

  it('answers what the command answers', async () => {
    invoke.mockResolvedValueOnce('1-a.md');
    await expect(extTrash('B1', 'a.md')).resolves.toBe('1-a.md');
    invoke.mockResolvedValueOnce(null);
    await expect(extPick()).resolves.toBeNull();
  });
});
