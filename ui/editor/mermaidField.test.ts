import { ensureSyntaxTree } from '@codemirror/language';
import { EditorSelection, EditorState, type TransactionSpec } from '@codemirror/state';
import { EditorView } from '@codemirror/view';
import { afterEach, describe, expect, it, vi } from 'vitest';
import { editorMarkdown } from './editorMarkdown';
import { buildLiveDecorations } from './livePreview';
import { MermaidWidget, mermaidBlocksOf, mermaidField } from './mermaidField';
import { widgetHeightCache } from './widgetHeights';
import { seededRandom, settled } from './fieldTestSupport';

const render = vi.hoisted(() => ({
  cache: new Map<string, string>(),
  renderMermaidDiagram: vi.fn(async (code: string): Promise<{ svg: string } | { error: string }> =>
    code.includes('bad') ? { error: 'Parse error on line 2' } : { svg: `<svg data-code="${code.length}"></svg>` },
  ),
}));
vi.mock('./mermaidRender', () => ({
  renderMermaidDiagram: render.renderMermaidDiagram,
  cachedMermaidSvg: (code: string) => render.cache.get(code),
}));
const viewer = vi.hoisted(() => ({ open: vi.fn() }));
vi.mock('../pictures/viewer', () => ({
  openDiagramViewer: viewer.open,
  diagramTitle: (lineText: (n: number) => string, line: number) => `title of ${lineText(line - 1)}`,
}));

const views: EditorView[] = [];
afterEach(() => {
  for (const v of views.splice(0)) v.destroy();
  render.renderMermaidDiagram.mockClear();
  viewer.open.mockClear();
});

const NOTE = 'Intro\n\n```mermaid\ngraph TD\n  A-->B\n```\n\ntext\n\n~~~ Mermaid \n\n~~~\n\n```mermaid\nbad\n```\n';

function stateOf(doc: string, caret = 0, readOnly = false) {
  const state = EditorState.create({
    doc,
    selection: EditorSelection.cursor(caret),
    extensions: [editorMarkdown(), EditorState.readOnly.of(readOnly), mermaidField],
  });
  ensureSyntaxTree(state, state.doc.length, 5000);
  return state.update({}).state;
}

function widgets(state: EditorState): { code: string; from: number; to: number; readOnly: boolean }[] {
  const out: { code: string; from: number; to: number; readOnly: boolean }[] = [];
  state.field(mermaidField).decorations.between(0, state.doc.length, (from, to, d) => {
    const w = d.spec.widget;
    if (w instanceof MermaidWidget) out.push({ code: w.code, from, to, readOnly: w.readOnly });
  });
  return out;
}

