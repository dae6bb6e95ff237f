// The workspace's side of the toolbars and panels: formats handed to the editor or a
// table cell, Beautify and Compact, the find panel's open request, the outline's
// toggle and jump, and the file actions' export items.
import { BEAUTIFY_LABELS, beautify, beautifyKind, compactJsonLines } from '../editor/beautify';
import type { EditorHandle } from '../editor/editorHandle';
import {
  cellSelection,
  focusedTableCell,
  formatFocusedCell,
  insertIntoCell,
  readCellText,
  setCellSelection,
} from '../editor/tableCells';
import { wordAtCaret } from '../editor/wordAtCaret';
import { isInlineFormat } from '../editor/inlineFormats';
import { documentKind, isHtmlPath, isMarkdownPath } from '../documents/kinds';
import { kbSession } from '../kb/kbSession';
import { focusedCellInsert, openInsertImageDialog } from '../pictures/InsertImageDialog';
import { isPlanTab, showsPlan } from '../plan/planTab';
import { languageOfTab } from './language';
import type { Tab } from './session';
import { activeTabOf, type ActiveEditor, type Workspace } from './workspace';

const SEED_LIMIT = 200;

/** The editor handle behind an editor the workspace holds, when it is a full one. */
export function fullEditor(e: ActiveEditor | null | undefined): EditorHandle | null {
  return e && 'applyFormat' in e && 'search' in e ? (e as EditorHandle) : null;
}

/** Whether the Knowledge Base view is in front. */
export function kbShown(ws: Workspace): boolean {
  const s = ws.get();
  return s.sidebarOpen && s.sidebarView === 'kb';
}

/** The editor of the note in front: the open entry's in the Knowledge Base view, else the active tab's. */
export function frontEditor(ws: Workspace): EditorHandle | null {
  if (kbShown(ws)) return kbSession().get().open ? ws.panels.kbEditor : null;
  const tab = ws.activeTab();
  return tab ? fullEditor(ws.editors.get(tab.id)) : null;
}

/** A format from the toolbar: into a focused table cell, the picture dialog, or the editor. */
export function handleFormat(ws: Workspace, name: string): void {
  const editor = frontEditor(ws);
  if (!editor) return;
  if (focusedTableCell()) {
    if (name === 'image') {
      openInsertImageDialog(focusedCellInsert());
      return;
    }
    if ((isInlineFormat(name) && formatFocusedCell(name)) || (name === 'link' && linkInFocusedCell())) {
      ws.setStatus('Formatted cell');
    }
    return;
  }
  if (name === 'image') {
    openInsertImageDialog(undefined);
    return;
  }
  editor.applyFormat(name);
  ws.setStatus(
    name === 'fixNumbering'
      ? 'List numbering checked and fixed where needed (Ctrl+Z to undo)'
      : 'Inserted Markdown formatting',
  );
}

/** "[text]()" over the cell's selection, or the word at its caret. */
function linkInFocusedCell(): boolean {
  const cell = focusedTableCell();
  const sel = cell ? cellSelection(cell) : null;
  if (!cell || !sel) return false;
  const text = readCellText(cell);
  let { from, to } = sel;
  if (from === to) {
    const word = wordAtCaret(text, from);
    if (word) ({ from, to } = word);
  }
  const inner = text.slice(from, to);
  insertIntoCell(cell, from, to, `[${inner}]()`);
  setCellSelection(cell, inner ? from + inner.length + 3 : from + 1);
  return true;
}

/** Shift+Alt+F and the syntax bar's Beautify, on the active tab. */
export function handleBeautify(ws: Workspace): void {
  const tab = ws.activeTab();
  if (!tab) return;
  const kind = beautifyKind(tab.path ?? tab.name, tab.language);
  if (!kind) {
    ws.setStatus('Beautify works on JSON, JSON Lines and XML files.');
    return;
  }
  const label = BEAUTIFY_LABELS[kind];
  let text: string;
  try {
    text = beautify(tab.content, kind);
  } catch (e) {
    ws.setStatus(`${label} format failed: ${e instanceof Error ? e.message : String(e)}`);
    return;
  }
  replaceText(ws, tab, text);
  ws.setStatus(
    kind === 'jsonl'
      ? 'Formatted for reading. Press Compact before saving to keep one record per line'
      : `Formatted as ${label}`,
  );
}

