import { describe, expect, it } from 'vitest';
import { assetsFolderOf, canDockOutline } from './editorTools';
import { sheetDragCloses } from './MobileOutline';
import { saveAsExtension } from './EditorScreen';

describe('the phone editor rules', () => {
  it.each([
    [true, 850, true],
    [true, 849, false],
    [false, 1200, false],
  ])('a pinned outline docks in the wide layout %s at a body of %i px: %s', (wide, width, docks) => {
    expect(canDockOutline(wide, width)).toBe(docks);
  });

  it.each([
    [81, true],
    [80, false],
    [-200, false],
  ])('the outline sheet dragged %i px closes: %s', (dy, closes) => {
    expect(sheetDragCloses(dy)).toBe(closes);
  });

  it.each([
    ['/home/u/notes/a.md', '/home/u/notes/assets'],
    ['/home/u/a\\b/c.md', '/home/u/a\\b/assets'],
    ['penrik-vault://b1/x/a.md', 'penrik-vault://b1/x/assets'],
  ])('pictures of %s go to %s', (path, folder) => {
    expect(assetsFolderOf(path)).toBe(folder);
  });

  it.each([
    ['/n/plan.MD', 'md'],
    ['/n/data.json', 'json'],
    ['/n/v1.2/README', 'md'],
    [null, 'md'],
  ])('Save As of %s keeps the extension %s', (path, ext) => {
    expect(saveAsExtension(path)).toBe(ext);
  });
});
