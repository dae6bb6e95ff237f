import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { native } from '../workspace/test-support/fakeNative';
import { installKbNative, kbNative } from './test-support/kbNative';
import { Workspace } from '../workspace/workspace';
import { CONFLICT_KEPT, KbSession } from './kbSession';
import { parseKbEntry, writeFrontMatter } from './model';

vi.mock('../shell/invoke', async () => (await import('../workspace/test-support/fakeNative')).invokeModule);

const ROOT = '/kb';
let kb: KbSession;
let ws: Workspace;

beforeEach(() => {
  native.reset();
  installKbNative();
  localStorage.clear();
  localStorage.setItem('penrik.kb.root', ROOT);
  localStorage.setItem('penrik.sync.device', 'LAPTOP');
  ws = new Workspace();
  kb = new KbSession();
  kb.attach(ws);
});

afterEach(() => {
  kb.reset();
  ws.dispose();
  vi.useRealTimers();
});

/** The open entry's text with the body replaced, as the form would make it. */
function typed(body: string): string {
  const note = parseKbEntry(kb.get().open!.content, 'Untitled', new Date());
  if (note.meta.status === 'inbox') note.meta.status = 'curated';
  return writeFrontMatter({ meta: note.meta, body });
}

function kbFiles(): string[] {
  return [...native.files.keys()].filter((p) => p.startsWith(ROOT + '/')).sort();
}

const flush = () => new Promise((r) => setTimeout(r, 0));

describe('a new entry', () => {
  it('is written only once it has a title or body, 600 ms after the last change', async () => {
    vi.useFakeTimers();
    await kb.newKbEntry();
    expect(ws.get().sidebarView).toBe('kb');
    await vi.advanceTimersByTimeAsync(5000);
    await kb.flushKbSave();
    expect(kbFiles()).toEqual([]);

    kb.edit(typed('x'));
    await vi.advanceTimersByTimeAsync(599);
    expect(kbFiles()).toEqual([]);
    await vi.advanceTimersByTimeAsync(1);
    await vi.runAllTimersAsync();
    const [file] = kbFiles();
    expect(file).toMatch(/^\/kb\/[0-9A-HJKMNP-TV-Z]{26}\.md$/);
    const note = parseKbEntry(native.files.get(file)!.text, '', new Date());
    expect(note.meta).toMatchObject({ title: 'Untitled', status: 'curated', id: file.slice(4, 30) });
    expect(note.body).toBe('x');
    expect(kb.get().open!.path).toBe(file);
    expect(kb.hasUnsavedEdits()).toBe(false);
  });

  it('keeps typing that arrives during its first save and saves it right after', async () => {
    await kb.newKbEntry();
    const create = native.hold('kb_create');
    kb.edit(typed('first'));
    const saving = kb.flushKbSave();
    await create.reached;
    kb.edit(typed('first and more'));
    const second = kb.flushKbSave();
    create.release();
    await Promise.all([saving, second]);
    const files = kbFiles();
    expect(files).toHaveLength(1);
    expect(parseKbEntry(native.files.get(files[0])!.text, '', new Date()).body).toBe('first and more');
    expect(native.calls.filter((c) => c.cmd === 'kb_create')).toHaveLength(1);
    expect(kb.hasUnsavedEdits()).toBe(false);
  });
});

describe('a new entry changed by another program right after its first save', () => {
  it('keeps that change as a second version at the next save', async () => {
    await kb.newKbEntry();
    const stat = native.hold('file_stat');
    kb.edit(typed('first'));
    const saving = kb.flushKbSave();
    await stat.reached;
    const [file] = kbFiles();
    native.put(file, native.files.get(file)!.text + '\nfrom another program');
    stat.release();
    await saving;
    kb.edit(typed('first, then mine'));
    await kb.flushKbSave();
    expect(ws.get().status).toBe(CONFLICT_KEPT);
    const copy = kbFiles().find((p) => p.includes('(conflict '))!;
    expect(native.files.get(copy)!.text).toContain('from another program');
    expect(native.files.get(file)!.text).toContain('first, then mine');
  });
});

