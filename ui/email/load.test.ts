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

describe('loadEmail with a worker', () => {
  class FakeWorker {
    static made: FakeWorker[] = [];
    onmessage: ((e: { data: unknown }) => void) | null = null;
    onerror: ((e: { message: string }) => void) | null = null;
    terminated = false;
    posted: Array<{ data: { bytes: Uint8Array }; transfer: unknown[] }> = [];
    constructor() {
      FakeWorker.made.push(this);
    }
    postMessage(data: { bytes: Uint8Array }, transfer: unknown[]) {
      this.posted.push({ data, transfer });
      queueMicrotask(() => this.onmessage?.({ data: { message: { subject: 'w' }, sha256: 'ab' } }));
    }
    terminate() {
      this.terminated = true;
    }
  }

  it.each([
    ['a good read hands the bytes over without copying them and ends the worker', false],
    ['a failed read ends the worker it started early', true],
  ])('%s', async (_name, fails) => {
    FakeWorker.made = [];
    vi.stubGlobal('Worker', FakeWorker);
    try {
      stat.mockResolvedValue({ mtime: 0, size: 10 });
      const bytes = new TextEncoder().encode('Subject: w\r\n\r\n');
      // The worker is already starting while the bytes are read.
      read.mockImplementation(async () => {
        expect(FakeWorker.made).toHaveLength(1);
        if (fails) throw new Error('Could not read the file (404)');
        return bytes;
      });
      const done = loadEmail('/m/w.eml');
      if (fails) await expect(done).rejects.toThrow('Could not read the file (404)');
      else expect((await done).sha256).toBe('ab');
      const [w] = FakeWorker.made;
      expect(w.terminated).toBe(true);
      expect(w.posted.map((p) => p.transfer[0])).toEqual(fails ? [] : [bytes.buffer]);
    } finally {
      vi.unstubAllGlobals();
    }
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
