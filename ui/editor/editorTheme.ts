// Colours of the syntax and the look of the editor frame. Colours that follow the
// page's theme come from its CSS variables.
import { HighlightStyle } from '@codemirror/language';
import { EditorView } from '@codemirror/view';
import { tags as t } from '@lezer/highlight';

export const penrikHighlightStyle = HighlightStyle.define([
  {
    tag: [t.keyword, t.controlKeyword, t.moduleKeyword, t.operatorKeyword, t.definitionKeyword, t.modifier, t.self],
    color: '#a626a4',
    fontWeight: '600',
  },
  { tag: [t.string, t.special(t.string), t.character], color: '#50a14f' },
  { tag: [t.regexp, t.escape], color: '#0184bc' },
  { tag: [t.number, t.integer, t.float, t.literal], color: '#986801' },
  { tag: [t.atom, t.bool, t.null], color: '#986801', fontWeight: '600' },
  { tag: [t.comment, t.lineComment, t.blockComment, t.docComment], color: '#a0a1a7', fontStyle: 'italic' },
  {
    tag: [t.function(t.variableName), t.function(t.propertyName), t.function(t.definition(t.variableName))],
    color: '#4078f2',
    fontWeight: '600',
  },
  { tag: [t.typeName, t.className, t.namespace, t.definition(t.typeName)], color: '#c18401' },
  { tag: [t.definition(t.variableName), t.definition(t.propertyName), t.local(t.variableName)], color: '#e45649' },
  { tag: [t.propertyName, t.attributeName], color: '#e45649' },
  { tag: [t.tagName, t.angleBracket], color: '#e45649' },
  { tag: [t.variableName, t.name], color: '#383a42' },
  {
    tag: [t.operator, t.derefOperator, t.compareOperator, t.arithmeticOperator, t.logicOperator, t.bitwiseOperator],
    color: '#0184bc',
  },
  { tag: [t.punctuation, t.separator, t.bracket, t.paren, t.brace, t.squareBracket], color: '#383a42' },
  { tag: [t.meta, t.processingInstruction, t.annotation], color: '#a0a1a7' },
  { tag: [t.url, t.link], color: '#4078f2', textDecoration: 'underline' },
  { tag: t.emphasis, fontStyle: 'italic' },
  { tag: t.strong, fontWeight: '700' },
  { tag: t.strikethrough, textDecoration: 'line-through' },
  { tag: t.heading1, color: 'var(--h1)', fontWeight: '700' },
  { tag: t.heading2, color: 'var(--h2)', fontWeight: '700' },
  { tag: t.heading3, color: 'var(--h3)', fontWeight: '700' },
  { tag: [t.heading4, t.heading5, t.heading6], color: 'var(--text)', fontWeight: '700' },
  { tag: t.heading, color: '#a626a4', fontWeight: '700' },
  { tag: [t.constant(t.name), t.standard(t.name)], color: '#986801' },
  { tag: t.invalid, color: '#e45649', textDecoration: 'underline' },
]);

/** The frame of one editor; the font depends on what is shown. */
export function editorTheme(options: { text: boolean; sourceFont: boolean }) {
  const { text, sourceFont } = options;
  return EditorView.theme({
    '&': { height: '100%', color: 'var(--text)', backgroundColor: 'var(--editor-bg)' },
    '.cm-scroller': {
      fontFamily: text || sourceFont ? 'var(--font-editor)' : 'var(--font-read)',
      fontSize: 'var(--editor-font-size, 15px)',
      lineHeight: text ? '1.5' : '1.7',
    },
    // A text file's content is laid out on its own. When a line first wraps to a height
    // the editor has not seen, the editor measures the font with a very wide probe line
    // put into the content for a moment; without containment that probe widened the
    // scroller's overflow, and the whole scroller was laid out twice more in that frame.
    // A text file's content holds only lines and inline chips, nothing positioned
    // against the page, so containment changes nothing that is drawn.
    '.cm-content': { padding: '24px 28px 48px 0', caretColor: 'var(--accent)', ...(text ? { contain: 'layout' } : {}) },
    '.cm-line': { paddingLeft: '0', paddingRight: '0' },
    '&.cm-focused > .cm-scroller > .cm-selectionLayer .cm-selectionBackground, .cm-selectionBackground, .cm-content ::selection':
      { backgroundColor: 'var(--selection) !important' },
    '&.cm-focused': { outline: 'none' },
    '.cm-gutters': {
      backgroundColor: 'var(--editor-bg)',
      color: 'var(--muted)',
      borderRight: '1px solid var(--border)',
      marginRight: '14px',
    },
    '.cm-activeLineGutter': { backgroundColor: 'var(--surface-strong)', color: 'var(--text)' },
    '.cm-activeLine': { backgroundColor: 'var(--active-line)' },
  });
}
