// The phone layout's workspace, listing and trash commands, called from the real
// program's page through its bridge.
import { after, before, describe, it } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { existsSync, mkdirSync, readFileSync, readdirSync, statSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { startApp, tempDir } from './support/app.mjs';

const MARKER = '```penrik-plan';

// The answer as the page received it, serialised in the page: the driver's own
// transfer does not keep the order of an object's keys.
async function pageJson(app, name, args) {
  const text = await app.driver.executeAsyncScript(
    `const done = arguments[arguments.length - 1];
     window.penrik.invoke(arguments[0], arguments[1]).then(
       (value) => done(JSON.stringify(value)),
       (error) => done(JSON.stringify({ rejected: String(error) })));`,
    name,
    args ?? {},
  );
  return JSON.parse(text);
}

describe('the mobile workspace and its trash', () => {
  let app;
  let notes;
  before(async () => {
    app = await startApp();
  });
  after(() => app?.stop());

  it('makes both roots in the application data folder', async () => {
    const roots = await pageJson(app, 'mobile_roots');
    const ws = join(app.dataHome, 'com.brackenfieldco.penrik', 'mobile-workspace');
    assert.deepEqual(Object.keys(roots), ['notesRoot', 'kbRoot']);
    assert.deepEqual(roots, { notesRoot: join(ws, 'notes'), kbRoot: join(ws, 'knowledge') });
    assert.ok(statSync(roots.notesRoot).isDirectory() && statSync(roots.kbRoot).isDirectory());
    notes = roots.notesRoot;
  });

  it('lists one level: hidden names and pictures left out, folders first, plans marked', async () => {
    mkdirSync(join(notes, '.trash'), { recursive: true });
    writeFileSync(join(notes, '.hidden.md'), 'x');
    writeFileSync(join(notes, 'photo.PNG'), 'x');
    writeFileSync(join(notes, 'Plan.MD'), `intro ${MARKER} mid-line\n`);
    writeFileSync(join(notes, 'notes.md'), 'บันทึก one');
    mkdirSync(join(notes, 'ideas.md'));
    const list = await pageJson(app, 'mobile_list_dir', { dir: notes });
    assert.deepEqual(list.map((e) => e.name).sort(), ['Plan.MD', 'ideas.md', 'notes.md']);
    assert.equal(list[0].name, 'ideas.md');
    assert.deepEqual(Object.keys(list[0]), ['name', 'path', 'isDir', 'isPlan', 'mtimeMs']);
    assert.equal(list[0].isDir, true);
    const plan = list.find((e) => e.name === 'Plan.MD');
    assert.deepEqual(plan, {
      name: 'Plan.MD',
      path: join(notes, 'Plan.MD'),
      isDir: false,
      isPlan: true,
      mtimeMs: Math.trunc(statSync(join(notes, 'Plan.MD')).mtimeMs),
    });
  });

  it('trashes, restores, deletes and empties', async () => {
    const trash = join(notes, '.trash');
    const first = await app.invoke('mobile_trash', { root: notes, path: join(notes, 'notes.md') });
    const [, t] = first.match(/^(\d+)-notes\.md$/);
    const index = JSON.parse(readFileSync(join(trash, 'index.json'), 'utf8'));
    assert.deepEqual(index, [
      { trashedName: first, originalPath: join(notes, 'notes.md'), name: 'notes.md', deletedMs: Number(t) },
    ]);

    // A second notes.md whose time-stamped name is taken (as in the same millisecond)
    // gets the next counter: names for the coming seconds are taken beforehand.
    mkdirSync(join(notes, 'sub'));
    writeFileSync(join(notes, 'sub', 'notes.md'), 'second');
    const now = Date.now();
    for (let ms = Math.max(now - 50, Number(t) + 1); ms < now + 20000; ms++) writeFileSync(join(trash, `${ms}-notes.md`), '');
    const second = await app.invoke('mobile_trash', { root: notes, path: join(notes, 'sub', 'notes.md') });
    const [, t2] = second.match(/^(\d+)-1-notes\.md$/);
    assert.ok(Number(t2) > Number(t) && Number(t2) < now + 20000);

    // Restore: the same bytes at the same place, then beside a newer notes.md.
    assert.equal(await app.invoke('mobile_restore_trash', { root: notes, trashedName: first }), join(notes, 'notes.md'));
    assert.equal(readFileSync(join(notes, 'notes.md'), 'utf8'), 'บันทึก one');
    const again = await app.invoke('mobile_trash', { root: notes, path: join(notes, 'notes.md') });
    writeFileSync(join(notes, 'notes.md'), 'newer');
    const beside = await app.invoke('mobile_restore_trash', { root: notes, trashedName: again });
    assert.equal(beside, join(notes, 'notes (restored).md'));
    assert.equal(readFileSync(beside, 'utf8'), 'บันทึก one');
    assert.equal(readFileSync(join(notes, 'notes.md'), 'utf8'), 'newer');
    assert.deepEqual(await app.call('mobile_restore_trash', { root: notes, trashedName: '..' }), {
      ok: false,
      error: 'Item not found in trash',
    });

    const listed = await app.invoke('mobile_list_trash', { root: notes });
    assert.deepEqual(listed.map((e) => e.trashedName), [second]);
    assert.equal(await app.invoke('mobile_delete_trash', { root: notes, trashedName: second }), null);
    assert.ok(!existsSync(join(trash, second)));
    assert.deepEqual(await app.invoke('mobile_list_trash', { root: notes }), []);
    assert.equal(await app.invoke('mobile_empty_trash', { root: notes }), null);
    assert.ok(!existsSync(trash));
    assert.deepEqual(await app.call('mobile_delete_trash', { root: notes, trashedName: second }), {
      ok: false,
      error: 'No such file or directory (os error 2)',
    });
  });

  it('answers the phone-only commands with their fixed texts and makes no folder of an external path', async () => {
    const cwd = process.cwd();
    assert.deepEqual(await app.call('ext_vault_read', { bookmarkId: 'b1', relPath: 'a.md' }), {
      ok: false,
      error: 'External-folder vaults are only available on iOS/iPadOS.',
    });
    assert.deepEqual(await app.call('mobile_export_share', { path: '' }), {
      ok: false,
      error: 'Share-sheet export is only available on iOS/iPadOS.',
    });
    assert.equal((await app.call('read_text_file', { path: 'penrik-vault://b1/a.md' })).ok, false);
    for (const dir of [cwd, app.dataHome]) assert.ok(!readdirSync(dir).includes('penrik-vault:'), dir);
  });
});

describe('a big folder with a pipe named like a note', () => {
  let app;
  let dir;
  before(async () => {
    dir = tempDir('penrik-mobile-');
    for (let i = 0; i < 3000; i++) {
      const body = `# Note ${i}\n` + 'ข้อความ '.repeat(400) + (i % 10 === 0 ? `\n${MARKER}\n` : '\n');
      writeFileSync(join(dir, `note-${i}.md`), body);
    }
    execFileSync('mkfifo', [join(dir, 'x.md')]);
    app = await startApp();
  });
  after(() => app?.stop());

  it('lists it while the page keeps answering', async () => {
    const result = await app.driver.executeAsyncScript(
      `const done = arguments[arguments.length - 1];
       const listing = window.penrik.invoke('mobile_list_dir', { dir: arguments[0] });
       const pings = [];
       for (let i = 0; i < 20; i++) pings.push(window.penrik.invoke('app_platform'));
       Promise.all([listing, Promise.all(pings)]).then(
         ([list, answers]) => done({ ok: true, count: list.length, plans: list.filter((e) => e.isPlan).length,
                                     fifo: list.find((e) => e.name === 'x.md'), answers }),
         (e) => done({ ok: false, error: String(e) }));`,
      dir,
    );
    assert.equal(result.ok, true, result.error);
    assert.equal(result.count, 3001);
    assert.equal(result.plans, 300);
    assert.equal(result.fifo.isPlan, false);
    assert.deepEqual(new Set(result.answers), new Set(['desktop']));
  });
});
