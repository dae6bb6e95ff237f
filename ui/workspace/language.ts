// The syntax language of a text tab: the one the user chose, else the one its file
// name suggests.
import { LanguageDescription } from '@codemirror/language';
import { languages } from '@codemirror/language-data';
import { baseName } from '../documents/paths';

export function languageOfTab(tab: { name: string; path: string | null; language?: string }): string {
  if (tab.language) return tab.language;
  const name = baseName(tab.path ?? tab.name);
  return LanguageDescription.matchFilename(languages, name)?.name ?? 'Plain Text';
}
