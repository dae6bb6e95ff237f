// Mermaid blocks drawn as diagrams in Live and Reading mode. Block widgets cannot
// come from a view plugin, so this is a state field; it keeps the Mermaid blocks as a
// range set and, on each transaction, rescans only what changed (the changed lines, a
// stretch the parser newly reached) and maps the rest.
import { syntaxTree } from '@codemirror/language';
import { type EditorState, type Extension, type Range, RangeSet, RangeValue, StateField, type Text, type Transaction } from '@codemirror/state';
import { Decoration, type DecorationSet, EditorView, WidgetType } from '@codemirror/view';
import type { Tree } from '@lezer/common';
import { diagramTitle, openDiagramViewer } from '../pictures/viewer';
import { rescanRangeSet, takeTouching, touchesAny } from './blockRescan';
import { cachedMermaidSvg, renderMermaidDiagram } from './mermaidRender';
import { watchHeight, widgetHeightCache } from './widgetHeights';

interface Block {
  /** Start of the opening fence line, end of the closing fence line. */
  from: number;
  to: number;
  code: string;
}

const FENCE_LINE = /^[ \t]*(`{3,}|~{3,})/;
const FENCE_ANYWHERE = /`{3}|~{3}/;
// Containers a fenced block can sit in; every other node is passed over whole.
const CONTAINERS = new Set(['Document', 'BulletList', 'OrderedList', 'ListItem', 'Blockquote']);

/** A closed fenced block whose info string is "mermaid", or null. */
function mermaidBlock(doc: Text, from: number, to: number): Block | null {
  const first = doc.lineAt(from);
  const last = doc.lineAt(to);
  if (last.number <= first.number) return null;
  const open = FENCE_LINE.exec(first.text);
  if (!open || !FENCE_LINE.test(last.text)) return null;
  if (first.text.slice(open[0].length).trim().toLowerCase() !== 'mermaid') return null;
  const code = last.number - first.number > 1 ? doc.sliceString(doc.line(first.number + 1).from, doc.line(last.number - 1).to) : '';
  return { from: first.from, to: last.to, code };
}

/** The Mermaid blocks whose fenced node overlaps [from, to], and the span those nodes cover. */
function scan(tree: Tree, doc: Text, from: number, to: number): { found: Block[]; from: number; to: number } {
  const found: Block[] = [];
  let lo = from;
  let hi = to;
  tree.iterate({
    from,
    to,
    enter: (n) => {
      if (n.name === 'FencedCode') {
        const block = mermaidBlock(doc, n.from, n.to);
        if (block) found.push(block);
        lo = Math.min(lo, doc.lineAt(n.from).from);
        hi = Math.max(hi, doc.lineAt(n.to).to);
        return false;
      }
      // Pieces of the note are anonymous nodes; enter them like the document.
      return n.type.isAnonymous || CONTAINERS.has(n.name);
    },
  });
  return { found, from: lo, to: hi };
}

export class MermaidWidget extends WidgetType {
  constructor(
    readonly code: string,
    readonly readOnly: boolean,
  ) {
    super();
  }

  // By code and mode, not place: text typed above a diagram keeps its drawing.
  eq(other: MermaidWidget) {
    return other.code === this.code && other.readOnly === this.readOnly;
  }

  get estimatedHeight() {
    return widgetHeightCache.get(`mermaid:${this.code}`) ?? 320;
  }

  toDOM(view: EditorView): HTMLElement {
    const dom = document.createElement('div');
    dom.className = 'cm-md-mermaid';
    dom.title = 'Click to edit diagram source';
    const box = document.createElement('div');
    box.className = 'cm-md-mermaid-box';
    const code = this.code;

    const openViewer = () => {
      const svg = box.querySelector('svg');
      if (!svg) return;
      const line = view.state.doc.lineAt(view.posAtDOM(dom)).number;
      const doc = view.state.doc;
      const lineText = (n: number) => (n >= 1 && n <= doc.lines ? doc.line(n).text : '');
      openDiagramViewer(svg, diagramTitle(lineText, line, code), code);
    };
    const edit = () => {
      const start = view.posAtDOM(dom);
      const doc = view.state.doc;
      const opening = doc.lineAt(Math.min(start, doc.length));
      const caret = Math.min(opening.to + 1, doc.length);
      view.dispatch({ selection: { anchor: caret }, scrollIntoView: true });
      view.focus();
      view.requestMeasure();
    };

    if (this.readOnly) {
      dom.title = 'Click to zoom';
      dom.classList.add('cm-md-mermaid-zoomable');
      dom.addEventListener('mousedown', (e) => e.stopPropagation());
      dom.addEventListener('click', openViewer);
      dom.append(box);
    } else {
      const tools = document.createElement('div');
      tools.className = 'cm-md-mermaid-tools';
      const tool = (label: string, title: string, run: () => void) => {
        const b = document.createElement('button');
        b.type = 'button';
        b.className = 'cm-md-mermaid-tool';
        b.textContent = label;
        b.title = title;
        b.addEventListener('mousedown', (e) => {
          e.preventDefault();
          e.stopPropagation();
        });
        b.addEventListener('click', (e) => {
          e.stopPropagation();
          run();
        });
        return b;
      };
      tools.append(
        tool('⤢ Zoom', 'Open the diagram in a viewer to zoom and pan', openViewer),
        tool('</> Edit', 'Edit the diagram source', edit),
      );
      dom.addEventListener('mousedown', (e) => {
        if (e.button !== 0) return;
        e.preventDefault();
        edit();
      });
      dom.append(tools, box);
    }

    const show = (result: { svg: string } | { error: string }) => {
      box.classList.remove('cm-md-mermaid-loading');
      if ('svg' in result) {
        box.classList.remove('cm-md-mermaid-error');
        box.innerHTML = result.svg;
      } else {
        box.classList.add('cm-md-mermaid-error');
        box.textContent = `⚠ Mermaid: ${result.error}`;
      }
    };
    const cached = cachedMermaidSvg(code);
    if (cached !== undefined) show({ svg: cached });
    else {
      box.classList.add('cm-md-mermaid-loading');
      box.textContent = 'Rendering diagram…';
      void renderMermaidDiagram(code).then((result) => {
        show(result);
        view.requestMeasure();
      });
    }
    const unwatch = watchHeight(dom, `mermaid:${code}`, () => view.requestMeasure());
    unwatchers.set(dom, unwatch);
    return dom;
  }

  destroy(dom: HTMLElement) {
    unwatchers.get(dom)?.();
    unwatchers.delete(dom);
  }

  ignoreEvent() {
    return true;
  }
}

const unwatchers = new WeakMap<HTMLElement, () => void>();

/** A Mermaid block in the field's range set: the range is the block, the value its code. */
class BlockMark extends RangeValue {
  constructor(readonly code: string) {
    super();
  }

  eq(other: RangeValue): boolean {
    return other instanceof BlockMark && other.code === this.code;
  }
}

interface FieldValue {
  /** The blocks, mapped through each change and never copied whole. */
  blocks: RangeSet<BlockMark>;
  /** How far the syntax tree has been scanned. */
  scannedTo: number;
  decorations: DecorationSet;
  readOnly: boolean;
}

function touched(state: EditorState, from: number, to: number): boolean {
  for (const r of state.selection.ranges) if (r.from <= to && r.to >= from) return true;
  return false;
}

function widgetOf(state: EditorState, from: number, to: number, code: string) {
  if (code.trim() === '' || touched(state, from, to)) return null;
  return Decoration.replace({ widget: new MermaidWidget(code, state.readOnly), block: true }).range(from, to);
}

function decorate(state: EditorState, blocks: RangeSet<BlockMark>): DecorationSet {
  const ranges = [];
  for (const cursor = blocks.iter(); cursor.value; cursor.next()) {
    const r = widgetOf(state, cursor.from, cursor.to, cursor.value.code);
    if (r) ranges.push(r);
  }
  return Decoration.set(ranges);
}

function blockSet(blocks: readonly Block[]): RangeSet<BlockMark> {
  return RangeSet.of(blocks.map((b) => new BlockMark(b.code).range(b.from, b.to)));
}

/**
 * The decorations kept everywhere but in `spans`, where they are made again from the
 * blocks there: a keystroke costs what its own neighbourhood costs, not the note.
 */
function redecorate(state: EditorState, blocks: RangeSet<BlockMark>, decorations: DecorationSet, spans: [number, number][]): DecorationSet {
  if (spans.length === 0) return decorations;
  spans.sort((a, b) => a[0] - b[0]);
  const merged: [number, number][] = [];
  for (const [from, to] of spans) {
    const last = merged[merged.length - 1];
    if (last && from <= last[1]) last[1] = Math.max(last[1], to);
    else merged.push([from, to]);
  }
  const hit = (from: number, to: number) => merged.some(([s, e]) => from <= e && to >= s);
  // Spans that touch no block and no drawn diagram leave the decorations as mapped.
  if (!merged.some(([s, e]) => touchesAny(blocks, s, e) || touchesAny(decorations, s, e))) return decorations;
  const add: Range<Decoration>[] = [];
  // A block reaching over two spans is met twice.
  let last = -1;
  for (const [s, e] of merged) {
    blocks.between(s, e, (from, to, mark) => {
      if (from <= last) return;
      last = from;
      const r = widgetOf(state, from, to, mark.code);
      if (r) add.push(r);
    });
  }
  return decorations.update({
    filter: (from, to) => !hit(from, to),
    filterFrom: merged[0][0],
    filterTo: merged[merged.length - 1][1],
    add,
  });
}

function initial(state: EditorState): FieldValue {
  const tree = syntaxTree(state);
  const blocks = blockSet(tree.length > 0 ? scan(tree, state.doc, 0, tree.length).found : []);
  return { blocks, scannedTo: tree.length, decorations: decorate(state, blocks), readOnly: state.readOnly };
}

function update(value: FieldValue, tr: Transaction): FieldValue {
  const { state } = tr;
  const tree = syntaxTree(state);
  const treeChanged = tree !== syntaxTree(tr.startState);
  const readOnly = state.readOnly;
  if (!tr.docChanged && !treeChanged && !tr.selection && readOnly === value.readOnly) return value;

  let blocks = value.blocks;
  let scannedTo = value.scannedTo;
  const regions: [number, number][] = [];
  // Where the drawn diagrams may differ from before: changed text, stretches scanned
  // again, and the blocks the old and the new selection touch.
  const spans: [number, number][] = [];
  if (tr.docChanged) {
    const changed: [number, number][] = [];
    let fenceTouched = false;
    tr.changes.iterChangedRanges((fromA, toA, fromB, toB) => {
      changed.push([fromB, toB]);
      const lineA = [tr.startState.doc.lineAt(fromA).from, tr.startState.doc.lineAt(toA).to] as const;
      const lineB = [state.doc.lineAt(fromB).from, state.doc.lineAt(toB).to] as const;
      if (
        FENCE_ANYWHERE.test(tr.startState.doc.sliceString(lineA[0], lineA[1])) ||
        FENCE_ANYWHERE.test(state.doc.sliceString(lineB[0], lineB[1]))
      ) {
        fenceTouched = true;
      }
      // A fence typed or removed changes which lines are code all the way down.
      regions.push([lineB[0], fenceTouched ? state.doc.length : lineB[1]]);
      spans.push([fromB, toB]);
    });
    // The blocks move with the text; a block a change landed in is dropped here and
    // found again by the rescan of its lines.
    blocks = blocks.map(tr.changes);
    for (const [a, z] of changed) blocks = takeTouching(blocks, a, z);
    scannedTo = tr.changes.mapPos(scannedTo, -1);
  }
  const rescanned = rescanRangeSet(
    blocks,
    regions,
    scannedTo,
    tree.length,
    (from, to) => {
      const result = scan(tree, state.doc, from, to);
      spans.push([result.from, result.to]);
      return result;
    },
    (found) => found.map((b) => new BlockMark(b.code).range(b.from, b.to)),
  );
  const newScannedTo = rescanned.scannedTo;
  blocks = rescanned.set;
  if (readOnly !== value.readOnly) return { blocks, scannedTo: newScannedTo, decorations: decorate(state, blocks), readOnly };
  if (tr.docChanged || tr.selection) {
    for (const r of tr.startState.selection.ranges) spans.push([tr.changes.mapPos(r.from, -1), tr.changes.mapPos(r.to, 1)]);
    for (const r of state.selection.ranges) spans.push([r.from, r.to]);
  }
  const decorations = redecorate(state, blocks, tr.docChanged ? value.decorations.map(tr.changes) : value.decorations, spans);
  return { blocks, scannedTo: newScannedTo, decorations, readOnly };
}

export const mermaidField = StateField.define<FieldValue>({
  create: initial,
  update,
  provide: (f) => EditorView.decorations.from(f, (v) => v.decorations),
});

/** The Mermaid blocks the field knows, for tests. */
export function mermaidBlocksOf(state: EditorState): readonly Block[] {
  const out: Block[] = [];
  for (const cursor = state.field(mermaidField).blocks.iter(); cursor.value; cursor.next()) {
    out.push({ from: cursor.from, to: cursor.to, code: cursor.value.code });
  }
  return out;
}

export const mermaidDiagrams: Extension = mermaidField;
