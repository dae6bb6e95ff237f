// The page's one text editor: a CodeMirror view over one document, in Live, Source
// or Reading mode for Markdown and as coloured source for other text files. The host
// owns the text: it hands it in through `content` and gets every change back.
import { useEffect, useImperativeHandle, useRef, type Ref } from 'react';
import { redo as cmRedo, undo as cmUndo } from '@codemirror/commands';
import { EditorSelection, EditorState, type StateEffect, type Text } from '@codemirror/state';
import { EditorView, ViewPlugin } from '@codemirror/view';
import { EMPTY_ACTIVE_FORMATS, type ActiveFormats } from './activeFormats';
import {
  editorExtensions,
  isReadOnly,
  languageSlot,
  type EditorCallbacks,
  type EditorKind,
  type EditorMode,
} from './editorExtensions';
import { ChangeDelivery } from './changeDelivery';
import { rememberDocText, textOfDoc } from './docText';
import { createEditorSearch, type EditorSearch } from './editorSearch';
import { activeFormatsAt, applyFormat as runFormat } from './formatCommands';
import { loadLanguage } from './languages';
import { FLASH_MS, clearFlash, flashLine, lineFlashField } from './lineFlash';
import { outlineReporter } from './outlineReporter';
import type { OutlineFeed } from './outline';
import './editor.css';

export type { ActiveFormats, FormatName } from './activeFormats';
export { flushPendingEditorChanges } from './changeDelivery';
export { EMPTY_ACTIVE_FORMATS, activeFormatsEqual } from './activeFormats';
export type { EditorKind, EditorMode } from './editorExtensions';
export type { EditorSearch, MatchCount, SearchSpec } from './editorSearch';
export type { OutlineFeed, OutlineHeading } from './outline';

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
  readonly search: EditorSearch;
}

export interface MarkdownEditorProps {
  content: string;
  cursorLine?: number | null;
  onCursorLine?: (line: number) => void;
  mode: EditorMode;
  documentPath?: string | null;
  kind?: EditorKind;
  language?: string | null;
  wrap?: boolean;
  onPaste?: (event: ClipboardEvent, view: EditorView) => boolean;
  onChange?: (text: string) => void;
  outline?: OutlineFeed | null;
  onActiveFormats?: ((formats: ActiveFormats) => void) | null;
  ref?: Ref<EditorHandle>;
}

const CURSOR_LINE_RETRY_MS = 120;

function boundedLine(view: EditorView, line: number): number {
  const n = Math.round(line);
  if (!Number.isFinite(n)) return 1;
  return Math.min(view.state.doc.lines, Math.max(1, n));
}

function headLine(state: EditorState): number {
  return state.doc.lineAt(state.selection.main.head).number;
}

