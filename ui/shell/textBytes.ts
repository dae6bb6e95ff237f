// Text handed to the native side as one buffer of UTF-8.

const encoder = new TextEncoder();

/**
 * The UTF-8 bytes of the pieces one after another, encoded straight into one buffer:
 * the pieces are never joined into one string first. A piece must not end inside a
 * surrogate pair that the next one completes (whole JSON texts never do).
 */
export function textBytes(pieces: readonly string[]): Uint8Array<ArrayBuffer> {
  let most = 0;
  for (const p of pieces) most += p.length * 3;
  const out = new Uint8Array(new ArrayBuffer(most));
  let at = 0;
  for (const p of pieces) at += encoder.encodeInto(p, out.subarray(at)).written;
  return out.subarray(0, at);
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
