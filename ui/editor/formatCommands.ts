// Formatting commands run on the editor by name (bold, lists, headings, inserts), and
// the formats in force at the selection that light the toolbar's buttons.
import { ensureSyntaxTree, syntaxTree } from '@codemirror/language';
import { ChangeSet, EditorSelection, type ChangeSpec, type EditorState, type Line } from '@codemirror/state';
import type { EditorView } from '@codemirror/view';
import type { SyntaxNode, Tree } from '@lezer/common';
import type { ActiveFormats, FormatName } from './activeFormats';
import { INLINE_FORMAT_NAMES, INLINE_FORMATS, chooseMark, findMarks, isInlineFormat, type InlineFormat } from './inlineFormats';
import { fixNumberingChanges } from './fixNumbering';
import { wordAtCaret } from './wordAtCaret';

export { orderedListIndent } from './listIndent';

const CODE_NODES = ['InlineCode', 'FencedCode', 'CodeBlock'];

/** The nodes of `name` around `pos`, looked for from both sides. */
function nodesAround(tree: Tree, pos: number, name: string): SyntaxNode[] {
  const out: SyntaxNode[] = [];
  for (const side of [-1, 1] as const) {
    for (let n: SyntaxNode | null = tree.resolveInner(pos, side); n; n = n.parent) if (n.name === name) out.push(n);
  }
  return out;
}

/** A code node of another kind than the format's own holding [from, to] strictly. */
function inOtherCode(tree: Tree, from: number, to: number, own: string): boolean {
  for (const name of CODE_NODES) {
    if (name === own) continue;
    for (const n of nodesAround(tree, from, name)) if (n.from < from && to < n.to) return true;
  }
  return false;
}

interface Marks {
  open: { from: number; to: number };
  close: { from: number; to: number };
}

/** The marks of an inline format holding the selection, in the tree or around it on its line. */
function existingMarks(state: EditorState, tree: Tree, format: InlineFormat): Marks | null {
  const spec = INLINE_FORMATS[format];
  const { from, to } = state.selection.main;
  const candidates = [...nodesAround(tree, from, spec.node), ...nodesAround(tree, to, spec.node)].filter((n) =>
    from === to ? n.from < from && from < n.to : n.from <= from && to <= n.to,
  );
  candidates.sort((a, b) => a.to - a.from - (b.to - b.from));
  const node = candidates[0];
  if (node) {
    const first = node.firstChild;
    const last = node.lastChild;
    if (first && last && first.from !== last.from && first.name === spec.mark && last.name === spec.mark) {
      return { open: { from: first.from, to: first.to }, close: { from: last.from, to: last.to } };
    }
  }
  const line = state.doc.lineAt(from);
  if (to > line.to || inOtherCode(tree, from, to, spec.node)) return null;
  const found = findMarks(line.text, from - line.from, to - line.from, spec.recognised);
  if (!found) return null;
  const [[a, b], [c, d]] = found;
  return { open: { from: line.from + a, to: line.from + b }, close: { from: line.from + c, to: line.from + d } };
}

function toggleInline(view: EditorView, format: InlineFormat): void {
  const { state } = view;
  const { from, to } = state.selection.main;
  const tree = ensureSyntaxTree(state, Math.min(state.doc.length, to + 1), 200) ?? syntaxTree(state);
  const marks = existingMarks(state, tree, format);
  if (marks) {
    view.dispatch({ changes: [marks.open, marks.close], userEvent: 'input.format' });
    return;
  }
  if (from === to) {
    if (inOtherCode(tree, from, from, INLINE_FORMATS[format].node)) return;
    const line = state.doc.lineAt(from);
    const word = wordAtCaret(line.text, from - line.from);
    if (!word) return;
    const mark = chooseMark(format, line.text[word.from - 1] ?? '', line.text[word.to] ?? '');
    view.dispatch({
      changes: [
        { from: line.from + word.from, insert: mark },
        { from: line.from + word.to, insert: mark },
      ],
      selection: { anchor: from + mark.length },
      userEvent: 'input.format',
    });
    return;
  }
  const mark = chooseMark(format, state.sliceDoc(from - 1, from), state.sliceDoc(to, to + 1));
  view.dispatch({
    changes: { from, to, insert: mark + state.sliceDoc(from, to) + mark },
    selection: { anchor: from + mark.length, head: to + mark.length },
    userEvent: 'input.format',
  });
}

