// The whole text of a document, made cheaply again after each edit.
//
// An edit replaces only the branch of the document tree that leads to the changed
// lines; every other part keeps its identity. Each part's text is kept with it, so
// the text of a note of several megabytes is put together from a few dozen strings
// instead of one string per line. The pieces are joined with `+`, which the script
// engine keeps as a rope until someone reads the characters.
import type { Text } from '@codemirror/state';

const texts = new WeakMap<Text, string>();

export function textOfDoc(doc: Text): string {
  const known = texts.get(doc);
  if (known !== undefined) return known;
  const parts = doc.children;
  let text: string;
  if (!parts) {
    text = doc.toJSON().join('\n');
  } else {
    text = textOfDoc(parts[0]);
    for (let i = 1; i < parts.length; i++) text = text + '\n' + textOfDoc(parts[i]);
  }
  texts.set(doc, text);
  return text;
}

/**
 * Records a text already known for a document (the text it was made from), and for
 * each of its parts not known yet the stretch of it that part holds. A slice shares
 * the text's characters, so the first edit joins the parts it left as they were
 * instead of making their text again line by line: a second copy of the whole text.
 */
export function rememberDocText(doc: Text, text: string): void {
  texts.set(doc, text);
  const parts = doc.children;
  if (!parts) return;
  let at = 0;
  for (const part of parts) {
    if (!texts.has(part)) rememberDocText(part, text.slice(at, at + part.length));
    at += part.length + 1;
  }
}

/**
 * Whether a document holds exactly `text`. Its parts are read one by one against the
 * text, so the document's own text, a rope of its parts, is never joined into one copy
 * of several megabytes; `text` is read where it stands (a text read from disk is one
 * string already).
 */
export function docHolds(doc: Text, text: string): boolean {
  return doc.length === text.length && holdsAt(doc, text, 0);
}

function holdsAt(doc: Text, text: string, at: number): boolean {
  const parts = doc.children;
  if (!parts) return text.startsWith(textOfDoc(doc), at);
  for (const part of parts) {
    if (!holdsAt(part, text, at)) return false;
    at += part.length;
    if (at < text.length && text.charCodeAt(at) !== 10) return false;
    at++;
  }
  return true;
}

/**
 * Whether two texts are equal. The engine compares a string with itself by its
 * characters when it runs `===` in one of its middle tiers, which joins a text of
 * pieces into one copy of several megabytes; `Object.is` answers a string compared
 * with itself at once, and otherwise compares as `===` does.
 */
export function sameText(a: string, b: string): boolean {
  return Object.is(a, b);
}
