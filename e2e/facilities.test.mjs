// The shell facilities the page calls, driven through the page's bridge against real
// desktop parts on the test display: the X clipboard (xclip), key presses and pointer
// drags (xdotool, and a second GTK program), the file pickers, a web server on
// 127.0.0.1 and files on disk.
import { after, before, describe, it } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync, spawn } from 'node:child_process';
import { mkdirSync, readFileSync, realpathSync, statSync, writeFileSync } from 'node:fs';
import { createServer } from 'node:http';
import { join } from 'node:path';
import { pathToFileURL } from 'node:url';
import { BIN, startApp, tempDir } from './support/app.mjs';
import { png } from './support/png.mjs';
import { sleep, startPeer, stopChild, xdotool } from './support/desktop.mjs';


// Two by two pixels, rows top to bottom.
const PIXELS = [255, 0, 0, 255, 0, 255, 0, 255, 0, 0, 255, 255, 10, 20, 30, 128];
const pixel = (x, y) => PIXELS.slice((y * 2 + x) * 4, (y * 2 + x) * 4 + 4);

async function waitForWindow(name) {
  for (let i = 0; i < 100; i++) {
    try {
      return xdotool('search', '--name', name).split('\n')[0];
    } catch {
      await sleep(100);
    }
  }
  throw new Error(`no window named ${name}`);
}

