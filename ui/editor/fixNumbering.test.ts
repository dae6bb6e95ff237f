// "Fix list numbering", checked against the CommonMark reference parser: every ordered
// list it reads in the fixed text counts up from its start (from 1 inside a list
// item), only digits and inserted line breaks differ, and a second run changes nothing.
import { undo } from '@codemirror/commands';
import { history } from '@codemirror/commands';
import { EditorState } from '@codemirror/state';
import { EditorView } from '@codemirror/view';
import { Parser } from 'commonmark';
import { afterEach, describe, expect, it } from 'vitest';
import { editorMarkdown } from './editorMarkdown';
import { applyFormat } from './formatCommands';

const views: EditorView[] = [];
afterEach(() => {
  for (const v of views.splice(0)) v.destroy();
});

function viewOf(doc: string): EditorView {
  const view = new EditorView({ state: EditorState.create({ doc, extensions: [editorMarkdown(), history()] }) });
  views.push(view);
  return view;
}

function fix(doc: string): string {
  const view = viewOf(doc);
  applyFormat(view, 'fixNumbering');
  return view.state.doc.toString();
}

/** Every ordered list the reference parser sees: its start, item numbers and whether it is nested. */
function peerLists(text: string): Array<{ start: number; nested: boolean; numbers: number[] }> {
  const lines = text.split('\n');
  const out: Array<{ start: number; nested: boolean; numbers: number[] }> = [];
  const walker = new Parser().parse(text).walker();
  for (let e = walker.next(); e; e = walker.next()) {
    const node = e.node;
    if (!e.entering || node.type !== 'list' || node.listType !== 'ordered') continue;
    const numbers: number[] = [];
    for (let item = node.firstChild; item; item = item.next) {
      const [line, col] = item.sourcepos[0];
      numbers.push(Number(/^\d+/.exec(lines[line - 1].slice(col - 1).trimStart())![0]));
    }
    out.push({ start: node.listStart ?? 1, nested: node.parent?.type === 'item', numbers });
  }
  return out;
}

function expectCounted(text: string) {
  for (const list of peerLists(text)) {
    const from = list.nested ? 1 : list.numbers[0];
    expect(list.numbers).toEqual(list.numbers.map((_, i) => from + i));
  }
}

/** Only digits changed and line breaks were added. */
function expectOnlyDigitsAndBreaks(before: string, after: string) {
  const strip = (s: string) => s.replace(/\d+/g, '#').replace(/\n+/g, '\n');
  expect(strip(after)).toBe(strip(before));
}

describe('fix list numbering', () => {
  it.each([
    ['1, 1, 1 counts up', '1. a\n1. b\n1. c\n', '1. a\n2. b\n3. c\n'],
    ['5, 9, 2 counts from 5', '5. a\n9. b\n2. c\n', '5. a\n6. b\n7. c\n'],
    ['a nested 3, 4 starts at 1', '1. a\n   3. x\n   4. y\n2. b\n', '1. a\n   1. x\n   2. y\n2. b\n'],
    ['a list a paragraph swallowed gets a blank line', 'Text\n3. a\n5. b\n', 'Text\n\n3. a\n4. b\n'],
    ['a list in a quote is renumbered', '> 1. a\n> 1. b\n', '> 1. a\n> 2. b\n'],
    ['a paragraph in a quote is never split', '> Text\n> 3. a\n', '> Text\n> 3. a\n'],
    ['code, tables and HTML stay', '```\n1. a\n1. b\n```\n\n| 1. | 1. |\n| - | - |\n\n<div>\n1. a\n1. a\n</div>\n', null],
    ['ten digits are no list line', 'Text\n1234567890. a\n', null],
    ['parenthesis delimiters keep theirs', '2) a\n2) b\n', '2) a\n3) b\n'],
  ])('%s', (_name, doc, expected) => {
    expect(fix(doc)).toBe(expected ?? doc);
  });

  it('is one undo step, and none when nothing changes', () => {
    const view = viewOf('Intro\n2. a\n7. b\n');
    applyFormat(view, 'fixNumbering');
    expect(view.state.doc.toString()).toBe('Intro\n\n2. a\n3. b\n');
    undo(view);
    expect(view.state.doc.toString()).toBe('Intro\n2. a\n7. b\n');
    const clean = viewOf('1. a\n2. b\n');
    applyFormat(clean, 'fixNumbering');
    expect(undo(clean)).toBe(false);
  });

  it('generated nested lists read as counted by the reference parser, and a second run changes nothing', () => {
    let seed = 7;
    const rand = (n: number) => {
      seed = (seed * 1103515245 + 12345) % 2147483648;
      return seed % n;
    };
    for (let round = 0; round < 40; round++) {
      const lines: string[] = [];
      const emit = (indent: string, depth: number) => {
        const count = 1 + rand(4);
        const bullet = depth > 0 && rand(3) === 0;
        for (let i = 0; i < count; i++) {
          lines.push(`${indent}${bullet ? '-' : `${1 + rand(12)}.`} item ${round}.${i}`);
          if (depth < 3 && rand(3) === 0) emit(`${indent}    `, depth + 1);
          if (rand(5) === 0) lines.push(`${indent}    continued text`);
        }
      };
      if (rand(2)) lines.push('Paragraph before');
      else lines.push('');
      emit('', 0);
      const doc = `${lines.join('\n')}\n`;
      const once = fix(doc);
      expectOnlyDigitsAndBreaks(doc, once);
      expectCounted(once);
      expect(fix(once)).toBe(once);
    }
  });
});
