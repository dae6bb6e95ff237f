import { createHash } from 'node:crypto';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { answerRequest, type EmailRequest } from './workerRequest';

const stat = vi.fn();
const read = vi.fn();
vi.mock('../documents/documents', () => ({ statFile: (p: string) => stat(p), readFileBytes: (p: string) => read(p) }));

const { loadEmail } = await import('./load');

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
  const MESSAGE = new TextEncoder().encode('Subject: w\r\n\r\nbody');

  // Runs the real worker body on each request; the reply waits for `hold` when given.
  class FakeWorker {
    static made: FakeWorker[] = [];
    static hold: Promise<void> | null = null;
    onmessage: ((e: { data: unknown }) => void) | null = null;
    onerror: ((e: { message: string }) => void) | null = null;
    terminated = false;
    requests: Array<{ data: EmailRequest; transfer?: unknown[] }> = [];
    constructor() {
      FakeWorker.made.push(this);
    }
    postMessage(data: EmailRequest, transfer?: unknown[]) {
      this.requests.push({ data, transfer });
      const hold = FakeWorker.hold;
      void (async () => {
        const { answer } = await answerRequest(data);
        await hold;
        if (!this.terminated) this.onmessage?.({ data: answer });
      })();
    }
    terminate() {
      this.terminated = true;
    }
  }

  type Served = { status?: number; body?: Uint8Array; size?: number; length?: number; pieces?: number; failAfter?: number };

  // The file's body as a stream of `pieces` pieces; `failAfter` pieces in, the read fails.
  function serve(files: Record<string, Served>) {
    const fetched: string[] = [];
    const bodiesRead: string[] = [];
    vi.stubGlobal('fetch', async (url: string) => {
      fetched.push(url);
      const path = decodeURIComponent(new URL(url).pathname.slice(1));
      const f = files[path] ?? { status: 404 };
      const headers = new Headers();
      if (f.length !== undefined) headers.set('Content-Length', String(f.length));
      const bytes = f.size !== undefined ? new Uint8Array(f.size) : (f.body ?? new Uint8Array());
      const count = f.pieces ?? 1;
      const step = Math.ceil(bytes.byteLength / count);
      let sent = 0;
      const body = new ReadableStream<Uint8Array>({
        pull(controller) {
          if (sent === 0) bodiesRead.push(path);
          if (sent === f.failAfter) return controller.error(new TypeError('Load failed'));
          const piece = bytes.slice(sent * step, (sent + 1) * step);
          sent++;
          if (piece.byteLength > 0) controller.enqueue(piece);
          if (sent >= count && sent !== f.failAfter) controller.close();
        },
      }, { highWaterMark: 0 });
      return {
        ok: (f.status ?? 200) === 200,
        status: f.status ?? 200,
        headers,
        body,
        arrayBuffer: () => new Response(body).arrayBuffer(),
      };
    });
    return { fetched, bodiesRead };
  }

  const sha = (bytes: Uint8Array) => createHash('sha256').update(bytes).digest('hex');

  beforeEach(() => {
    FakeWorker.made = [];
    FakeWorker.hold = null;
    vi.stubGlobal('Worker', FakeWorker);
    window.penrik = { invoke: vi.fn(), listen: vi.fn(), assetKey: 'k1' } as unknown as typeof window.penrik;
    read.mockReset();
  });
  afterEach(() => {
    vi.unstubAllGlobals();
  });

  it('the worker reads the file by its keyed address; the page reads no byte of it', async () => {
    stat.mockResolvedValue({ mtime: 0, size: MESSAGE.byteLength });
    const { fetched } = serve({ '/m/w.eml': { body: MESSAGE, length: MESSAGE.byteLength } });
    const r = await loadEmail('/m/w.eml');
    expect(r.message.subject).toBe('w');
    expect(r.sha256).toBe(sha(MESSAGE));
    expect(read).not.toHaveBeenCalled();
    const [w] = FakeWorker.made;
    expect(w.requests.map((q) => Object.keys(q.data).sort())).toEqual([['path', 'url']]);
    expect(fetched).toEqual(['penrik-asset://localhost/%2Fm%2Fw.eml?k=k1']);
    expect(w.terminated).toBe(true);
  });

  it.each([
    ['a missing file', {}, 'Could not read the file (404)', false],
    ['a file grown past the cap, by its declared length', { '/m/x.eml': { body: MESSAGE, length: 104_857_601 } }, 'This file is 100 MB, larger than the 100 MB Penrik opens.', false],
    ['a file grown past the cap, without a declared length', { '/m/x.eml': { size: 104_857_601 } }, 'This file is 100 MB, larger than the 100 MB Penrik opens.', true],
  ])('the worker refuses %s with its message, and ends', async (_name, files, text, bodyRead) => {
    stat.mockResolvedValue(null);
    const { bodiesRead } = serve(files);
    await expect(loadEmail('/m/x.eml')).rejects.toThrow(text);
    expect(bodiesRead.length > 0).toBe(bodyRead);
    expect(FakeWorker.made.every((w) => w.terminated)).toBe(true);
  });

  // The file's body comes in pieces; what it declares and what arrives can differ when
  // it changed since its status was read.
  const LONG = new TextEncoder().encode(`Subject: long\r\n\r\n${'line of the body\r\n'.repeat(500)}`);
  it.each([
    ['declared and read in many pieces', { body: LONG, length: LONG.byteLength, pieces: 37 }],
    ['shorter than it declares', { body: LONG, length: LONG.byteLength + 5000, pieces: 5 }],
    ['longer than it declares', { body: LONG, length: 100, pieces: 9 }],
    ['without a declared length', { body: LONG, pieces: 4 }],
  ])('a file %s is read whole and fingerprinted exactly', async (_name, served) => {
    stat.mockResolvedValue(null);
    serve({ '/m/l.eml': served });
    const r = await loadEmail('/m/l.eml');
    expect(r.message.subject).toBe('long');
    expect(r.message.text?.match(/line of the body/g)).toHaveLength(500);
    expect(r.sha256).toBe(sha(LONG));
  });

  it('a file whose read fails part-way gives the read error, not a shorter message, and ends the worker', async () => {
    stat.mockResolvedValue(null);
    serve({ '/m/cut.eml': { body: LONG, length: LONG.byteLength, pieces: 6, failAfter: 3 } });
    await expect(loadEmail('/m/cut.eml')).rejects.toThrow('Load failed');
    expect(FakeWorker.made.every((w) => w.terminated)).toBe(true);
  });

  it('a broken message read by address gives the parse error and ends the worker', async () => {
    stat.mockResolvedValue(null);
    const notOutlook = new TextEncoder().encode('Subject: not outlook\r\n\r\n');
    serve({ '/m/x.msg': { body: notOutlook, length: notOutlook.byteLength, pieces: 2 } });
    await expect(loadEmail('/m/x.msg')).rejects.toThrow('This .msg file is not an Outlook message.');
    expect(FakeWorker.made.every((w) => w.terminated)).toBe(true);
  });

  it('a file behind a folder bookmark is read by the page and its bytes moved, not copied', async () => {
    stat.mockResolvedValue(null);
    serve({});
    const bytes = MESSAGE.slice();
    read.mockResolvedValue(bytes);
    const path = 'penrik-vault://b1/Mail/w.eml';
    const r = await loadEmail(path);
    expect(r.message.subject).toBe('w');
    const [w] = FakeWorker.made;
    expect(w.requests[0].transfer).toEqual([bytes.buffer]);
  });

  it('a second open while the first is in flight ends the first worker; only the second answers', async () => {
    stat.mockResolvedValue(null);
    const other = new TextEncoder().encode('Subject: second\r\n\r\n');
    serve({ '/m/a.eml': { body: MESSAGE }, '/m/b.eml': { body: other } });
    let release = () => {};
    FakeWorker.hold = new Promise<void>((r) => (release = r));
    const first = new AbortController();
    const a = loadEmail('/m/a.eml', first.signal);
    const aSettled = expect(a).rejects.toMatchObject({ name: 'AbortError' });
    await vi.waitFor(() => expect(FakeWorker.made).toHaveLength(1));
    first.abort();
    FakeWorker.hold = null;
    const b = await loadEmail('/m/b.eml', new AbortController().signal);
    release();
    await aSettled;
    expect(b.message.subject).toBe('second');
    expect(FakeWorker.made.map((w) => w.terminated)).toEqual([true, true]);
  });

  it('an open aborted before its status arrives starts no worker', async () => {
    let answer = (_: unknown) => {};
    stat.mockReturnValue(new Promise((r) => (answer = r)));
    const abort = new AbortController();
    const done = loadEmail('/m/a.eml', abort.signal);
    abort.abort();
    answer(null);
    await expect(done).rejects.toMatchObject({ name: 'AbortError' });
    expect(FakeWorker.made).toHaveLength(0);
  });
});
