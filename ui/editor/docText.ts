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

// The last documents made from a host's text, for docMadeFrom. Held weakly: a closed
// editor's document goes with it.
const MADE_KEPT = 8;
let made: WeakRef<Text>[] = [];

/**
 * Records a text already known for a document (the text it was made from), and for
 * each of its parts not known yet the stretch of it that part holds. A slice shares
 * the text's characters, so the first edit joins the parts it left as they were
 * instead of making their text again line by line: a second copy of the whole text.
 */
export function rememberDocText(doc: Text, text: string): void {
  rememberParts(doc, text);
  made = [new WeakRef(doc), ...made.filter((r) => r.deref() !== undefined)].slice(0, MADE_KEPT);
}

function rememberParts(doc: Text, text: string): void {
  texts.set(doc, text);
  const parts = doc.children;
  if (!parts) return;
  let at = 0;
  for (const part of parts) {
    if (!texts.has(part)) rememberParts(part, text.slice(at, at + part.length));
    at += part.length + 1;
  }
}

/** A document still around that was made from this very string, as an editor makes one from its host's text. */
export function docMadeFrom(text: string): Text | null {
  for (const ref of made) {
    const doc = ref.deref();
    // Lengths first: strings are compared by their characters only when equally long.
    if (doc && doc.length === text.length && sameText(texts.get(doc) ?? '', text)) return doc;
  }
  return null;
}

/**
 * Whether a document holds exactly `text`. Its parts are read one by one against the
 * text, so the document's own text, a rope of its parts, is never joined into one copy
 * of several megabytes; `text` is read where it stands (a text read from disk is one
 * string already). `like`, a document known to hold `text`, spares the reading of
 * every part the two share in the same place, as an edited document shares all but
 * the edited parts with the one it was edited from.
 */
export function docHolds(doc: Text, text: string, like: Text | null = null): boolean {
  return doc.length === text.length && holdsAt(doc, like?.length === text.length ? like : null, text, 0);
}

function holdsAt(doc: Text, like: Text | null, text: string, at: number): boolean {
  // `like` holds the stretch of `text` where `doc` starts.
  if (doc === like) return true;
  const parts = doc.children;
  if (!parts) return text.startsWith(textOfDoc(doc), at);
  const likeParts = like?.children ?? [];
  let j = 0;
  let likeAt = at;
  for (const part of parts) {
    // The part of `like` that starts where this one does, if any.
    while (j < likeParts.length && likeAt < at) likeAt += likeParts[j++].length + 1;
    const alike = likeAt === at && likeParts[j]?.length === part.length ? likeParts[j] : null;
    if (!holdsAt(part, alike, text, at)) return false;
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
