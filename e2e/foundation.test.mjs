import { after, before, describe, it } from 'node:test';
import assert from 'node:assert/strict';
import { spawnSync } from 'node:child_process';
import { existsSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { BIN, lonelyBinary, startApp, tempDir } from './support/app.mjs';

describe('the program and its page', () => {
  let app;
  before(async () => {
    // The executable alone, in an empty folder, still shows the page: its files are
    // inside it.
    app = await startApp({ binary: lonelyBinary() });
  });
  after(() => app?.stop());

  it('shows the embedded page under its own origin', async () => {
    assert.equal(await app.eval('location.origin'), 'penrik-app://localhost');
    assert.match(await app.eval('document.title'), /Penrik/);
    await app.waitFor('document.querySelector("[data-testid=status]")?.textContent.startsWith("Ready")');
    assert.equal(await app.eval('window.isSecureContext'), true);
    assert.equal(await app.eval('typeof crypto.randomUUID()'), 'string');
    assert.equal(await app.eval('typeof crypto.subtle.digest'), 'function');
  });

  it('offers idle callbacks, which end within the frame they were given', async () => {
    const deadline = await app.driver.executeAsyncScript(
      'const done = arguments[0]; requestIdleCallback((d) => done({ remaining: d.timeRemaining(), timedOut: d.didTimeout }), { timeout: 5000 });',
    );
    assert.equal(deadline.timedOut, false);
    assert.ok(deadline.remaining > 0 && deadline.remaining <= 50, `time remaining ${deadline.remaining} ms`);
  });

  it('opens the main window at its restored size', async () => {
    // Xvfb has no window manager, so the maximize request leaves the restored size.
    const rect = await app.driver.manage().window().getRect();
    assert.deepEqual([rect.width, rect.height], [1100, 760]);
  });

  it('answers commands, and rejects bad arguments with the exact text', async () => {
    assert.equal(await app.invoke('plugin:app|version'), '1.12.10');
    assert.deepEqual(await app.call('kb_list', { root: 5 }), {
      ok: false,
      error: 'invalid args `root` for command `kb_list`: invalid type: integer `5`, expected a string',
    });
    assert.deepEqual(await app.call('print_native', { html: '<p>x</p>' }), {
      ok: false,
      error: 'Native print is only used on macOS.',
    });
    assert.deepEqual(await app.call('KB_LIST', {}), { ok: false, error: 'Command KB_LIST not found' });
  });

  it('carries texts, numbers and nesting unchanged both ways', async () => {
    const paths = ['a.md', 'ไทย 😀.md', 'x\u0000y.md', 'pic.png', 'long'.repeat(50000) + '.txt'];
    assert.deepEqual(
      await app.invoke('filter_supported_paths', { paths }),
      paths.filter((p) => p !== 'pic.png'),
    );
    const many = Array.from({ length: 5000 }, (_, i) => `note-${i}.md`);
    assert.deepEqual(await app.invoke('filter_supported_paths', { paths: many }), many);
    const r = await app.call('kb_backup_zip', { root: '/a', backupFolder: '/b', filename: 'f', keep: 1.5 });
    assert.match(r.error, /invalid type: floating point `1.5`/);
  });

  it('carries long texts whole, beside short ones, by every road', async () => {
    // Long texts cross raw beside the JSON of the rest: Thai and astral characters at
    // their edges, one held natively and taken by message (past 256 KB), one answered
    // in the response, a NUL in one (which goes as JSON), and short ones between.
    const thai = 'ไทย'.repeat(100000) + '😀.md';
    const paths = ['😀' + 'x'.repeat(70000) + '.md', 'a.md', thai, 'n\u0000'.repeat(40000) + '.md', 'b.txt'];
    assert.deepEqual(await app.invoke('filter_supported_paths', { paths }), paths);
    assert.deepEqual(await app.invoke('filter_supported_paths', { paths: [paths[0]] }), [paths[0]]);
    // A long text with a lone surrogate is no text: refused, as in short arguments.
    assert.deepEqual(await app.call('filter_supported_paths', { paths: ['\ud800' + 'x'.repeat(70000)] }), {
      ok: false,
      error: 'invalid args for command `filter_supported_paths`: not JSON',
    });
    // A small call answered with a long text (a message's reply).
    const dir = tempDir('penrik-long-text-');
    const file = join(dir, 'long.md');
    const text = '# ก\n' + 'บันทึก 😀 '.repeat(20000);
    writeFileSync(file, text);
    assert.equal(await app.invoke('read_text_file', { path: file }), text);
  });

  it('carries long texts whole at every width of UTF-8', async () => {
    // A long text crosses as UTF-8 beside the arguments' JSON: each row sits on the
    // edges of one, two, three and four bytes a character, with a short text of the
    // same beside it in the JSON.
    const rows = [
      ['one byte', '\u0001 a\u007f'],
      ['two bytes', '\u0080\u00e9\u07ff'],
      ['three bytes', '\u0800\u0e01\ud7ff\ue000\ufffd\uffff'],
      ['four bytes, as pairs', '\u{10000}\u{1f600}\u{10ffff}'],
      ['all mixed', 'a\u00e9\u0e01\u{1f600}'],
    ];
    for (const [name, chars] of rows) {
      const paths = [chars.repeat(Math.ceil(70000 / chars.length)) + '.md', chars + '.md'];
      assert.deepEqual(await app.invoke('filter_supported_paths', { paths }), paths, name);
    }
    // A lone surrogate anywhere in a long text, or in the second of two, is refused.
    const long = 'x'.repeat(70000);
    for (const paths of [[long + '\ud800'], [long + '\udc00' + long], [long + '\ud83d\ud83d'], [long, '\ude00' + long]]) {
      assert.deepEqual(await app.call('filter_supported_paths', { paths }), {
        ok: false,
        error: 'invalid args for command `filter_supported_paths`: not JSON',
      });
    }
  });

  it('refuses shell operations outside the permission table', async () => {
    const r = await app.call('plugin:opener|open_url', { url: 'https://example.org' });
    assert.equal(r.ok, false);
    assert.match(r.error, /not allowed/);
    const bytes = await app.call('plugin:fs|read_file', { path: '/etc/passwd' });
    assert.equal(bytes.ok, false);
  });

  it('carries raw bytes as bytes', async () => {
    const r = await app.driver.executeAsyncScript(`
      const done = arguments[arguments.length - 1];
      window.penrik.invoke('ocr_image_data', new Uint8Array([137, 80, 78, 71]))
        .then((v) => done('ok ' + v), (e) => done('err ' + e));`);
    // What matters is that the bytes were read as a picture, not as keys.
    assert.match(r, /^err Could not read the image: /);
  });

  it('gives frames of other origins no way to the commands', async () => {
    // A sandboxed frame has an opaque origin of its own, like the previews of
    // documents; the driver runs the frame's script for it.
    const frame = await app.foreignFrame();
    await app.waitFor('document.querySelector("iframe").contentDocument === null');
    await app.driver.switchTo().frame(frame);
    try {
      const outcome = await app.driver.executeAsyncScript(`
        const done = arguments[arguments.length - 1];
        const seen = { own: typeof window.penrik };
        try { seen.parent = typeof parent.penrik; } catch (e) { seen.parent = 'blocked'; }
        const h = window.webkit && window.webkit.messageHandlers && window.webkit.messageHandlers.penrik;
        if (!h) { seen.reach = 'no handler'; done(seen); return; }
        h.postMessage({ t: 'guess', c: 'app_platform', a: '{}' }).then(
          (r) => { seen.reach = r; done(seen); },
          (e) => { seen.reach = 'rejected ' + e; done(seen); });`);
      assert.equal(outcome.own, 'undefined');
      assert.equal(outcome.parent, 'blocked');
      // The handler is visible in every frame; the call is refused for want of the token
      // (answers cross as text: "e" and the rejection, after the mark of a message's reply).
      assert.equal(outcome.reach, "rejected Error: \u0001eCalls are accepted only from the program's own page");
    } finally {
      await app.driver.switchTo().defaultContent();
    }
  });

  it('runs no inline script in the page', async () => {
    const ran = await app.driver.executeAsyncScript(`
      const done = arguments[arguments.length - 1];
      window.__inlineRan = false;
      const s = document.createElement('script');
      s.textContent = 'window.__inlineRan = true';
      document.body.appendChild(s);
      setTimeout(() => done(window.__inlineRan), 100);`);
    assert.equal(ran, false);
  });
});

describe('start-up failures', () => {
  it('stop with the shell text and exit code 101 when no display can be opened', () => {
    const env = { ...process.env, XDG_DATA_HOME: tempDir(), XDG_RUNTIME_DIR: tempDir() };
    delete env.DISPLAY;
    delete env.WAYLAND_DISPLAY;
    const r = spawnSync(BIN, [], { env, encoding: 'utf8', timeout: 20000 });
    assert.equal(r.status, 101);
    assert.match(r.stderr, /^error while running markdown editor: /m);
  });
});

describe('local storage', () => {
  it('survives a restart', async () => {
    const dataHome = tempDir('penrik-data-');
    let app = await startApp({ dataHome });
    await app.eval('localStorage.setItem("penrik.test.value", "kept")');
    await app.stop();
    app = await startApp({ dataHome });
    try {
      assert.equal(await app.eval('localStorage.getItem("penrik.test.value")'), 'kept');
      // A development build keeps its web view profile apart from an installed one.
      assert.ok(existsSync(join(dataHome, 'com.brackenfieldco.penrik.dev', 'WebView2')));
    } finally {
      await app.stop();
    }
  });
});
