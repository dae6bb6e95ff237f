import { createHash } from 'node:crypto';
import { describe, expect, it } from 'vitest';
import { Sha256 } from './sha256';

function bytesOf(size: number): Uint8Array {
  const b = new Uint8Array(size);
  for (let i = 0; i < size; i++) b[i] = (i * 131 + (i >> 8) * 7) & 0xff;
  return b;
}

/** The message cut into pieces of the given sizes, repeated, the last one what is left. */
function cut(bytes: Uint8Array, sizes: number[]): Uint8Array[] {
  const pieces: Uint8Array[] = [];
  for (let at = 0, i = 0; at < bytes.length; i++) {
    const n = sizes[i % sizes.length]!;
    pieces.push(bytes.subarray(at, at + n));
    at += n;
  }
  return pieces;
}

describe('Sha256', () => {
  // Lengths around the padding's edges (55/56 bytes fit one last block, 56..63 need two)
  // and around whole blocks, each fed whole, byte by byte, and in pieces that straddle blocks.
  const LENGTHS = [0, 1, 3, 55, 56, 57, 63, 64, 65, 119, 120, 127, 128, 129, 1000, 70_001];
  const CUTS: Array<[string, number[]]> = [
    ['whole', [Number.MAX_SAFE_INTEGER]],
    ['byte by byte', [1]],
    ['pieces of 63 then 1', [63, 1]],
    ['pieces of 64', [64]],
    ['uneven pieces with empty ones', [7, 0, 130, 3840, 0, 65]],
  ];
  it.each(CUTS)('gives the same hash as the reference at every length, fed %s', (_name, sizes) => {
    for (const length of LENGTHS) {
      const bytes = bytesOf(length);
      const hash = new Sha256();
      for (const piece of cut(bytes, sizes)) hash.update(piece);
      expect(hash.hex(), `${length} bytes`).toBe(createHash('sha256').update(bytes).digest('hex'));
    }
  });

  it('gives the known hash of "abc" and of the two-block test message', () => {
    const of = (text: string) => {
      const h = new Sha256();
      h.update(new TextEncoder().encode(text));
      return h.hex();
    };
    expect(of('abc')).toBe('ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad');
    expect(of('abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq')).toBe(
      '248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1',
    );
  });

  it('gives the same answer when asked twice and takes no bytes after it', () => {
    const hash = new Sha256();
    hash.update(bytesOf(100));
    const first = hash.hex();
    expect(hash.hex()).toBe(first);
    expect(() => hash.update(bytesOf(1))).toThrow('The hash is already finished.');
  });
});
