import { describe, expect, it } from 'vitest';
import { cellActiveFormats, findMarks, toggleFormatInText, type InlineFormat } from './inlineFormats';
import { inlineTokens } from './inlineTokens';
import { wordAtCaret } from './wordAtCaret';

describe('inline tokens of a cell', () => {
  it('splits the forms in order and keeps each character’s source offset', () => {
    const src = 'a **b\\*c** `x*y` [t](u) \\| ~~s~~ ==h== ![p](i.png "T") _e_';
    const tokens = inlineTokens(src).map((t) => [t.kind, t.text, t.offsets.map((o) => src[o]).join('')]);
    expect(tokens).toEqual([
      ['plain', 'a ', 'a '],
      ['strong', 'b*c', 'b*c'],
      ['plain', ' ', ' '],
      ['code', 'x*y', 'x*y'],
      ['plain', ' ', ' '],
      ['link', 't', 't'],
      ['plain', ' | ', ' | '],
      ['strike', 's', 's'],
      ['plain', ' ', ' '],
      ['highlight', 'h', 'h'],
      ['plain', ' ', ' '],
      ['image', 'p', 'p'],
      ['plain', ' ', ' '],
      ['emphasis', 'e', 'e'],
    ]);
    const strong = inlineTokens(src)[1];
    expect(strong.offsets).toEqual([4, 6, 7]);
    expect(inlineTokens(src)[11]).toMatchObject({ target: 'i.png', title: 'T' });
  });

  it.each([
    ['an empty form is plain', '****', [['plain', '****']]],
    ['an unclosed form is plain', '**a', [['plain', '**a']]],
    ['a backslash before a letter stays', '*a\\b*', [['emphasis', 'a\\b']]],
    ['a link without its target is plain', '[a] b', [['plain', '[a] b']]],
    ['Thai inside marks', '**ภาษาไทย**', [['strong', 'ภาษาไทย']]],
  ])('%s', (_name, src, expected) => {
    expect(inlineTokens(src).map((t) => [t.kind, t.text])).toEqual(expected);
  });
});

describe('marks around a range', () => {
  it.each<[string, string, number, number, string[], ReturnType<typeof findMarks>]>([
    ['just outside', 'a **b** c', 4, 5, ['**'], [[2, 4], [5, 7]]],
    ['just inside', 'a **b** c', 2, 7, ['**'], [[2, 4], [5, 7]]],
    ['inside needs more than the marks', '****', 0, 4, ['**'], null],
    ['a single mark beside its twin does not count', '**b**', 2, 3, ['*'], null],
    ['an empty range has none', '**b**', 2, 2, ['**'], null],
  ])('%s', (_name, text, from, to, recognised, expected) => {
    expect(findMarks(text, from, to, recognised)).toEqual(expected);
  });
});

describe('format toggles on a cell text', () => {
  // "‸" a caret, "«" "»" a selection.
  const parse = (m: string) => {
    const caret = m.indexOf('‸');
    if (caret >= 0) return { text: m.replace('‸', ''), from: caret, to: caret };
    const from = m.indexOf('«');
    const rest = m.replace('«', '');
    const to = rest.indexOf('»');
    return { text: rest.replace('»', ''), from, to };
  };
  const show = (r: { text: string; from: number; to: number }) =>
    r.from === r.to
      ? r.text.slice(0, r.from) + '‸' + r.text.slice(r.from)
      : r.text.slice(0, r.from) + '«' + r.text.slice(r.from, r.to) + '»' + r.text.slice(r.to);

  it.each<[InlineFormat, string, string]>([
    ['bold', 'a wo‸rd', 'a **wo‸rd**'],
    ['bold', 'a **wo‸rd**', 'a wo‸rd'],
    ['bold', 'x «**y**» z', 'x «y» z'],
    ['italic', 'in«sid»e', 'in*«sid»*e'],
    ['italic', '*a‸b* c', 'a‸b c'],
    ['inlineCode', 'run ‸x', 'run `‸x`'],
    ['inlineCode', '`c‸d`', 'c‸d'],
    ['bold', '`c‸d`', '`c‸d`'],
    ['strike', '«old»', '~~«old»~~'],
    ['highlight', '==a«b»c==', 'a«b»c'],
    ['bold', 'ภาษาไทยเป็นภา‸ษา', 'ภาษาไทยเป็น**ภา‸ษา**'],
    ['bold', '‸', '‸'],
  ])('%s: %j → %j', (format, before, after) => {
    const { text, from, to } = parse(before);
    expect(show(toggleFormatInText(text, from, to, format))).toBe(after);
  });

  it('reports the formats whose runs or marks hold the selection', () => {
    expect([...cellActiveFormats('**a ==b==** c', 6, 7)].sort()).toEqual(['bold', 'highlight']);
    expect([...cellActiveFormats('`**x**`', 3, 4)]).toEqual(['inlineCode']);
    expect([...cellActiveFormats('**ab**', 2, 2)]).toEqual([]);
  });
});

describe('the word at the caret', () => {
  it.each<[string, string, number, string | null]>([
    ['inside a word', 'hello world', 2, 'hello'],
    ['between two words the one ending there', 'one two', 3, 'one'],
    ['at a word start', 'one two', 4, 'two'],
    ['no word', 'a  , b', 3, null],
    ['Thai word in a run without blanks', 'ภาษาไทยเป็นภาษา', 5, 'ไทย'],
    ['a tone mark stays with its consonant', 'ไก่ไข่', 2, 'ไก่'],
  ])('%s', (_name, text, offset, word) => {
    const w = wordAtCaret(text, offset);
    expect(w ? text.slice(w.from, w.to) : null).toBe(word);
  });

  it('falls back to runs of letters, digits, marks and "_" without segmentation', () => {
    const text = 'foo_bar, ไก่ไข่';
    const w = wordAtCaret(text, 10, false)!;
    expect(text.slice(w.from, w.to)).toBe('ไก่ไข่');
    const v = wordAtCaret(text, 1, false)!;
    expect(text.slice(v.from, v.to)).toBe('foo_bar');
  });
});
