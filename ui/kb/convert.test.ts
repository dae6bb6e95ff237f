import { execFileSync } from 'node:child_process';
import { mkdirSync, mkdtempSync, readdirSync, readFileSync, renameSync, rmSync, statSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { dirname, join, relative } from 'node:path';
import { afterEach, describe, expect, it } from 'vitest';
import type { KbEntry } from './commands';
import {
  conversionId,
  conversionRelativePath,
  conversionSummary,
  convertOlderEntries,
  healFrontMatter,
  parseCreatedMs,
  rewriteEntryLinks,
  type ConversionIo,
} from './convert';
import { idFromFileName, parseKbEntry } from './model';

describe('creation times', () => {
  it.each([
    ['2024-06-05T09:05:07+07:00', Date.UTC(2024, 5, 5, 2, 5, 7)],
    ['2024-06-05T09:05:07.123456-03:30', Date.UTC(2024, 5, 5, 12, 35, 7, 123)],
    ['2024-06-05T09:05:07Z', Date.UTC(2024, 5, 5, 9, 5, 7)],
    ['2024-06-05t09:05:07z', Date.UTC(2024, 5, 5, 9, 5, 7)],
    ['2024-06-05T09:05:07', Date.UTC(2024, 5, 5, 9, 5, 7)],
    ['2024-06-05 09:05:07', Date.UTC(2024, 5, 5, 9, 5, 7)],
    ['2024-06-05', Date.UTC(2024, 5, 5)],
    ['2024-02-30', 0],
    ['2024-06-05T25:00:00Z', 0],
    ['June 5, 2024', 0],
    ['2024-06-05T09:05', 0],
    ['1960-01-01', 0],
    ['', 0],
  ])('%j gives %d', (text, ms) => expect(parseCreatedMs(text)).toBe(ms));
});

describe('header repair', () => {
  const ID = '01J00CF700041061050R3GG28A';
  it.each([
    ['no header', 'body\n', `---\nid: ${ID}\nschema: 2\ntitle: My note\n---\nbody\n`],
    ['no header, CRLF', 'a\r\nb', `---\r\nid: ${ID}\r\nschema: 2\r\ntitle: My note\r\n---\r\na\r\nb`],
    [
      'old id and schema lines in any case go; the rest stays as it was',
      '---\ntitle:  T \nID : x\nidea: keep\nSchema:9\ntags: [a]\n---   \nbody',
      `---\nid: ${ID}\nschema: 2\ntitle:  T \nidea: keep\ntags: [a]\n---\nbody`,
    ],
    ['CRLF header', '\ufeff---\r\ntitle: T\r\n---\r\nb\r\n', `\ufeff---\r\nid: ${ID}\r\nschema: 2\r\ntitle: T\r\n---\r\nb\r\n`],
    ['closing line at the end', '---\ntitle: T\n---', `---\nid: ${ID}\nschema: 2\ntitle: T\n---`],
  ])('%s', (_name, text, healed) => expect(healFrontMatter(text, ID, 'My note')).toBe(healed));
});

describe('links', () => {
  const renames = new Map([['My note.md', 'NEW.md']]);
  it.each([
    ['[a](My%20note.md#part-2)', '[a](NEW.md#part-2)'],
    ['[a](./My note.md)', '[a](./NEW.md)'],
    ['[a](<My note.md>)', '[a](NEW.md)'],
    ['[a](./<My note.md>#x) and [b](My note.md)', '[a](./NEW.md#x) and [b](NEW.md)'],
    ['[a](my note.md)', '[a](my note.md)'],
    ['[a](sub/My note.md)', '[a](sub/My note.md)'],
    ['[a](My note.md.bak)', '[a](My note.md.bak)'],
  ])('%s', (text, out) => expect(rewriteEntryLinks(text, renames)).toBe(out));
});

describe('ids', () => {
  it('agree with an independent SHA-256 and ULID computation', async () => {
    const cases: Array<[string, string]> = [
      ['---\ncreated: "2024-06-05T09:05:07+07:00"\n---\n', 'My note.md'],
      ['---\ncreated: 2024-06-05T09:05:07\n---\n', 'ไทย/บันทึก.md'],
      ['no header', 'sub/x.md'],
    ];
    const script = `
import hashlib, json, sys
A = '0123456789ABCDEFGHJKMNPQRSTVWXYZ'
out = []
for ms, rel in json.loads(sys.argv[1]):
    t = ms; s = ''
    for _ in range(10):
        s = A[t % 32] + s; t //= 32
    n = int.from_bytes(hashlib.sha256(rel.encode('utf-8')).digest()[:10], 'big'); r = ''
    for _ in range(16):
        r = A[n % 32] + r; n //= 32
    out.append(s + r)
print(json.dumps(out))`;
    const input = [
      [Date.UTC(2024, 5, 5, 2, 5, 7), 'My note.md'],
      [Date.UTC(2024, 5, 5, 9, 5, 7), 'ไทย/บันทึก.md'],
      [0, 'sub/x.md'],
    ];
    const want = JSON.parse(execFileSync('python3', ['-c', script, JSON.stringify(input)], { encoding: 'utf8' }));
    expect(await Promise.all(cases.map(([text, rel]) => conversionId(text, rel)))).toEqual(want);
    expect(conversionRelativePath('C:\\KB\\', 'c:\\kb\\Sub\\A.md')).toBe('Sub/A.md');
    expect(conversionRelativePath('/kb', '/other/A.md')).toBe('/other/A.md');
  });
});

// --- whole runs over files in memory ----------------------------------------------------

type Files = Map<string, string>;

function entries(files: Files): KbEntry[] {
  return [...files.keys()]
    .filter((p) => p.endsWith('.md'))
    .sort()
    .map((path) => {
      const filename = path.slice(path.lastIndexOf('/') + 1);
      const conflict = / \(conflict [^)]*\)\.md$/.exec(filename);
      const note = parseKbEntry(files.get(path)!, '', new Date(0));
      const fileId = idFromFileName(path);
      const e: KbEntry = {
        path,
        filename,
        title: note.meta.title,
        tags: [],
        type: 'personal',
        status: 'curated',
        createdMs: 0,
        updatedMs: 0,
        id: note.meta.id,
        needsConversion: !(fileId && note.meta.id === fileId),
      };
      if (conflict) e.conflictOf = filename.slice(0, conflict.index) + '.md';
      return e;
    });
}

