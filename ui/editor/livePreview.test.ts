import { ensureSyntaxTree } from '@codemirror/language';
import { EditorSelection, EditorState } from '@codemirror/state';
import { describe, expect, it } from 'vitest';
import { editorMarkdown } from './editorMarkdown';
import { buildLiveDecorations, livePreview, type Span } from './livePreview';
import { BulletWidget, CodeHeadWidget, NumberWidget, TaskBoxWidget } from './liveWidgets';

/** The state with its syntax tree parsed to the end (as a view's background parse would). */
function parsed(state: EditorState): EditorState {
  ensureSyntaxTree(state, state.doc.length, 5000);
  return state.update({}).state;
}

interface Drawn {
  hidden: string[];
  marks: [string, string][];
  lines: [number, string][];
  widgets: string[];
}

/** `|` in the text marks the caret; `[` `]` pairs are not used so Markdown stays as typed. */
function draw(source: string, options: { readOnly?: boolean; visible?: Span[] } = {}): Drawn {
  const caret = source.indexOf('|');
  const doc = caret >= 0 ? source.slice(0, caret) + source.slice(caret + 1) : source;
  const base = EditorState.create({
    doc,
    selection: EditorSelection.cursor(caret >= 0 ? caret : doc.length),
    extensions: [editorMarkdown(), EditorState.readOnly.of(!!options.readOnly)],
  });
  const state = parsed(base);
  const set = buildLiveDecorations(state, options.visible ?? [{ from: 0, to: state.doc.length }]);
  const out: Drawn = { hidden: [], marks: [], lines: [], widgets: [] };
  set.between(0, state.doc.length, (from, to, deco) => {
    const spec = deco.spec;
    const w = spec.widget;
    if (w instanceof BulletWidget) out.widgets.push('•');
    else if (w instanceof NumberWidget) out.widgets.push(w.label);
    else if (w instanceof TaskBoxWidget) out.widgets.push(w.checked ? '☑' : '☐');
    else if (w instanceof CodeHeadWidget) out.widgets.push(`head:${w.label}:${JSON.stringify(w.code)}`);
    else if (spec.class && from === to) out.lines.push([state.doc.lineAt(from).number, spec.class]);
    else if (spec.class) out.marks.push([spec.class, state.sliceDoc(from, to)]);
    else out.hidden.push(state.sliceDoc(from, to));
  });
  return out;
}

describe('marks hidden for the selection', () => {
  it.each([
    ['heading away from the caret', '# Title\n\ntext|', ['# ']],
    ['caret on the heading', '# Ti|tle\n\ntext', []],
    ['caret just after the heading', '# Title|\n\ntext', []],
    ['closing heading run', '## Title ##\n\n|', ['## ', '##']],
    ['bold away', '**bold** x\n\n|', ['**', '**']],
    ['caret just after bold', '**bold**| x', []],
    ['quote away', '> quoted\n\n|', ['> ']],
    ['caret on the quote line', '> quo|ted', []],
    ['escape away', '\\*not\\*\n\n|', ['\\', '\\']],
    ['escape on the caret line', '\\*not\\*|', []],
    ['link with title', '[text](http://x.org "T") end\n\n|', ['[', ']', '(', 'http://x.org', ')']],
    ['inline code', 'a `code` b\n\n|', ['`', '`']],
    ['strike and highlight', '~~old~~ ==new==\n\n|', ['~~', '~~', '==', '==']],
    ['bare address inside emphasis stays', '*see http://x.org now*\n\n|', ['*', '*']],
    ['a quote mark directly before text hides no text', '>ข้อความ\n\n|', ['>']],
  ])('%s', (_name, source, hidden) => {
    expect(draw(source).hidden).toEqual(hidden);
  });
});

