// What the Files page shows of a listing: dates under a fixed time zone, names,
// tiles, the filter, folder steps and the short names of external folders.
import { afterAll, describe, expect, it } from 'vitest';
import {
  displayName,
  fileIcon,
  filterEntries,
  newFileStem,
  relativeDate,
  rootTitle,
  tileKind,
  upOneFolder,
  withPickedFolder,
} from './FilesPageModel';
import { vaultDisplayNames } from './vaultNames';

// Set before the tables below are built: their times are local times of this zone.
const savedTz = process.env.TZ;
process.env.TZ = 'Europe/London';
afterAll(() => {
  process.env.TZ = savedTz;
});

const at = (y: number, mo: number, d: number, h = 0, mi = 0) => new Date(y, mo - 1, d, h, mi).getTime();

describe('relativeDate', () => {
  it.each([
    ['earlier today', at(2025, 6, 10, 9, 5), at(2025, 6, 10, 23, 0), 'Today, 09:05'],
    ['23:59 yesterday, just after midnight', at(2025, 6, 9, 23, 59), at(2025, 6, 10, 0, 1), 'Yesterday'],
    ['two days back', at(2025, 6, 8, 12), at(2025, 6, 10, 8), '8 Jun'],
    ['a day without a leading zero', at(2025, 1, 3, 12), at(2025, 6, 10), '3 Jan'],
    ['another year', at(2024, 12, 31, 22), at(2025, 1, 2), '31 Dec 2024'],
    ['next year', at(2026, 3, 1), at(2025, 6, 10), '1 Mar 2026'],
    ['tomorrow', at(2025, 6, 11, 8), at(2025, 6, 10, 8), '11 Jun'],
    // The night the clocks go forward has 23 hours.
    ['across a clock change', at(2025, 3, 29, 12), at(2025, 3, 30, 12), 'Yesterday'],
    ['across the change back', at(2025, 10, 25, 12), at(2025, 10, 26, 23), 'Yesterday'],
  ])('%s', (_name, t, now, text) => {
    expect(relativeDate(t, now)).toBe(text);
  });

  it.each([0, NaN, Infinity, null, undefined])('%s has no date', (t) => {
    expect(relativeDate(t as number, at(2025, 6, 10))).toBe('');
  });
});

describe('rows', () => {
  it.each([
    ['Report.MD', false, 'Report', 'note', 'file-text'],
    ['notes.txt', false, 'notes.txt', 'note', 'file'],
    ['draft.markdown', false, 'draft', 'note', 'file'],
    ['plan.md', true, 'plan', 'plan', 'calendar'],
    ['app.TSX', false, 'app.TSX', 'file', 'file-code'],
    ['data.json', false, 'data.json', 'file', 'file-code'],
    ['a.md.md', false, 'a.md', 'note', 'file-text'],
    ['photo.png', false, 'photo.png', 'file', 'file'],
  ])('%s (plan %s) shows as %j with a %s tile and the %s icon', (name, isPlan, shown, tile, icon) => {
    expect(displayName(name)).toBe(shown);
    expect(tileKind({ name, isPlan })).toBe(tile);
    expect(fileIcon({ name, isPlan })).toBe(icon);
  });

  it('filters by the trimmed name, whatever the case', () => {
    const list = ['Alpha.md', 'beta.md', 'ALPHABET.txt'].map((name) => ({
      name,
      path: `/n/${name}`,
      isDir: false,
      isPlan: false,
      mtimeMs: 1,
    }));
    expect(filterEntries(list, '  alpha ').map((e) => e.name)).toEqual(['Alpha.md', 'ALPHABET.txt']);
    expect(filterEntries(list, '   ')).toBe(list);
    expect(filterEntries(list, 'zzz')).toEqual([]);
    // A filter every name holds answers the listing itself.
    expect(filterEntries(list, '.')).toBe(list);
    // A new listing is read afresh, never through the names of an earlier one.
    const renamed = list.map((e, i) => (i === 1 ? { ...e, name: 'alpha-beta.md' } : e));
    expect(filterEntries(renamed, 'alpha').map((e) => e.name)).toEqual(['Alpha.md', 'alpha-beta.md', 'ALPHABET.txt']);
    expect(filterEntries(list, 'alpha').map((e) => e.name)).toEqual(['Alpha.md', 'ALPHABET.txt']);
  });
});

describe('folders', () => {
  it.each([
    ['penrik-vault://b1/notes/2025', 'penrik-vault://b1', 'penrik-vault://b1/notes'],
    ['penrik-vault://b1/notes', 'penrik-vault://b1', 'penrik-vault://b1'],
    ['penrik-vault://b1', 'penrik-vault://b1', 'penrik-vault://b1'],
    ['/d/notes/a/b/', '/d/notes', '/d/notes/a'],
    ['/d/notes/a', '/d/notes', '/d/notes'],
    // A backslash belongs to the folder's name.
    ['/d/notes/x\\y', '/d/notes', '/d/notes'],
  ])('up from %s (root %s) is %s', (folder, root, up) => {
    expect(upOneFolder(folder, root)).toBe(up);
  });

  it('names new files by the local time', () => {
    expect(newFileStem('note', new Date(2025, 0, 3, 9, 5, 7))).toBe('note-20250103-090507');
    expect(newFileStem('text', new Date(2025, 11, 31, 23, 59, 59))).toBe('text-20251231-235959');
  });

  it('puts a picked folder first and drops its older entry', () => {
    const a = { bookmarkId: 'A', name: 'a', displayPath: '/a' };
    const b = { bookmarkId: 'B', name: 'b', displayPath: '/b' };
    expect(withPickedFolder([a, b], { ...b, name: 'b2' })).toEqual([{ ...b, name: 'b2' }, a]);
  });
});

describe('names of external folders', () => {
  it('tells equal last segments apart by as few parents as it takes', () => {
    const names = vaultDisplayNames([
      { id: '1', name: 'n1', path: '/Users/me/Work/Notes' },
      { id: '2', name: 'n2', path: '/Users/me/Home/notes' },
      { id: '3', name: 'n3', path: '/Volumes/x/Work/Notes' },
      { id: '4', name: 'Solo', path: '' },
      { id: '5', name: 'n5', path: 'C:\\Data\\Books\\' },
    ]);
    expect(names.get('1')).toBe('Notes (me/Work)');
    expect(names.get('2')).toBe('notes (Home)');
    expect(names.get('3')).toBe('Notes (x/Work)');
    expect(names.get('4')).toBe('Solo');
    expect(names.get('5')).toBe('Books');
  });

  it('titles the root being browsed', () => {
    const ext = [{ bookmarkId: 'B1', name: 'Shared', displayPath: '/Users/me/Shared' }];
    expect(rootTitle('/notes', '/notes', ext)).toBe('Files');
    expect(rootTitle('penrik-vault://B1', '/notes', ext)).toBe('Shared');
    expect(rootTitle('penrik-vault://B9', '/notes', ext)).toBe('Files');
  });
});
