import { EditorState } from '@codemirror/state';
import { describe, expect, it } from 'vitest';
import { textOfDoc } from './docText';

describe('the whole text of a document', () => {
  it.each([
    ['empty', ''],
    ['one line', 'abc'],
    ['line breaks at both ends', '\nabc\n'],
    ['Thai and blank lines', 'ภาษาไทย\n\n\nน้ำ'],
  ])('%s', (_name, text) => {
    expect(textOfDoc(EditorState.create({ doc: text }).doc)).toBe(text);
  });

  it('stays right through many edits of a long document', () => {
    const lines = Array.from({ length: 5000 }, (_, i) => `line ${i} ${'x'.repeat(i % 50)}`);
    let state = EditorState.create({ doc: lines.join('\n') });
    let seed = 3;
    const random = (n: number) => (seed = (seed * 1103515245 + 12345) % 2147483648) % n;
    for (let i = 0; i < 300; i++) {
      const len = state.doc.length;
      const from = random(len + 1);
      const to = Math.min(len, from + random(4) * random(200));
      const insert = ['a', '\n', '\n\nb\n', '', 'ไทย'][random(5)];
      state = state.update({ changes: { from, to, insert } }).state;
      expect(textOfDoc(state.doc)).toBe(state.doc.toString());
    }
  });
});
