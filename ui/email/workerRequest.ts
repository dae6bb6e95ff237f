// What the parsing worker does with one request: reads the file by its address (so
// turning a large file into bytes never holds the page's thread), parses and
// fingerprints it, and names the buffers to move back rather than copy.
import { MAX_EMAIL_BYTES, fileFingerprint, tooLargeMessage, type EmailMessage } from './model';
import { readEmail } from './readEmail';

export type EmailRequest = { path: string } & ({ url: string } | { bytes: Uint8Array });

export type EmailAnswer = { message: EmailMessage; sha256: string } | { error: string };

/** Reads the file at `url`; refuses a missing file and one over the size cap. */
export async function fetchEmailBytes(url: string): Promise<Uint8Array> {
  const r = await fetch(url);
  if (!r.ok) throw new Error(`Could not read the file (${r.status})`);
  // A file that grew past the cap since its status was read is refused before its bytes are.
  const declared = Number(r.headers.get('Content-Length') ?? NaN);
  if (declared > MAX_EMAIL_BYTES) {
    void r.body?.cancel().catch(() => {});
    throw new Error(tooLargeMessage(declared));
  }
  const bytes = new Uint8Array(await r.arrayBuffer());
  if (bytes.byteLength > MAX_EMAIL_BYTES) throw new Error(tooLargeMessage(bytes.byteLength));
  return bytes;
}

/** The answer to one request and the buffers it moves; never rejects. */
export async function answerRequest(request: EmailRequest): Promise<{ answer: EmailAnswer; transfer: ArrayBuffer[] }> {
  try {
    const bytes = 'bytes' in request ? request.bytes : await fetchEmailBytes(request.url);
    const [message, sha256] = await Promise.all([readEmail(bytes, request.path), fileFingerprint(bytes)]);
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