/** Files in memory, removals listed in `trash`. */
function memoryIo(files: Files, trash: string[]): ConversionIo {
  return {
    list: async () => entries(files),
    read: async (p: string) => {
      const t = files.get(p);
      if (t === undefined) throw new Error(`missing ${p}`);
      return t;
    },
    write: async (p: string, text: string, expect: string) => {
      const there = files.get(p);
      if (there !== undefined && there !== '' && there !== expect && there !== text) files.set(`${p} (conflict)`, there);
      files.set(p, text);
    },
    remove: async (p: string) => {
      if (!files.delete(p)) throw new Error(`missing ${p}`);
      trash.push(p);
    },
    exists: async (p: string) => files.has(p),
  };
}

function startingFiles(): Files {
  return new Map([
    ['/kb/My note.md', '---\ntitle: My note\ncreated: "2024-06-05T09:05:07+07:00"\nidea: keep me\n---\nSee [other](Other.md).\n'],
    ['/kb/Other.md', 'Back to [mine](My%20note.md#part) and [me](./Other.md).\n'],
    ['/kb/sub/Far.md', 'Link [there](My note.md) stays.\n'],
    ['/kb/01HZZZZZZZZZZZZZZZZZZZZZZZ.md', '---\ntitle: Named\n---\nhealed in place\n'],
    ['/kb/Plan (conflict LAPTOP 1718000001).md', 'a copy\n'],
  ]);
}

