// What the picture flows need of the workspace: the document in front of the user,
// the status line and the editor of a tab. The workspace connects itself once; the
// flows do nothing until it has.
import { EditorView } from '@codemirror/view';
import { isExtPath } from '../documents/external';
import { isHtmlPath, isMarkdownPath } from '../documents/kinds';

/** The document pictures go into. */
export interface PictureTarget {
  /** The tab's id (Knowledge Base entries have none). */
  tabId: string | null;
  path: string | null;
  name: string;
  /** Whether it is the active tab (pending web pictures are remembered only then). */
  active: boolean;
  /** For a Knowledge Base entry without a path: the Knowledge Base folder. */
  kbFolder?: string | null;
}

export interface PictureHost {
  target(): PictureTarget | null;
  setStatus(text: string): void;
  /** Opens a file in a tab (a new diagram made from the note). */
  openPathInTab?(path: string): Promise<void>;
  /** Settings of the capture record; defaults until that record exists. */
  pasteWebAsMarkdown?(): boolean;
  htmlImageMaxMB?(): number;
}

let host: PictureHost | null = null;

export function connectPictureHost(h: PictureHost | null): void {
  host = h;
}

export function pictureHost(): PictureHost | null {
  return host;
}

export function setPictureStatus(text: string): void {
  host?.setStatus(text);
}

export function pasteWebAsMarkdown(): boolean {
  return host?.pasteWebAsMarkdown?.() ?? true;
}

export function htmlImageMaxMB(): number {
  const n = host?.htmlImageMaxMB?.() ?? 2;
  return Number.isFinite(n) && n > 0 ? n : 2;
}

/** "markdown", "html" or null (other documents are left alone). */
export function targetKind(t: PictureTarget): 'markdown' | 'html' | null {
  const name = t.path ?? t.name;
  if (isHtmlPath(name)) return 'html';
  if (isMarkdownPath(t.path ?? (t.name || null))) return 'markdown';
  return null;
}

/** The assets folder of a document, or null when it has no folder yet. */
export function assetsFolderOf(t: PictureTarget): string | null {
  if (t.path) {
    if (isExtPath(t.path)) return null;
    const at = Math.max(t.path.lastIndexOf('/'), t.path.lastIndexOf('\\'));
    if (at < 0) return null;
    return `${t.path.slice(0, at)}/assets`;
  }
  if (t.kbFolder) return `${t.kbFolder.replace(/[\\/]+$/, '')}/assets`;
  return null;
}

/** The editor view of a tab (its pane carries the tab's id), or null. */
export function editorViewOfTab(tabId: string): EditorView | null {
  const pane = Array.from(document.querySelectorAll<HTMLElement>('.editor-pane')).find((p) => p.dataset.tabId === tabId);
  const dom = pane?.querySelector<HTMLElement>('.cm-editor');
  return dom ? EditorView.findFromDOM(dom) : null;
}

/** The editor of the document pictures go into. */
export function targetView(t: PictureTarget): EditorView | null {
  return t.tabId ? editorViewOfTab(t.tabId) : null;
}

/** Replaces the main selection with `text` and puts the cursor after it. */
export function insertAtSelection(view: EditorView, text: string, at?: { from: number; to: number }): void {
  const { from, to } = at ?? view.state.selection.main;
  view.dispatch({
    changes: { from, to, insert: text },
    selection: { anchor: from + text.length },
    scrollIntoView: true,
    userEvent: 'input.paste',
  });
  view.focus();
}
