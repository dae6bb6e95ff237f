import { readFileSync, readdirSync, writeFileSync, mkdirSync } from 'node:fs';
import { join } from 'node:path';
import { load as loadYaml } from 'js-yaml';
import { afterEach, describe, expect, it, vi } from 'vitest';
import {
  cleanTag,
  formatLocalTime,
  idFromFileName,
  isUlid,
  newEntryMeta,
  newEntryText,
  parseKbEntry,
  parseTags,
  quoteFrontMatterValue,
  titleFallback,
  ulidFromTime,
  unquoteFrontMatterValue,
  writeFrontMatter,
  type KbEntryMeta,
  type KbNote,
} from './model';

const fixtures = join(__dirname, '../../tests/fixtures/kb');
const NOW = new Date(Date.UTC(2026, 0, 2, 3, 4, 5));

describe('ids', () => {
  it.each([
    [0, [0, 0, 0, 0, 0, 0, 0, 0, 0, 0], '00000000000000000000000000'],
    [1, [], '00000000010000000000000000'],
    [0, [255, 0, 0, 0, 0, 0, 0, 0, 0, 0], '0000000000ZW00000000000000'],
    [-5, [1], '00000000000400000000000000'],
    [1718000000000.9, [1, 2, 3, 4, 5, 6, 7, 8, 9, 10], '01J00CF700041061050R3GG28A'],
  ])('ulidFromTime(%s, %j) = %s', (ms, bytes, id) => {
    expect(ulidFromTime(ms, bytes)).toBe(id);
    expect(isUlid(id)).toBe(true);
  });

  it('tells ids from other names', () => {
    expect(isUlid('01JCF3ZK8Q5V2M7XWE9R4T6YHN')).toBe(true);
    expect(isUlid('01jcf3zk8q5v2m7xwe9r4t6yhn')).toBe(false);
    expect(isUlid('01JCF3ZK8Q5V2M7XWE9R4T6YHI')).toBe(false);
    expect(isUlid('01JCF3ZK8Q5V2M7XWE9R4T6YH')).toBe(false);
    expect(idFromFileName('C:\\kb\\01JCF3ZK8Q5V2M7XWE9R4T6YHN.MD')).toBe('01JCF3ZK8Q5V2M7XWE9R4T6YHN');
    expect(idFromFileName('/kb/sub/01JCF3ZK8Q5V2M7XWE9R4T6YHN.md')).toBe('01JCF3ZK8Q5V2M7XWE9R4T6YHN');
    expect(idFromFileName('/kb/01JCF3ZK8Q5V2M7XWE9R4T6YHN (conflict A 1).md')).toBe('');
    expect(idFromFileName(null)).toBe('');
    const id = newUlidAt(NOW);
    expect(id.slice(0, 10)).toBe(ulidFromTime(NOW.getTime(), []).slice(0, 10));
  });
});

function newUlidAt(d: Date): string {
  const text = newEntryText();
  const m = /^id: (\S+)$/m.exec(text);
  expect(m).not.toBeNull();
  expect(isUlid(m![1])).toBe(true);
  return ulidFromTime(d.getTime(), []);
}

describe('formatLocalTime', () => {
  afterEach(() => vi.unstubAllEnvs());
  // The zone is read when a date is first made in it; each case runs in a child
  // process would be cleaner, but Node reads TZ again after it changes.
  it.each([
    ['Asia/Bangkok', Date.UTC(2024, 5, 5, 2, 5, 7), '2024-06-05T09:05:07+07:00'],
    ['America/St_Johns', Date.UTC(2024, 0, 15, 12, 0, 9), '2024-01-15T08:30:09-03:30'],
    ['UTC', Date.UTC(2024, 1, 29, 23, 59, 59, 999), '2024-02-29T23:59:59+00:00'],
  ])('in %s', (zone, ms, text) => {
    vi.stubEnv('TZ', zone);
    expect(formatLocalTime(new Date(ms))).toBe(text);
  });
});