describe('the Mermaid field', () => {
  it('draws closed blocks with code, and leaves blank ones and the one at the caret as text', () => {
    const state = stateOf(NOTE);
    expect(mermaidBlocksOf(state).map((b) => b.code)).toEqual(['graph TD\n  A-->B', '', 'bad']);
    expect(widgets(state).map((w) => w.code)).toEqual(['graph TD\n  A-->B', 'bad']);
    const first = widgets(state)[0];
    expect(state.sliceDoc(first.from, first.to)).toBe('```mermaid\ngraph TD\n  A-->B\n```');

    const inside = state.update({ selection: { anchor: NOTE.indexOf('A-->') } }).state;
    expect(widgets(inside).map((w) => w.code)).toEqual(['bad']);
    // The caret on a fence line counts too; leaving the block draws it again.
    const onFence = state.update({ selection: { anchor: NOTE.indexOf('```\n\ntext') + 3 } }).state;
    expect(widgets(onFence).map((w) => w.code)).toEqual(['bad']);
    expect(widgets(onFence.update({ selection: { anchor: 0 } }).state)).toHaveLength(2);
  });

  it('leaves Mermaid blocks to the field and frames a touched one as code', () => {
    const state = stateOf(NOTE);
    const lines = (s: EditorState) => {
      const classes: number[] = [];
      buildLiveDecorations(s, [{ from: 0, to: s.doc.length }]).between(0, s.doc.length, (from, to, d) => {
        if (from === to && String(d.spec.class).includes('cm-md-codeline')) classes.push(s.doc.lineAt(from).number);
      });
      return classes;
    };
    expect(lines(state)).toEqual([]);
    expect(lines(state.update({ selection: { anchor: NOTE.indexOf('A-->') } }).state)).toEqual([3, 4, 5, 6]);
  });

  it('maps its blocks through edits elsewhere and finds blocks a typed fence makes', () => {
    let state = stateOf(NOTE);
    const before = widgets(state)[0];
    state = state.update({ changes: { from: 0, insert: 'more ' } }).state;
    expect(widgets(state)[0]).toMatchObject({ from: before.from + 5, code: before.code });
    // Editing the code changes the diagram.
    const at = state.doc.toString().indexOf('B\n```');
    state = state.update({ changes: { from: at, to: at + 1, insert: 'C' }, selection: { anchor: 0 } }).state;
    ensureSyntaxTree(state, state.doc.length, 5000);
    state = state.update({}).state;
    expect(widgets(state)[0].code).toBe('graph TD\n  A-->C');
    // A new block typed at the end.
    const end = state.doc.length;
    state = state.update({ changes: { from: end, insert: '\n```mermaid\npie\n```\n' }, selection: { anchor: 0 } }).state;
    ensureSyntaxTree(state, state.doc.length, 5000);
    state = state.update({}).state;
    expect(widgets(state).map((w) => w.code)).toEqual(['graph TD\n  A-->C', 'bad', 'pie']);
    // Removing an opening fence turns the block back into text.
    const fence = state.doc.toString().indexOf('```mermaid\ngraph');
    state = state.update({ changes: { from: fence, to: fence + 11 }, selection: { anchor: 0 } }).state;
    ensureSyntaxTree(state, state.doc.length, 5000);
    state = state.update({}).state;
    expect(widgets(state).map((w) => w.code)).not.toContain('graph TD\n  A-->C');
  });

  it('after each edit and caret move draws exactly what a fresh look at the note draws', () => {
    const note = Array.from({ length: 6 }, (_, i) => `## Part ${i}\n\n\`\`\`mermaid\ngraph LR\n  A${i}-->B\n\`\`\`\n\ntext ${i}\n`).join('\n');
    const at = (s: EditorState, text: string, n = 0) => {
      let i = -1;
      for (let k = 0; k <= n; k++) i = s.doc.toString().indexOf(text, i + 1);
      return i;
    };
    type Step = (s: EditorState) => TransactionSpec;
    const steps: Array<[string, Step]> = [
      ['the caret into the second diagram', (s) => ({ selection: { anchor: at(s, 'A1') } })],
      ['typing inside it', (s) => ({ changes: { from: at(s, 'A1') + 2, insert: 'x' }, selection: { anchor: at(s, 'A1') + 3 } })],
      ['the caret out again', (s) => ({ selection: { anchor: at(s, 'text 3') } })],
      ['typing in prose between diagrams', (s) => ({ changes: { from: at(s, 'text 3'), insert: 'more ' } })],
      ['typing at two carets, above one diagram and inside another', (s) => ({ changes: [{ from: at(s, 'text 0'), insert: 'a ' }, { from: at(s, 'A4') + 2, insert: 'y' }] })],
      ['a selection over three diagrams', (s) => ({ selection: { anchor: at(s, 'A2'), head: at(s, 'A4') } })],
      ['deleting that selection', (s) => ({ changes: { from: at(s, 'A2'), to: at(s, 'A4') }, selection: { anchor: at(s, 'A2') } })],
      ['the caret on a closing fence', (s) => ({ selection: { anchor: at(s, '```\n', 0) + 3 } })],
      ['two carets in two diagrams', (s) => ({ selection: EditorSelection.create([EditorSelection.cursor(at(s, 'A0')), EditorSelection.cursor(at(s, 'A5'))]) })],
      ['a new diagram typed at the end', (s) => ({ changes: { from: s.doc.length, insert: '\n```mermaid\npie\n```\n' }, selection: { anchor: 0 } })],
      ['the opening fence of the first removed', (s) => ({ changes: { from: at(s, '```mermaid'), to: at(s, '```mermaid') + 10 } })],
    ];
    let state = stateOf(note, 0);
    for (const [what, step] of steps) {
      state = state.update(step(state)).state;
      ensureSyntaxTree(state, state.doc.length, 5000);
      state = state.update({}).state;
      const fresh = stateOf(state.doc.toString()).update({ selection: state.selection }).state;
      expect(widgets(state), what).toEqual(widgets(fresh));
    }
  });

  it('compares widgets by code and mode, and remembers heights by code', () => {
    expect(new MermaidWidget('a', false).eq(new MermaidWidget('a', false))).toBe(true);
    expect(new MermaidWidget('a', false).eq(new MermaidWidget('b', false))).toBe(false);
    expect(new MermaidWidget('a', false).eq(new MermaidWidget('a', true))).toBe(false);
    expect(new MermaidWidget('never drawn', false).estimatedHeight).toBe(320);
    widgetHeightCache.set('mermaid:drawn', 211.6);
    widgetHeightCache.set('mermaid:zero', 0);
    expect(new MermaidWidget('drawn', false).estimatedHeight).toBe(212);
    expect(widgetHeightCache.get('mermaid:zero')).toBeUndefined();
  });
});

