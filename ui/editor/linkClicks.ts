// Ctrl+click (Cmd+click) on a link in a Markdown note follows it: an anchor jumps to
// its heading, web and mail addresses go to the system, and paths go to the workspace,
// which opens them in a tab or with the system. While Ctrl or Cmd is held the editor
// carries "cm-mod-down", and the style sheet shows links as clickable.
import { ensureSyntaxTree, syntaxTree } from '@codemirror/language';
import type { EditorState, Extension } from '@codemirror/state';
import { EditorView, ViewPlugin } from '@codemirror/view';
import type { SyntaxNode } from '@lezer/common';
import { openExternal } from '../documents/documents';

const SCHEME = /^[A-Za-z][A-Za-z0-9+.-]*:/;
const DRIVE_PATH = /^[A-Za-z]:[\\/]/;
const WEB_OR_MAIL = /^(?:https?:\/\/|mailto:)/i;

/** A heading's or an anchor's slug: letters (with their marks), digits, blanks and "-" kept. */
export function headingSlug(text: string): string {
  return text
    .trim()
    .toLowerCase()
    .replace(/[^\p{L}\p{M}\p{N}\s-]/gu, '')
    .replace(/\s+/g, '-');
}

function decode(text: string): string {
  try {
    return decodeURIComponent(text);
  } catch {
    return text;
  }
}

/** The start of the first heading whose slug is the anchor's, or null. */
export function findHeadingForAnchor(state: EditorState, anchor: string): number | null {
  const wanted = headingSlug(decode(anchor));
  // Following a link is rare and worth a moment of parsing; a heading far below the
  // parsed part of a long note is still found.
  const tree = ensureSyntaxTree(state, state.doc.length, 1000) ?? syntaxTree(state);
  let found: number | null = null;
  tree.iterate({
    enter: (n) => {
      if (found !== null) return false;
      if (/^ATXHeading[1-6]$/.test(n.name)) {
        const line = state.doc.lineAt(n.from);
        const text = line.text.replace(/^[ \t]*#+[ \t]*/, '').replace(/[ \t]+#+[ \t]*$|^#+[ \t]*$/, '');
        if (headingSlug(text) === wanted) found = line.from;
        return false;
      }
      // Headings are blocks: inline content needs no visit.
      return n.name === 'Document' || n.type.isAnonymous || n.name === 'Blockquote' || /List|ListItem/.test(n.name);
    },
  });
  return found;
}

export type LinkAction =
  | { kind: 'heading'; anchor: string }
  | { kind: 'external'; url: string }
  | { kind: 'workspace'; url: string }
  | { kind: 'none' };

/** What a Ctrl+click does with a link target. */
export function linkAction(target: string): LinkAction {
  if (target === '') return { kind: 'none' };
  if (target.startsWith('#')) return { kind: 'heading', anchor: target.slice(1) };
  if (WEB_OR_MAIL.test(target)) return { kind: 'external', url: target };
  if (SCHEME.test(target) && !/^file:/i.test(target) && !DRIVE_PATH.test(target)) return { kind: 'none' };
  return { kind: 'workspace', url: target };
}

/** The target of the inline link at `pos` (not autolinks, bare addresses or pictures). */
export function linkTargetAt(state: EditorState, pos: number): string | null {
  const tree = syntaxTree(state);
  for (const side of [1, -1] as const) {
    for (let n: SyntaxNode | null = tree.resolveInner(pos, side); n; n = n.parent) {
      if (n.name === 'Image') return null;
      if (n.name === 'Link') {
        const url = n.getChild('URL');
        return url ? state.sliceDoc(url.from, url.to).trim() : null;
      }
    }
  }
  return null;
}

function jumpTo(view: EditorView, pos: number) {
  view.dispatch({ selection: { anchor: pos }, effects: EditorView.scrollIntoView(pos, { y: 'start', yMargin: 48 }) });
  view.focus();
}

/** Follows the link under a Ctrl+click; false when the press should act as usual. */
export function followLinkAt(view: EditorView, pos: number, documentPath: string | null): boolean {
  const target = linkTargetAt(view.state, pos);
  if (target === null) return false;
  const action = linkAction(target);
  switch (action.kind) {
    case 'heading': {
      const at = findHeadingForAnchor(view.state, action.anchor);
      if (at === null) return false;
      jumpTo(view, at);
      return true;
    }
    case 'external':
      openExternal(action.url).catch(() => {
        // The system had nothing to open it with; the click stays without effect.
      });
      return true;
    case 'workspace':
      window.dispatchEvent(
        new CustomEvent('penrik-open-link', { detail: { url: action.url, documentPath, editDiagram: false } }),
      );
      return true;
    case 'none':
      return false;
  }
}

const heldModifier = ViewPlugin.define((view) => {
  const set = (on: boolean) => view.dom.classList.toggle('cm-mod-down', on);
  const onKey = (e: KeyboardEvent) => set(e.ctrlKey || e.metaKey);
  const onBlur = () => set(false);
  window.addEventListener('keydown', onKey);
  window.addEventListener('keyup', onKey);
  window.addEventListener('blur', onBlur);
  return {
    destroy() {
      window.removeEventListener('keydown', onKey);
      window.removeEventListener('keyup', onKey);
      window.removeEventListener('blur', onBlur);
    },
  };
});

export function linkClicks(documentPath: string | null): Extension {
  return [
    EditorView.domEventHandlers({
      mousedown(e, view) {
        if (e.button !== 0 || !(e.ctrlKey || e.metaKey)) return false;
        const pos = view.posAtCoords({ x: e.clientX, y: e.clientY });
        if (pos === null) return false;
        if (!followLinkAt(view, pos, documentPath)) return false;
        e.preventDefault();
        return true;
      },
    }),
    heldModifier,
  ];
}