describe('values', () => {
  it.each([
    ['plain words', 'plain words'],
    ['', '""'],
    [' padded', '" padded"'],
    ['a: b', '"a: b"'],
    ['- item', '"- item"'],
    ['#x', '"#x"'],
    ['&a', '"&a"'],
    [']', '"]"'],
    ['2024', '"2024"'],
    ['true', '"true"'],
    ['~', '"~"'],
    ['1.5e3', '"1.5e3"'],
    ['2024-06-05 notes', '"2024-06-05 notes"'],
    ['a\u2028b', '"a\\u2028b"'],
    ['line\nid: 01JCF3ZK8Q5V2M7XWE9R4T6YHN', '"line\\nid: 01JCF3ZK8Q5V2M7XWE9R4T6YHN"'],
    ['บันทึก ภาษาไทย', 'บันทึก ภาษาไทย'],
    ['01JCF3ZK8Q5V2M7XWE9R4T6YHN', '01JCF3ZK8Q5V2M7XWE9R4T6YHN'],
  ])('%j is written as %s and read back', (value, written) => {
    expect(quoteFrontMatterValue(value)).toBe(written);
    expect(unquoteFrontMatterValue(` ${written} `)).toBe(value);
  });

  it('unquotes a broken literal by dropping its quotes', () => {
    expect(unquoteFrontMatterValue('"a \\q b"')).toBe('a \\q b');
    expect(unquoteFrontMatterValue('"open')).toBe('open');
  });

  it.each([
    ['[a, b]', ['a', 'b']],
    ['[ "a b" , \'c\' ,, ]', ['a b', 'c']],
    ['one', ['one']],
    ['[]', []],
  ])('parseTags(%j)', (text, tags) => expect(parseTags(text)).toEqual(tags));

  it.each([
    ['  my  tag , x ', 'my-tag-x'],
    ['-lead-', 'lead'],
    ['a]\n"id: x', 'a-id:-x'],
    ['[q]\\', 'q'],
    ['ไทย', 'ไทย'],
    [' ,, ', ''],
  ])('cleanTag(%j) = %j', (text, tag) => expect(cleanTag(text)).toBe(tag));

  it('titleFallback', () => {
    expect(titleFallback('\n## Heading two\nmore')).toBe('Heading two');
    expect(titleFallback('\n\n\n')).toBe('Untitled');
    expect(titleFallback('x'.repeat(70))).toBe('x'.repeat(60));
  });
});

describe('reading and writing', () => {
  const id = '01JCF3ZK8Q5V2M7XWE9R4T6YHN';

  it('reads every fixture note as the page expects', () => {
    const expected = JSON.parse(readFileSync(join(fixtures, 'expected/page-read.json'), 'utf8')) as {
      notes: Array<{ file: string; meta: KbEntryMeta; body: string }>;
    };
    const now = formatLocalTime(NOW);
    for (const note of expected.notes) {
      const text = readFileSync(join(fixtures, 'notes', note.file), 'utf8');
      const got = parseKbEntry(text, 'Untitled', NOW, note.file);
      const meta = { ...note.meta };
      if (meta.created === '<now>') meta.created = now;
      if (meta.updated === '<now>') meta.updated = now;
      expect({ file: note.file, ...got }, note.file).toEqual({ file: note.file, meta, body: note.body });
    }
  });

  it('writes the header in its fixed layout', () => {
    const meta = { ...newEntryMeta(NOW, { id, title: 'A: b', tags: [' x ', '', 'z'], source: 'web' }), schema: 1 };
    meta.created = '2024-06-05T09:05:07+07:00';
    meta.updated = meta.created;
    meta.extra = ['custom: 1', '  more'];
    expect(writeFrontMatter({ meta, body: '\n\nBody\r\nline' })).toBe(
      [
        '---',
        `id: ${id}`,
        'schema: 2',
        'title: "A: b"',
        'tags: [x, z]',
        'type: personal',
        'created: "2024-06-05T09:05:07+07:00"',
        'updated: "2024-06-05T09:05:07+07:00"',
        'source: web',
        'status: inbox',
        'custom: 1',
        '  more',
        '---',
        'Body\r\nline',
      ].join('\n'),
    );
  });

  it('keeps unknown keys with their continuation lines and drops indented lines under known keys', () => {
    const text = '---\r\ntitle: T\r\n  dropped\r\nschema: 1\r\nid: ' + id + '\r\nfoo: bar\r\n  kept\r\nloose words\r\n  kept too\r\n\r\n---\r\nbody';
    const note = parseKbEntry(text, 'Untitled', NOW);
    expect(note.meta.schema).toBe(2);
    expect(note.meta.extra).toEqual(['foo: bar', '  kept', 'loose words', '  kept too']);
    expect(note.body).toBe('body');
    const again = writeFrontMatter(note);
    expect(again).toMatch(/status: curated\nfoo: bar\n {2}kept\nloose words\n {2}kept too\n---\nbody$/);
    expect(again).not.toContain('dropped');
  });

  it('takes the id from a file name and writes it', () => {
    const note = parseKbEntry('---\ntitle: x\n---\nb', 'Untitled', NOW, `/kb/${id}.md`);
    expect(writeFrontMatter(note)).toMatch(new RegExp(`^---\\nid: ${id}\\nschema: 2\\ntitle: x\\n`));
  });

  it.each([
    ['--- \nx', false],
    ['---\ntitle: T\n---', true],
    ['---\ntitle: T\n--- \t\r\nb', true],
    ['---\ntitle: T\n---\u2028\nb', false],
    ['---\ntitle: T\rnot a line\n---x\n', false],
  ])('finds the header of %j: %s', (text, has) => {
    expect(parseKbEntry(text, 'D', NOW).meta.title === 'T').toBe(has);
  });
});