// --- lines ------------------------------------------------------------------------------

const LINE_PREFIX = /^(?:[ \t]*>)*[ \t]*/;
const TASK = /^[-*+][ \t]\[[ xX]\][ \t]/;
const BULLET = /^[-*+][ \t]/;
const NUMBERED = /^\d+[.)][ \t]/;
const QUOTED = /^[ \t]*>[ \t]?/;

type ListKind = 'bulletList' | 'numberedList' | 'taskList';
const MARKER: Record<ListKind, string> = { bulletList: '- ', numberedList: '1. ', taskList: '- [ ] ' };

interface ListMarker {
  kind: ListKind;
  /** Offsets in the line. */
  from: number;
  to: number;
}

function listMarkerOf(text: string): ListMarker | { kind: null; from: number; to: number } {
  const at = LINE_PREFIX.exec(text)![0].length;
  const rest = text.slice(at);
  const m = TASK.exec(rest) ?? null;
  if (m) return { kind: 'taskList', from: at, to: at + m[0].length };
  const b = BULLET.exec(rest);
  if (b) return { kind: 'bulletList', from: at, to: at + b[0].length };
  const n = NUMBERED.exec(rest);
  if (n) return { kind: 'numberedList', from: at, to: at + n[0].length };
  return { kind: null, from: at, to: at };
}

/**
 * The selected lines: from the selection's start line to its end line, leaving out a
 * last line that a non-empty selection only reaches at its start; blank lines are
 * dropped when there are several.
 */
export function selectedLines(state: EditorState): Line[] {
  const { from, to } = state.selection.main;
  const first = state.doc.lineAt(from).number;
  let last = state.doc.lineAt(to).number;
  if (to > from && last > first && state.doc.line(last).from === to) last--;
  const lines: Line[] = [];
  for (let n = first; n <= last; n++) lines.push(state.doc.line(n));
  if (lines.length <= 1) return lines;
  const filled = lines.filter((l) => l.text.trim() !== '');
  return filled;
}

/** Applies changes, keeping each selection end after text inserted at it. */
function dispatchKeepingEnds(view: EditorView, changes: ChangeSpec[], userEvent: string) {
  const set = ChangeSet.of(changes, view.state.doc.length);
  const selection = EditorSelection.create(
    view.state.selection.ranges.map((r) => EditorSelection.range(set.mapPos(r.anchor, 1), set.mapPos(r.head, 1))),
    view.state.selection.mainIndex,
  );
  view.dispatch({ changes: set, selection, userEvent });
}

function toggleQuote(view: EditorView) {
  const lines = selectedLines(view.state);
  if (lines.length === 0) return;
  const allQuoted = lines.every((l) => QUOTED.test(l.text));
  const changes: ChangeSpec[] = lines.map((l) => {
    if (!allQuoted) return { from: l.from, insert: '> ' };
    const m = QUOTED.exec(l.text)!;
    const gt = l.text.indexOf('>');
    return { from: l.from + gt, to: l.from + m[0].length };
  });
  dispatchKeepingEnds(view, changes, 'input.format');
}

function toggleList(view: EditorView, kind: ListKind) {
  const lines = selectedLines(view.state);
  if (lines.length === 0) return;
  const markers = lines.map((l) => listMarkerOf(l.text));
  const allOfKind = markers.every((m) => m.kind === kind);
  const changes: ChangeSpec[] = [];
  lines.forEach((l, i) => {
    const m = markers[i];
    if (allOfKind) changes.push({ from: l.from + m.from, to: l.from + m.to });
    else if (l.text.slice(m.from, m.to) !== MARKER[kind]) {
      changes.push({ from: l.from + m.from, to: l.from + m.to, insert: MARKER[kind] });
    }
  });
  if (changes.length) dispatchKeepingEnds(view, changes, 'input.format');
}

const HEADING_PREFIX = /^#{1,6}[ \t]+/;

