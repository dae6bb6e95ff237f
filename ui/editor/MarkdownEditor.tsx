// The page's one text editor: a CodeMirror view over one document, in Live, Source
// or Reading mode for Markdown and as coloured source for other text files. The host
// owns the text: it hands it in through `content` and gets every change back.
import { useEffect, useImperativeHandle, useLayoutEffect, useRef, type Ref } from 'react';
import { EditorSelection, EditorState, type Text } from '@codemirror/state';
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
import { changeTouchesFenceLines } from './fenceLines';
import { ChangeDelivery } from './changeDelivery';
import { rememberDocText, sameText, textOfDoc } from './docText';
import { boundedLine, createEditorHandle, type EditorHandle } from './editorHandle';
import { activeFormatsAt } from './formatCommands';
import { loadLanguage } from './languages';
import { lineFlashField } from './lineFlash';
import { outlineReporter, type HeadingSource, type OutlineReporter } from './outlineReporter';
import type { OutlineFeed } from './outline';
import './editor.css';

export type { ActiveFormats, FormatName } from './activeFormats';
export { flushPendingEditorChanges } from './changeDelivery';
export { EMPTY_ACTIVE_FORMATS, activeFormatsEqual } from './activeFormats';
export type { EditorKind, EditorMode } from './editorExtensions';
export type { EditorHandle, RangeChange, ScrollToLineOptions } from './editorHandle';
export type { EditorSearch, MatchCount, SearchSpec } from './editorSearch';
export type { OutlineFeed, OutlineHeading } from './outline';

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
  /**
   * The whole new text. `sameFencesAs`, when given, is the text handed over before,
   * which this one differs from only on lines without "```".
   */
  onChange?: (text: string, sameFencesAs?: string) => void;
  outline?: OutlineFeed | null;
  onActiveFormats?: ((formats: ActiveFormats) => void) | null;
  ref?: Ref<EditorHandle>;
}

const CURSOR_LINE_RETRY_MS = 120;

export function MarkdownEditor(props: MarkdownEditorProps) {
  const { content, cursorLine, mode, documentPath = null, kind = 'markdown', language = null, wrap = true } = props;
  const hostRef = useRef<HTMLDivElement>(null);
  const viewRef = useRef<EditorView | null>(null);
  const reportedLine = useRef<number | null>(null);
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
  // The document the changes on their way start from, and whether they all left the
  // lines holding "```" as they were.
  const changedFrom = useRef<{ doc: Text; fencesKept: boolean } | null>(null);

  const textOf = (view: EditorView): string => textOfDoc(view.state.doc);
  const reporter = useRef<OutlineReporter | null>(null);
  reporter.current ??= outlineReporter(
    () => propsRef.current.outline ?? null,
    (): HeadingSource => {
      const { kind: k, language: l } = propsRef.current;
      if ((k ?? 'markdown') === 'markdown') return 'markdown';
      return l === 'HTML' ? 'html' : 'none';
    },
  );

  if (!delivery.current) {
    delivery.current = new ChangeDelivery(() => {
      const view = changedView.current;
      const receiver = propsRef.current.onChange;
      const from = changedFrom.current;
      changedFrom.current = null;
      if (!view || !receiver) return;
      const text = textOf(view);
      const last = delivered.current;
      delivered.current = { doc: view.state.doc, text };
      if (last && from && from.fencesKept && from.doc === last.doc) receiver(text, last.text);
      else receiver(text);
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

  // Build (and rebuild) the view when what the extension set depends on changes; built
  // as the frame is put in place, so its first paint already shows the editor.
  useLayoutEffect(() => {
    const host = hostRef.current;
    if (!host) return;
    const callbacks: EditorCallbacks = {
      onChange: (u) => {
        const from = (changedFrom.current ??= { doc: u.startState.doc, fencesKept: true });
        from.fencesKept &&= !changeTouchesFenceLines(u.changes, u.startState.doc, u.state.doc);
        changedView.current = u.view;
        delivery.current!.schedule();
      },
      onCursorLine: (line) => {
        reportedLine.current = line;
        propsRef.current.onCursorLine?.(line);
      },
      onPaste: (event, view) => propsRef.current.onPaste?.(event, view) ?? false,
    };
    const extensions = [
      ...editorExtensions({ mode, documentPath, kind, wrap }, callbacks),
      reporter.current!.extension,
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
    if (last && sameText(content, last.text) && view.state.doc !== last.doc) return;
    if (sameText(content, textOf(view))) return;
    // Open documents hold LF text; the editor does too, so CR LF alone is no difference.
    if (content.includes('\r') && content.replace(/\r\n?/g, '\n') === textOf(view)) return;
    view.dispatch({ changes: { from: 0, to: view.state.doc.length, insert: content } });
    if (!content.includes('\r')) rememberDocText(view.state.doc, content);
  }, [content]);

  // A new outline feed gets the headings at once.
  const outlineFeed = props.outline ?? null;
  useEffect(() => {
    const view = viewRef.current;
    if (view) reporter.current!.feedChanged(view);
  }, [outlineFeed]);

  // Report once more when a receiver of the active formats arrives or the kind changes.
  const hasActiveReceiver = !!props.onActiveFormats;
  useEffect(() => {
    const view = viewRef.current;
    if (view && hasActiveReceiver) reportActiveFormats(view);
  }, [hasActiveReceiver, kind]);

  // Move the caret to a line the host asks for: on the next frame and once more a
  // little later, when a newly shown editor has its final size.
  useEffect(() => {
    // A host that hands back the line this editor just reported is not asking
    // for a move: the caret is there already, maybe mid-line with typing going on.
    if (typeof cursorLine !== 'number' || cursorLine === reportedLine.current) return;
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
  handleRef.current ??= createEditorHandle(
    () => viewRef.current,
    () => delivery.current!.flush(),
  );
  useImperativeHandle(props.ref, () => handleRef.current!, []);

  return <div className="editor-host" ref={hostRef} />;
}