// Values that must come back exactly as written, through this reader, any YAML
// reader and the native reader (which reads the committed files in its own test).
const HOSTILE: Array<{ file: string; title: string; tags: string[]; type: string; source: string }> = [
  { file: 'line-breaks', title: 'one\ntwo\rthree\r\nfour', tags: ['a\nid: 01JCF3ZK8Q5V2M7XWE9R4T6YHN', 'b\rc'], type: 'personal', source: 'x\ny' },
  { file: 'separators', title: 'para\u2028graph\u2029end\u0085', tags: ['u\u2028v'], type: 'work', source: '' },
  { file: 'header-lines', title: '---', tags: ['---', 'id: 01JCF3ZK8Q5V2M7XWE9R4T6YHN'], type: '---', source: 'id: 01JCF3ZK8Q5V2M7XWE9R4T6YHN' },
  { file: 'brackets-quotes', title: '] "q" \'s\' \\', tags: ['x]', '"q"', "'s'", 'a\\b', '[y', '{z}'], type: ']', source: '"' },
  { file: 'indicators', title: '#x', tags: ['#x', '&a', '*b', '!c', '%d', '@e', '`f', '|g', '>h', '?i', ':j'], type: '&a', source: '#x' },
  { file: 'scalars', title: '2024', tags: ['2024', 'true', '~', 'null', '1.5', '0x1F', 'yes', '.inf'], type: 'true', source: '~' },
  { file: 'comments-colons', title: 'a # b: c', tags: ['a#b', 'k:v'], type: 'a: b', source: 'x #y' },
  { file: 'thai', title: 'บันทึกการเดินทาง เชียงใหม่', tags: ['เชียงใหม่', 'การเดินทาง'], type: 'work-share', source: 'ไลน์' },
  { file: 'controls', title: 'tab\there\u0001\u007f', tags: ['t\tx', '\u0000'], type: 'personal', source: '\u001b[1m' },
];
const HOSTILE_ID = '01JCF3ZK8Q5V2M7XWE9R4T6YHN';
const HOSTILE_TIME = '2024-06-05T09:05:07+07:00';

function hostileNote(c: (typeof HOSTILE)[number]): KbNote {
  const meta = newEntryMeta(NOW, { id: HOSTILE_ID, title: c.title, tags: c.tags, type: c.type, source: c.source, status: 'curated' });
  meta.created = HOSTILE_TIME;
  meta.updated = HOSTILE_TIME;
  return { meta, body: 'Body.\n' };
}

describe('hostile values', () => {
  const dir = join(fixtures, 'written');
  const expectedFile = join(dir, 'expected.json');

  it('match the committed files the native reader checks', () => {
    const expected = HOSTILE.map((c) => ({
      file: `${c.file}.md`,
      id: HOSTILE_ID,
      title: c.title,
      tags: c.tags.map(cleanTag).filter(Boolean),
      type: c.type,
      source: c.source,
      status: 'curated',
      created: HOSTILE_TIME,
      updated: HOSTILE_TIME,
      keys: ['id', 'schema', 'title', 'tags', 'type', 'created', 'updated', ...(c.source.trim() ? ['source'] : []), 'status'],
      body: 'Body.\n',
    }));
    if (process.env.PENRIK_WRITE_FIXTURES === '1') {
      mkdirSync(dir, { recursive: true });
      for (const c of HOSTILE) writeFileSync(join(dir, `${c.file}.md`), writeFrontMatter(hostileNote(c)));
      writeFileSync(expectedFile, JSON.stringify({ notes: expected }, null, 1) + '\n');
    }
    expect(JSON.parse(readFileSync(expectedFile, 'utf8'))).toEqual({ notes: expected });
    for (const c of HOSTILE) {
      expect(readFileSync(join(dir, `${c.file}.md`), 'utf8'), c.file).toBe(writeFrontMatter(hostileNote(c)));
    }
    expect(readdirSync(dir).sort()).toEqual([...HOSTILE.map((c) => `${c.file}.md`), 'expected.json'].sort());
  });

  it.each(HOSTILE)('$file reads back as written through this reader and YAML', (c) => {
    const text = writeFrontMatter(hostileNote(c));
    const tags = c.tags.map(cleanTag).filter(Boolean);
    const note = parseKbEntry(text, 'Untitled', NOW);
    expect(note.meta).toEqual({ ...hostileNote(c).meta, tags, extra: [] });
    expect(note.body).toBe('Body.\n');
    expect(writeFrontMatter(note)).toBe(text);

    const header = text.slice(4, text.indexOf('\n---\n') + 1);
    const yaml = loadYaml(header) as Record<string, unknown>;
    const want: Record<string, unknown> = { id: HOSTILE_ID, schema: 2, title: c.title, tags, type: c.type, created: HOSTILE_TIME, updated: HOSTILE_TIME, status: 'curated' };
    if (c.source.trim()) want.source = c.source;
    expect(yaml).toEqual(want);
  });
});
