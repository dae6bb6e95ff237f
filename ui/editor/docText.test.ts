import { EditorState, Text } from '@codemirror/state';
import { describe, expect, it, vi } from 'vitest';
import { rememberDocText, textOfDoc } from './docText';

describe('the whole text of a document', () => {
  it.each([
    ['empty', ''],
    ['one line', 'abc'],
    ['line breaks at both ends', '\nabc\n'],
    ['Thai and blank lines', 'ภาษาไทย\n\n\nน้ำ'],
  ])('%s', (_name, text) => {
    expect(textOfDoc(EditorState.create({ doc: text }).doc)).toBe(text);
  });

  it.each([
    ['made from its lines', false],
    ['first known from the text it was made from', true],
  ])('stays right through many edits of a long document %s', (_how, remembered) => {
    const lines = Array.from({ length: 5000 }, (_, i) => `line ${i} ${'x'.repeat(i % 50)}`);
    let state = EditorState.create({ doc: lines.join('\n') });
    if (remembered) rememberDocText(state.doc, lines.join('\n'));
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

  it('after the first edit of a document known from its text, reads the lines of the changed part only', () => {
    const text = Array.from({ length: 20000 }, (_, i) => `{ "id": ${i}, "name": "ภาษาไทย ${i}" },`).join('\n');
    const start = EditorState.create({ doc: text });
    rememberDocText(start.doc, text);
    const at = start.doc.line(10000).to;
    const edited = start.update({ changes: { from: at, insert: 'x' } }).state.doc;
    const lines = vi.spyOn(Text.prototype, 'toJSON');
    try {
      expect(textOfDoc(edited) === `${text.slice(0, at)}x${text.slice(at)}`).toBe(true);
      expect(lines.mock.calls.length).toBeLessThanOrEqual(1);
    } finally {
      lines.mockRestore();
    }
  });
});
