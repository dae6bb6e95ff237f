import { describe, expect, it } from 'vitest';
import { backupFileName, backupLabel, chipTime, dateKey, formatBackupSize, keepEntry } from './names';

describe('backup names, labels and sizes', () => {
  it.each([
    [new Date(2026, 2, 5, 8, 9, 10), false, 'penrik-backup-20260305-080910.zip'],
    [new Date(2026, 11, 31, 23, 59, 59), true, 'penrik-backup-20261231-235959.penrik'],
    [new Date(987, 0, 1, 0, 0, 0), false, 'penrik-backup-09870101-000000.zip'],
  ])('names a backup made %s (password %s) %s', (at, encrypted, name) => {
    expect(backupFileName(at, encrypted)).toBe(name);
  });

  it.each([
    ['penrik-backup-20260305-142210.penrik', '2026-03-05 14:22'],
    ['penrik-autobackup-20250101-000059.json', '2025-01-01 00:00'],
    ['x-2026030-142210.zip', 'x-2026030-142210.zip'],
    ['notes.zip', 'notes.zip'],
  ])('labels %s as %s', (name, label) => {
    expect(backupLabel(name)).toBe(label);
  });

  it.each([
    [0, '1 KB'],
    [100, '1 KB'],
    [1535, '1 KB'],
    [1536, '2 KB'],
    [524288, '512 KB'],
    [1048575, '1024 KB'],
    [1048576, '1.0 MB'],
    [2411724, '2.3 MB'],
  ])('shows %i bytes as %s', (bytes, text) => {
    expect(formatBackupSize(bytes)).toBe(text);
  });

  it('shows the chip time as hours and minutes today, else month/day', () => {
    const now = new Date(2026, 2, 7, 18, 0, 0);
    expect(chipTime(new Date(2026, 2, 7, 9, 5, 0).getTime(), now)).toBe('09:05');
    expect(chipTime(new Date(2025, 2, 7, 9, 5, 0).getTime(), now)).toBe('3/7');
    expect(chipTime(new Date(2026, 2, 6, 23, 59, 0).getTime(), now)).toBe('3/6');
    expect(dateKey(new Date(2026, 0, 2, 0, 0, 0))).toBe('2026-01-02');
  });

  it.each([
    ['', 1],
    ['0', 1],
    ['120', 90],
    ['2.5', 3],
    ['2.4', 2],
    ['14', 14],
    ['abc', null],
  ])('"Keep the newest" %j stores %s', (text, kept) => {
    expect(keepEntry(text)).toBe(kept);
  });
});
