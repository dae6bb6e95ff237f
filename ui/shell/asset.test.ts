import { afterEach, describe, expect, it, vi } from 'vitest';
import { assetUrl } from './asset';

afterEach(() => {
  delete window.penrik;
});

describe('assetUrl', () => {
  it.each([
    ['/home/ann/notes/assets/pic one.png', 'penrik-asset://localhost/%2Fhome%2Fann%2Fnotes%2Fassets%2Fpic%20one.png'],
    ['/tmp/a#b?c%d.png', 'penrik-asset://localhost/%2Ftmp%2Fa%23b%3Fc%25d.png'],
    ['/srv/ภาพ.jpg', 'penrik-asset://localhost/%2Fsrv%2F%E0%B8%A0%E0%B8%B2%E0%B8%9E.jpg'],
  ])('keeps every character of %s', (path, url) => {
    expect(assetUrl(path)).toBe(url);
    expect(decodeURIComponent(new URL(url).pathname.slice(1))).toBe(path);
  });

  it('adds the key the shell gave the page, after the path', () => {
    window.penrik = { invoke: vi.fn(), listen: vi.fn(), assetKey: 'ab12' };
    const url = new URL(assetUrl('/tmp/a?k=x.png'));
    expect(decodeURIComponent(url.pathname.slice(1))).toBe('/tmp/a?k=x.png');
    expect(url.searchParams.get('k')).toBe('ab12');
  });
});
