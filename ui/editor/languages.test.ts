import { StringStream } from '@codemirror/language';
import { describe, expect, it } from 'vitest';
import { OPEN_FILE_FILTERS } from '../documents/kinds';
import { languageOfTab } from '../workspace/language';
import { dbmlMode } from './dbml';
import { languageList, loadLanguage } from './languages';

describe('one list of languages', () => {
  it('the open dialog offers a file type for every language the editor colours', () => {
    for (const l of languageList.filter((entry) => entry.extensions.length > 0)) {
      expect(OPEN_FILE_FILTERS).toContainEqual({ name: l.name, extensions: [...l.extensions] });
    }
  });

  it.each([
    ['page.astro', 'Astro'],
    ['schema.dbml', 'DBML'],
    ['main.py', 'Python'],
    ['notes.md', 'Markdown'],
    ['README', 'Plain Text'],
  ])('%s opens coloured as %s', async (name, language) => {
    expect(languageOfTab({ name, path: `/p/${name}` })).toBe(language);
    if (language !== 'Plain Text') expect(await loadLanguage(language)).not.toBeNull();
  });
});

/** The styled tokens of DBML lines, as [text, style]. */
function tokens(lines: string[]): Array<[string, string]> {
  const state = dbmlMode.startState!(4);
  const out: Array<[string, string]> = [];
  for (const line of lines) {
    const stream = new StringStream(line, 4, 4);
    while (!stream.eol()) {
      const style = dbmlMode.token(stream, state);
      if (style) out.push([stream.current(), style]);
      stream.start = stream.pos;
    }
  }
  return out;
}

describe('DBML colouring', () => {
  it('a column in a table is a property and its type a type name', () => {
    expect(tokens(['Table users {', '  id integer [pk, note: "key"]', '}'])).toEqual([
      ['Table', 'keyword'],
      ['users', 'variableName.definition'],
      ['{', 'brace'],
      ['id', 'propertyName'],
      ['integer', 'typeName'],
      ['[', 'squareBracket'],
      ['pk', 'keyword'],
      [',', 'punctuation'],
      ['note', 'keyword'],
      [':', 'punctuation'],
      ['"key"', 'variableName'],
      [']', 'squareBracket'],
      ['}', 'brace'],
    ]);
  });

  it('colours, numbers, comments and strings', () => {
    expect(tokens(["Project p { color: #3498db // blue", "  Note: '''", "text''' -1.5 /* a", 'b */ }'])).toEqual([
      ['Project', 'keyword'],
      ['p', 'variableName.definition'],
      ['{', 'brace'],
      ['color', 'variableName'],
      [':', 'punctuation'],
      ['#3498db', 'atom'],
      ['// blue', 'comment'],
      ['Note', 'keyword'],
      [':', 'punctuation'],
      ["'''", 'string'],
      ["text'''", 'string'],
      ['-1.5', 'number'],
      ['/*', 'comment'],
      [' a', 'comment'],
      ['b */', 'comment'],
      ['}', 'brace'],
    ]);
  });
});
