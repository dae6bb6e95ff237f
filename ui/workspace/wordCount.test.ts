import { describe, expect, it, vi } from 'vitest';
import { countWords, countWordsInSlices, proseSlices } from './wordCount';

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

  it('cuts out code across slices as one pass over the whole text would', () => {
    // What is left out, written as one pattern over the whole text.
    const whole = (t: string) =>
      t.replace(/```[\s\S]*?```/g, ' ').replace(/data:[^\s]*?;base64,[A-Za-z0-9+/=]*/gi, ' ');
    const line = (i: number) => `word${i} and ${i % 7 === 0 ? '```' : ''} more ${i % 11 === 0 ? '```inline```' : ''}\n`;
    const texts = [
      Array.from({ length: 4000 }, (_, i) => line(i)).join(''),
      'start ```\n' + 'fenced line\n'.repeat(5000) + '```\nafter the fence\n' + 'tail\n'.repeat(3000),
      'never closed ```\n' + 'still prose\n'.repeat(5000),
      '````\n' + 'x\n'.repeat(10) + '```` end',
    ];
    for (const text of texts) {
      expect([...proseSlices(text)].join('').split(/\s+/).filter(Boolean)).toEqual(
        whole(text).split(/\s+/).filter(Boolean),
      );
    }
  });

  it('hands the segmenter a few thousand characters at a time (a slice of Thai must not hold up a key)', async () => {
    const text = 'ภาษาไทยเป็นภาษาที่ไม่มีการเว้นวรรคระหว่างคำ and some words\n'.repeat(3000);
    const segment = vi.spyOn(Intl.Segmenter.prototype, 'segment');
    try {
      expect(await countWordsInSlices(text, () => false)).toBe(countWords(text));
      const longest = Math.max(...segment.mock.calls.map(([t]) => t.length));
      expect(longest).toBeLessThanOrEqual(8 * 1024);
    } finally {
      segment.mockRestore();
    }
  });

  it('never works on the whole of a long note at once', async () => {
    const text = ('prose line with words\n' + '```\ncode\n```\n').repeat(20000);
    const replace = vi.spyOn(String.prototype, 'replace');
    try {
      await countWordsInSlices(text, () => false);
      const longest = Math.max(...replace.mock.contexts.map((c) => String(c).length));
      expect(longest).toBeLessThan(40_000);
    } finally {
      replace.mockRestore();
    }
  });
});
