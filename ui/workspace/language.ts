// The syntax language of a text tab: the one the user chose, else the one its file
// name suggests.
import { languageForPath } from '../editor/languages';

export function languageOfTab(tab: { name: string; path: string | null; language?: string }): string {
  return tab.language || languageForPath(tab.path ?? tab.name);
}
