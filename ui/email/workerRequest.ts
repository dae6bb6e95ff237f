// What the parsing worker does with one request: reads the file by its address (so
// turning a large file into bytes never holds the page's thread), fingerprints it
// as it arrives, parses it, and names the buffers to move back rather than copy.
import { MAX_EMAIL_BYTES, fileFingerprint, tooLargeMessage, type EmailMessage } from './model';
import { readEmail } from './readEmail';
import { Sha256 } from './sha256';

export type EmailRequest = { path: string } & ({ url: string } | { bytes: Uint8Array });

export type EmailAnswer = { message: EmailMessage; sha256: string } | { error: string };

/**
 * Reads the file at `url` and hashes it as its pieces arrive, so the hash is done
 * when the last byte is in; refuses a missing file and one over the size cap.
 */
export async function fetchEmail(url: string): Promise<{ bytes: Uint8Array; sha256: string }> {
  const r = await fetch(url);
  if (!r.ok) throw new Error(`Could not read the file (${r.status})`);
  // A file that grew past the cap since its status was read is refused before its bytes are.
  const declared = Number(r.headers.get('Content-Length') ?? NaN);
  if (declared > MAX_EMAIL_BYTES) {
    void r.body?.cancel().catch(() => {});
    throw new Error(tooLargeMessage(declared));
  }
  if (!r.body) throw new Error('Could not read the file (no body)');
  const reader = r.body.getReader();
  const hash = new Sha256();
  // Room for the declared length; a file that changed size since is still read whole.
  let bytes = new Uint8Array(Number.isFinite(declared) && declared >= 0 ? declared : 0);
  let size = 0;
  for (;;) {
    const { done, value } = await reader.read();
    if (done) break;
    if (size + value.byteLength > MAX_EMAIL_BYTES) {
      void reader.cancel().catch(() => {});
      throw new Error(tooLargeMessage(size + value.byteLength));
    }
    if (size + value.byteLength > bytes.byteLength) {
      const grown = new Uint8Array(Math.min(MAX_EMAIL_BYTES, Math.max(size + value.byteLength, bytes.byteLength * 2)));
      grown.set(bytes.subarray(0, size));
      bytes = grown;
    }
    bytes.set(value, size);
    size += value.byteLength;
    hash.update(value);
  }
  return { bytes: size === bytes.byteLength ? bytes : bytes.slice(0, size), sha256: hash.hex() };
}

/** The answer to one request and the buffers it moves; never rejects. */
export async function answerRequest(request: EmailRequest): Promise<{ answer: EmailAnswer; transfer: ArrayBuffer[] }> {
  try {
    let message: EmailMessage;
    let sha256: string;
    if ('bytes' in request) {
      [message, sha256] = await Promise.all([readEmail(request.bytes, request.path), fileFingerprint(request.bytes)]);
    } else {
      const read = await fetchEmail(request.url);
      sha256 = read.sha256;
      message = await readEmail(read.bytes, request.path);
    }
    // The decoded attachments, and the message's own bytes when set-aside attachments
    // still point into them.
    const transfer = new Set<ArrayBuffer>();
    for (const a of message.attachments) {
      transfer.add(a.content.buffer as ArrayBuffer);
      if (a.encoded) transfer.add(a.encoded.buffer as ArrayBuffer);
    }
    return { answer: { message, sha256 }, transfer: [...transfer] };
  } catch (err) {
    return { answer: { error: err instanceof Error ? err.message : String(err) }, transfer: [] };
  }
}
