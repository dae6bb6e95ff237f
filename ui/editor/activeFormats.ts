// The formats in force at the selection, as the formatting toolbar lights them.

export type FormatName =
  | 'bold'
  | 'italic'
  | 'strike'
  | 'highlight'
  | 'inlineCode'
  | 'bulletList'
  | 'numberedList'
  | 'taskList'
  | 'blockquote';

export const FORMAT_NAMES: readonly FormatName[] = [
  'bold',
  'italic',
  'strike',
  'highlight',
  'inlineCode',
  'bulletList',
  'numberedList',
  'taskList',
  'blockquote',
];

export interface ActiveFormats {
  formats: ReadonlySet<FormatName>;
  /** Heading level (1 to 6) of the line holding the selection's start; 0 for none. */
  heading: number;
}

export const EMPTY_ACTIVE_FORMATS: ActiveFormats = Object.freeze({
  formats: new Set<FormatName>(),
  heading: 0,
});

/** Same heading and the same names in the set: receivers use this to skip repaints. */
export function activeFormatsEqual(a: ActiveFormats, b: ActiveFormats): boolean {
  if (a === b) return true;
  if (a.heading !== b.heading || a.formats.size !== b.formats.size) return false;
  for (const f of a.formats) if (!b.formats.has(f)) return false;
  return true;
}