describe('shell facilities', () => {
  let app;
  let dir;
  before(async () => {
    dir = tempDir('penrik-facilities-');
    // The test's web server is on this machine; a proxy set for it must not be asked.
    app = await startApp({ env: { no_proxy: '127.0.0.1', NO_PROXY: '127.0.0.1' } });
  });
  after(() => app?.stop());

  it('refuses operations outside the permission table and answers granted ones it does not serve', async () => {
    const opener = await app.call('plugin:opener|open_url', { url: 'https://example.org' });
    assert.equal(opener.ok, false);
    assert.match(opener.error, /not allowed/);
    assert.deepEqual(await app.call('plugin:tray|new', {}), {
      ok: false,
      error: 'plugin:tray|new is not supported on this platform',
    });
    assert.equal(await app.invoke('plugin:updater|check'), null);
    assert.deepEqual(await app.call('plugin:updater|download_and_install'), {
      ok: false,
      error: "Updates aren't available on this platform.",
    });
  });

  it('exchanges text with the X clipboard', async () => {
    await app.invoke('plugin:clipboard-manager|write_text', { text: 'from Penrik: ข้อความ' });
    const seen = execFileSync('xclip', ['-selection', 'clipboard', '-o']).toString();
    assert.equal(seen, 'from Penrik: ข้อความ');

    const xclip = spawn('xclip', ['-selection', 'clipboard', '-i'], { stdio: ['pipe', 'ignore', 'ignore'] });
    xclip.stdin.end('from xclip\nsecond line');
    try {
      await app.waitFor('true');
      let text = '';
      for (let i = 0; i < 50 && text !== 'from xclip\nsecond line'; i++) {
        text = await app.invoke('plugin:clipboard-manager|read_text');
        await sleep(50);
      }
      assert.equal(text, 'from xclip\nsecond line');
    } finally {
      stopChild(xclip);
    }
  });

  it('hands a clipboard picture over as a handle with size and RGBA pixels', async () => {
    const file = join(dir, 'clip.png');
    writeFileSync(file, png(2, 2, pixel));
    const xclip = spawn('xclip', ['-selection', 'clipboard', '-t', 'image/png', '-i', file], {
      stdio: 'ignore',
    });
    try {
      let rid;
      for (let i = 0; i < 50 && rid === undefined; i++) {
        const r = await app.call('plugin:clipboard-manager|read_image');
        if (r.ok) rid = r.value;
        else await sleep(50);
      }
      assert.equal(typeof rid, 'number');
      assert.deepEqual(await app.invoke('plugin:image|size', { rid }), { width: 2, height: 2 });
      const rgba = Buffer.from(await app.invoke('plugin:image|rgba', { rid }), 'base64');
      assert.deepEqual([...rgba.subarray(0, 12)], PIXELS.slice(0, 12));
      assert.equal(rgba[15], 128); // alpha kept
      await app.invoke('plugin:resources|close', { rid });
      const gone = await app.call('plugin:image|size', { rid });
      assert.equal(gone.ok, false);
    } finally {
      stopChild(xclip);
    }
  });

  it('fires a global shortcut in the page while another program has the focus', async () => {
    // Ctrl+Alt+N and Ctrl+Alt+L are the program's own capture shortcuts.
    await app.driver.executeAsyncScript(`
      const done = arguments[arguments.length - 1];
      window.__presses = [];
      window.penrik.listen('global-shortcut', (p) => window.__presses.push(p)).then(() => done());`);
    await app.invoke('plugin:global-shortcut|register', { shortcuts: ['CommandOrControl+Alt+M'] });
    assert.equal(await app.invoke('plugin:global-shortcut|is_registered', { shortcut: 'CommandOrControl+Alt+M' }), true);
    const other = await startPeer(['drag', '1400', '850', 'file:///tmp/unused']);
    try {
      xdotool('windowfocus', '--sync', await waitForWindow('test peer'));
      xdotool('key', 'ctrl+alt+m');
      await app.waitFor('window.__presses.length === 1');
      const [press] = await app.eval('window.__presses');
      assert.equal(press.shortcut, 'CommandOrControl+Alt+M');
      assert.equal(press.state, 'Pressed');
      assert.equal(typeof press.id, 'number');
    } finally {
      stopChild(other);
    }
    await app.invoke('plugin:global-shortcut|unregister', { shortcuts: ['CommandOrControl+Alt+M'] });
    assert.equal(await app.invoke('plugin:global-shortcut|is_registered', { shortcut: 'CommandOrControl+Alt+M' }), false);
  });

  it('says so when another program holds the shortcut', async () => {
    const holder = await startPeer(['grab', '<Ctrl><Alt>K']);
    try {
      assert.deepEqual(
        await app.call('plugin:global-shortcut|register', {
          shortcuts: ['CommandOrControl+Alt+J', 'CommandOrControl+Alt+K'],
        }),
        { ok: false, error: 'Shortcut CommandOrControl+Alt+K is already in use by another program' },
      );
      // All or nothing: the first one was given back.
      assert.equal(await app.invoke('plugin:global-shortcut|is_registered', { shortcut: 'CommandOrControl+Alt+J' }), false);
    } finally {
      stopChild(holder);
    }
  });

  describe('web requests', () => {
    let server;
    let base;
    const picture = png(2, 2, pixel);
    before(async () => {
      server = createServer((req, res) => {
        if (req.url === '/pic.png') {
          res.writeHead(200, { 'Content-Type': 'image/png' });
          res.end(picture);
        } else if (req.url === '/moved') {
          res.writeHead(302, { Location: '/pic.png' });
          res.end();
        } else if (req.url === '/to-file') {
          res.writeHead(302, { Location: 'file:///etc/passwd' });
          res.end();
        } else if (req.url === '/huge') {
          // Larger than the cap, sent without announcing its length.
          res.writeHead(200, { 'Content-Type': 'image/png' });
          const block = Buffer.alloc(1 << 20, 7);
          let sent = 0;
          const more = () => {
            while (sent < 40 && !res.destroyed) {
              sent++;
              if (!res.write(block)) return void res.once('drain', more);
            }
            res.end();
          };
          more();
        } else {
          res.writeHead(404);
          res.end();
        }
      });
      await new Promise((r) => server.listen(0, '127.0.0.1', r));
      base = `http://127.0.0.1:${server.address().port}`;
    });
    after(() => {
      server.closeAllConnections();
      server.close();
    });

    // The page's sequence: a handle, the transfer, then the body.
    const get = (url) =>
      app.driver.executeAsyncScript(
        `const done = arguments[arguments.length - 1];
         const call = window.penrik.invoke;
         (async () => {
           const rid = await call('plugin:http|fetch', { url: arguments[0], method: 'GET', headers: {} });
           const head = await call('plugin:http|fetch_send', { rid });
           const body = await call('plugin:http|fetch_read_body', { rid });
           return { head, body };
         })().then((v) => done({ ok: true, ...v }), (e) => done({ ok: false, error: String(e) }));`,
        url,
      );

    it('fetches a picture after a redirect, with its type and bytes', async () => {
      const r = await get(`${base}/moved`);
      assert.equal(r.ok, true, r.error);
      assert.equal(r.head.status, 200);
      assert.equal(r.head.url, `${base}/pic.png`);
      assert.ok(r.head.headers.some(([k, v]) => k.toLowerCase() === 'content-type' && v === 'image/png'));
      assert.deepEqual(Buffer.from(r.body, 'base64'), picture);
    });

    it('refuses file: addresses, directly and through a redirect', async () => {
      assert.deepEqual(await get('file:///etc/passwd'), {
        ok: false,
        error: 'url not allowed on the configured scope: file:///etc/passwd',
      });
      assert.deepEqual(await get(`${base}/to-file`), {
        ok: false,
        error: 'url not allowed on the configured scope: file:///etc/passwd',
      });
    });

    it('stops a download over the size cap', async () => {
      assert.deepEqual(await get(`${base}/huge`), { ok: false, error: 'Response too large: more than 32 MiB' });
    });
  });

  it('serves local pictures by path to the page, readable on a canvas, and to no other frame', async () => {
    const folder = join(dir, 'ภาพ and #1');
    mkdirSync(folder);
    const file = join(folder, 'dot.png');
    writeFileSync(file, png(2, 2, pixel));
    const url = `penrik-asset://localhost/${encodeURIComponent(file)}`;
    const drawn = await app.driver.executeAsyncScript(
      `const done = arguments[arguments.length - 1];
       const img = new Image();
       img.crossOrigin = 'anonymous';
       img.onload = () => {
         const c = document.createElement('canvas');
         c.width = img.width; c.height = img.height;
         const g = c.getContext('2d');
         g.drawImage(img, 0, 0);
         try { done({ w: img.width, px: Array.from(g.getImageData(0, 0, 2, 1).data) }); }
         catch (e) { done({ error: String(e) }); }
       };
       img.onerror = () => done({ error: 'not loaded' });
       img.src = arguments[0];`,
      url,
    );
    assert.deepEqual(drawn, { w: 2, px: PIXELS.slice(0, 8) });

    const fetched = await app.driver.executeAsyncScript(
      `const done = arguments[arguments.length - 1];
       Promise.all(arguments[0].map((u) => fetch(u).then((r) => [r.status, r.headers.get('content-type'), r.headers.get('content-length')].join(' '), (e) => 'failed')))
         .then(done);`,
      [url, `penrik-asset://localhost/${encodeURIComponent(join(folder, 'missing.png'))}`],
    );
    // The length is readable before the bytes are read.
    assert.deepEqual(fetched, [`200 image/png ${statSync(file).size}`, '404  ']);

    const frame = await app.foreignFrame();
    await app.driver.switchTo().frame(frame);
    try {
      const foreign = await app.driver.executeAsyncScript(
        `const done = arguments[arguments.length - 1];
         fetch(arguments[0]).then((r) => r.text().then((t) => done('read ' + t.length)), () => done('refused'));`,
        url,
      );
      assert.equal(foreign, 'refused');
    } finally {
      await app.driver.switchTo().defaultContent();
      await app.driver.executeScript('document.querySelector("iframe").remove()');
    }
  });

  it('hands dropped files to the page with their real paths', async () => {
    await app.driver.executeAsyncScript(`
      const done = arguments[arguments.length - 1];
      window.__drops = [];
      window.penrik.listen('drag-drop', (p) => window.__drops.push(p)).then(() => done());`);
    const paths = [join(dir, 'a note.md'), join(dir, 'ภาพ.png')];
    const source = await startPeer(['drag', '1400', '800', ...paths.map((p) => pathToFileURL(p).href)]);
    // Press in the other program's window and carry the files over the page.
    const route = async (points) => {
      for (const [x, y] of points) {
        xdotool('mousemove', x, y);
        await sleep(120);
      }
    };
    try {
      await route([[1450, 850]]);
      xdotool('mousedown', 1);
      // Over the page and out again first: the page sees the files leave.
      await route([[1440, 840], [1420, 820], [600, 400], [500, 350], [1450, 850]]);
      await app.waitFor('window.__drops.some((e) => e.type === "leave")');
      await route([[600, 400], [300, 250], [310, 260]]);
      xdotool('mouseup', 1);
      await app.waitFor('window.__drops.some((e) => e.type === "drop")');
    } finally {
      stopChild(source);
    }
    const events = await app.eval('window.__drops');
    const types = events.map((e) => e.type);
    assert.equal(types[0], 'enter');
    assert.deepEqual(types.slice(-2), ['over', 'drop']);
    assert.ok(types.indexOf('leave') < types.lastIndexOf('enter'), types.join(' '));
    const drop = events.at(-1);
    assert.deepEqual(drop.paths, paths);
    assert.deepEqual(drop.position, { x: 310, y: 260 });
  });

  describe('file pickers and the text of picked files', () => {
    // Starts a picker from the page; its answer lands in window.__answers[tag].
    const ask = (tag, op, options) =>
      app.driver.executeScript(
        `window.__answers = window.__answers || {};
         window.penrik.invoke(arguments[1], { options: arguments[2] }).then(
           (v) => { window.__answers[arguments[0]] = { value: v }; },
           (e) => { window.__answers[arguments[0]] = { error: String(e) }; });`,
        tag,
        op,
        options,
      );
    const answer = (tag) => app.waitFor(`window.__answers && window.__answers[${JSON.stringify(tag)}]`);
    // Types a path into a picker's location field and accepts it.
    const typeInto = async (title, text) => {
      xdotool('windowfocus', '--sync', await waitForWindow(title));
      await sleep(300);
      xdotool('key', 'ctrl+l');
      await sleep(300);
      xdotool('type', '--delay', '15', text);
      await sleep(500);
      xdotool('key', 'Return');
    };

    it('answers a replaced picker and a cancelled one with null', async () => {
      await ask('first', 'plugin:dialog|open', { title: 'First picker' });
      await waitForWindow('First picker');
      await ask('second', 'plugin:dialog|open', { title: 'Second picker', directory: true });
      assert.deepEqual(await answer('first'), { value: null });
      xdotool('windowfocus', '--sync', await waitForWindow('Second picker'));
      xdotool('key', 'Escape');
      assert.deepEqual(await answer('second'), { value: null });
    });

    it('reads the text of a file picked to open, and of no other', async () => {
      const picked = join(dir, 'picked.md');
      writeFileSync(picked, Buffer.concat([Buffer.from('# Picked\r\nbad '), Buffer.from([0xff]), Buffer.from(' byte')]));
      const other = join(dir, 'other.md');
      writeFileSync(other, 'not picked');

      assert.deepEqual(await app.call('plugin:fs|read_text_file', { path: picked }), {
        ok: false,
        error: `Reading ${picked} is not allowed: only a file picked in an open dialog can be read`,
      });
      await ask('open', 'plugin:dialog|open', {
        title: 'Open a note',
        filters: [{ name: 'Markdown', extensions: ['md'] }, { name: 'All files', extensions: ['*'] }],
      });
      await typeInto('Open a note', picked);
      assert.deepEqual(await answer('open'), { value: picked });
      assert.equal(await app.invoke('plugin:fs|read_text_file', { path: picked }), '# Picked\r\nbad \uFFFD byte');
      assert.equal((await app.call('plugin:fs|read_text_file', { path: other })).ok, false);
      // Picked to read is not picked to write.
      assert.equal((await app.call('plugin:fs|write_text_file', { path: picked, content: 'x' })).ok, false);
      assert.equal(readFileSync(picked, 'latin1').startsWith('# Picked'), true);
    });

    it('writes the text of a file picked to save', async () => {
      const target = join(dir, 'saved.md');
      await ask('save', 'plugin:dialog|save', { title: 'Save a note', defaultPath: join(dir, 'draft.md') });
      const chooser = await waitForWindow('Save a note');
      xdotool('windowfocus', '--sync', chooser);
      await sleep(200);
      // The name field holds the proposed name, selected: typing replaces it.
      xdotool('key', 'ctrl+a');
      xdotool('type', '--delay', '15', 'saved.md');
      xdotool('key', 'Return');
      assert.deepEqual(await answer('save'), { value: target });
      await app.invoke('plugin:fs|write_text_file', { path: target, content: 'saved by Penrik\n' });
      assert.equal(readFileSync(target, 'utf8'), 'saved by Penrik\n');
    });
  });

  it('switches full screen and answers the window requests of a capture', async () => {
    for (const op of ['unminimize', 'show', 'set_focus']) {
      assert.equal(await app.invoke(`plugin:window|${op}`), null);
    }
    await app.invoke('plugin:window|set_fullscreen', { value: true });
    assert.equal(await app.invoke('plugin:window|is_fullscreen'), true);
    await app.invoke('plugin:window|set_fullscreen', { value: false });
    assert.equal(await app.invoke('plugin:window|is_fullscreen'), false);
  });
});

describe('restart', () => {
  it('starts the program again with its arguments and ends this run', async () => {
    const marker = join(tempDir('penrik-restart-'), 'restart-marker.md');
    const app = await startApp({ args: [marker] });
    const runs = () => {
      try {
        return execFileSync('pgrep', ['-f', '--', marker])
          .toString()
          .trim()
          .split('\n')
          .map(Number);
      } catch {
        return [];
      }
    };
    const [first] = runs();
    await app.call('plugin:process|restart').catch(() => {}); // the answer may not outlive the run
    let later = [];
    for (let i = 0; i < 100 && !(later.length === 1 && later[0] !== first); i++) {
      await sleep(50);
      later = runs();
    }
    try {
      assert.equal(later.length, 1);
      assert.notEqual(later[0], first);
      const args = readFileSync(`/proc/${later[0]}/cmdline`, 'utf8').split('\0').filter(Boolean);
      assert.deepEqual(args, [realpathSync(BIN), marker]);
    } finally {
      for (const pid of later.filter((p) => p !== first)) process.kill(pid);
      await app.stop();
    }
  });
});
