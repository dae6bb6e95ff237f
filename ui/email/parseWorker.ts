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
    const transfer = message.attachments.map((a) => a.content.buffer as ArrayBuffer);
    (self as unknown as Worker).postMessage({ message, sha256 }, transfer.filter((b, i) => transfer.indexOf(b) === i));
  } catch (err) {
    (self as unknown as Worker).postMessage({ error: err instanceof Error ? err.message : String(err) });
  }
};
