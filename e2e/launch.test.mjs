// Launch arguments and second starts, seen from the page.
import { after, before, describe, it } from 'node:test';
import assert from 'node:assert/strict';
import { spawn } from 'node:child_process';
import { mkdirSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { BIN, startApp, tempDir } from './support/app.mjs';

// Starts the program a second time beside the running one; answers its exit code.
function secondStart(app, args, cwd) {
  return new Promise((resolve, reject) => {
    const child = spawn(BIN, args, {
      cwd,
      env: { ...process.env, XDG_RUNTIME_DIR: app.runtimeDir, XDG_DATA_HOME: app.dataHome },
      stdio: ['ignore', 'ignore', 'pipe'],
    });
    let stderr = '';
    child.stderr.on('data', (d) => (stderr += d));
    child.on('error', reject);
    child.on('exit', (code) => resolve({ code, stderr }));
  });
}

describe('launch arguments and second starts', () => {
  let app;
  let dir;
  before(async () => {
    dir = tempDir('penrik-launch-');
    writeFileSync(join(dir, 'a.md'), '# First\nText\n');
    writeFileSync(join(dir, 'second-file.md'), 'second');
    writeFileSync(join(dir, 'pic.png'), 'not really a picture');
    mkdirSync(join(dir, 'notes'));
    writeFileSync(join(dir, 'notes', 'c.md'), 'third');
    app = await startApp({
      args: [join(dir, 'a.md'), join(dir, 'second-file.md'), join(dir, 'pic.png')],
      cwd: dir,
    });
    // Subscribe before taking the queues, as the page must.
    await app.driver.executeAsyncScript(`
      const done = arguments[arguments.length - 1];
      window.__seen = [];
      Promise.all([
        window.penrik.listen('open-file-request', (p) => window.__seen.push(['open', p])),
        window.penrik.listen('capture-url', (p) => window.__seen.push(['capture', p])),
      ]).then(() => done(true));`);
  });
  after(() => app?.stop());

  it('gives the page the first file, then what waited, once', async () => {
    assert.deepEqual(await app.invoke('open_initial_file'), {
      path: join(dir, 'a.md'),
      content: '# First\nText\n',
    });
    const taken = await app.invoke('take_pending_open');
    if (taken.length === 0) {
      // The workspace took the queue itself as it started, and opened the file.
      await app.waitFor(`document.body.innerText.includes('second-file.md')`);
      assert.equal(await app.eval(`document.body.innerText.includes('pic.png')`), false);
    } else {
      assert.deepEqual(taken, [join(dir, 'second-file.md')]);
    }
    assert.deepEqual(await app.invoke('take_pending_open'), []);
    assert.deepEqual(await app.invoke('take_pending_capture'), []);
    assert.deepEqual(await app.eval('window.__seen'), []);
  });

  it('takes a second start\'s relative path from where that start ran', async () => {
    const { code, stderr } = await secondStart(app, [join('notes', 'c.md'), 'pic.png'], dir);
    assert.equal(code, 0, stderr);
    await app.waitFor('window.__seen.length >= 1');
    assert.deepEqual(await app.eval('window.__seen'), [['open', join(dir, 'notes', 'c.md')]]);
  });

  it('turns a second start\'s capture list and links into capture events', async () => {
    await app.eval('(window.__seen = []).length');
    const capture = await secondStart(
      app,
      ['--capture', 'new', '--title', 'a b', '--tags', 'x,y', 'ignored.md'],
      dir,
    );
    assert.equal(capture.code, 0, capture.stderr);
    const link = await secondStart(app, ['penrik://append?content=more'], tempDir());
    assert.equal(link.code, 0, link.stderr);
    await app.waitFor('window.__seen.length >= 2');
    assert.deepEqual(await app.eval('window.__seen'), [
      ['capture', 'penrik://new?title=a%20b&tags=x%2Cy'],
      ['capture', 'penrik://append?content=more'],
    ]);
  });
});

describe('the first argument as a link', () => {
  let app;
  before(async () => {
    app = await startApp({ args: ['penrik://new?content=hello'] });
  });
  after(() => app?.stop());

  it('is not tried as a file', async () => {
    assert.equal(await app.invoke('open_initial_file'), null);
  });
});
