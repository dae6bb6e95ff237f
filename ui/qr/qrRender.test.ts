import { describe, expect, it } from 'vitest';
import { effectiveQrWidth } from './qrRender';

describe('effectiveQrWidth', () => {
  it.each([
    ['a short text stays at the chosen size (medium by default)', 'hi', {}, 240],
    // The smallest symbol has 21 modules: (21 + 8) x 6 is more than the small size.
    ['even the smallest symbol gets six pixels a module', 'hi', { size: 'small' }, 174],
    // 110 bytes at level H need version 10: 57 modules, (57 + 8) x 6 pixels.
    ['a dense code is drawn larger', 'x'.repeat(110), { size: 'small', ecc: 'H' }, 390],
    ['the same text at level L fits the large size', 'x'.repeat(110), { size: 'large', ecc: 'L' }, 360],
    ['a text the library cannot encode keeps the size', 'x'.repeat(5000), { size: 'large', ecc: 'H' }, 360],
  ] as const)('%s', async (_name, text, options, width) => {
    expect(await effectiveQrWidth(text, options)).toBe(width);
  });
});
