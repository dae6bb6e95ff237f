// The editor's imperative handle: what the host does to the text, the caret and the
// view directly. Built over whichever view is current, so a rebuilt view keeps the
// same handle.
import { redo as cmRedo, undo as cmUndo } from '@codemirror/commands';
import type { StateEffect, Text } from '@codemirror/state';
import { EditorView } from '@codemirror/view';
import { textOfDoc } from './docText';
import { createEditorSearch, type EditorSearch } from './editorSearch';
import { applyFormat as runFormat } from './formatCommands';
import { FLASH_MS, clearFlash, flashLine } from './lineFlash';

export interface RangeChange {
  from: number;
  to: number;
  insert: string;
}

export interface ScrollToLineOptions {
  flash?: boolean;
  focus?: boolean;
}

/** What the host can do with the editor. Every operation does nothing while no view exists. */
export interface EditorHandle {
  applyFormat(name: string): void;
  insertText(text: string): void;
  replaceDocument(text: string): void;
  /** Applies the changes in one step only when the text is exactly `expected`. */
  replaceRanges(changes: readonly RangeChange[], expected: string): boolean;
  focusLine(line: number): void;
  scrollToLine(line: number, options?: ScrollToLineOptions): void;
  getCursorLine(): number;
  getSelectionText(): string;
  undo(): void;
  redo(): void;
  /** The editor's document as it stands; null once the view is gone. */
  document(): Text | null;
  readonly search: EditorSearch;
}

/** A line number the view has: rounded and kept within its lines. */
export function boundedLine(view: EditorView, line: number): number {
  const n = Math.round(line);
  if (!Number.isFinite(n)) return 1;
  return Math.min(view.state.doc.lines, Math.max(1, n));
}

/**
 * The handle over `currentView`. `deliver` hands pending changes to the host: what
 * the host changes through the handle reaches it at once, not after the paint.
 */
export function createEditorHandle(currentView: () => EditorView | null, deliver: () => void): EditorHandle {
  const withView = <T>(fallback: T, run: (view: EditorView) => T): T => {
    const view = currentView();
    if (!view) return fallback;
    const result = run(view);
    deliver();
    return result;
  };
  return {
    applyFormat: (name) =>
      withView(undefined, (view) => {
        runFormat(view, name);
        view.focus();
      }),
    insertText: (text) =>
      withView(undefined, (view) => {
        const { from, to } = view.state.selection.main;
        const insert = view.state.toText(text);
        view.dispatch({
          changes: { from, to, insert },
          selection: { anchor: from + insert.length },
          scrollIntoView: true,
          userEvent: 'input',
        });
        view.focus();
      }),
    replaceDocument: (text) =>
      withView(undefined, (view) => {
        const head = view.state.selection.main.head;
        const insert = view.state.toText(text);
        view.dispatch({
          changes: { from: 0, to: view.state.doc.length, insert },
          selection: { anchor: Math.min(head, insert.length) },
        });
        view.focus();
      }),
    replaceRanges: (changes, expected) =>
      withView(false, (view) => {
        if (textOfDoc(view.state.doc) !== expected) return false;
        try {
          view.dispatch({ changes: changes.map((c) => ({ from: c.from, to: c.to, insert: c.insert })) });
        } catch {
          // Ranges outside the text: nothing was applied.
          return false;
        }
        return true;
      }),
    focusLine: (line) =>
      withView(undefined, (view) => {
        const pos = view.state.doc.line(boundedLine(view, line)).from;
        view.dispatch({ selection: { anchor: pos }, effects: EditorView.scrollIntoView(pos, { y: 'center' }) });
        view.focus();
      }),
    scrollToLine: (line, options = {}) =>
      withView(undefined, (view) => {
        const reading = view.state.readOnly;
        const pos = view.state.doc.line(boundedLine(view, line)).from;
        const effects: StateEffect<unknown>[] = [EditorView.scrollIntoView(pos, { y: 'start', yMargin: 8 })];
        if (options.flash) effects.push(flashLine.of(pos));
        view.dispatch({ selection: reading ? undefined : { anchor: pos }, effects });
        if (options.flash) {
          setTimeout(() => {
            if (currentView() === view) view.dispatch({ effects: clearFlash.of(null) });
          }, FLASH_MS);
        }
        if (options.focus !== false && !reading) view.focus();
      }),
    getCursorLine: () => withView(1, (view) => view.state.doc.lineAt(view.state.selection.main.head).number),
    getSelectionText: () =>
      withView('', (view) => {
        const { from, to } = view.state.selection.main;
        return view.state.sliceDoc(from, to);
      }),
    undo: () =>
      withView(undefined, (view) => {
        cmUndo(view);
        view.focus();
      }),
    redo: () =>
      withView(undefined, (view) => {
        cmRedo(view);
        view.focus();
      }),
    document: () => currentView()?.state.doc ?? null,
    search: createEditorSearch(currentView),
  };
}
