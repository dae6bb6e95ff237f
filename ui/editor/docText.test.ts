import { EditorState, Text } from '@codemirror/state';
import { describe, expect, it, vi } from 'vitest';
import { docHolds, rememberDocText, textOfDoc } from './docText';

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

describe('whether a document holds a text', () => {
  // Long enough for the document to be a tree of parts, several levels deep.
  const lines = Array.from({ length: 3000 }, (_, i) => `${i}: ${'ภาษา'.repeat(i % 5)}x`);
  const text = lines.join('\n');
  const at = (n: number) => lines.slice(0, n).join('\n').length;
  const replaced = (pos: number, ch: string) => text.slice(0, pos) + ch + text.slice(pos + 1);

  it.each([
    ['the same text', text, true],
    ['its first character replaced', replaced(0, '#'), false],
    ['its last character replaced', replaced(text.length - 1, '#'), false],
    ['a character replaced in the middle', replaced(at(1500) + 3, '#'), false],
    ['a line break moved by one character', replaced(at(1500), 'x').slice(0, at(1500) + 1) + '\n' + text.slice(at(1500) + 2), false],
    ['a line break where a character was, at the end of a line', replaced(at(700) - 1, '\n'), false],
    ['one character more', `${text}!`, false],
    ['one character less', text.slice(1), false],
  ])('%s', (_name, other, holds) => {
    const made = EditorState.create({ doc: text }).doc;
    const known = EditorState.create({ doc: text }).doc;
    rememberDocText(known, text);
    expect(docHolds(made, other)).toBe(holds);
    expect(docHolds(known, other)).toBe(holds);
  });

  it('reads the line breaks between its parts', () => {
    const made = EditorState.create({ doc: text }).doc;
    const first = made.children![0];
    // The line break after the first part, and after the first part of that part.
    for (const pos of [first.length, first.children![0].length]) {
      expect(text[pos]).toBe('\n');
      expect(docHolds(made, replaced(pos, ' '))).toBe(false);
    }
  });

  it('does not take a shared part for the text where the part has moved', () => {
    // All lines alike but one: a line moved from before it to after it leaves every
    // part between them as it was, one line away from where it stood.
    const alike = Array.from({ length: 3000 }, (_, i) => (i === 1500 ? 'Y' : 'X')).join('\n');
    const like = EditorState.create({ doc: alike }).doc;
    const moved = like.replace(like.line(100).from, like.line(101).from, Text.empty).replace(like.line(2900).from - 2, like.line(2900).from - 2, Text.of(['X', '']));
    expect(moved.length).toBe(alike.length);
    expect(moved.toString() === alike).toBe(false);
    expect(docHolds(moved, alike, like)).toBe(false);
  });

  it('answers as a comparison of the whole texts after edits that keep the length, with or without a document that holds the text', () => {
    const start = EditorState.create({ doc: text });
    rememberDocText(start.doc, text);
    const other = EditorState.create({ doc: text }).doc;
    let state = start;
    let previous = { doc: start.doc, text };
    let seed = 7;
    const random = (n: number) => (seed = (seed * 1103515245 + 12345) % 2147483648) % n;
    for (let i = 0; i < 300; i++) {
      const from = random(state.doc.length - 1);
      const to = from + 1 + random(Math.min(5000, state.doc.length - from - 1));
      const edits = [
        // A character replaced, or the same one put back.
        { from, to: from + 1, insert: ['x', '\n', 'ภ', state.doc.sliceString(from, from + 1)][random(4)] },
        // One character moved further on: what lies between shifts by one.
        [
          { from, to: from + 1 },
          { from: to, insert: state.doc.sliceString(from, from + 1) },
        ],
        // A line break moved back by one.
        [
          { from, insert: '\n' },
          { from: to, to: to + 1 },
        ],
      ];
      state = state.update({ changes: edits[random(edits.length)] }).state;
      const whole = state.doc.toString();
      for (const like of [null, start.doc, other]) expect(docHolds(state.doc, text, like)).toBe(whole === text);
      expect(docHolds(state.doc, previous.text, previous.doc)).toBe(whole === previous.text);
      expect(docHolds(state.doc, whole, state.doc)).toBe(true);
      previous = { doc: state.doc, text: whole };
    }
  });
});
