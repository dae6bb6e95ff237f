// Live rendering: the note stays plain Markdown underneath while headings, emphasis,
// quotes and code are styled and their marks are hidden away from the selection.
//
// The pass looks only at the visible ranges of the view and at the syntax tree as
// far as it has been parsed, so a note of many megabytes costs no more per keystroke
// than a short one.
import { syntaxTree } from '@codemirror/language';
import type { EditorState, Extension, Line, Range } from '@codemirror/state';
import { Decoration, type DecorationSet, EditorView, ViewPlugin, type ViewUpdate } from '@codemirror/view';
import type { SyntaxNode, SyntaxNodeRef } from '@lezer/common';
import { liveTables } from './liveTables';
import { listMarkerLabel } from '../export/listNumbers';
import { mermaidDiagrams } from './mermaidField';
import { BulletWidget, CodeHeadWidget, NumberWidget, TaskBoxWidget } from './liveWidgets';
import { askPictureOcr, pictureDecoration, pictureDocPath } from './livePictures';

export interface LivePreviewOptions {
  /** True in Live and Reading mode; in Source mode nothing is drawn. */
  hideMarkers: boolean;
  documentPath: string | null;
}

export interface Span {
  from: number;
  to: number;
}

const STYLED: Record<string, string> = {
  Emphasis: 'cm-md-italic',
  StrongEmphasis: 'cm-md-bold',
  Strikethrough: 'cm-md-strike',
  Highlight: 'cm-md-highlight',
  InlineCode: 'cm-md-code',
  Link: 'cm-md-link',
};

const MARK_NODES = new Set(['EmphasisMark', 'CodeMark', 'StrikethroughMark', 'HighlightMark']);
// Brackets and targets count as marks only where they belong to a link or picture:
// an autolink or bare address inside emphasis is the visible text itself.
const LINK_PARTS = new Set(['LinkMark', 'URL']);
const LINK_PARENTS = new Set(['Link', 'Image']);

