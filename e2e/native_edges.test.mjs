// Bad input at the program's edges, through the real program and the page's bridge:
// a pipe named as the file to open, names as long as a file system takes, and large
// files sent as raw bytes at once.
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

describe('files sent as raw bytes', () => {
  let app;
  let dir;
  before(async () => {
    dir = tempDir('penrik-edges-');
    app = await startApp();
  });
  after(() => app?.stop());

  it('arrive whole when large ones cross at once, beside a broken one', async () => {
    // Over a megabyte each, so that each has a buffer of its own size.
    const sizes = { 'a.bin': 3 << 20, 'b.bin': (1 << 20) + 5 };
    const r = await app.driver.executeAsyncScript(
      `const [dir, sizes] = arguments;
       const done = arguments[arguments.length - 1];
       const file = (name) => {
         const head = new TextEncoder().encode(JSON.stringify({ path: dir + '/' + name }) + '\\n');
         const size = sizes[name];
         const out = new Uint8Array(head.length + size);
         out.set(head);
         for (let i = 0; i < size; i++) out[head.length + i] = (i * 31 + size) & 255;
         return out;
       };
       const send = (bytes) => window.penrik.invoke('write_binary_file', bytes).then(() => 'ok', (e) => 'err ' + e);
       // The broken one has no header line at all.
       Promise.all([send(file('a.bin')), send(new Uint8Array(2 << 20)), send(file('b.bin'))]).then(done);`,
      dir,
      sizes,
    );
    assert.deepEqual(r, ['ok', 'err The file came without its header.', 'ok']);
    for (const [name, size] of Object.entries(sizes)) {
      const got = readFileSync(join(dir, name));
      assert.equal(got.length, size, name);
      assert.equal(got.findIndex((b, i) => b !== ((i * 31 + size) & 255)), -1, name);
    }
    assert.deepEqual(readdirSync(dir).sort(), ['a.bin', 'b.bin']);
  });
});
