import { describe, expect, it } from 'vitest';
import { resolveLinkTarget } from './links';
import { samePath } from './paths';

describe('link targets', () => {
  it.each([
    ['./pic%20one.png#x', 'C:\\notes\\a.md', 'C:\\notes\\pic one.png'],
    ['../../x.md', 'C:\\a.md', 'C:\\x.md'],
    ['sub/./b.md?v=1', '/home/u/notes/a.md', '/home/u/notes/sub/b.md'],
    ['../b.md', '/home/u/notes/a.md', '/home/u/b.md'],
    ['<other note.md>', '/n/a.md', '/n/other note.md'],
    ['file:///home/u/x.md', null, '/home/u/x.md'],
    ['file:///C:/d/x.md', null, 'C:/d/x.md'],
    ['file://server/share/x.md', null, '//server/share/x.md'],
    ['/abs//p/../q.md', null, '/abs/q.md'],
    ['C:\\dir\\y.md', null, 'C:\\dir\\y.md'],
    ['bad%zzescape.md', '/n/a.md', '/n/bad%zzescape.md'],
    // Links in an external folder stay inside it.
    ['./img/p.png', 'penrik-vault://B1/notes/n.md', 'penrik-vault://B1/notes/img/p.png'],
    ['img/p.png', 'penrik-vault://B1/n.md', 'penrik-vault://B1/img/p.png'],
    ['../p.md', 'penrik-vault://B1/notes/n.md', 'penrik-vault://B1/p.md'],
    ['../../../x.md', 'penrik-vault://B1/notes/n.md', 'penrik-vault://B1/x.md'],
    ['..', 'penrik-vault://B1/n.md', 'penrik-vault://B1'],
  ])('resolves %s in %s to %s', (url, doc, path) => {
    expect(resolveLinkTarget(url, doc)).toEqual({ kind: 'path', path });
  });

  it.each(['', '  ', '#heading', 'https://example.org/a.md', 'mailto:a@b.c', '?q'])(
    'treats %j as no file link',
    (url) => {
      expect(resolveLinkTarget(url, '/n/a.md')).toEqual({ kind: 'none' });
    },
  );

  it('needs a saved note for a relative link', () => {
    expect(resolveLinkTarget('b.md', null)).toEqual({ kind: 'unsaved-note' });
  });
});

describe('path comparison', () => {
  it.each([
    ['/n/a.md', '/n//a.md', true],
    ['/n/dir/', '/n/dir', true],
    ['/n/A.md', '/n/a.md', false],
    ['/n/a.md', null, false],
  ])('%s and %s are the same file: %s', (a, b, same) => {
    expect(samePath(a, b)).toBe(same);
  });
});
