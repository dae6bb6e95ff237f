// The syntax languages the editor can colour: fenced code blocks in Markdown pick
// theirs by the info string, other text files by name or by the user's choice.
import { LanguageDescription, type LanguageSupport } from '@codemirror/language';
import { languages } from '@codemirror/language-data';

export const PLAIN_TEXT = 'Plain Text';

// Two of the library's entries are replaced by our own, under the same names and file
// types. Its Markdown entry would keep its ready-made Markdown support, and with it the
// HTML, CSS and JavaScript parsers, in the editor's first load; ours is the same
// language, with those parsers loaded when a note first shows HTML. Its JSON entry's
// parser reads every blank as a token of its own; ours reads a run of them as one.
const OWN_LOADS: Readonly<Partial<Record<string, () => Promise<LanguageSupport>>>> = {
  Markdown: async () => (await import('./editorMarkdown')).plainMarkdown(),
  JSON: async () => (await import('./jsonLanguage')).json(),
};

const withOwnEntries = (list: readonly LanguageDescription[]) =>
  list.map((l) => {
    const load = OWN_LOADS[l.name];
    return load
      ? LanguageDescription.of({ name: l.name, alias: l.alias, extensions: l.extensions, filename: l.filename, load })
      : l;
  });

/**
 * In matching order: the first entry that fits a name or a file wins. The library's
 * list, then two languages it lacks. The open dialog's file types come from here too.
 */
export const languageList: readonly LanguageDescription[] = [
  ...withOwnEntries(languages),
  LanguageDescription.of({
    name: 'Astro',
    extensions: ['astro'],
    load: async () => (await import('@codemirror/lang-html')).html({ selfClosingTags: true }),
  }),
  LanguageDescription.of({
    name: 'DBML',
    extensions: ['dbml'],
    load: async () => (await import('./dbml')).dbml(),
  }),
];

/** The display name of the language for a file, by its base name; "Plain Text" when none fits. */
export function languageForPath(path: string | null | undefined): string {
  if (!path) return PLAIN_TEXT;
  const base = path.slice(Math.max(path.lastIndexOf('/'), path.lastIndexOf('\\')) + 1);
  return LanguageDescription.matchFilename(languageList, base)?.name ?? PLAIN_TEXT;
}

/** Loads a language by display name; none for plain text, unknown names and failed loads. */
export async function loadLanguage(name: string | null | undefined): Promise<LanguageSupport | null> {
  if (!name || name === PLAIN_TEXT) return null;
  const entry = languageList.find((l) => l.name === name);
  if (!entry) return null;
  try {
    return await entry.load();
  } catch {
    return null;
  }
}

/** The chooser's entries: "Plain Text" first, then every distinct name in the locale's order. */
export function languageChoices(): string[] {
  const collator = new Intl.Collator();
  const names = [...new Set(languageList.map((l) => l.name))].filter((n) => n !== PLAIN_TEXT).sort(collator.compare);
  return [PLAIN_TEXT, ...names];
}
