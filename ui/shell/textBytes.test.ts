import { describe, expect, it } from 'vitest';
import { textBytes } from './textBytes';

describe('textBytes', () => {
  it.each([
    ['nothing', ''],
    ['Thai and a pair of surrogates', '{"t":"ก่อน😀ข"}'],
    ['a lone surrogate, as the encoder writes it', 'a\ud800b'],
    ['a long text', 'x'.repeat(100000) + 'ก'.repeat(50000)],
  ])('%s: its bytes, in a buffer of their own size', (_what, text) => {
    const bytes = textBytes(text);
    const expected = new TextEncoder().encode(text);
    expect(Buffer.from(bytes).equals(Buffer.from(expected))).toBe(true);
    // The session keeps these bytes: no room beyond them may be kept with them.
    expect(bytes.buffer.byteLength).toBe(expected.length);
  });
});
