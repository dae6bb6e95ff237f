// Bad input at the program's edges, through the real program and the page's bridge:
// a pipe named as the file to open, and names as long as a file system takes.
import { after, before, describe, it } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { readdirSync, readFileSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { startApp, tempDir } from './support/app.mjs';

// 84 Thai characters and ".md": 255 bytes, the longest name a file may have.
const LONGEST = 'ก'.repeat(84) + '.md';

describe('a pipe given as the file to open', () => {
  let app;
  let fifo;
  before(async () => {
    const dir = tempDir('penrik-edges-');
    fifo = join(dir, 'notes.md');
    execFileSync('mkfifo', [fifo]);
    app = await startApp({ args: [fifo] });
  });
  after(() => app?.stop());

  it('is refused with a clear message, and the program goes on', async () => {
    const r = await app.call('open_initial_file');
    assert.deepEqual(r, { ok: false, error: `Could not open initial file: Not a file: ${fifo}` });
    // Opening it by path later is refused the same way, without waiting for a writer.
    const read = await app.call('read_text_file', { path: fifo });
    assert.deepEqual(read, { ok: false, error: `Not a file: ${fifo}` });
    assert.equal(await app.invoke('app_platform'), 'desktop');
  });
});

describe('names of 255 bytes', () => {
  let app;
  let dir;
  before(async () => {
    dir = tempDir('penrik-edges-');
    app = await startApp();
  });
  after(() => app?.stop());

  it('are saved atomically, leaving no temporary file', async () => {
    assert.equal(Buffer.byteLength(LONGEST), 255);
    const path = join(dir, LONGEST);
    for (const content of ['first', 'second']) {
      assert.equal(await app.invoke('write_text_file', { path, content, atomic: true }), null);
    }
    assert.equal(readFileSync(path, 'utf8'), 'second');
    assert.deepEqual(readdirSync(dir), [LONGEST]);
  });

  it('keep the text found on disk in a conflict copy the file system takes', async () => {
    const path = join(dir, LONGEST);
    writeFileSync(path, 'changed elsewhere');
    const copy = await app.invoke('write_text_file', {
      path,
      content: 'mine',
      expect: 'second',
      device: 'laptop',
    });
    assert.equal(typeof copy, 'string');
    assert.ok(Buffer.byteLength(copy) <= 255, copy);
    assert.match(copy, /^ก+ \(conflict laptop \d+\)\.md$/);
    assert.equal(readFileSync(join(dir, copy), 'utf8'), 'changed elsewhere');
    assert.equal(readFileSync(path, 'utf8'), 'mine');
    assert.deepEqual(readdirSync(dir).sort(), [LONGEST, copy].sort());
  });
});
