import { describe, expect, it } from 'vitest';
import { textBytes } from './textBytes';

describe('textBytes', () => {
  it.each([
    ['nothing', []],
    ['an empty piece', ['']],
    ['ASCII pieces', ['{"a":', '"b"', '}']],
    ['Thai and a pair of surrogates, each whole in its piece', ['{"t":"ก่อน', '😀', 'ข"}']],
    ['a lone surrogate, as the encoder writes it', ['a\ud800b']],
    ['a long piece', ['x'.repeat(100000), 'ก'.repeat(50000)]],
  ])('%s: the bytes of the joined text, in a buffer of their own size', (_what, pieces) => {
    const bytes = textBytes(pieces);
    const expected = new TextEncoder().encode(pieces.join(''));
    expect(bytes.length).toBe(expected.length);
    expect(Buffer.from(bytes).equals(Buffer.from(expected))).toBe(true);
    // The session keeps these bytes: no room beyond them may be kept with them.
    expect(bytes.buffer.byteLength).toBe(expected.length);
  });
});