describe('the Mermaid field kept up through edits', () => {
  const START = Array.from({ length: 8 }, (_, i) => `## ${i}\n\n\`\`\`mermaid\ngraph LR\n  A${i}-->B\n\`\`\`\n\ntext ${i} ไทย\n`).join('\n');
  const INSERTS = ['x', '\n', '\n\n', '`', '```', '~~~', '```mermaid\n', '\n```\n', '\n```mermaid\npie\n```\n', '- ', '> ', 'ไทย'];

  it.each([1, 2, 3, 4, 5, 6])('after many edits, caret moves and lagging parses draws what a fresh look draws (seed %i)', (seed) => {
    const next = seededRandom(seed);
    let state = stateOf(START);
    for (let step = 0; step < 80; step++) {
      const doc = state.doc;
      const from = Math.floor(next() * (doc.length + 1));
      if (next() < 0.2) {
        state = state.update({ selection: { anchor: from } }).state;
      } else {
        const to = next() < 0.3 ? Math.min(doc.length, from + Math.floor(next() * 30)) : from;
        const insert = next() < 0.85 ? INSERTS[Math.floor(next() * INSERTS.length)] : '';
        state = state.update({ changes: { from, to, insert }, selection: { anchor: from + insert.length } }).state;
      }
      // Now and then the parser has not caught up before the next edit comes.
      if (next() < 0.3) continue;
      state = settled(state);
      const text = state.doc.toString();
      const fresh = stateOf(text).update({ selection: state.selection }).state;
      expect(mermaidBlocksOf(state), `step ${step}`).toEqual(mermaidBlocksOf(fresh));
      expect(widgets(state), `step ${step}`).toEqual(widgets(fresh));
      for (const b of mermaidBlocksOf(state)) expect(state.sliceDoc(b.from, b.to)).toMatch(/^[ \t]*(```|~~~)/);
    }
  });
});

describe('the Mermaid field at a block\'s edges', () => {
  // Edits and carets right at a block's first and last character, and on the lines
  // beside it, where a block is either touched or only just missed.
  const NOTE_AT_EDGES = 'text\n```mermaid\ngraph LR\n  A-->B\n```\nafter\n\n```mermaid\npie\n```\n';
  const open = NOTE_AT_EDGES.indexOf('```mermaid');
  const close = NOTE_AT_EDGES.indexOf('```\nafter') + 3;
  it.each<[string, TransactionSpec]>([
    ['a letter just before the opening fence', { changes: { from: open, insert: 'x' } }],
    ['a line break just before the opening fence', { changes: { from: open, insert: '\n' } }],
    ['a letter at the end of the line above', { changes: { from: open - 1, insert: 'x' } }],
    ['the line above joined onto the fence', { changes: { from: open - 1, to: open } }],
    ['a letter just after the closing fence', { changes: { from: close, insert: 'x' } }],
    ['a letter at the start of the line below', { changes: { from: close + 1, insert: 'x' } }],
    ['the line below joined onto the closing fence', { changes: { from: close, to: close + 1 } }],
    ['a fence typed on the line below', { changes: { from: close + 1, insert: '```mermaid\n' } }],
    ['the caret at the block\'s first character', { selection: { anchor: open } }],
    ['the caret at the block\'s last character', { selection: { anchor: close } }],
    ['the caret at the start of the line below', { selection: { anchor: close + 1 } }],
    ['a letter typed on the line below with the caret there', { changes: { from: close + 1, insert: 'x' }, selection: { anchor: close + 2 } }],
  ])('%s: draws what a fresh look draws', (_what, spec) => {
    // The caret starts away from both blocks, so both are drawn before the edit.
    const start = stateOf(NOTE_AT_EDGES, 0);
    expect(widgets(start)).toHaveLength(2);
    const state = settled(start.update(spec).state);
    // Made with its caret from the start, so no update of the field takes part.
    const fresh = stateOf(state.doc.toString(), state.selection.main.head);
    expect(mermaidBlocksOf(state)).toEqual(mermaidBlocksOf(fresh));
    expect(widgets(state)).toEqual(widgets(fresh));
  });
});

describe('the height cache', () => {
  it('drops the oldest of more than 500 heights, counting a new store as newest', () => {
    widgetHeightCache.set('table:first', 10);
    for (let i = 0; i < 498; i++) widgetHeightCache.set(`table:${i}`, 5);
    widgetHeightCache.set('table:first', 11);
    widgetHeightCache.set('table:one-more', 7);
    widgetHeightCache.set('table:two-more', 7);
    expect(widgetHeightCache.get('table:first')).toBe(11);
    expect(widgetHeightCache.size).toBe(500);
  });
});

describe('the Mermaid widget', () => {
  function mount(doc: string, readOnly = false) {
    const parent = document.createElement('div');
    document.body.append(parent);
    const view = new EditorView({ state: stateOf(doc, 0, readOnly), parent });
    views.push(view);
    return view;
  }
  const flush = () => new Promise((r) => setTimeout(r, 0));

  it('shows the drawing or the error, and a press on it opens the source with the caret inside', async () => {
    const view = mount('x\n\n```mermaid\ngraph TD\n```\n\n```mermaid\nbad\n```\n');
    const boxes = () => [...view.dom.querySelectorAll('.cm-md-mermaid-box')];
    expect(boxes().map((b) => b.textContent)).toEqual(['Rendering diagram…', 'Rendering diagram…']);
    await flush();
    expect(boxes()[0].querySelector('svg')).not.toBeNull();
    expect(boxes()[1].textContent).toBe('⚠ Mermaid: Parse error on line 2');
    expect(boxes()[1].classList.contains('cm-md-mermaid-error')).toBe(true);

    const widget = view.dom.querySelector('.cm-md-mermaid')!;
    expect(widget.getAttribute('title')).toBe('Click to edit diagram source');
    widget.dispatchEvent(new MouseEvent('mousedown', { bubbles: true, button: 0 }));
    expect(view.state.selection.main.head).toBe(view.state.doc.line(4).from);
    expect(view.dom.querySelectorAll('.cm-md-mermaid')).toHaveLength(1);
  });

  it('draws a code it has drawn before at once, and zooms into the viewer', async () => {
    render.cache.set('graph LR', '<svg id="cached"></svg>');
    const view = mount('# Flow\n```mermaid\ngraph LR\n```\n');
    expect(view.dom.querySelector('.cm-md-mermaid-box svg')?.id).toBe('cached');
    expect(render.renderMermaidDiagram).not.toHaveBeenCalled();
    const zoom = [...view.dom.querySelectorAll<HTMLButtonElement>('.cm-md-mermaid-tool')];
    expect(zoom.map((b) => b.textContent)).toEqual(['⤢ Zoom', '</> Edit']);
    zoom[0].click();
    expect(viewer.open).toHaveBeenCalledWith(expect.any(SVGElement), 'title of # Flow', 'graph LR');
    expect(view.state.selection.main.head).toBe(0);
  });

  it('in Reading mode zooms on a click and has no tools', () => {
    render.cache.set('graph RL', '<svg></svg>');
    const view = mount('Read\n\n```mermaid\ngraph RL\n```\n', true);
    const widget = view.dom.querySelector<HTMLElement>('.cm-md-mermaid')!;
    expect(widget.title).toBe('Click to zoom');
    expect(widget.classList.contains('cm-md-mermaid-zoomable')).toBe(true);
    expect(widget.querySelector('.cm-md-mermaid-tools')).toBeNull();
    widget.click();
    expect(viewer.open).toHaveBeenCalledTimes(1);
  });
});
