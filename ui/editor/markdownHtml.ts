// The HTML inside a Markdown note (tags, HTML blocks, comments), with the CSS and
// JavaScript of its style and script elements. Loaded on demand by embeddedHtml.ts:
// these parsers are a large part of the editor's code and most notes hold no HTML.
import { autoCloseTags, html } from '@codemirror/lang-html';
import { EditorState } from '@codemirror/state';
import { EditorView } from '@codemirror/view';

/** Closing tags are left to the user (a Markdown note often splits an element). */
export const htmlTagParser = html({ matchClosingTags: false }).language.parser;

/** Typing ">" or "/" in a tag closes it, as in an HTML file. */
export const htmlInputHandlers = EditorState.create({ extensions: autoCloseTags }).facet(EditorView.inputHandler);