describe('converting a folder', () => {
  async function uninterrupted() {
    const files = startingFiles();
    const trash: string[] = [];
    const result = await convertOlderEntries('/kb', memoryIo(files, trash));
    return { files, trash, result };
  }

  it('renames every entry to its id, repairs headers and follows links in the same folder', async () => {
    const { files, trash, result } = await uninterrupted();
    expect(result).toEqual({ converted: 3, healed: 1, skippedConflicts: 1, failed: [] });
    const mine = await conversionId(startingFiles().get('/kb/My note.md')!, 'My note.md');
    const other = await conversionId(startingFiles().get('/kb/Other.md')!, 'Other.md');
    expect(mine.slice(0, 10)).toBe(await conversionId('---\ncreated: 2024-06-05T02:05:07Z\n---', 'x').then((x) => x.slice(0, 10)));
    expect(other.slice(0, 10)).toBe('0000000000');
    expect(files.get(`/kb/${mine}.md`)).toBe(
      `---\nid: ${mine}\nschema: 2\ntitle: My note\ncreated: "2024-06-05T09:05:07+07:00"\nidea: keep me\n---\nSee [other](${other}.md).\n`,
    );
    expect(files.get(`/kb/${other}.md`)).toBe(
      `---\nid: ${other}\nschema: 2\ntitle: Other\n---\nBack to [mine](${mine}.md#part) and [me](./${other}.md).\n`,
    );
    const far = await conversionId('', 'sub/Far.md');
    expect(files.get(`/kb/sub/${far}.md`)).toBe(`---\nid: ${far}\nschema: 2\ntitle: Far\n---\nLink [there](My note.md) stays.\n`);
    expect(files.get('/kb/01HZZZZZZZZZZZZZZZZZZZZZZZ.md')).toMatch(/^---\nid: 01HZZZZZZZZZZZZZZZZZZZZZZZ\nschema: 2\ntitle: Named\n---\n/);
    expect(files.has('/kb/Plan (conflict LAPTOP 1718000001).md')).toBe(true);
    expect(trash.sort()).toEqual(['/kb/My note.md', '/kb/Other.md', '/kb/sub/Far.md']);
    expect(conversionSummary(result, true)).toBe(
      'Converted 4 entries. 1 with two versions were left as they are: choose a version (the +1 badge in the list), then convert again.',
    );

    const again = await convertOlderEntries('/kb', memoryIo(files, []));
    expect(again).toEqual({ converted: 0, healed: 0, skippedConflicts: 1, failed: [] });
  });

  it('leaves an entry whose new name holds another text, and reports it', async () => {
    const files = startingFiles();
    const mine = await conversionId(files.get('/kb/My note.md')!, 'My note.md');
    files.set(`/kb/${mine}.md`, 'someone else\n');
    const result = await convertOlderEntries('/kb', memoryIo(files, []));
    expect(result.failed).toEqual([`My note: ${mine}.md already exists with different text`]);
    expect(files.get('/kb/My note.md')).toContain('See [other]');
    // The file at the new name is an entry of its own: repaired in place, never replaced.
    expect(files.get(`/kb/${mine}.md`)).toBe(`---\nid: ${mine}\nschema: 2\ntitle: ""\n---\nsomeone else\n`);
    // Links to the entry that stayed keep its old name.
    const other = await conversionId('', 'Other.md');
    expect(files.get(`/kb/${other}.md`)).toContain('[mine](My%20note.md#part)');
    expect(conversionSummary(result, false)).toMatch(/^Converted 4 entries\. 1 with .* Could not convert: My note: .*\. The sync afterwards did not finish; it will run again later\.$/);
  });
});

// --- whole runs over a temporary folder --------------------------------------------------

/** Every file under `dir`, by its path relative to `dir`. */
function tree(dir: string): Map<string, string> {
  const out = new Map<string, string>();
  const walk = (d: string) => {
    for (const name of readdirSync(d)) {
      const p = join(d, name);
      if (statSync(p).isDirectory()) walk(p);
      else out.set(relative(dir, p), readFileSync(p, 'utf8'));
    }
  };
  walk(dir);
  return out;
}

