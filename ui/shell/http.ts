// Web requests made by the shell for the page (pictures from the web), not by the
// web view: only http and https, with the shell's limits on size and time.
import { base64ToBytes } from './base64';
import { invoke } from './invoke';

export interface WebRequestInit {
  method?: 'GET' | 'HEAD';
  headers?: Record<string, string>;
  signal?: AbortSignal;
}

export interface WebResponse {
  status: number;
  statusText: string;
  ok: boolean;
  /** The address that answered, after redirects. */
  url: string;
  headers: [string, string][];
  /** The first header of that name, compared without regard to case. */
  header(name: string): string | null;
  /** The body as base64; null for a HEAD request or a status outside 200–299. */
  base64: string | null;
  bytes(): Uint8Array<ArrayBuffer> | null;
}

interface Head {
  status: number;
  statusText: string;
  url: string;
  headers: [string, string][];
  rid: number;
}

function abortError(): Error {
  return new DOMException('The request was cancelled', 'AbortError');
}

/**
 * Fetches an address through the shell. Rejects with the shell's text for an address
 * outside http and https (redirects included), a body over the size cap, a time-out
 * or a network failure.
 */
export async function fetchBytes(url: string, init: WebRequestInit = {}): Promise<WebResponse> {
  const { signal } = init;
  if (signal?.aborted) throw abortError();
  const method = init.method ?? 'GET';
  const rid = await invoke<number>('plugin:http|fetch', { url, method, headers: init.headers ?? {} });
  const cancel = () => {
    invoke('plugin:http|fetch_cancel', { rid }).catch(() => {});
  };
  signal?.addEventListener('abort', cancel, { once: true });
  try {
    const head = await invoke<Head>('plugin:http|fetch_send', { rid });
    if (signal?.aborted) throw abortError();
    const ok = head.status >= 200 && head.status < 300;
    let base64: string | null = null;
    if (ok && method !== 'HEAD') {
      base64 = await invoke<string>('plugin:http|fetch_read_body', { rid });
    } else {
      await invoke('plugin:http|fetch_cancel_body', { rid }).catch(() => {});
    }
    const headers = head.headers;
    return {
      status: head.status,
      statusText: head.statusText,
      ok,
      url: head.url,
      headers,
      header(name: string) {
        const wanted = name.toLowerCase();
        const found = headers.find(([k]) => k.toLowerCase() === wanted);
        return found ? found[1] : null;
      },
      base64,
      bytes: () => (base64 === null ? null : base64ToBytes(base64)),
    };
  } catch (e) {
    if (signal?.aborted) throw abortError();
    throw e;
  } finally {
    signal?.removeEventListener('abort', cancel);
  }
}
