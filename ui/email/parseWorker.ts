// Reads an e-mail off the page's thread, so a large message never stops the page
// from painting. One request per worker: {bytes, path} in, {message} or {error} out.
import { fileFingerprint } from './model';
import { readEmail } from './readEmail';

self.onmessage = async (e: MessageEvent<{ bytes: Uint8Array; path: string }>) => {
  try {
    const [message, sha256] = await Promise.all([
      readEmail(e.data.bytes, e.data.path),
      fileFingerprint(e.data.bytes),
    ]);
    // Moved, not copied: the decoded attachments, and the message's own bytes when
    // set-aside attachments still point into them.
    const transfer = new Set<ArrayBuffer>();
    for (const a of message.attachments) {
      transfer.add(a.content.buffer as ArrayBuffer);
      if (a.encoded) transfer.add(a.encoded.buffer as ArrayBuffer);
    }
    (self as unknown as Worker).postMessage({ message, sha256 }, [...transfer]);
  } catch (err) {
    (self as unknown as Worker).postMessage({ error: err instanceof Error ? err.message : String(err) });
  }
};
