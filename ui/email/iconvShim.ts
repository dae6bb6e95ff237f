// The page's stand-in for the Node text-encoding package the Outlook reader asks
// for: that package needs Node's Buffer, which a web page does not have. The reader
// only decodes and encodes 8-bit strings, which the platform's own coders do.

export function decode(bytes: Uint8Array, encoding: string): string {
  let decoder: TextDecoder;
  try {
    decoder = new TextDecoder(encoding);
  } catch {
    decoder = new TextDecoder('utf-8');
  }
  return decoder.decode(bytes);
}

/** Only UTF-8 can be written by the platform; the reader writes 8-bit names that way. */
export function encode(text: string): Uint8Array {
  return new TextEncoder().encode(text);
}

export default { decode, encode };
