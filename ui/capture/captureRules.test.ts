// The rules of capture that stand alone: the link grammar, keys, connected apps and
// picture file stems.
import { afterEach, describe, expect, it } from 'vitest';
import { captureFileStem } from './captureStem';
import { parseCaptureUrl, parsePictureCaptureUrl } from './captureUrl';
import { connectedDayLabel, findConnectedApp, loadConnectedApps, newAppKey, type ConnectedApp } from './connectedApps';
import { separatorText } from './capture';

afterEach(() => localStorage.clear());

describe('the link grammar', () => {
  it.each([
    ['penrik:?content=a', { mode: 'new', text: 'a' }],
    ['penrik://?content=a', { mode: 'new', text: 'a' }],
    ['penrik:///append?content=a', { mode: 'append', text: 'a' }],
    ['penrik://APPEND?text=b', { mode: 'append', text: 'b' }],
    ['penrik://new?content=a%20b&text=c', { mode: 'new', text: 'a b' }],
    ['penrik://new', { mode: 'new', text: '' }],
    ['penrik://new?content=%E0%B8%81', { mode: 'new', text: 'ก' }],
    ['penrik://kb?content=a', null],
    ['penrik://share?content=a', null],
    ['other://new?content=a', null],
    ['not a link', null],
  ])('text link %s', (url, request) => expect(parseCaptureUrl(url)).toEqual(request));

  it.each([
    ['penrik://new?content=a', null],
    ['penrik://new?image=%20&image=', null],
    ['penrik://share?image=/a.png', null],
    [
      'penrik://append?image=%20/a.png%20&image=&image=/b.png&key=%20k%20&source=%20S%20&caption=%20c%20&text=t',
      { action: 'append', text: 't', images: ['/a.png', '/b.png'], caption: 'c', source: 'S', key: 'k' },
    ],
    ['penrik:?image=/a.png&focus=1', { action: 'new', text: '', images: ['/a.png'], caption: '', source: '', key: '', focus: true }],
    ['penrik://new?image=/a.png&focus=0', expect.objectContaining({ focus: false })],
    ['penrik://new?image=/a.png&focus=yes', expect.not.objectContaining({ focus: expect.anything() })],
    [
      'penrik://kb?image=/a.png&title=T&tags=a,%20,b%20',
      expect.objectContaining({ action: 'kb', title: 'T', tags: ['a', 'b'] }),
    ],
    ['penrik://kb?image=/a.png&tags=,%20', expect.not.objectContaining({ tags: expect.anything() })],
  ])('picture link %s', (url, request) => expect(parsePictureCaptureUrl(url)).toEqual(request));

  it.each([
    ['rule', '\n\n---\n\n'],
    ['newline', '\n'],
    ['blank', '\n\n'],
    ['other', '\n\n'],
  ])('separator %s', (name, text) => expect(separatorText(name)).toBe(text));
});

describe('connected apps', () => {
  it('makes keys of the right form with every character about equally often', () => {
    const counts = new Map<string, number>();
    const keys = 4000;
    for (let i = 0; i < keys; i++) {
      const key = newAppKey();
      expect(key).toMatch(/^pn1-[a-km-np-z2-9]{26}$/);
      for (const c of key.slice(4)) counts.set(c, (counts.get(c) ?? 0) + 1);
    }
    expect(counts.size).toBe(32);
    const expected = (keys * 26) / 32;
    for (const n of counts.values()) expect(Math.abs(n - expected) / expected).toBeLessThan(0.1);
  });

  it('finds an app only by its exact key, blanks around it allowed', () => {
    const apps: ConnectedApp[] = [
      { name: 'A', key: 'pn1-aaaa', added: '2026-01-01' },
      { name: 'B', key: 'pn1-bbbb', added: '2026-01-01' },
    ];
    expect(findConnectedApp(apps, ' pn1-bbbb\t')?.name).toBe('B');
    for (const key of ['', '  ', 'PN1-BBBB', 'pn1-bbb', 'pn1-bbbbb', 'pn1-bb bb']) expect(findConnectedApp(apps, key)).toBeNull();
  });

  it('reads a damaged list as empty and drops malformed records', () => {
    for (const stored of ['{', '{"name":"a"}', '"x"']) {
      localStorage.setItem('penrik.capture.apps', stored);
      expect(loadConnectedApps()).toEqual([]);
    }
    localStorage.setItem(
      'penrik.capture.apps',
      JSON.stringify([{ name: 'A', key: 'k', added: '2026-12-05', extra: 1 }, { name: 'B', key: 3, added: '' }, null]),
    );
    expect(loadConnectedApps()).toEqual([{ name: 'A', key: 'k', added: '2026-12-05' }]);
  });

  it('shows the connecting day in British order', () => {
    expect(connectedDayLabel('2026-12-05')).toBe('5 Dec 2026');
    expect(connectedDayLabel('yesterday')).toBe('yesterday');
  });
});

describe('captureFileStem', () => {
  const zone = process.env.TZ;
  afterEach(() => {
    if (zone === undefined) delete process.env.TZ;
    else process.env.TZ = zone;
  });

  it.each([
    ['Snap Tool', 'capture-snap-tool-20261214-065900'],
    ['../../x', 'capture-x-20261214-065900'],
    ['/etc', 'capture-etc-20261214-065900'],
    ['ภาพหน้าจอ', 'capture-20261214-065900'],
    ['A very long program name indeed', 'capture-a-very-long-program-name-20261214-065900'],
    ['', 'pasted-20261214-065900'],
  ])('of %j uses local time', (source, stem) => {
    process.env.TZ = 'Asia/Bangkok';
    // 23:59:00 UTC is 06:59 the next morning in Bangkok.
    expect(captureFileStem(source, new Date(Date.UTC(2026, 11, 13, 23, 59, 0)))).toBe(stem);
  });
});