export function MarkdownEditor(props: MarkdownEditorProps) {
  const { content, cursorLine, mode, documentPath = null, kind = 'markdown', language = null, wrap = true } = props;
  const hostRef = useRef<HTMLDivElement>(null);
  const viewRef = useRef<EditorView | null>(null);
  // Callbacks are read through this, so a new callback never rebuilds the view.
  const propsRef = useRef(props);
  propsRef.current = props;
  const configRef = useRef({ mode, kind });
  configRef.current = { mode, kind };
  const savedSelection = useRef<{ anchor: number; head: number } | null>(null);
  const languageLoad = useRef(0);
  // The text last handed to the host, and the document it was made from.
  const delivered = useRef<{ doc: Text; text: string } | null>(null);
  const changedView = useRef<EditorView | null>(null);
  const delivery = useRef<ChangeDelivery | null>(null);

  const textOf = (view: EditorView): string => textOfDoc(view.state.doc);

  if (!delivery.current) {
    delivery.current = new ChangeDelivery(() => {
      const view = changedView.current;
      const receiver = propsRef.current.onChange;
      if (!view || !receiver) return;
      const text = textOf(view);
      delivered.current = { doc: view.state.doc, text };
      receiver(text);
    });
  }

  const reportActiveFormats = (view: EditorView) => {
    const receiver = propsRef.current.onActiveFormats;
    if (!receiver) return;
    const { mode: m, kind: k } = configRef.current;
    receiver(k === 'markdown' && !isReadOnly({ mode: m, kind: k }) ? activeFormatsAt(view.state) : EMPTY_ACTIVE_FORMATS);
  };

  const loadLanguageInto = (view: EditorView) => {
    const token = ++languageLoad.current;
    if (configRef.current.kind !== 'text') return;
    loadLanguage(propsRef.current.language).then((support) => {
      // A load that finishes after a newer rebuild or language change is dropped.
      if (token !== languageLoad.current || viewRef.current !== view) return;
      view.dispatch({ effects: languageSlot.reconfigure(support ?? []) });
    });
  };

  // Build (and rebuild) the view when what the extension set depends on changes.
  useEffect(() => {
    const host = hostRef.current;
    if (!host) return;
    const callbacks: EditorCallbacks = {
      onChange: (view) => {
        changedView.current = view;
        delivery.current!.schedule();
      },
      onCursorLine: (line) => propsRef.current.onCursorLine?.(line),
      onPaste: (event, view) => propsRef.current.onPaste?.(event, view) ?? false,
    };
    const extensions = [
      ...editorExtensions({ mode, documentPath, kind, wrap }, callbacks),
      outlineReporter(() => propsRef.current.outline ?? null),
      ViewPlugin.define((view) => {
        reportActiveFormats(view);
        return {
          update(u) {
            if (u.docChanged || u.selectionSet) reportActiveFormats(u.view);
          },
        };
      }),
      lineFlashField,
    ];
    const doc = propsRef.current.content;
    const saved = savedSelection.current;
    const state = EditorState.create({ doc, extensions });
    const len = state.doc.length;
    const view = new EditorView({
      state: saved
        ? state.update({ selection: EditorSelection.single(Math.min(saved.anchor, len), Math.min(saved.head, len)) }).state
        : state,
      parent: host,
    });
    // The editor keeps LF line breaks; text holding others is not the document's own.
    if (!doc.includes('\r')) rememberDocText(view.state.doc, doc);
    viewRef.current = view;
    if (saved) view.dispatch({ effects: EditorView.scrollIntoView(view.state.selection.main.head, { y: 'center' }) });
    loadLanguageInto(view);
    return () => {
      delivery.current!.flush();
      const main = view.state.selection.main;
      savedSelection.current = { anchor: main.anchor, head: main.head };
      if (viewRef.current === view) viewRef.current = null;
      view.destroy();
    };
    // The set depends on these four values only; callbacks are read through propsRef.
  }, [mode, documentPath, kind, wrap]);

  // A new language for a text file.
  useEffect(() => {
    const view = viewRef.current;
    if (view) loadLanguageInto(view);
  }, [language]);

  // Keep the text in step with the host: replace it only when it differs.
  useEffect(() => {
    const view = viewRef.current;
    if (!view) return;
    // The host handing back an earlier text of ours while newer changes are on their
    // way is no change from the host.
    const last = delivered.current;
    if (last && content === last.text && view.state.doc !== last.doc) return;
    if (content === textOf(view)) return;
    // Open documents hold LF text; the editor does too, so CR LF alone is no difference.
    if (content.includes('\r') && content.replace(/\r\n?/g, '\n') === textOf(view)) return;
    view.dispatch({ changes: { from: 0, to: view.state.doc.length, insert: content } });
    if (!content.includes('\r')) rememberDocText(view.state.doc, content);
  }, [content]);

  // Report once more when a receiver of the active formats arrives or the kind changes.
  const hasActiveReceiver = !!props.onActiveFormats;
  useEffect(() => {
    const view = viewRef.current;
    if (view && hasActiveReceiver) reportActiveFormats(view);
  }, [hasActiveReceiver, kind]);

  // Move the caret to a line the host asks for: on the next frame and once more a
  // little later, when a newly shown editor has its final size.
  useEffect(() => {
    if (typeof cursorLine !== 'number') return;
    const go = () => {
      const view = viewRef.current;
      if (!view) return;
      const pos = view.state.doc.line(boundedLine(view, cursorLine)).from;
      view.dispatch({ selection: { anchor: pos }, effects: EditorView.scrollIntoView(pos, { y: 'center' }) });
      view.focus();
    };
    const frame = requestAnimationFrame(go);
    const timer = setTimeout(go, CURSOR_LINE_RETRY_MS);
    return () => {
      cancelAnimationFrame(frame);
      clearTimeout(timer);
    };
  }, [cursorLine]);

  const handleRef = useRef<EditorHandle | null>(null);
  if (!handleRef.current) {
    // What the host changes through the handle reaches it at once, not after the paint.
    const withView = <T,>(fallback: T, run: (view: EditorView) => T): T => {
      const view = viewRef.current;
      if (!view) return fallback;
      const result = run(view);
      delivery.current!.flush();
      return result;
    };
    handleRef.current = {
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
          if (textOf(view) !== expected) return false;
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
              if (viewRef.current === view) view.dispatch({ effects: clearFlash.of(null) });
            }, FLASH_MS);
          }
          if (options.focus !== false && !reading) view.focus();
        }),
      getCursorLine: () => withView(1, (view) => headLine(view.state)),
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
      search: createEditorSearch(() => viewRef.current),
    };
  }
  useImperativeHandle(props.ref, () => handleRef.current!, []);

  return <div className="editor-host" ref={hostRef} />;
}