/**
 * The native checked save over a real file: a file that holds neither `expect` nor
 * the new text (an empty `expect` when none should be there) is first kept as a
 * conflict copy beside it; then the text is written whole.
 */
function checkedSave(path: string, text: string, expect: string): void {
  let disk = '';
  try {
    disk = readFileSync(path, 'utf8');
  } catch {
    /* no file yet */
  }
  const lf = (t: string) => t.replace(/\r\n/g, '\n');
  if (disk !== '' && lf(disk) !== lf(expect) && lf(disk) !== lf(text)) {
    const stem = path.replace(/\.md$/, '');
    for (let n = 1718000000; ; n++) {
      try {
        writeFileSync(`${stem} (conflict DEVICE ${n}).md`, disk, { flag: 'wx' });
        break;
      } catch (e) {
        if ((e as NodeJS.ErrnoException).code !== 'EEXIST') throw e;
      }
    }
  }
  writeFileSync(`${path}.part`, text);
  renameSync(`${path}.part`, path);
}

/**
 * The Knowledge Base in `root`, removals moved into `trash`; after `stopAfter`
 * writes and removals every further one fails, as if the run had stopped there.
 */
function folderIo(root: string, trash: string, stopAfter = Infinity): ConversionIo & { changes: number } {
  const change = () => {
    if (io.changes >= stopAfter) throw new Error('stopped');
    io.changes++;
  };
  const io = {
    changes: 0,
    list: async () => entries(new Map([...tree(root)].map(([rel, text]) => [join(root, rel), text]))),
    read: async (p: string) => readFileSync(p, 'utf8'),
    write: async (p: string, text: string, expect: string) => {
      change();
      checkedSave(p, text, expect);
    },
    remove: async (p: string) => {
      change();
      renameSync(p, join(trash, relative(root, p).replaceAll('/', '__')));
    },
    exists: async (p: string) => {
      try {
        statSync(p);
        return true;
      } catch {
        return false;
      }
    },
  };
  return io;
}

describe('converting a temporary folder', () => {
  const made: string[] = [];
  afterEach(() => {
    for (const dir of made.splice(0)) rmSync(dir, { recursive: true, force: true });
  });

  /** A fresh folder with the starting notes, each body marked, and an empty trash beside it. */
  function startingFolder(): { root: string; trash: string; marks: string[] } {
    const dir = mkdtempSync(join(tmpdir(), 'penrik-convert-'));
    made.push(dir);
    const root = join(dir, 'kb');
    const trash = join(dir, 'trash');
    mkdirSync(trash);
    const marks: string[] = [];
    for (const [path, text] of startingFiles()) {
      const file = join(root, path.slice('/kb/'.length));
      mkdirSync(dirname(file), { recursive: true });
      const mark = `mark-${marks.length}`;
      marks.push(mark);
      writeFileSync(file, `${text}${mark}\n`);
    }
    return { root, trash, marks };
  }

  it('a run stopped after each write or removal in turn, then run again, ends as an uninterrupted run with no body lost', async () => {
    const done = startingFolder();
    const total = folderIo(done.root, done.trash);
    expect(await convertOlderEntries(done.root, total)).toEqual({ converted: 3, healed: 1, skippedConflicts: 1, failed: [] });
    const want = { kb: tree(done.root), trash: tree(done.trash) };
    expect([...want.kb.keys()].filter((f) => f.includes('(conflict '))).toEqual(['Plan (conflict LAPTOP 1718000001).md']);
    expect(total.changes).toBeGreaterThan(5);

    for (let k = 0; k < total.changes; k++) {
      const { root, trash, marks } = startingFolder();
      await convertOlderEntries(root, folderIo(root, trash, k));
      const everything = [...tree(root).values(), ...tree(trash).values()].join('\n');
      for (const mark of marks) expect(everything, `stopped after ${k} changes`).toContain(mark);
      await convertOlderEntries(root, folderIo(root, trash));
      expect(tree(root), `stopped after ${k} changes`).toEqual(want.kb);
      expect(tree(trash), `stopped after ${k} changes`).toEqual(want.trash);
    }
  });
});

