import { describe, expect, it, vi } from 'vitest';

const stat = vi.fn();
const read = vi.fn();
vi.mock('../documents/documents', () => ({ statFile: (p: string) => stat(p), readFileBytes: (p: string) => read(p) }));

const { loadEmail } = await import('./load');
const { markLinks } = await import('./EmailView');

describe('loadEmail', () => {
  it('refuses a file above 100 MB from its status, before reading a byte', async () => {
    stat.mockResolvedValue({ mtime: 0, size: 104_857_601 });
    await expect(loadEmail('/m/big.eml')).rejects.toThrow('This file is 100 MB, larger than the 100 MB Penrik opens.');
    expect(read).not.toHaveBeenCalled();
  });

  it('reads a file of exactly 100 MB by status, and fingerprints what it read', async () => {
    stat.mockResolvedValue({ mtime: 0, size: 104_857_600 });
    read.mockResolvedValue(new TextEncoder().encode('Subject: hi\r\n\r\nbody'));
    const r = await loadEmail('/m/a.eml');
    expect(r.message.subject).toBe('hi');
    expect(r.sha256).toMatch(/^[0-9a-f]{64}$/);
  });

  it('passes on a failed read', async () => {
    stat.mockResolvedValue(null);
    read.mockRejectedValue(new Error('Could not read the file (404)'));
    await expect(loadEmail('/m/gone.eml')).rejects.toThrow('Could not read the file (404)');
  });
});

describe('links in the body frame', () => {
  it('point at an empty page of their own; the real targets stay with the page', () => {
    const r = markLinks('<!doctype html><html><head></head><body><a href="https://x.example/"> X </a><a>none</a><a href="#top">t</a></body></html>');
    expect(r.links).toEqual([
      { href: 'https://x.example/', text: 'X' },
      { href: '#top', text: 't' },
    ]);
    const doc = new DOMParser().parseFromString(r.html, 'text/html');
    expect([...doc.querySelectorAll('a')].map((a) => a.getAttribute('href'))).toEqual([
      'about:blank#penrik-link-0',
      null,
      'about:blank#penrik-link-1',
    ]);
  });
});
