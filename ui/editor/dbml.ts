// Colouring of DBML (database markup) files: a line-based stream mode that knows
// comments, strings, blocks and the names of tables, columns and their types.
import { LanguageSupport, StreamLanguage, type StreamParser, type StringStream } from '@codemirror/language';

type BlockKind = 'table' | 'enum' | 'indexes' | 'other';

interface DbmlState {
  inComment: boolean;
  inTripleString: boolean;
  blocks: BlockKind[];
  awaited: BlockKind | null;
  squareDepth: number;
  expectName: boolean;
  namesOnLine: number;
}

const SETTING_WORDS = new Set([
  'pk',
  'primary',
  'key',
  'increment',
  'not',
  'unique',
  'default',
  'ref',
  'note',
  'name',
  'type',
  'delete',
  'update',
  'cascade',
  'restrict',
  'set',
  'no',
  'action',
  'headercolor',
  'color',
]);
const BLOCK_WORDS = new Set(['project', 'table', 'enum', 'ref', 'tablegroup', 'tablepartial', 'records']);
const ATOMS = new Set(['null', 'true', 'false']);

function currentBlock(state: DbmlState): BlockKind | null {
  return state.blocks.length > 0 ? state.blocks[state.blocks.length - 1] : null;
}

/** The style of a name by its place: defined, column, type or plain name. */
function nameStyle(state: DbmlState): string {
  state.namesOnLine++;
  if (state.expectName) {
    state.expectName = false;
    return 'variableName.definition';
  }
  const block = currentBlock(state);
  if (block === 'table') {
    if (state.namesOnLine === 1) return 'propertyName';
    if (state.namesOnLine === 2) return 'typeName';
    return 'variableName';
  }
  if (block === 'enum' && state.namesOnLine === 1) return 'propertyName';
  return 'variableName';
}

function readQuoted(stream: StringStream, quote: string): void {
  let c: string | void;
  while ((c = stream.next()) != null) {
    if (c === '\\') stream.next();
    else if (c === quote) return;
  }
}

function word(stream: StringStream, state: DbmlState, text: string): string | null {
  const w = text.toLowerCase();
  if (state.squareDepth > 0) {
    if (ATOMS.has(w)) return 'atom';
    if (SETTING_WORDS.has(w)) return 'keyword';
    return 'variableName';
  }
  if (w === 'as') {
    state.expectName = true;
    return 'keyword';
  }
  if (state.expectName) {
    state.expectName = false;
    state.namesOnLine++;
    return 'variableName.definition';
  }
  if (state.blocks.length === 0 && BLOCK_WORDS.has(w)) {
    state.awaited = w === 'table' || w === 'tablepartial' ? 'table' : w === 'enum' ? 'enum' : 'other';
    state.expectName = true;
    return 'keyword';
  }
  if (w === 'note' && state.namesOnLine === 0 && stream.match(/^\s*[:{]/, false)) {
    state.awaited = 'other';
    state.namesOnLine++;
    return 'keyword';
  }
  if (w === 'indexes' && currentBlock(state) === 'table' && state.namesOnLine === 0 && stream.match(/^\s*\{/, false)) {
    state.awaited = 'indexes';
    state.namesOnLine++;
    return 'keyword';
  }
  if (ATOMS.has(w)) return 'atom';
  return nameStyle(state);
}

export const dbmlMode: StreamParser<DbmlState> = {
  name: 'dbml',
  startState: () => ({
    inComment: false,
    inTripleString: false,
    blocks: [],
    awaited: null,
    squareDepth: 0,
    expectName: false,
    namesOnLine: 0,
  }),
  copyState: (s) => ({ ...s, blocks: [...s.blocks] }),
  token(stream, state) {
    if (state.inComment) {
      if (stream.match(/^.*?\*\//)) state.inComment = false;
      else stream.skipToEnd();
      return 'comment';
    }
    if (state.inTripleString) {
      if (stream.match(/^.*?'''/)) state.inTripleString = false;
      else stream.skipToEnd();
      return 'string';
    }
    if (stream.sol()) {
      state.namesOnLine = 0;
      state.squareDepth = 0;
    }
    if (stream.eatSpace()) return null;
    if (stream.match('//')) {
      stream.skipToEnd();
      return 'comment';
    }
    if (stream.match('/*')) {
      state.inComment = true;
      return 'comment';
    }
    if (stream.match("'''")) {
      state.inTripleString = true;
      return 'string';
    }
    const ch = stream.next() as string;
    if (ch === "'") {
      readQuoted(stream, "'");
      return 'string';
    }
    if (ch === '"') {
      readQuoted(stream, '"');
      return nameStyle(state);
    }
    if (ch === '`') {
      readQuoted(stream, '`');
      return 'string.special';
    }
    if (ch === '#' && stream.match(/^[0-9a-fA-F]{3,8}\b/)) return 'atom';
    if (/[-\d]/.test(ch)) {
      stream.backUp(1);
      if (stream.match(/^-?\d+(?:\.\d+)?/)) return 'number';
      stream.next();
    }
    if (ch === '{') {
      state.blocks.push(state.awaited ?? 'other');
      state.awaited = null;
      state.expectName = false;
      return 'brace';
    }
    if (ch === '}') {
      state.blocks.pop();
      return 'brace';
    }
    if (ch === '[') {
      state.squareDepth++;
      state.expectName = false;
      return 'squareBracket';
    }
    if (ch === ']') {
      state.squareDepth = Math.max(0, state.squareDepth - 1);
      return 'squareBracket';
    }
    if (ch === '(' || ch === ')') return 'paren';
    if (ch === '<') {
      stream.eat('>');
      return 'operator';
    }
    if (ch === '>' || ch === '-') return 'operator';
    if (ch === ':' || ch === ',' || ch === '.') {
      if (ch === ':') state.expectName = false;
      return 'punctuation';
    }
    if (/[A-Za-z_]/.test(ch)) {
      stream.eatWhile(/\w/);
      return word(stream, state, stream.current());
    }
    return null;
  },
  languageData: {
    commentTokens: { line: '//', block: { open: '/*', close: '*/' } },
    closeBrackets: { brackets: ['(', '[', '{', "'", '"', '`'] },
  },
};

export const dbmlLanguage = StreamLanguage.define(dbmlMode);

export function dbml(): LanguageSupport {
  return new LanguageSupport(dbmlLanguage);
}