export function handleCompact(ws: Workspace): void {
  const tab = ws.activeTab();
  if (!tab) return;
  let text: string;
  try {
    text = compactJsonLines(tab.content);
  } catch (e) {
    ws.setStatus(`JSON Lines compact failed: ${e instanceof Error ? e.message : String(e)}`);
    return;
  }
  replaceText(ws, tab, text);
  ws.setStatus('One record per line');
}

/** One undoable change through the editor when it is there, else the tab's text. */
function replaceText(ws: Workspace, tab: Tab, text: string): void {
  const editor = fullEditor(ws.editors.get(tab.id));
  if (editor) editor.replaceDocument(text);
  else ws.setTabContent(tab.id, text);
}

/** Ctrl+F and "penrik-find": the find panel, seeded with a one-line selection. */
export function openSearch(ws: Workspace): void {
  const tab = ws.activeTab();
  const editor = tab ? fullEditor(ws.editors.get(tab.id)) : null;
  const selected = editor?.getSelectionText() ?? '';
  const seed = selected.includes('\n') ? '' : selected.trim().slice(0, SEED_LIMIT);
  const p = ws.panels.get();
  ws.panels.update({ findOpen: true, findSignal: p.findSignal + 1, findSeed: seed });
}

// --- outline --------------------------------------------------------------------------

/** Why the outline cannot open, or null when it can. */
export function outlineUnavailableReason(ws: Workspace): string | null {
  if (kbShown(ws)) return kbSession().get().open ? null : 'No entry open';
  const tab = activeTabOf(ws.get());
  if (!tab) return 'No document open';
  if (showsPlan(tab)) return 'Plan mode has no outline';
  if (isMarkdownPath(tab.path ?? tab.name) || isHtmlPath(tab.path ?? tab.name)) return null;
  return 'This file type has no headings';
}

export function toggleOutline(ws: Workspace, focus: boolean): void {
  if (outlineUnavailableReason(ws) !== null) return;
  ws.panels.setOutlineOpen(!ws.panels.get().outlineOpen, focus);
}

/** The key the folds of the document in front are kept under. */
export function foldKey(ws: Workspace): string {
  if (kbShown(ws)) {
    const open = kbSession().get().open;
    return `kb:${open?.session ?? open?.path ?? 'new'}`;
  }
  return ws.get().activeTabId ?? 'new';
}

/** Whether the document in front is an HTML file shown as its preview only. */
export function showsHtmlPreview(tab: Tab | null): boolean {
  return Boolean(tab && isHtmlPath(tab.path ?? tab.name) && (tab.htmlView ?? 'preview') === 'preview');
}

/** The outline's jump: the preview frame or the editor, then the marker held there. */
export function outlineJump(ws: Workspace, index: number): void {
  const panels = ws.panels;
  const heading = panels.outline.headingsRef[index];
  if (!heading) return;
  const tab = kbShown(ws) ? null : ws.activeTab();
  if (tab && showsHtmlPreview(tab)) panels.previewJump?.(index);
  else if (heading.line) frontEditor(ws)?.scrollToLine(heading.line, { focus: true, flash: true });
  panels.outline.holdAt(index);
  if (!panels.get().outlinePinned) panels.setOutlineOpen(false);
}


/** Whether a tab gets the formatting toolbar (Markdown, not a plan). */
export function hasFormatToolbar(tab: Tab | null): boolean {
  return !tab || (isMarkdownPath(tab.path ?? tab.name) && !isPlanTab(tab));
}

/** Whether a tab gets the syntax bar (a text file that is no HTML, e-mail or diagram). */
export function hasSyntaxBar(tab: Tab): boolean {
  return documentKind(tab.path ?? tab.name) === 'text';
}

export { languageOfTab };
