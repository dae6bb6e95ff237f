// Text handed to the native side as one buffer of UTF-8.

const encoder = new TextEncoder();

/**
 * The UTF-8 bytes of a text, in a buffer of exactly their size: the session keeps the
 * bytes of a long text for as long as the text stays the same, and a buffer sized for
 * the worst case (three bytes a character) would be kept with them.
 */
export function textBytes(text: string): Uint8Array<ArrayBuffer> {
  return encoder.encode(text) as Uint8Array<ArrayBuffer>;
}

/** The parts one after another in one buffer. */
export function joinBytes(parts: readonly Uint8Array[]): Uint8Array<ArrayBuffer> {
  let size = 0;
  for (const p of parts) size += p.length;
  const out = new Uint8Array(new ArrayBuffer(size));
  let at = 0;
  for (const p of parts) {
    out.set(p, at);
    at += p.length;
  }
  return out;
}
