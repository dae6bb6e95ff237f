import { describe, expect, it } from 'vitest';
import { countWords, countWordsInSlices } from './wordCount';

describe('word count', () => {
  it.each([
    ['', 0],
    ['one two  three\nfour', 4],
    ['before\n```js\nconst a = 1;\n```\nafter', 2],
    [`see ![x](data:image/png;base64,${'A'.repeat(400)}) here`, 3],
    ['open ``` fence never closed', 4],
  ])('counts %j as %s', (text, n) => {
    expect(countWords(text)).toBe(n);
  });

  it('counts Thai words, not blank-separated runs', () => {
    // "I like to eat rice" written, as Thai is, without blanks between words.
    expect(countWords('ฉันชอบกินข้าว')).toBeGreaterThan(1);
    expect(countWords('ฉันชอบกินข้าว', false)).toBe(1);
  });

  it('counts a long note in slices to the same total, and stops when cancelled', async () => {
    const para = 'สวัสดีครับ hello world ```x``` ![p](data:image/png;base64,AAAA) fin\n';
    const text = para.repeat(1500) + '```\nfenced code across the slices\n'.repeat(1000) + '```\nend';
    expect(await countWordsInSlices(text, () => false)).toBe(countWords(text));
    let calls = 0;
    expect(await countWordsInSlices(text, () => ++calls > 1)).toBeNull();
  });
});