describe('styles of headings, emphasis, quotes and code', () => {
  it.each<[string, string, Partial<Drawn>]>([
    ['heading levels', '# A\n### B\n###### C\n\n|', { lines: [[1, 'cm-md-h1'], [2, 'cm-md-h3'], [3, 'cm-md-h6']] }],
    [
      'bold holding italic is all bold',
      '**one *two* three**\n\n|',
      { marks: [['cm-md-bold', 'one '], ['cm-md-bold', 'two'], ['cm-md-bold', ' three']], hidden: ['**', '*', '*', '**'] },
    ],
    [
      'bold directly followed by italic',
      '**a***b*\n\n|',
      { marks: [['cm-md-bold', 'a'], ['cm-md-italic', 'b']], hidden: ['**', '**', '*', '*'] },
    ],
    [
      'link title stays in link style',
      '[text](u "T")\n\n|',
      { marks: [['cm-md-link', 'text'], ['cm-md-link', ' "T"']] },
    ],
    ['highlight', '==hi==\n\n|', { marks: [['cm-md-highlight', 'hi']] }],
    ['quote lines', '> a\n> b\n\n|', { lines: [[1, 'cm-md-blockquote'], [2, 'cm-md-blockquote']] }],
    ['rule away from the caret', 'a\n\n---\n\n|', { lines: [[3, 'cm-md-hr-line']], marks: [['cm-md-hr-text', '---']] }],
    ['rule under the caret', 'a\n\n---|', { lines: [], marks: [] }],
    ['no underlined headings', 'Title\n===\n\n|', { lines: [], hidden: [] }],
    [
      'unclosed fence: framed, fences shown, no head',
      '|\n```js\ncode',
      {
        lines: [
          [2, 'cm-md-codeline cm-md-codefence cm-md-codetop'],
          [3, 'cm-md-codeline cm-md-codebottom'],
        ],
        widgets: [],
        marks: [],
      },
    ],
    [
      'closed fence away: head and hidden fences',
      '|\n```Js\ncode\n```',
      {
        lines: [
          [2, 'cm-md-codeline cm-md-codefence cm-md-codetop'],
          [3, 'cm-md-codeline'],
          [4, 'cm-md-codeline cm-md-codefence cm-md-codebottom'],
        ],
        widgets: ['head:Js:"code"'],
        marks: [
          ['cm-md-codefence-hidden', '```Js'],
          ['cm-md-codefence-hidden', '```'],
        ],
      },
    ],
    ['caret inside a closed fence', 'x\n```\nco|de\n```', { widgets: [], marks: [] }],
    ['closed fence without inner lines', '|\n~~~\n~~~', { widgets: ['head::""'] }],
  ])('%s', (_name, source, expected) => {
    expect(draw(source)).toMatchObject(expected);
  });
});

describe('lists and tasks', () => {
  it.each<[string, string, boolean, string[], string[]]>([
    ['ones count up', '1. a\n1. b\n1. c\n\n|', false, ['1.', '2.', '3.'], []],
    ['start number is kept', '5. a\n9. b\n\n|', false, ['5.', '6.'], []],
    ['nested numbers while editing', '1. a\n2. b\n   1. c\n   1. d\n\n|', false, ['1.', '2.', '1.', '2.'], []],
    ['nested numbers in reading', '1. a\n2. b\n   1. c\n   1. d\n\n|', true, ['1.', '2.', '2.1', '2.2'], []],
    ['bullets', '- a\n* b\n\n|', false, ['•', '•'], []],
    ['checked task: box, no bullet', '- [x] done\n\n|', false, ['☑'], ['- ']],
    ['open task', '- [ ] todo\n\n|', false, ['☐'], ['- ']],
    ['typed bullet under a paragraph', 'text\n- |', false, ['•'], []],
  ])('%s', (_name, source, readOnly, widgets, hidden) => {
    const drawn = draw(source, { readOnly });
    expect(drawn.widgets).toEqual(widgets);
    expect(drawn.hidden).toEqual(hidden);
  });
});

describe('visible ranges only', () => {
  const items = Array.from({ length: 400 }, (_, i) => `1. item ${i}`).join('\n');
  const doc = `${items}\n\n**end**\n`;

  it('numbers items of a list that begins above the visible range', () => {
    const at = doc.indexOf('1. item 300');
    const drawn = draw(doc, { visible: [{ from: at, to: at + 30 }] });
    expect(drawn.widgets.slice(0, 2)).toEqual(['301.', '302.']);
  });

  it('draws nothing outside the visible ranges', () => {
    const drawn = draw(doc, { visible: [{ from: 0, to: 15 }] });
    expect(drawn.widgets).toEqual(['1.', '2.']);
    expect(drawn.marks).toEqual([]);
  });
});