describe('saving an open entry', () => {
  const PATH = `${ROOT}/01JCF3ZK8Q5V2M7XWE9R4T6YHN.md`;
  const TEXT = '---\nid: 01JCF3ZK8Q5V2M7XWE9R4T6YHN\nschema: 2\ntitle: Note\ntags: []\ntype: personal\ncreated: "2024-06-05T09:05:07+07:00"\nupdated: "2024-06-05T09:05:07+07:00"\nstatus: curated\n---\nbody\n';

  beforeEach(async () => {
    native.put(PATH, TEXT);
    await kb.openKbEntry(PATH);
  });

  it('is a checked save with the device name, expecting the text last read', async () => {
    kb.edit(typed('changed'));
    await kb.flushKbSave();
    const save = native.calls.find((c) => c.cmd === 'write_text_file')!;
    expect(save.args).toMatchObject({ path: PATH, expect: TEXT, device: 'LAPTOP' });
    kb.edit(typed('changed again'));
    await kb.flushKbSave();
    const second = native.calls.filter((c) => c.cmd === 'write_text_file')[1];
    expect(second.args.expect).toBe(save.args.content);
    expect(kbFiles()).toEqual([PATH]);
  });

  it('never runs two saves at once: a save asked for during one follows it, with no false conflict', async () => {
    vi.useFakeTimers();
    const first = native.hold('write_text_file');
    kb.edit(typed('one'));
    await vi.advanceTimersByTimeAsync(600);
    await first.reached;
    kb.edit(typed('one two'));
    await vi.advanceTimersByTimeAsync(600);
    expect(native.calls.filter((c) => c.cmd === 'write_text_file')).toHaveLength(1);
    first.release();
    await vi.runAllTimersAsync();
    await kb.flushKbSave();
    const saves = native.calls.filter((c) => c.cmd === 'write_text_file');
    expect(saves).toHaveLength(2);
    expect(saves[1].args.expect).toBe(saves[0].args.content);
    expect(kbFiles()).toEqual([PATH]);
    expect(parseKbEntry(native.files.get(PATH)!.text, '', new Date()).body).toBe('one two');
    expect(ws.get().status).not.toBe(CONFLICT_KEPT);
  });

  it('keeps the other program\'s text as a conflict copy and says so', async () => {
    native.put(PATH, TEXT.replace('body', 'changed elsewhere'));
    kb.edit(typed('mine'));
    await kb.flushKbSave();
    expect(ws.get().status).toBe(CONFLICT_KEPT);
    const copy = `${ROOT}/01JCF3ZK8Q5V2M7XWE9R4T6YHN (conflict LAPTOP 1718000000).md`;
    expect(native.files.get(copy)!.text).toContain('changed elsewhere');
    expect(native.files.get(PATH)!.text).toContain('mine');
  });

  it('a failed save keeps the edits and tries again on the next flush', async () => {
    native.failing.set('write_text_file', 'Disk full (os error 28)');
    kb.edit(typed('kept'));
    await kb.flushKbSave();
    expect(ws.get().status).toBe('Disk full (os error 28)');
    expect(kb.hasUnsavedEdits()).toBe(true);
    native.failing.clear();
    await kb.flushKbSave();
    expect(kb.hasUnsavedEdits()).toBe(false);
    expect(native.files.get(PATH)!.text).toContain('kept');
  });

  it('holds the entry from the sync while it has unsaved edits', async () => {
    kb.edit(typed('held'));
    const holds = () => native.calls.filter((c) => c.cmd === 'sync_set_hold').map((c) => c.args.paths);
    expect(holds().at(-1)).toEqual(['01JCF3ZK8Q5V2M7XWE9R4T6YHN.md']);
    await kb.flushKbSave();
    expect(holds().at(-1)).toEqual([]);
  });

  it('takes a changed file in when it has no unsaved edits', async () => {
    const other = TEXT.replace('body', 'from the sync');
    native.put(PATH, other);
    kb.bump();
    await flush();
    await flush();
    expect(kb.get().open!.content).toBe(other);
    expect(kb.get().open!.reload).toBe(1);
  });

  it('deleting waits for a save under way, then trashes the file and closes the form', async () => {
    const save = native.hold('write_text_file');
    kb.edit(typed('last words'));
    const saving = kb.flushKbSave();
    await save.reached;
    const deleting = kb.deleteKbEntry(PATH);
    await flush();
    expect(native.calls.some((c) => c.cmd === 'file_delete')).toBe(false);
    save.release();
    await Promise.all([saving, deleting]);
    expect(kbNative.trashed).toEqual([PATH]);
    expect(native.files.has(PATH)).toBe(false);
    expect(kb.get().open).toBeNull();
    expect(ws.get().status).toBe('Moved the Knowledge Base entry to the trash');
  });
});