function setHeading(view: EditorView, level: number) {
  const { state } = view;
  const sel = state.selection.main;
  const line = state.doc.lineAt(sel.from);
  const removed = HEADING_PREFIX.exec(line.text)?.[0].length ?? 0;
  const prefix = level > 0 ? '#'.repeat(level) + ' ' : '';
  const newLength = line.length - removed + prefix.length;
  const caretPos = sel.head >= line.from && sel.head <= line.to ? sel.head : sel.from;
  const column = caretPos - line.from;
  const caret = line.from + Math.min(newLength, prefix.length + Math.max(0, column - removed));
  view.dispatch({
    changes: { from: line.from, to: line.from + removed, insert: prefix },
    selection: { anchor: caret },
    userEvent: 'input.format',
  });
}

// --- inserts ----------------------------------------------------------------------------

function insertCodeBlock(view: EditorView) {
  const { state } = view;
  const { from, to } = state.selection.main;
  const text = state.sliceDoc(from, to);
  const before = from === state.doc.lineAt(from).from ? '' : '\n';
  const after = to === state.doc.lineAt(to).to ? '' : '\n';
  const head = `${before}\`\`\`\n`;
  const insert = `${head}${text}\n\`\`\`${after}`;
  const start = from + head.length;
  view.dispatch({
    changes: { from, to, insert },
    selection: text ? { anchor: start, head: start + text.length } : { anchor: start },
    userEvent: 'input.format',
  });
}

function replaceSelection(view: EditorView, insert: string) {
  const { from, to } = view.state.selection.main;
  view.dispatch({ changes: { from, to, insert }, selection: { anchor: from + insert.length }, userEvent: 'input.format' });
}

function insertLink(view: EditorView, image: boolean) {
  const { state } = view;
  let { from, to } = state.selection.main;
  if (from === to) {
    const line = state.doc.lineAt(from);
    const word = wordAtCaret(line.text, from - line.from);
    if (word) {
      from = line.from + word.from;
      to = line.from + word.to;
    }
  }
  const text = state.sliceDoc(from, to);
  const open = image ? '![' : '[';
  const insert = `${open}${text}]()`;
  const caret = text || image ? from + insert.length - 1 : from + open.length;
  view.dispatch({ changes: { from, to, insert }, selection: { anchor: caret }, userEvent: 'input.format' });
}

const TABLE = '| Column | Value |\n| --- | --- |\n| Name | Example |';

/** Runs the format command of that name; answers whether one ran. */
export function applyFormat(view: EditorView, name: string): boolean {
  if (isInlineFormat(name)) {
    toggleInline(view, name);
    return true;
  }
  if (name === 'paragraph') {
    setHeading(view, 0);
    return true;
  }
  const heading = /^heading([1-6])$/.exec(name);
  if (heading) {
    setHeading(view, Number(heading[1]));
    return true;
  }
  switch (name) {
    case 'blockquote':
      toggleQuote(view);
      return true;
    case 'bulletList':
    case 'numberedList':
    case 'taskList':
      toggleList(view, name);
      return true;
    case 'codeBlock':
      insertCodeBlock(view);
      return true;
    case 'table':
      replaceSelection(view, TABLE);
      return true;
    case 'horizontalRule':
      replaceSelection(view, '\n---\n');
      return true;
    case 'link':
      insertLink(view, false);
      return true;
    case 'image':
      insertLink(view, true);
      return true;
    case 'fixNumbering': {
      const changes = fixNumberingChanges(view.state);
      if (changes) view.dispatch({ changes, userEvent: 'input.format' });
      view.focus();
      return true;
    }
  }
  return false;
}

// --- active formats ---------------------------------------------------------------------

/** The formats in force at the selection of a Markdown editor that takes typing. */
export function activeFormatsAt(state: EditorState): ActiveFormats {
  const formats = new Set<FormatName>();
  // The tree as parsed so far: this runs after every keystroke and must never wait.
  const tree = syntaxTree(state);
  for (const format of INLINE_FORMAT_NAMES) if (existingMarks(state, tree, format)) formats.add(format);

  const lines = selectedLines(state);
  if (lines.length > 0) {
    const kind = listMarkerOf(lines[0].text).kind;
    if (kind && lines.every((l) => listMarkerOf(l.text).kind === kind)) formats.add(kind);
    if (lines.every((l) => QUOTED.test(l.text))) formats.add('blockquote');
  }
  const start = state.doc.lineAt(state.selection.main.from).text;
  const h = /^(#{1,6})[ \t]/.exec(start);
  return { formats, heading: h ? h[1].length : 0 };
}