describe('Thai text', () => {
  const source = '# หัวข้อภาษาไทย\n\n**ตัวหนา**ภาษาไทย _เอียง_ ~~ขีดฆ่า~~ `โค้ด`\n\n> คำพูด\n\n|';
  const segmenter = new Intl.Segmenter('th', { granularity: 'grapheme' });

  it('hides only marks, never Thai letters, and cuts no character apart', () => {
    const caret = source.indexOf('|');
    const doc = source.slice(0, caret) + source.slice(caret + 1);
    const state = parsed(EditorState.create({ doc, selection: EditorSelection.cursor(caret), extensions: editorMarkdown() }));
    const bounds = new Set([...segmenter.segment(doc)].map((s) => s.index));
    bounds.add(doc.length);
    const set = buildLiveDecorations(state, [{ from: 0, to: doc.length }]);
    set.between(0, doc.length, (from, to, deco) => {
      expect(bounds.has(from) && bounds.has(to)).toBe(true);
      if (!deco.spec.class && !deco.spec.widget) expect(doc.slice(from, to)).toMatch(/^[#*_~`> ]+$/);
    });
    expect(draw(source).marks).toEqual([
      ['cm-md-bold', 'ตัวหนา'],
      ['cm-md-italic', 'เอียง'],
      ['cm-md-strike', 'ขีดฆ่า'],
      ['cm-md-code', 'โค้ด'],
    ]);
  });
});

describe('source mode', () => {
  it('draws nothing', () => {
    expect(livePreview({ hideMarkers: false, documentPath: null })).toEqual([]);
  });
});

describe('several visible ranges', () => {
  // Blocks and inline styles that lines of text can be cut through: a bold run over
  // two lines, a quote, a closed and an open-ended fence, a numbered and a task list,
  // a rule, a heading with a closing run, an escape and a link.
  const doc = [
    '# Title #',
    'Some **bold that',
    'runs on** and *more*.',
    '> quoted *line*',
    '> second `code` line',
    '',
    '```js',
    'let a = 1;',
    'let b = 2;',
    '```',
    '',
    '1. one',
    '2. two [link](http://x.org)',
    '3. three \\* escaped',
    '   - [x] done',
    '   - [ ] open',
    '',
    '---',
    '',
    '~~struck~~ ==lit==',
    '```',
    'never closed',
  ].join('\n');
  const lineStarts = [0];
  for (let i = 0; i < doc.length; i++) if (doc[i] === '\n') lineStarts.push(i + 1);

  /** Each decoration as "from:to:what", a line's classes one entry each. */
  function entries(state: EditorState, visible: Span[]): string[] {
    const out: string[] = [];
    buildLiveDecorations(state, visible).between(0, state.doc.length, (from, to, deco) => {
      const spec = deco.spec;
      const w = spec.widget;
      const what =
        w instanceof NumberWidget ? `n${w.label}`
        : w instanceof CodeHeadWidget ? `head${w.label}`
        : w instanceof TaskBoxWidget ? `t${w.checked}`
        : w ? w.constructor.name
        : (spec.class ?? 'hidden');
      if (spec.class && from === to && !w) for (const c of what.split(' ')) out.push(`${from}:${to}:line:${c}`);
      else out.push(`${from}:${to}:${what}`);
    });
    return out.sort();
  }

  /** Visible ranges made of the given line spans, [first, last] line indexes. */
  const spans = (lines: [number, number][]): Span[] =>
    lines.map(([a, b]) => ({ from: lineStarts[a], to: b + 1 < lineStarts.length ? lineStarts[b + 1] - 1 : doc.length }));

  function check(state: EditorState, visible: Span[]) {
    const split = entries(state, visible);
    const alone = [...new Set(visible.flatMap((v) => entries(state, [v])))].sort();
    // Each range draws what it would draw alone, and nothing twice.
    expect(split).toEqual(alone);
  }

  it.each<[string, [number, number][], number]>([
    ['cut through the bold run', [[0, 1], [2, 5]], 0],
    ['cut through the quote', [[0, 3], [4, 8]], 0],
    ['cut through the closed fence', [[5, 7], [8, 11]], 0],
    ['cut through the fence with the caret inside', [[5, 7], [8, 11]], 8],
    ['cut through the list, three ranges', [[10, 12], [13, 14], [15, 19]], 0],
    ['cut through the open fence', [[18, 20], [21, 21]], 3],
    ['ranges a line apart', [[1, 1], [3, 4], [6, 9], [11, 13]], 0],
  ])('%s', (_name, lines, caretLine) => {
    const state = parsed(
      EditorState.create({ doc, selection: EditorSelection.cursor(lineStarts[caretLine]), extensions: editorMarkdown() }),
    );
    check(state, spans(lines));
  });

  it('random cuts and carets', () => {
    let seed = 7;
    const next = (n: number) => {
      seed = (seed * 1103515245 + 12345) % 2147483648;
      return seed % n;
    };
    const base = parsed(EditorState.create({ doc, extensions: editorMarkdown() }));
    for (let round = 0; round < 60; round++) {
      const count = 2 + next(3);
      const cuts = new Set<number>();
      while (cuts.size < count * 2) cuts.add(next(doc.length + 1));
      const sorted = [...cuts].sort((a, b) => a - b);
      const visible: Span[] = [];
      for (let i = 0; i < sorted.length; i += 2) visible.push({ from: sorted[i], to: sorted[i + 1] });
      const caret = next(doc.length + 1);
      check(base.update({ selection: EditorSelection.cursor(caret) }).state, visible);
    }
  });
});