describe('captures', () => {
  it('adds a draft, or says why not', async () => {
    await kb.captureToKb({ content: '  ' });
    expect(ws.get().status).toBe('The clipboard is empty, so nothing was added to the Knowledge Base');
    await kb.captureToKb({ content: 'clipped', source: 'web' });
    const [file] = kbFiles();
    const note = parseKbEntry(native.files.get(file)!.text, '', new Date());
    expect(note.meta).toMatchObject({ status: 'inbox', source: 'web', type: 'personal' });
    expect(note.body).toBe('clipped');
    expect(ws.get().status).toBe('Saved to the Knowledge Base inbox');
    kb.setRoot('');
    await kb.captureToKb({ content: 'x' });
    expect(ws.get().status).toBe('Choose a Knowledge Base folder first, in Settings');
  });

  it('adds a document as a draft under its title and opens it', async () => {
    await kb.addToKb('---\ntags: [a]\nfoo: bar\n---\n# Heading\ntext', 'Trip notes.md', '/docs/Trip notes.md');
    const [file] = kbFiles();
    const note = parseKbEntry(native.files.get(file)!.text, '', new Date());
    expect(note.meta).toMatchObject({ title: 'Trip notes', tags: [], status: 'inbox', extra: [] });
    expect(note.body).toBe('# Heading\ntext');
    expect(kb.get().open!.path).toBe(file);
    expect(ws.get().status).toBe('Added to Knowledge Base: Trip notes');
  });
});

describe('converting from the settings', () => {
  it('syncs before and after, converts nothing when the first sync fails, and sums up', async () => {
    const { convertKb } = await import('./convertKb');
    native.put(`${ROOT}/Old note.md`, 'old body\n');
    const sync = vi.fn(async () => false);
    expect(await convertKb({ runKbSyncAndWait: sync })).toBe(
      'Sync did not finish, so nothing was converted. Check Settings ▸ Sync and try again.',
    );
    expect(kbFiles()).toEqual([`${ROOT}/Old note.md`]);

    const results = [true, false];
    const summary = await convertKb({ runKbSyncAndWait: async () => results.shift()! });
    expect(summary).toBe('Converted 1 entry. The sync afterwards did not finish; it will run again later.');
    const files = kbFiles();
    expect(files).toHaveLength(1);
    expect(files[0]).toMatch(/^\/kb\/0000000000[0-9A-Z]{16}\.md$/);
    expect(kbNative.trashed).toEqual([`${ROOT}/Old note.md`]);
  });
});

describe("the conversion's writes", () => {
  it('are checked saves: the text read, or no file at a new name, and the device name', async () => {
    const { convertKb } = await import('./convertKb');
    const { conversionId } = await import('./convert');
    const mine = '---\ntitle: Mine\n---\nSee [other](Other.md).\n';
    const other = 'Back to [mine](Mine.md).\n';
    native.put(`${ROOT}/Mine.md`, mine);
    native.put(`${ROOT}/Other.md`, other);
    await convertKb({ runKbSyncAndWait: async () => true });
    const mineId = await conversionId(mine, 'Mine.md');
    const otherId = await conversionId(other, 'Other.md');
    const writes = native.calls
      .filter((c) => c.cmd === 'write_text_file')
      .map(({ args }) => ({ path: args.path, expect: args.expect, device: args.device }))
      .sort((a, b) => String(a.path).localeCompare(String(b.path)));
    expect(writes).toEqual(
      [
        { path: `${ROOT}/${mineId}.md`, expect: '', device: 'LAPTOP' },
        { path: `${ROOT}/${otherId}.md`, expect: '', device: 'LAPTOP' },
        // The old files' links are rewritten before they go to the trash.
        { path: `${ROOT}/Mine.md`, expect: mine, device: 'LAPTOP' },
        { path: `${ROOT}/Other.md`, expect: other, device: 'LAPTOP' },
      ].sort((a, b) => a.path.localeCompare(b.path)),
    );
    expect(kbNative.trashed.sort()).toEqual([`${ROOT}/Mine.md`, `${ROOT}/Other.md`]);
  });
});
