import { beforeEach, describe, expect, it, vi } from 'vitest';
import { fetchBytes } from './http';
import { invoke } from './invoke';

vi.mock('./invoke', () => ({ invoke: vi.fn() }));
const call = vi.mocked(invoke);

function answer(head: { status: number; headers?: [string, string][] }, body = 'aGk=') {
  call.mockImplementation(async (cmd: string) => {
    switch (cmd) {
      case 'plugin:http|fetch':
        return 7;
      case 'plugin:http|fetch_send':
        return { statusText: '', url: 'https://x.test/p.png', headers: [], rid: 7, ...head };
      case 'plugin:http|fetch_read_body':
        return body;
      default:
        return null;
    }
  });
}

const commands = () => call.mock.calls.map((c) => c[0]);

beforeEach(() => call.mockReset());

describe('fetchBytes', () => {
  it('reads the body of a successful answer, with its headers', async () => {
    answer({ status: 200, headers: [['Content-Type', 'image/png']] });
    const r = await fetchBytes('https://x.test/p.png');
    expect(commands()).toEqual(['plugin:http|fetch', 'plugin:http|fetch_send', 'plugin:http|fetch_read_body']);
    expect(call.mock.calls[0][1]).toEqual({ url: 'https://x.test/p.png', method: 'GET', headers: {} });
    expect(r.ok).toBe(true);
    expect(r.header('content-type')).toBe('image/png');
    expect(Array.from(r.bytes() ?? [])).toEqual([104, 105]);
  });

  it.each([
    ['a failed status', 404, 'GET'],
    ['a HEAD request', 200, 'HEAD'],
  ] as const)('drops the body of %s without reading it', async (_, status, method) => {
    answer({ status });
    const r = await fetchBytes('https://x.test/p.png', { method });
    expect(commands()).toContain('plugin:http|fetch_cancel_body');
    expect(commands()).not.toContain('plugin:http|fetch_read_body');
    expect(r.base64).toBeNull();
  });

  it('passes the shell refusal on unchanged', async () => {
    call.mockRejectedValueOnce('url not allowed on the configured scope: file:///etc/passwd');
    await expect(fetchBytes('file:///etc/passwd')).rejects.toBe(
      'url not allowed on the configured scope: file:///etc/passwd',
    );
  });

  it('cancels the transfer when aborted', async () => {
    let release: (v: unknown) => void = () => {};
    call.mockImplementation((cmd: string) => {
      if (cmd === 'plugin:http|fetch') return Promise.resolve(3);
      if (cmd === 'plugin:http|fetch_send') return new Promise((_, reject) => (release = reject));
      return Promise.resolve(null);
    });
    const abort = new AbortController();
    const pending = fetchBytes('https://x.test/slow', { signal: abort.signal });
    await vi.waitFor(() => expect(commands()).toContain('plugin:http|fetch_send'));
    abort.abort();
    expect(call).toHaveBeenCalledWith('plugin:http|fetch_cancel', { rid: 3 });
    release('Request cancelled');
    await expect(pending).rejects.toMatchObject({ name: 'AbortError' });
  });
});