const FENCE = /^[ \t]*(`{3,}|~{3,})/;
const TASK_AFTER_MARK = /^[ \t]*\[[ xX]\]/;
const TASK_CHECKED = /^\[\s*[xX]\s*\]$/;
const TYPED_BULLET = /^([ \t]*)[-*+][ \t]+$/;

const hidden = Decoration.replace({});
const markCache = new Map<string, Decoration>();
function markClass(cls: string): Decoration {
  let d = markCache.get(cls);
  if (!d) markCache.set(cls, (d = Decoration.mark({ class: cls })));
  return d;
}
const lineCache = new Map<string, Decoration>();
function lineClass(cls: string): Decoration {
  let d = lineCache.get(cls);
  if (!d) lineCache.set(cls, (d = Decoration.line({ class: cls })));
  return d;
}

const isBlank = (code: number) => code === 32 || code === 9;

interface ListContext {
  ordered: boolean;
  counter: number;
  started: boolean;
}

class Pass {
  readonly doc;
  readonly ranges;
  readonly readOnly: boolean;
  readonly out: Range<Decoration>[] = [];
  private readonly lineClasses = new Map<number, string[]>();
  readonly codeLines = new Set<number>();
  readonly listLines = new Set<number>();
  /** First and last line number of each selection range, looked up once per pass. */
  private readonly selectionLines: Int32Array;
  private lastLine: Line | null = null;

  // Only a node reaching over the edge between two visible ranges is entered by both
  // walks. What such a node adds is keyed, so the second walk adds it once only;
  // everything else is added directly.
  private readonly seen = new Set<string>();
  /** The node being handled may already have been entered by an earlier range's walk. */
  private enteredBefore = false;
  /** The node being handled may be entered again by a later range's walk. */
  private enteredAfter = false;

  constructor(readonly state: EditorState) {
    this.doc = state.doc;
    this.ranges = state.selection.ranges;
    this.readOnly = state.readOnly;
    this.selectionLines = new Int32Array(this.ranges.length * 2);
    this.ranges.forEach((r, i) => {
      this.selectionLines[i * 2] = this.doc.lineAt(r.from).number;
      this.selectionLines[i * 2 + 1] = r.to === r.from ? this.selectionLines[i * 2] : this.doc.lineAt(r.to).number;
    });
  }

  /** The line at `pos`; the walk asks in document order, so mostly the line it asked for last. */
  lineAt(pos: number): Line {
    const last = this.lastLine;
    if (last && pos >= last.from && pos <= last.to) return last;
    return (this.lastLine = this.doc.lineAt(pos));
  }

  /** Called as each node is entered: whether an earlier or a later walk also reaches it. */
  enter(nodeFrom: number, nodeTo: number, earlierEnd: number, rangeTo: number, last: boolean) {
    this.enteredBefore = nodeFrom <= earlierEnd;
    this.enteredAfter = !last && nodeTo >= rangeTo;
  }

  /** After the walks: what is added from here on is added once by its maker. */
  walksDone() {
    this.enteredBefore = this.enteredAfter = false;
  }

  /** A decoration once, even when two visible ranges both reach its node. */
  add(from: number, to: number, deco: Decoration, key: string) {
    if (this.enteredBefore || this.enteredAfter) {
      const k = `${from}:${to}:${key}`;
      if (this.enteredBefore && this.seen.has(k)) return;
      if (this.enteredAfter) this.seen.add(k);
    }
    this.out.push(deco.range(from, to));
  }

  hide(from: number, to: number) {
    if (to > from) this.add(from, to, hidden, 'h');
  }

  addLineClass(lineFrom: number, cls: string) {
    const list = this.lineClasses.get(lineFrom);
    if (!list) this.lineClasses.set(lineFrom, [cls]);
    else if (!list.includes(cls)) list.push(cls);
  }

  touchesLines(first: number, last: number): boolean {
    const lines = this.selectionLines;
    for (let i = 0; i < lines.length; i += 2) if (lines[i] <= last && lines[i + 1] >= first) return true;
    return false;
  }

  touchesNode(from: number, to: number): boolean {
    for (const r of this.ranges) if (from <= r.to && r.from <= to) return true;
    return false;
  }

  /** The mark plus one blank after it, when the blank is still within `limit`. */
  hideWithBlank(from: number, to: number, limit: number) {
    const end = to < limit && isBlank(this.doc.sliceString(to, to + 1).charCodeAt(0)) ? to + 1 : to;
    this.hide(from, end);
  }

  finish(): DecorationSet {
    for (const [from, classes] of this.lineClasses) this.out.push(lineClass(classes.join(' ')).range(from));
    return Decoration.set(this.out, true);
  }
}

/**
 * One visible range's walk. `earlierEnd` is where the earlier ranges end (-1 for the
 * first); `last` says no range follows.
 */
function walkRange(pass: Pass, tree: ReturnType<typeof syntaxTree>, range: Span, earlierEnd: number, last: boolean) {
  const { doc } = pass;
  const lists: ListContext[] = [];
  const headings: boolean[] = [];
  let lastStyled: Span | null = null;
  const visibleLines = (from: number, to: number): [number, number] => [
    doc.lineAt(Math.max(from, range.from)).number,
    doc.lineAt(Math.min(to, range.to)).number,
  ];

  tree.iterate({
    from: range.from,
    to: range.to,
    enter: (n) => {
      const name = n.name;
      pass.enter(n.from, n.to, earlierEnd, range.to, last);
      switch (name) {
        case 'BulletList':
        case 'OrderedList': {
          let counter = 0;
          if (name === 'OrderedList') {
            const mark = n.node.getChild('ListItem')?.getChild('ListMark');
            const num = mark ? parseInt(doc.sliceString(mark.from, mark.to), 10) : NaN;
            counter = Number.isNaN(num) ? 0 : num - 1;
          }
          lists.push({ ordered: name === 'OrderedList', counter, started: false });
          return;
        }
        case 'ListItem': {
          const ctx = lists[lists.length - 1];
          if (!ctx) return;
          if (!ctx.started) {
            // The walk may begin in the middle of a long list: count the items above.
            let before = 0;
            for (let s = n.node.prevSibling; s; s = s.prevSibling) if (s.name === 'ListItem') before++;
            ctx.counter += before;
            ctx.started = true;
          }
          ctx.counter++;
          return;
        }
        case 'ListMark': {
          const ctx = lists[lists.length - 1];
          if (!ctx) return;
          const line = pass.lineAt(n.from);
          pass.listLines.add(line.number);
          if (TASK_AFTER_MARK.test(doc.sliceString(n.to, line.to))) {
            pass.hideWithBlank(n.from, n.to, line.to);
          } else if (ctx.ordered) {
            pass.add(n.from, n.to, Decoration.replace({ widget: new NumberWidget(listMarkerLabel(lists, pass.readOnly), n.from) }), 'n');
          } else {
            pass.add(n.from, n.to, Decoration.replace({ widget: new BulletWidget(n.from) }), 'b');
          }
          return;
        }
        case 'TaskMarker': {
          const checked = TASK_CHECKED.test(doc.sliceString(n.from, n.to));
          pass.add(n.from, n.to, Decoration.replace({ widget: new TaskBoxWidget(checked, n.from, n.to) }), 't');
          return;
        }
        case 'FencedCode':
        case 'CodeBlock':
          codeBlock(pass, n, range);
          return false;
        case 'HorizontalRule': {
          const line = pass.lineAt(n.from);
          if (!pass.touchesLines(line.number, line.number)) {
            pass.addLineClass(line.from, 'cm-md-hr-line');
            pass.add(n.from, n.to, markClass('cm-md-hr-text'), 'hr');
          }
          return;
        }
        case 'Blockquote': {
          const [first, last] = visibleLines(n.from, n.to);
          for (let l = first; l <= last; l++) pass.addLineClass(doc.line(l).from, 'cm-md-blockquote');
          return;
        }
        case 'QuoteMark': {
          const line = pass.lineAt(n.from);
          if (!pass.touchesLines(line.number, line.number)) pass.hideWithBlank(n.from, n.to, line.to);
          return;
        }
        case 'Escape': {
          const line = pass.lineAt(n.from);
          if (!pass.touchesLines(line.number, line.number)) pass.hide(n.from, n.from + 1);
          return;
        }
        case 'Image': {
          // Pictures show as themselves, whatever the selection (livePictures).
          const picture = pictureDecoration(pass.state, n.from, n.to);
          if (!picture) return;
          pass.add(n.from, n.to, picture, 'img');
          return false;
        }
        case 'HeaderMark': {
          if (headings[headings.length - 1]) {
            const heading = n.node.parent;
            pass.hideWithBlank(n.from, n.to, heading ? heading.to : n.to);
          }
          return;
        }
      }
      if (name.startsWith('ATXHeading')) {
        const line = pass.lineAt(n.from);
        pass.addLineClass(line.from, `cm-md-h${name.slice(10)}`);
        headings.push(!pass.touchesNode(n.from, n.to));
        return;
      }
      const cls = STYLED[name];
      if (cls) {
        // Only the outermost of nested styled nodes is handled.
        if (lastStyled && n.from < lastStyled.to && n.to > lastStyled.from) return;
        lastStyled = { from: n.from, to: n.to };
        styledNode(pass, n.node, cls);
      }
    },
    leave: (n) => {
      if (n.name === 'BulletList' || n.name === 'OrderedList') lists.pop();
      else if (n.name.startsWith('ATXHeading')) headings.pop();
    },
  });
}

function styledNode(pass: Pass, node: SyntaxNode, cls: string) {
  const marks: Span[] = [];
  node.cursor().iterate((m) => {
    if (m.from === node.from && m.to === node.to && m.name === node.name) return;
    if (MARK_NODES.has(m.name) || (LINK_PARTS.has(m.name) && LINK_PARENTS.has(m.node.parent?.name ?? ''))) {
      if (m.to > m.from) marks.push({ from: m.from, to: m.to });
      return false;
    }
  });
  marks.sort((a, b) => a.from - b.from);
  let pos = node.from;
  for (const m of marks) {
    if (m.from > pos) pass.add(pos, m.from, markClass(cls), cls);
    pos = Math.max(pos, m.to);
  }
  if (node.to > pos) pass.add(pos, node.to, markClass(cls), cls);
  if (!pass.touchesNode(node.from, node.to)) for (const m of marks) pass.hide(m.from, m.to);
}

function codeBlock(pass: Pass, n: SyntaxNodeRef, range: Span) {
  const { doc } = pass;
  const firstLine = doc.lineAt(n.from);
  const lastLine = doc.lineAt(n.to);
  const fenced = n.name === 'FencedCode';
  const opening = fenced && FENCE.test(firstLine.text);
  const closed = opening && lastLine.number > firstLine.number && FENCE.test(lastLine.text);
  const active = pass.touchesLines(firstLine.number, lastLine.number);
  // The Mermaid field draws these.
  if (closed && !active && firstLine.text.replace(FENCE, '').trim().toLowerCase() === 'mermaid') return;

  const from = doc.lineAt(Math.max(n.from, range.from)).number;
  const to = doc.lineAt(Math.min(n.to, range.to)).number;
  for (let l = from; l <= to; l++) {
    if (pass.codeLines.has(l)) continue;
    pass.codeLines.add(l);
    let cls = 'cm-md-codeline';
    if ((fenced && l === firstLine.number) || (closed && l === lastLine.number)) cls += ' cm-md-codefence';
    if (l === firstLine.number) cls += ' cm-md-codetop';
    if (l === lastLine.number) cls += ' cm-md-codebottom';
    pass.addLineClass(doc.line(l).from, cls);
  }

  if (!closed || active) return;
  if (firstLine.from <= range.to && firstLine.to >= range.from) {
    if (firstLine.length > 0) pass.add(firstLine.from, firstLine.to, markClass('cm-md-codefence-hidden'), 'cf');
    const label = firstLine.text.replace(FENCE, '').trim();
    const code =
      lastLine.number - firstLine.number > 1
        ? doc.sliceString(doc.line(firstLine.number + 1).from, doc.line(lastLine.number - 1).to)
        : '';
    pass.add(firstLine.to, firstLine.to, Decoration.widget({ widget: new CodeHeadWidget(label, code), side: 1 }), 'ch');
  }
  if (lastLine.length > 0 && lastLine.from <= range.to && lastLine.to >= range.from) {
    pass.add(lastLine.from, lastLine.to, markClass('cm-md-codefence-hidden'), 'cf');
  }
}

/** The decorations of the live rendering for the given visible ranges. */
export function buildLiveDecorations(state: EditorState, visible: readonly Span[]): DecorationSet {
  const pass = new Pass(state);
  const tree = syntaxTree(state);
  let earlierEnd = -1;
  visible.forEach((range, i) => {
    walkRange(pass, tree, range, earlierEnd, i === visible.length - 1);
    earlierEnd = Math.max(earlierEnd, range.to);
  });
  pass.walksDone();

  // A bullet shows as soon as "- " is typed, before the parser sees a list.
  const done = new Set<number>();
  for (const r of state.selection.ranges) {
    if (!visible.some((v) => r.head >= v.from && r.head <= v.to)) continue;
    const line = state.doc.lineAt(r.head);
    if (pass.listLines.has(line.number) || pass.codeLines.has(line.number) || done.has(line.number)) continue;
    const m = TYPED_BULLET.exec(line.text);
    if (!m) continue;
    done.add(line.number);
    const at = line.from + m[1].length;
    pass.add(at, at + 1, Decoration.replace({ widget: new BulletWidget(at) }), 'b');
  }
  return pass.finish();
}

class LivePass {
  decorations: DecorationSet;
  constructor(view: EditorView) {
    this.decorations = buildLiveDecorations(view.state, view.visibleRanges);
  }
  update(u: ViewUpdate) {
    if (
      u.docChanged ||
      u.viewportChanged ||
      u.selectionSet ||
      syntaxTree(u.startState) !== syntaxTree(u.state) ||
      u.startState.readOnly !== u.state.readOnly
    ) {
      this.decorations = buildLiveDecorations(u.state, u.view.visibleRanges);
    }
  }
}

const livePass = ViewPlugin.fromClass(LivePass, { decorations: (v) => v.decorations });

export function livePreview(options: LivePreviewOptions): Extension {
  if (!options.hideMarkers) return [];
  askPictureOcr();
  return [livePass, mermaidDiagrams, liveTables, pictureDocPath.of(options.documentPath)];
}
