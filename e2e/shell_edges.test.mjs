// The shell at the edges of the program's life and of its trust: the page's process
// killed, a close while a sync run writes, a page that never answers a close request,
// drags of text and then files, and what frames and the top page may reach (large
// calls, navigation, local files).
import { describe, it } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync, spawn } from 'node:child_process';
import { readdirSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { pathToFileURL } from 'node:url';
import { Key } from 'selenium-webdriver';
import { BIN, tempDir, trackApps } from './support/app.mjs';
import {
  PEER,
  processAlive,
  processesOf,
  sessionText,
  sleep,
  startPeer,
  waitUntil,
  xdotool,
} from './support/desktop.mjs';

// Waits longer than the shared default: these steps restart a page or end a program.
const until = (check, what, timeoutMs = 15000) => waitUntil(check, what, timeoutMs);

const EDITOR = '.editor-pane:not([hidden]) .cm-content';

/** A new folder of `count` notes, note i titled `title(i)` with the body `body(i)`: enough of them for a listing to cross in pieces. */
function noteFolder(prefix, count, title, body = () => 'x') {
  const root = tempDir(prefix);
  for (let i = 0; i < count; i++) {
    writeFileSync(join(root, `n-${String(i).padStart(4, '0')}.md`), `---\ntitle: ${title(i)}\n---\n${body(i)}\n`);
  }
  return root;
}

async function typeInEditor(app, text) {
  await app.waitFor('document.querySelector(".app-shell")?.dataset.ready === "true"');
  await app.waitFor(`document.querySelector(${JSON.stringify(EDITOR)})`);
  await sleep(250);
  await app.driver.findElement({ css: EDITOR }).click();
  await app.driver.actions().keyDown(Key.CONTROL).sendKeys(Key.END).keyUp(Key.CONTROL).perform();
  await app.driver.actions().sendKeys(text).perform();
}

// Asks the window to close as a window manager does (WM_DELETE_WINDOW).
function askToClose(pid) {
  const win = xdotool('search', '--onlyvisible', '--pid', pid).split('\n')[0];
  execFileSync(PEER, ['close', win]);
}

describe('edges of the shell', () => {
  const apps = trackApps();
  const start = (options) => apps.start(options);

  it('reloads the page when its process is killed, keeps the latest unsaved text, and still closes', async () => {
    const dir = tempDir('penrik-crash-');
    const file = join(dir, 'crash-note.md');
    writeFileSync(file, 'Saved line\n');
    const app = await start({ args: [file], cwd: dir });
    const [pid] = processesOf(app.dataHome, 'penrik');
    await app.waitFor('document.querySelector(".tab.active .tab-name")?.textContent === "crash-note.md"');
    await typeInEditor(app, 'First draft');
    await until(() => (sessionText(app.dataHome) ?? '').includes('First draft'), 'the first session save');
    await typeInEditor(app, ' then more');
    await until(() => (sessionText(app.dataHome) ?? '').includes('First draft then more'), 'the later session save');

    const web = processesOf(app.dataHome, 'WebKitWebProces');
    assert.ok(web.length > 0, 'the page has a process of its own');
    for (const p of web) process.kill(p, 'SIGKILL');
    // The driver's session ends with the page's process; the window shows the page
    // again in a new one, titled after the tab it restored.
    await until(
      () => processesOf(app.dataHome, 'WebKitWebProces').some((p) => !web.includes(p)),
      'a new process for the page',
    );
    const win = xdotool('search', '--onlyvisible', '--pid', pid).split('\n')[0];
    await until(() => xdotool('getwindowname', win).includes('crash-note.md'), 'the restored tab in the title');
    assert.ok(processAlive(pid));

    askToClose(pid);
    await until(() => !processAlive(pid), 'the program to end after the close request');
    assert.match((sessionText(app.dataHome) ?? ''), /First draft then more/);

    const again = await start({ dataHome: app.dataHome, cwd: dir });
    await again.waitFor(
      `document.querySelector(${JSON.stringify(EDITOR)})?.textContent.includes("Saved lineFirst draft then more")`,
    );
    assert.ok(await again.eval('document.querySelector(".tab.active .tab-dirty") !== null'));
  });

  it('lets a sync run that is writing finish when the window closes, leaving no temporary files', async () => {
    const count = 1500;
    const kb = noteFolder('penrik-close-kb-', count, (i) => `Note ${i}`, () => 'y'.repeat(2000));
    const hub = tempDir('penrik-close-hub-');
    const app = await start();
    const [pid] = processesOf(app.dataHome, 'penrik');
    await app.waitFor('document.querySelector(".app-shell")?.dataset.ready === "true"');
    await app.driver.executeScript(
      "window.penrik.invoke('sync_folders', { module: 'kb', localRoot: arguments[0], remoteRoot: arguments[1], device: 'Laptop', hold: [] });",
      kb,
      hub,
    );
    // Closed while the run copies the notes into the sync folder.
    const notesIn = (dir) => readdirSync(dir).filter((n) => n.endsWith('.md'));
    await until(() => notesIn(hub).length > 0, 'the run to start writing', 10000);
    const early = notesIn(hub).length;
    askToClose(pid);
    await until(() => !processAlive(pid), 'the program to end after the close request');
    const temporary = [kb, hub].flatMap((dir) => readdirSync(dir, { recursive: true }).filter((n) => n.endsWith('.part')));
    assert.deepEqual(temporary, []);
    assert.ok(early < count, `the run had written ${early} notes already when the window closed`);
    assert.equal(notesIn(hub).length, count);
  });

  it('closes the window when the page does not answer the close request', async () => {
    const app = await start();
    const [pid] = processesOf(app.dataHome, 'penrik');
    await app.waitFor('document.querySelector(".app-shell")?.dataset.ready === "true"');
    // The page hangs: its script runs a busy loop for a minute.
    await app.eval('setTimeout(() => { const end = Date.now() + 60000; while (Date.now() < end); }, 100), true');
    await sleep(300);
    askToClose(pid);
    await until(() => !processAlive(pid), 'the program to end', 10000);
  });

  it('hands files dropped after a drag of text to the page', async () => {
    const app = await start();
    const dir = tempDir('penrik-drop-');
    const file = join(dir, 'dropped.md');
    writeFileSync(file, 'x');
    await app.waitFor('document.querySelector(".app-shell")?.dataset.ready === "true"');
    await app.driver.executeAsyncScript(`
      const done = arguments[arguments.length - 1];
      window.__drops = [];
      window.penrik.listen('drag-drop', (p) => window.__drops.push(p)).then(() => done());`);
    const carry = async (points) => {
      for (const [x, y] of points) {
        xdotool('mousemove', x, y);
        await sleep(120);
      }
    };
    const dragFrom = async (args) => {
      const source = await startPeer(args);
      try {
        await carry([[1450, 850]]);
        xdotool('mousedown', 1);
        await carry([[1440, 840], [1420, 820], [600, 400], [500, 350], [510, 360]]);
        xdotool('mouseup', 1);
        await until(() => source.exitCode !== null, 'the drag to end', 5000).catch(() => {});
      } finally {
        if (source.exitCode === null) source.kill();
      }
    };
    await dragFrom(['drag-text', '1400', '800', 'plain words']);
    await sleep(300);
    assert.deepEqual(await app.eval('window.__drops.map((e) => e.type)'), []);
    await dragFrom(['drag', '1400', '800', pathToFileURL(file).href]);
    await app.waitFor('window.__drops.some((e) => e.type === "drop")');
    const drop = (await app.eval('window.__drops')).at(-1);
    assert.deepEqual(drop.paths, [file]);
  });

  it('answers an empty clipboard HTML within a bound when its owner does not answer', async () => {
    const app = await start();
    const owner = await startPeer(['stall-html', '20']);
    try {
      const r = await app.driver.executeAsyncScript(`
        const done = arguments[arguments.length - 1];
        const t0 = performance.now();
        let other = null;
        // Other calls go on while the clipboard read waits.
        window.penrik.invoke('app_platform').then(() => { other = performance.now() - t0; });
        window.penrik.invoke('read_clipboard_html').then(
          (html) => done({ html, ms: performance.now() - t0, other }),
          (e) => done({ error: String(e) }));`);
      assert.equal(r.html, '', JSON.stringify(r));
      assert.ok(r.ms < 5000, `answered after ${r.ms} ms`);
      assert.notEqual(r.other, null);
    } finally {
      owner.kill();
    }
  });

  it('brings the window forward for a second start with its startup id', async () => {
    const app = await start();
    const [pid] = processesOf(app.dataHome, 'penrik');
    await app.waitFor('document.querySelector(".app-shell")?.dataset.ready === "true"');
    const token = 'second-start-1234_TIME4242';
    await new Promise((resolve, reject) => {
      const child = spawn(BIN, [], {
        env: { ...process.env, XDG_RUNTIME_DIR: app.runtimeDir, XDG_DATA_HOME: app.dataHome, DESKTOP_STARTUP_ID: token },
        stdio: 'ignore',
      });
      child.on('error', reject);
      child.on('exit', (code) => (code === 0 ? resolve() : reject(new Error(`second start ended with ${code}`))));
    });
    const win = xdotool('search', '--onlyvisible', '--pid', pid).split('\n')[0];
    await until(
      () => execFileSync('xprop', ['-id', win, '_NET_STARTUP_ID']).toString().includes(`"${token}"`),
      'the startup id on the window',
    );
  });

  it('lets the driver in only when started for tests', async () => {
    // Started by hand with the flag alone, the program says so and runs without it.
    const run = (env) =>
      new Promise((resolve, reject) => {
        const child = spawn(BIN, ['--automation'], {
          env: { ...process.env, XDG_DATA_HOME: tempDir('penrik-data-'), XDG_RUNTIME_DIR: tempDir('penrik-run-'), ...env },
          stdio: ['ignore', 'ignore', 'pipe'],
        });
        let stderr = '';
        child.stderr.on('data', (d) => (stderr += d));
        child.on('error', reject);
        const timer = setTimeout(() => child.kill('SIGKILL'), 4000);
        child.on('exit', () => {
          clearTimeout(timer);
          resolve(stderr);
        });
      });
    assert.match(await run({ PENRIK_TEST_AUTOMATION: '' }), /--automation is for test runs only; ignored/);
    assert.doesNotMatch(await run({ PENRIK_TEST_AUTOMATION: '1' }), /--automation is for test runs only/);
  });

  describe('what the page and its frames may reach', () => {
    let app;
    const ready = async () => {
      app ??= await start();
      await app.waitFor('document.querySelector(".app-shell")?.dataset.ready === "true"');
      return app;
    };

    it('carries large arguments and answers, keys in the order the native side wrote them', async () => {
      await ready();
      const r = await app.driver.executeAsyncScript(`
        const done = arguments[arguments.length - 1];
        const big = 'ก'.repeat(300000);
        window.penrik.invoke('filter_supported_paths', { paths: [big + '.md', 'a.exe'] }).then(
          (v) => done({ ok: v.length === 1 && v[0] === big + '.md' }), (e) => done({ error: String(e) }));`);
      assert.deepEqual(r, { ok: true });
      // One small answer and one of a few hundred kilobytes.
      const root = tempDir('penrik-kb-');
      const keys = await app.driver.executeAsyncScript(
        `const done = arguments[arguments.length - 1];
         window.penrik.invoke('kb_create', { root: arguments[0], filename: 'ordered.md', content: 'x' })
           .then(() => window.penrik.invoke('kb_list', { root: arguments[0] }))
           .then((v) => done(Object.keys(v[0])), (e) => done(String(e)));`,
        root,
      );
      const order = ['path', 'filename', 'title', 'tags', 'type', 'status', 'createdMs', 'updatedMs', 'id', 'needsConversion'];
      assert.deepEqual(keys, order);
      const note = readFileSync(join(root, 'ordered.md'));
      for (let i = 0; i < 600; i++) writeFileSync(join(root, `copy-${i}.md`), note);
      const many = await app.driver.executeAsyncScript(
        `const done = arguments[arguments.length - 1];
         window.penrik.invoke('kb_list', { root: arguments[0] }).then(
           (v) => done({ n: v.length, size: JSON.stringify(v).length, keys: [...new Set(v.map((e) => Object.keys(e).join()))] }),
           (e) => done(String(e)));`,
        root,
      );
      assert.equal(many.n, 601);
      assert.ok(many.size > 65536, `${many.size} characters`);
      assert.deepEqual(many.keys, [order.join()]);
    });

    it('answers a command whose answers grow large and shrink again, on whichever road it takes', async () => {
      await ready();
      // A listing's answer is small, then large (carried as a reply's text), then small
      // again; calls overlap while it is large. Each answer is whole, with its keys in
      // order.
      const root = tempDir('penrik-kb-roads-');
      writeFileSync(join(root, 'first.md'), '---\ntitle: First\n---\nx\n');
      const list = (n = 1) => app.driver.executeAsyncScript(
        `const [root, n] = arguments;
         const done = arguments[arguments.length - 1];
         Promise.all(Array.from({ length: n }, () => window.penrik.invoke('kb_list', { root })))
           .then((all) => done({
             counts: all.map((v) => v.length),
             keys: [...new Set(all.flatMap((v) => v.map((e) => Object.keys(e).join())))].length,
             large: JSON.stringify(all[0]).length >= 256 * 1024,
           }), (e) => done(String(e)));`,
        root,
        n,
      );
      const small = await list();
      const note = '---\ntitle: ' + 'บันทึก '.repeat(20) + '\ntags: [a, b]\n---\nx\n';
      for (let i = 0; i < 1500; i++) writeFileSync(join(root, `copy-${i}.md`), note);
      const large = [await list(), await list(), await list(3)];
      for (let i = 0; i < 1500; i++) rmSync(join(root, `copy-${i}.md`));
      const shrunk = [await list(), await list()];
      // (Which road a call took cannot be seen from the page: its fetches of the own
      // scheme leave no resource entries.)
      assert.deepEqual([small, ...large, ...shrunk], [
        { counts: [1], keys: 1, large: false },
        { counts: [1501], keys: 1, large: true },
        { counts: [1501], keys: 1, large: true },
        { counts: [1501, 1501, 1501], keys: 1, large: true },
        { counts: [1], keys: 1, large: false },
        { counts: [1], keys: 1, large: false },
      ]);
    });

    it('carries a large listing with a little Thai and astral text exactly, and notes where its time went', async () => {
      await ready();
      // Mostly ASCII with a few letters beyond it in every entry, on both roads of a
      // large answer (a message's reply, and held for a posted call, below); enough
      // entries to be written in pieces.
      const title = (i) => `Note ${i} \u0e1a\u0e31\u0e19 \u{1F600}${i % 2 ? ' \u00e9' : ''}`;
      const titles = Array.from({ length: 2100 }, (_, i) => title(i));
      const root = noteFolder('penrik-kb-escaped-', 2100, title);
      const r = await app.driver.executeAsyncScript(
        `const done = arguments[arguments.length - 1];
         const call = () => window.penrik.invoke('kb_list', { root: arguments[0] });
         // A posted call (a large argument) whose answer is the same listing's text.
         const posted = (v) => window.penrik.invoke('filter_supported_paths', { paths: [JSON.stringify(v) + '.md'] })
           .then((back) => JSON.parse(back[0].slice(0, -3)));
         call().then(call).then((v) => {
           const timing = window.penrik.timing('kb_list');
           return posted(v).then((again) => done({
             titles: v.map((e) => e.title).sort(),
             postedTitles: again.map((e) => e.title).sort(),
             size: JSON.stringify(v).length,
             timing,
             postedTiming: window.penrik.timing('filter_supported_paths'),
           }));
         }).catch((e) => done(String(e)));`,
        root,
      );
      assert.equal(typeof r, 'object', String(r));
      assert.ok(r.size >= 256 * 1024, `${r.size} characters`);
      assert.deepEqual(r.titles, [...titles].sort());
      assert.deepEqual(r.postedTitles, [...titles].sort());
      // The listing came to a message in pieces, held natively and taken one reply
      // at a time, and its time was noted.
      assert.equal(r.timing.taken, true);
      assert.ok(r.timing.pieces >= 2, `${r.timing.pieces} pieces`);
      for (const k of ['answer', 'read', 'parse', 'longest']) assert.ok(r.timing[k] >= 0, k);
      assert.ok(r.timing.longest <= r.timing.parse, JSON.stringify(r.timing));
      // The posted call's answer was held natively and taken by message, with the
      // native figures.
      assert.equal(r.postedTiming.taken, true);
      for (const k of ['answer', 'read', 'take', 'parse']) assert.ok(r.postedTiming[k] >= 0, k);
      // (The driver hands objects back with their keys in an order of its own.)
      assert.deepEqual(Object.keys(r.postedTiming.native).sort(), ['args', 'body', 'decode', 'main', 'read', 'write']);
      assert.ok(r.postedTiming.native.body >= 0 && r.postedTiming.native.write > 0, JSON.stringify(r.postedTiming.native));
    });

    it('reads overlapping answers in pieces whole and in order while the page is kept busy', async () => {
      await ready();
      // Two listings and a search, each long enough to come in pieces, taken at once
      // while the page runs 12 ms tasks back to back: every answer must still be the one
      // its call gets alone.
      const roots = ['a', 'b'].map((side) =>
        noteFolder(`penrik-kb-overlap-${side}-`, 2100, (i) => `${side} ${i} \u0e1a`, (i) => `body ${i}`),
      );
      const r = await app.driver.executeAsyncScript(
        `const [a, b] = arguments;
         const done = arguments[arguments.length - 1];
         const calls = () => [
           window.penrik.invoke('kb_list', { root: a }),
           window.penrik.invoke('kb_list', { root: b }),
           window.penrik.invoke('kb_search', { root: a, query: 'body' }),
         ];
         const text = (answers) => answers.map((v) => JSON.stringify(v));
         (async () => {
           const alone = [];
           for (const call of calls()) alone.push(await call);
           let busy = true;
           const spin = () => {
             const end = performance.now() + 12;
             while (performance.now() < end) {}
             if (busy) setTimeout(spin, 0);
           };
           setTimeout(spin, 0);
           const together = await Promise.all(calls()).finally(() => { busy = false; });
           const pieces = window.penrik.timing('kb_list').pieces;
           return {
             sizes: alone.map((v) => v.length),
             same: text(together).map((t, i) => t === text(alone)[i]),
             pieces,
           };
         })().then(done, (e) => done(String(e)));`,
        ...roots,
      );
      assert.equal(typeof r, 'object', String(r));
      assert.deepEqual(r.sizes, [2100, 2100, 2100]);
      assert.deepEqual(r.same, [true, true, true]);
      assert.ok(r.pieces >= 2, `${r.pieces} pieces`);
    });

    it('answers whole again after the page reloads while long listings are on their way', async () => {
      await ready();
      // Listings come in pieces while they are made; the page goes while some are still
      // being written or waited for. The new page's listing is whole and in order.
      const root = noteFolder('penrik-kb-reload-', 2100, (i) => `r ${i} \u0e1a`);
      const list = `const done = arguments[arguments.length - 1];
         window.penrik.invoke('kb_list', { root: arguments[0] }).then(
           (v) => done(v.map((e) => e.path)), (e) => done(String(e)));`;
      const before = await app.driver.executeAsyncScript(list, root);
      assert.equal(before.length, 2100, String(before));
      await app.driver.executeScript(
        `for (let i = 0; i < 6; i++) window.penrik.invoke('kb_list', { root: arguments[0] }).catch(() => {});
         setTimeout(() => location.reload(), 15);`,
        root,
      );
      await sleep(500);
      await app.waitFor('document.querySelector(".app-shell")?.dataset.ready === "true"');
      const after = await app.driver.executeAsyncScript(list, root);
      assert.deepEqual(after, before);
    });

    it('gives up long listings through their signals at any moment, and answers whole after', async () => {
      await ready();
      // Given up before it is sent, at once, and a little later each time: while the
      // native side makes it or while its pieces cross. A call given up before it
      // settled rejects, saying so; one not given up in time answers whole.
      const root = noteFolder('penrik-kb-give-up-', 2100, (i) => `g ${i} \u0e1a`);
      const r = await app.driver.executeAsyncScript(
        `const root = arguments[0];
         const done = arguments[arguments.length - 1];
         const list = (signal) => window.penrik.invoke('kb_list', { root }, signal ? { signal } : undefined);
         const paths = (v) => v.map((e) => e.path).join();
         (async () => {
           const whole = paths(await list());
           const ends = [];
           const before = new AbortController();
           before.abort();
           const after = [undefined, 0, 2, 5, 10, 20, 40, 80];
           const calls = [list(before.signal)];
           for (const ms of after) {
             const c = new AbortController();
             calls.push(list(c.signal));
             if (ms === undefined) c.abort();
             else setTimeout(() => c.abort(), ms);
           }
           for (const call of calls) ends.push(await call.then((v) => (paths(v) === whole ? 'whole' : 'other'), String));
           const again = await Promise.all([list(), list(), window.penrik.invoke('kb_search', { root, query: 'g 1' })]);
           return { ends, again: again.slice(0, 2).map((v) => paths(v) === whole), found: again[2].length, pieces: window.penrik.timing('kb_list').pieces };
         })().then(done, (e) => done(String(e)));`,
        root,
      );
      assert.equal(typeof r, 'object', String(r));
      assert.deepEqual(r.ends.slice(0, 2), ['The call was given up', 'The call was given up']);
      for (const end of r.ends) assert.ok(end === 'The call was given up' || end === 'whole', end);
      assert.deepEqual(r.again, [true, true]);
      assert.equal(r.found, 1111);
      assert.ok(r.pieces >= 2, `${r.pieces} pieces`);
    });

    it('keeps overlapping small and large calls apart, each settled with its own answer', async () => {
      await ready();
      const r = await app.driver.executeAsyncScript(`
        const done = arguments[arguments.length - 1];
        const calls = [];
        for (let i = 0; i < 24; i++) {
          // Every third argument is large (a posted body and a large answer).
          const path = (i % 3 === 0 ? String(i).repeat(40000) : String(i)) + '.md';
          calls.push(window.penrik.invoke('filter_supported_paths', { paths: [path, 'x.exe'] })
            .then((v) => v.length === 1 && v[0] === path));
        }
        calls.push(window.penrik.invoke('no_such_command', { a: 'x'.repeat(70000) }).then(() => 'answered', String));
        Promise.all(calls).then(done, (e) => done(String(e)));`);
      assert.deepEqual(r, [...Array(24).fill(true), 'Command no_such_command not found']);
    });

    it('carries Thai and astral text whole across the edges of read chunks, many large calls at once', async () => {
      await ready();
      // The body is read in 1 MiB pieces: shifting the text by 0 to 3 bytes puts a
      // three-byte Thai letter and a four-byte emoji across every edge. All calls are in flight together, each large
      // both ways.
      const r = await app.driver.executeAsyncScript(`
        const done = arguments[arguments.length - 1];
        const unit = 'กข😀ค\\u2028"\\\\';
        const body = unit.repeat(Math.ceil((1 << 20) * 0.6 / unit.length));
        const calls = [0, 1, 2, 3].map((shift) => {
          const path = 'a'.repeat(shift) + body + '.md';
          return window.penrik.invoke('filter_supported_paths', { paths: [path, 'x.exe', path + '.txt'] })
            .then((v) => v.length === 2 && v[0] === path && v[1] === path + '.txt' ? 'same' : 'changed');
        });
        Promise.all(calls).then(done, (e) => done(String(e)));`);
      assert.deepEqual(r, ['same', 'same', 'same', 'same']);
    });

    it('carries each call in parts with its own text only, after longer ones, rejected ones and beside others', async () => {
      await ready();
      // The page encodes calls in parts into a buffer it keeps from call to call: a
      // shorter text after a longer one must not bring the longer one's tail along,
      // calls at once must not share it, and a call refused natively must leave it fit
      // for use.
      // Each step runs its calls at once; a call is [letter, length, wide]: about that
      // many characters of ASCII, or of Thai and an emoji (three and four bytes a
      // character).
      const r = await app.driver.executeAsyncScript(`
        const done = arguments[arguments.length - 1];
        const text = ([c, n, wide]) => (wide ? 'ก😀' + c : c).repeat(wide ? Math.ceil(n / 4) : n) + '.md';
        const steps = [
          [['a', 3 << 20, false]],
          [['b', 1 << 17, true]],
          [['c', 80000, false]],
          'refused',
          [['d', 1 << 20, true], ['e', 1 << 17, false], ['f', 70000, true]],
          [['g', 70000, false]],
        ];
        (async () => {
          const out = [];
          for (const step of steps) {
            if (step === 'refused') {
              out.push(await window.penrik.invoke('no_such_command', { a: 'r'.repeat(3 << 20) })
                .then(() => 'answered', String));
              continue;
            }
            const paths = step.map(text);
            const answers = await Promise.all(paths.map((p) => window.penrik.invoke('filter_supported_paths', { paths: [p, 'x.exe'] })));
            out.push(answers.map((v, i) => (v.length === 1 && v[0] === paths[i] ? 'same' : 'changed')).join(','));
          }
          return out;
        })().then(done, (e) => done(String(e)));`);
      assert.deepEqual(r, ['same', 'same', 'same', 'Command no_such_command not found', 'same,same,same', 'same']);
    });
    it('carries a long list answer whole and in order, on both roads, whatever its items hold', async () => {
      await ready();
      // A list this long is written natively in pieces: items holding line breaks,
      // commas, brackets, quotes, Thai and an emoji must come back with none lost,
      // doubled, reordered or changed across those edges. The long lists go as a POST
      // (their argument is large); the last list is too short to be written in pieces.
      const r = await app.driver.executeAsyncScript(`
        const done = arguments[arguments.length - 1];
        const odd = ['\\n', ',\\n', '],[', '"', '\\\\', 'ก😀', '\\u2028'];
        const paths = (n) => Array.from({ length: n }, (_, i) => 'note ' + i + odd[i % odd.length] + 'x'.repeat(150) + '.md');
        const call = (list) => window.penrik.invoke('filter_supported_paths', { paths: list })
          .then((v) => JSON.stringify(v) === JSON.stringify(list) ? 'same' : 'changed ' + v.length);
        (async () => [
          await call(paths(5000)), await call(paths(5000)), await call(paths(2049)), await call(paths(2047)),
        ])().then(done, (e) => done(String(e)));`);
      assert.deepEqual(r, ['same', 'same', 'same', 'same']);
    });

    it('answers the calls of a page loaded again while a large answer was on its way', async () => {
      await ready();
      // The old page's large answers are still being made when the page goes away.
      await app.driver.executeScript(`
        for (let i = 0; i < 4; i++) {
          window.penrik.invoke('filter_supported_paths', { paths: [String(i).repeat(3 << 20) + '.md'] });
        }
        location.reload();`);
      await sleep(300);
      await app.waitFor('document.querySelector(".app-shell")?.dataset.ready === "true"');
      const r = await app.driver.executeAsyncScript(`
        const done = arguments[arguments.length - 1];
        const calls = ['x', 'y'].map((c) => {
          const path = c.repeat(1 << 20) + '.md';
          return window.penrik.invoke('filter_supported_paths', { paths: [path] }).then((v) => v[0] === path);
        });
        calls.push(window.penrik.invoke('filter_supported_paths', { paths: ['small.md'] }).then((v) => v[0] === 'small.md'));
        Promise.all(calls).then(done, (e) => done(String(e)));`);
      assert.deepEqual(r, [true, true, true]);
    });

    it('refuses a large answer whose ticket names nothing held with a clear error, and goes on answering', async () => {
      await ready();
      // A posted call's large answer is held natively and taken by message under the
      // ticket its response names. The ticket is spoiled on its way, once per case: one
      // already taken, one never given, cut, not a number and empty. Each call is
      // rejected, never settled with another value, and the next call is answered.
      const r = await app.driver.executeAsyncScript(`
        const done = arguments[arguments.length - 1];
        const original = Response.prototype.text;
        let last = '';
        // Notes each response's text (a posted call's answer, or "t" and a ticket).
        const noting = async function () { const t = await original.call(this); last = t; return t; };
        const spoilers = {
          'taken already': () => last,
          'never given': () => 't9007199254740991',
          'one not given yet': (t) => t + '0',
          'not a number': (t) => t + 'x',
          empty: () => 't',
        };
        const path = 'ก😀x"\\\\'.repeat(100000) + '.md';
        const call = () => window.penrik.invoke('filter_supported_paths', { paths: [path] });
        (async () => {
          const out = {};
          for (const [what, spoil] of Object.entries(spoilers)) {
            Response.prototype.text = noting;
            const first = await call().then((v) => v[0] === path, String);
            const given = last;
            Response.prototype.text = async function () {
              Response.prototype.text = original;
              return spoil(await original.call(this));
            };
            // (The spoiled case takes the ticket given to the call before it.)
            last = given;
            out[what] = [first, given[0], await call().then((v) => 'answered ' + (v[0] === path), String)];
          }
          Response.prototype.text = original;
          out.after = await call().then((v) => v[0] === path, String);
          return out;
        })().then(done, (e) => { Response.prototype.text = original; done(String(e)); });`);
      assert.equal(typeof r, 'object', String(r));
      const { after, ...spoiled } = r;
      for (const [what, [first, kind, answer]] of Object.entries(spoiled)) {
        assert.equal(first, true, what);
        assert.equal(kind, 't', what);
        assert.equal(answer, "The call's answer could not be taken", what);
      }
      assert.equal(after, true);
    });

    it('carries large answers exactly while keys are typed and small calls made meanwhile', async () => {
      await ready();
      // Large posted calls in flight while keys are typed and small calls are made:
      // Thai letters, emoji, U+2028, quotes and backslashes shifted by 0 to 3 bytes
      // cross every edge, and each answer must come back exact; every key's own call, and
      // every small call made meanwhile, is answered with its own answer.
      const r = await app.driver.executeAsyncScript(`
        const done = arguments[arguments.length - 1];
        const keyCalls = [];
        const small = (name) => window.penrik.invoke('filter_supported_paths', { paths: [name + '.md'] })
          .then((v) => v.length === 1 && v[0] === name + '.md');
        const onKey = (e) => { keyCalls.push(small('key ' + keyCalls.length + e.key)); };
        document.addEventListener('keydown', onKey);
        const key = () => document.dispatchEvent(new KeyboardEvent('keydown', { key: 'q', bubbles: true }));
        // Letters drawn at random, so that no run of them repeats.
        const letters = [...'กข😀ค\\u2028"\\\\xyz é'];
        let seed = 7;
        const next = () => (seed = (Math.imul(seed, 1664525) + 1013904223) >>> 0);
        const body = Array.from({ length: 300000 }, () => letters[next() % letters.length]).join('');
        const call = (path) => {
          const pending = window.penrik.invoke('filter_supported_paths', { paths: [path, 'x.exe', path + '.txt'] });
          key();
          const meanwhile = small('s ' + path.length);
          key();
          return Promise.all([pending, meanwhile]).then(([v, s]) =>
            v.length === 2 && v[0] === path && v[1] === path + '.txt' && s ? 'same' : 'changed');
        };
        (async () => {
          const out = {};
          out.shifted = [];
          for (const shift of [0, 1, 2, 3]) {
            out.shifted.push(await call('a'.repeat(shift) + body + '.md'));
            out.taken = (out.taken ?? true) && window.penrik.timing('filter_supported_paths').taken;
          }
          out.together = await Promise.all([0, 1, 2].map((shift) => call('b'.repeat(shift) + body + '.md')));
          out.keys = (await Promise.all(keyCalls)).every(Boolean) && keyCalls.length > 0;
          return out;
        })().then((out) => { document.removeEventListener('keydown', onKey); done(out); },
                  (e) => { document.removeEventListener('keydown', onKey); done(String(e)); });`);
      assert.equal(typeof r, 'object', String(r));
      assert.deepEqual(r.shifted, ['same', 'same', 'same', 'same']);
      assert.equal(r.taken, true);
      assert.deepEqual(r.together, ['same', 'same', 'same']);
      assert.equal(r.keys, true);
    });

    it('refuses both roads to every frame: sandboxed, foreign and of the program itself', async () => {
      await ready();
      const root = tempDir('penrik-frames-');
      const frames = {
        sandboxed: 'frame.setAttribute("sandbox", "allow-scripts"); frame.srcdoc = "<p>x</p>";',
        foreign: 'frame.src = "data:text/html,<p>x</p>";',
        'own page': 'frame.srcdoc = "<p>x</p>";',
      };
      // A posted call's large answer the page has not taken yet: its ticket is in the
      // response, which the page reads here without taking the answer.
      const held = await app.driver.executeAsyncScript(`
        const done = arguments[arguments.length - 1];
        const original = Response.prototype.text;
        let ticket = '';
        Response.prototype.text = async function () {
          Response.prototype.text = original;
          ticket = await original.call(this);
          return 'eheld';
        };
        window.penrik.invoke('filter_supported_paths', { paths: ['h'.repeat(1 << 19) + '.md'] })
          .then(() => done('answered'), () => done(ticket));`);
      assert.match(held, /^t\d+$/);
      for (const [what, setup] of Object.entries(frames)) {
        const frame = await app.driver.executeScript(
          `const frame = document.createElement('iframe'); ${setup} document.body.appendChild(frame); return frame;`);
        await sleep(300);
        await app.driver.switchTo().frame(frame);
        try {
          const outcome = await app.driver.executeAsyncScript(`
            const [root, name, ticket] = arguments;
            const done = arguments[arguments.length - 1];
            const h = window.webkit.messageHandlers.penrik;
            const args = (n) => ({ root, filename: name + '-' + n + '.md', content: 'x' });
            const a = JSON.stringify(args('message'));
            const post = (token) => fetch('penrik-app://localhost/.bridge/call', {
              method: 'POST', body: JSON.stringify(args('post' + token.length)),
              headers: { 'Content-Type': 'application/json', 'X-Penrik-Token': token, 'X-Penrik-Command': 'kb_create' },
            }).then((r) => r.text(), () => 'unreachable');
            // A message's reply comes as an error whose text is a mark and the packet.
            const replied = (p) => p.then(String, (e) => String(e && e.message));
            Promise.all([
              replied(h.postMessage({ t: 'guess', c: 'kb_create', a })),
              replied(h.postMessage({ c: 'kb_create', a })),
              replied(h.postMessage({ t: 'guess', c: 'ocr_image_data', b: btoa('x'.repeat(1 << 16)) })),
              post('0'.repeat(64)),
              post(''),
              fetch('penrik-app://localhost/.bridge/answer', {
                method: 'POST', body: '', headers: { 'X-Penrik-Token': '0'.repeat(64), 'X-Penrik-Ticket': '0'.repeat(64) },
              }).then((r) => r.text(), () => 'unreachable'),
              (() => { try { return typeof parent.penrik; } catch { return 'blocked'; } })(),
              // Taking the held answer without the token, or with a guessed one.
              replied(h.postMessage({ t: 'guess', k: ticket })),
              replied(h.postMessage({ k: ticket })),
            ]).then(done, (e) => done(String(e)));`,
            root,
            what.replace(' ', '-'),
            held.slice(1),
          );
          const refused = "eCalls are accepted only from the program's own page";
          const [m1, m2, m3, p1, p2, p3, reach, k1, k2] = outcome;
          const replyRefused = '\u0001' + refused;
          assert.deepEqual([m1, m2, m3, k1, k2], Array(5).fill(replyRefused), what);
          for (const p of [p1, p2, p3]) assert.ok(p === refused || p === 'unreachable', `${what}: ${p}`);
          // A frame of another origin cannot reach the page's own objects either. (One of
          // the page's own origin runs only the program's scripts, under its policy.)
          if (what !== 'own page') assert.notEqual(reach, 'object', what);
        } finally {
          await app.driver.switchTo().defaultContent();
          await app.driver.executeScript('document.querySelector("iframe").remove()');
        }
      }
      const notes = () => readdirSync(root).filter((n) => n.endsWith('.md'));
      assert.deepEqual(notes(), []);
      // The page itself still calls on both roads.
      const own = await app.driver.executeAsyncScript(
        `const done = arguments[arguments.length - 1];
         const p = window.penrik.invoke('kb_create', { root: arguments[0], filename: 'own.md', content: 'y'.repeat(70000) });
         p.then(() => done('ok'), (e) => done(String(e)));`,
        root,
      );
      assert.equal(own, 'ok');
      assert.deepEqual(notes(), ['own.md']);
    });

    it('keeps the main frame on the page itself', async () => {
      await ready();
      for (const target of ['data:text/html,<p id=away>away</p>', 'about:blank', 'https://example.org/']) {
        await app.driver.executeScript('window.__stayed = true; location.href = arguments[0];', target);
        await sleep(600);
        await app.waitFor('location.href.startsWith("penrik-app://localhost/") && window.penrik !== undefined');
        assert.equal(await app.eval('document.getElementById("away")'), null, target);
      }
    });

    it('serves local pictures without an origin only to addresses with the page key', async () => {
      await ready();
      const dir = tempDir('penrik-asset-');
      const file = join(dir, 'pic.svg');
      writeFileSync(file, '<svg xmlns="http://www.w3.org/2000/svg" width="3" height="2"></svg>');
      const load = (withKey) =>
        app.driver.executeAsyncScript(
          `const [path, withKey] = arguments;
           const done = arguments[arguments.length - 1];
           const img = new Image();
           const base = 'penrik-asset://localhost/' + encodeURIComponent(path);
           img.onload = () => done('loaded ' + img.naturalWidth);
           img.onerror = () => done('refused');
           img.src = withKey ? base + '?k=' + window.penrik.assetKey : base;`,
          file,
          withKey,
        );
      assert.equal(await load(false), 'refused');
      assert.equal(await load(true), 'loaded 3');
    });
  });
});
