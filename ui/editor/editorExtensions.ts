// The extension set of one editor, built from its mode, document path, kind and wrap
// flag. The order is the precedence among extensions of equal priority.
import { history } from '@codemirror/commands';
import {
  bracketMatching,
  codeFolding,
  indentOnInput,
  indentUnit,
} from '@codemirror/language';
import { highlightSelectionMatches, search } from '@codemirror/search';
import { Compartment, EditorState, type Extension, Prec } from '@codemirror/state';
import {
  EditorView,
  crosshairCursor,
  drawSelection,
  dropCursor,
  highlightActiveLine,
  highlightActiveLineGutter,
  highlightSpecialChars,
  keymap,
  lineNumbers,
  rectangularSelection,
  type ViewUpdate,
} from '@codemirror/view';
import { columnSelection } from './columnSelection';
import { dataUriChips } from './dataUriChips';
import { textSizeGestures } from './editorFontSize';
import { editorKeymap } from './editorKeymap';
import { editorMarkdown } from './editorMarkdown';
import { editorTheme, penrikHighlightStyle } from './editorTheme';
import { foldGuideGutter } from './foldGutter';
import { applyFormat } from './formatCommands';
import { inlineCodeSelection } from './inlineCodeSelection';
import { keyTableAhead } from './keyTableAhead';
import { layoutKeys } from './layoutKeys';
import { linkClicks } from './linkClicks';
import { livePreview } from './livePreview';
import { markdownHighlighting, textHighlighting } from './markdownHighlight';
import { replaceAllAsOneChange } from './editorSearch';
import { searchMatchHighlight } from './searchHighlight';
import { settledHeights } from './settledHeights';
import { sharedPointChunkWalk } from './sharedPointChunks';
import { viewportParsing, wholeTextParsing } from './viewportParsing';

export type EditorMode = 'live' | 'source' | 'reading';
export type EditorKind = 'markdown' | 'text';

export interface EditorConfig {
  mode: EditorMode;
  documentPath: string | null;
  kind: EditorKind;
  wrap: boolean;
}

export interface EditorCallbacks {
  /** An update that changed the text. */
  onChange(update: ViewUpdate): void;
  /** The 1-based line of the main selection head after a change of text or selection. */
  onCursorLine(line: number): void;
  /** The host's paste handling; true when it handled the paste. */
  onPaste(event: ClipboardEvent, view: EditorView): boolean;
}

/** Holds the language of a text file once it has loaded; empty until then. */
export const languageSlot = new Compartment();

export function isReadOnly(config: Pick<EditorConfig, 'mode' | 'kind'>): boolean {
  return config.kind === 'markdown' && config.mode === 'reading';
}

/**
 * Ctrl+B / Ctrl+I: the press is theirs in an editor that takes typing, even where
 * the format does not apply; in one that takes none they give way to other bindings.
 */
function formatKey(name: string) {
  return (view: EditorView) => {
    if (view.state.readOnly) return false;
    applyFormat(view, name);
    return true;
  };
}

export function editorExtensions(config: EditorConfig, callbacks: EditorCallbacks): Extension[] {
  const text = config.kind === 'text';
  const readOnly = isReadOnly(config);
  return [
    /* 1 */ [EditorState.readOnly.of(readOnly), EditorView.editable.of(!readOnly)],
    /* 2 */ lineNumbers(),
    /* 3 */ highlightActiveLineGutter(),
    /* 4 */ highlightSpecialChars(),
    /* 5 */ history(),
    /* 6 */ drawSelection(),
    /* 7 */ Prec.lowest(inlineCodeSelection),
    /* 8 */ dropCursor(),
    /* 9 */ [rectangularSelection({ eventFilter: (e) => e.altKey }), crosshairCursor({ key: 'Alt' })],
    /* 10 */ columnSelection,
    /* 11 */ EditorState.allowMultipleSelections.of(true),
    /* 12 */ textSizeGestures(),
    /* 13 */ indentOnInput(),
    /* 14 */ bracketMatching(),
    /* 15 */ dataUriChips,
    /* 16 */ text
      ? [languageSlot.of([]), wholeTextParsing, codeFolding({ placeholderText: '⋯' }), foldGuideGutter()]
      : [
          editorMarkdown(),
          viewportParsing,
          livePreview({ hideMarkers: config.mode !== 'source', documentPath: config.documentPath }),
          linkClicks(config.documentPath),
          Prec.high(
            keymap.of([
              { key: 'Mod-b', run: formatKey('bold') },
              { key: 'Mod-i', run: formatKey('italic') },
            ]),
          ),
        ],
    /* 17 */ indentUnit.of('    '),
    /* 18 */ text ? textHighlighting(penrikHighlightStyle) : markdownHighlighting(penrikHighlightStyle),
    /* 19 */ highlightActiveLine(),
    /* 20 */ highlightSelectionMatches(),
    /* 21 */ [search(), replaceAllAsOneChange],
    /* 22 */ searchMatchHighlight,
    /* 23 */ text && !config.wrap ? [] : EditorView.lineWrapping,
    /* 24 */ Prec.highest(EditorView.domEventHandlers({ paste: (e, view) => callbacks.onPaste(e, view) })),
    /* 25 */ EditorView.updateListener.of((u) => {
      if (u.docChanged) callbacks.onChange(u);
      if (u.docChanged || u.selectionSet) callbacks.onCursorLine(u.state.doc.lineAt(u.state.selection.main.head).number);
    }),
    /* 26 */ [keymap.of(editorKeymap(text)), layoutKeys, keyTableAhead],
    /* 27 */ editorTheme({ text, sourceFont: config.mode === 'source' }),
    /* 28 */ settledHeights,
    /* 29 */ sharedPointChunkWalk,
  ];
}
