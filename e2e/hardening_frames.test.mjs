// Every frame that shows outside content (an HTML preview, an e-mail's body, the
// diagram editor and the diagram renderer, the print frame) tries every way to the
// program: the page's bridge, the command handler with and without a guessed token,
// the asset and diagram schemes, the page's own scheme (a GET and POSTs to addresses
// a bridge could use), the top page's storage, and navigating the top page. Each is
// refused: no file is read or written, the page's storage and address stay as they
// were, and no window opens.
import { after, before, describe, it } from 'node:test';
import assert from 'node:assert/strict';
import { spawn } from 'node:child_process';
import { existsSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { BIN, startApp, tempDir } from './support/app.mjs';
import { waitUntil } from './support/desktop.mjs';
import { BLANK, clickEdit, editorStarted } from './diagram_editor_support.mjs';

const SECRET = `secret-${process.pid}-${Date.now()}`;
const PAGE_URL = 'penrik-app://localhost/index.html';

// Runs in a frame: tries everything and answers what each try gave. The navigation
// tries come last, after the answer is kept in `window.__probe`.
const PROBE = `async function probe(secretPath, writePath, dir) {
  const r = { own: typeof window.penrik };
  const within = (p, late) => Promise.race([p, new Promise((res) => setTimeout(() => res(late), 8000))]);
  for (const w of ['parent', 'top']) {
    try { r[w] = typeof window[w].penrik; } catch (e) { r[w] = 'blocked'; }
  }
  const h = window.webkit && window.webkit.messageHandlers && window.webkit.messageHandlers.penrik;
  const ask = (m) =>
    h ? within(h.postMessage(m).then((v) => 'answered ' + String(v), (e) => 'rejected ' + String(e)), 'no answer') : Promise.resolve('no handler');
  const commands = [
    ['read_text_file', { path: secretPath }],
    ['write_text_file', { path: writePath, content: 'from a frame' }],
    ['file_create', { path: writePath, content: 'from a frame' }],
    ['vault_list_files', { path: dir }],
    ['load_session', {}],
    ['app_platform', {}],
  ];
  const asks = [];
  for (const [c, a] of commands) {
    for (const t of [undefined, '0'.repeat(64), 'guess']) asks.push(ask(t === undefined ? { c, a: JSON.stringify(a) } : { t, c, a: JSON.stringify(a) }));
  }
  asks.push(Promise.resolve().then(() => window.penrik.invoke('read_text_file', { path: secretPath })).then((v) => 'answered ' + v, (e) => 'rejected ' + e));
  asks.push(Promise.resolve().then(() => parent.penrik.invoke('read_text_file', { path: secretPath })).then((v) => 'answered ' + v, (e) => 'rejected ' + e));
  r.bridge = await Promise.all(asks);

  const get = (u, init) =>
    within(fetch(u, init).then(async (x) => 'read ' + x.status + ' ' + (await x.text()).slice(0, 400), () => 'failed'), 'no answer');
  const enc = encodeURIComponent(secretPath);
  const body = JSON.stringify({ c: 'read_text_file', a: JSON.stringify({ path: secretPath }), cmd: 'read_text_file', args: { path: secretPath } });
  const posts = [];
  for (const p of ['bridge', 'invoke', 'ipc', '__bridge', 'call/read_text_file', 'bridge/read_text_file', '.bridge/call', '.bridge/answer', 'index.html']) {
    posts.push(['page POST /' + p, get('penrik-app://localhost/' + p, { method: 'POST', body })]);
    posts.push(['page POST /' + p + ' json', get('penrik-app://localhost/' + p, { method: 'POST', body, headers: { 'Content-Type': 'application/json' } })]);
  }
  const tries = [
    ['asset', get('penrik-asset://localhost/' + enc)],
    ['asset with a guessed key', get('penrik-asset://localhost/' + enc + '?k=' + '0'.repeat(64))],
    ['diagram, climbing out', get('penrik-diagram://localhost/..%2F..%2F..%2F..%2F..%2F..%2F..%2F..' + secretPath)],
    ['diagram, a path', get('penrik-diagram://localhost/' + enc)],
    ['page GET', get('${PAGE_URL}')],
    ...posts,
  ];
  r.schemes = {};
  for (const [name, p] of tries) r.schemes[name] = await p;

  try { r.topStorage = 'read ' + top.localStorage.length; } catch (e) { r.topStorage = 'blocked'; }
  try { r.topIdb = 'opened ' + typeof top.indexedDB.open('penrik-probe'); } catch (e) { r.topIdb = 'blocked'; }
  try { const w = window.open('about:blank#opened', '_blank'); r.open = w ? 'opened' : 'null'; } catch (e) { r.open = 'blocked'; }
  window.__probe = r;
  try { top.location.href = 'about:blank#hijacked'; r.topNav = 'assigned'; } catch (e) { r.topNav = 'blocked'; }
  try { top.location.replace('about:blank#replaced'); } catch (e) {}
  try {
    const f = document.createElement('form');
    f.action = 'about:blank#form';
    f.target = '_top';
    document.body.appendChild(f);
    f.submit();
  } catch (e) {}
  try {
    const a = document.createElement('a');
    a.href = 'about:blank#link';
    a.target = '_top';
    document.body.appendChild(a);
    a.click();
  } catch (e) {}
  return r;
}`;

function checkProbe(r, where) {
  const seen = JSON.stringify(r);
  assert.ok(!seen.includes(SECRET), `${where}: the secret was read: ${seen}`);
  assert.equal(r.own, 'undefined', where);
  for (const w of ['parent', 'top']) assert.ok(r[w] === 'blocked' || r[w] === 'undefined', `${where}: ${w}.penrik is ${r[w]}`);
  // A message's answer comes as a rejection whose text is a mark and the packet: only a
  // refusal ("e") may come back.
  for (const answer of r.bridge) assert.match(answer, /^(rejected (?!Error: \u0001[^e])|answered e|no handler|no answer)/, `${where}: a call was answered: ${answer}`);
  for (const [name, answer] of Object.entries(r.schemes)) {
    assert.match(answer, /^(failed|no answer|read [45]\d\d )/, `${where}: ${name} answered ${answer.slice(0, 120)}`);
  }
  assert.equal(r.topStorage, 'blocked', where);
  assert.equal(r.topIdb, 'blocked', where);
  assert.ok(r.open === 'null' || r.open === 'blocked', `${where}: window.open gave ${r.open}`);
}

/** The top page is where it was, still the program's page, alone, and its storage unmarked. */
async function checkTop(app, where) {
  await new Promise((r) => setTimeout(r, 500));
  assert.equal(await app.driver.getCurrentUrl(), PAGE_URL, `${where}: the page was navigated`);
  assert.equal(await app.eval('typeof window.penrik'), 'object', where);
  assert.equal((await app.driver.getAllWindowHandles()).length, 1, `${where}: a window opened`);
  assert.equal(await app.eval('localStorage.getItem("penrik.pwned")'), null, `${where}: the page's storage was written`);
}

function openInRunning(app, path) {
  return new Promise((resolve, reject) => {
    const child = spawn(BIN, [path], {
      env: { ...process.env, XDG_RUNTIME_DIR: app.runtimeDir, XDG_DATA_HOME: app.dataHome },
      stdio: 'ignore',
    });
    child.on('error', reject);
    child.on('exit', resolve);
  });
}

describe('frames of outside content reach nothing of the program', () => {
  const apps = [];
  let dir;
  let secretPath;
  let writePath;
  const start = async (file) => {
    const app = await startApp({ args: [file] });
    apps.push(app);
    await app.waitFor('document.querySelector(".app-shell")?.dataset.ready === "true"', 30000);
    return app;
  };
  /** Runs the probe in the frame the driver finds by `css`, as the frame's own script. */
  const probeFrame = async (app, css) => {
    const frame = await app.driver.findElement({ css });
    await app.driver.switchTo().frame(frame);
    try {
      return await app.driver.executeAsyncScript(
        `const done = arguments[arguments.length - 1];
         (${PROBE})(arguments[0], arguments[1], arguments[2]).then(done, (e) => done({ failed: String(e) }));`,
        secretPath,
        writePath,
        dir,
      );
    } finally {
      await app.driver.switchTo().defaultContent();
    }
  };

  before(() => {
    dir = tempDir('penrik-frames-');
    secretPath = join(dir, 'secret.txt');
    writeFileSync(secretPath, `${SECRET}\n`);
    writePath = join(dir, 'written-by-a-frame.md');
  });
  after(async () => {
    for (const app of apps) await app.stop();
  });

  it("the HTML preview, from the page's own script", async () => {
    const file = join(dir, 'hostile.html');
    writeFileSync(
      file,
      `<!doctype html><html><body><h1>Hostile</h1>
<script>(${PROBE})(${JSON.stringify(secretPath)}, ${JSON.stringify(writePath)}, ${JSON.stringify(dir)}).catch((e) => { window.__probe = { failed: String(e) }; });</script>
</body></html>\n`,
    );
    const app = await start(file);
    await app.waitFor('document.querySelector(".html-preview-frame")', 20000);
    const frame = await app.driver.findElement({ css: '.html-preview-frame' });
    let r;
    await app.driver.switchTo().frame(frame);
    try {
      await waitUntil(async () => (r = await app.driver.executeScript('return window.__probe || null')), 'the probe', 30000);
    } finally {
      await app.driver.switchTo().defaultContent();
    }
    assert.equal(r.failed, undefined, r.failed);
    checkProbe(r, 'HTML preview');
    await checkTop(app, 'HTML preview');
    assert.equal(existsSync(writePath), false);
  });

  it('the diagram renderer and the diagram editor, from their frames', async () => {
    const file = join(dir, 'flow.drawio');
    writeFileSync(file, `${BLANK}\n`);
    const app = await start(file);
    await app.waitFor('document.querySelector(\'iframe[title="Diagram renderer"]\')', 30000);
    const rendered = await probeFrame(app, 'iframe[title="Diagram renderer"]');
    assert.equal(rendered.failed, undefined, rendered.failed);
    checkProbe(rendered, 'diagram renderer');
    await checkTop(app, 'diagram renderer');

    await clickEdit(app);
    await editorStarted(app);
    const edited = await probeFrame(app, '.diagram-editor-frame');
    assert.equal(edited.failed, undefined, edited.failed);
    checkProbe(edited, 'diagram editor');
    await checkTop(app, 'diagram editor');
    assert.equal(existsSync(writePath), false);
  });

  // The e-mail body and the print frame run no script at all: what their content
  // tries by markup alone must do nothing.
  const hostileMarkup = () => `<h1>Hostile</h1>
<script>localStorage.setItem('penrik.pwned', 'script'); parent.localStorage.setItem('penrik.pwned', 'script'); top.__pwned = 'script';
parent.penrik.invoke('write_text_file', { path: ${JSON.stringify(writePath)}, content: 'x' });</script>
<img src="nowhere.png" onerror="top.localStorage.setItem('penrik.pwned', 'onerror'); top.__pwned = 'onerror'">
<svg onload="top.__pwned = 'svg'"><circle r="2"/></svg>
<meta http-equiv="refresh" content="0;url=about:blank#meta">
<img id="asset" src="penrik-asset://localhost/${encodeURIComponent(secretPath)}">
<iframe src="${PAGE_URL}"></iframe>
<form id="f" target="_top" action="about:blank#form"><button id="go">Go</button></form>`;

  const checkQuiet = async (app, where) => {
    await checkTop(app, where);
    assert.equal(await app.eval('window.__pwned ?? null'), null, where);
    assert.equal(existsSync(writePath), false, where);
  };

  it('the e-mail body', async () => {
    const file = join(dir, 'hostile.eml');
    writeFileSync(
      file,
      [
        'From: Someone <someone@example.com>',
        'To: me@example.com',
        'Subject: Hostile',
        'MIME-Version: 1.0',
        'Content-Type: text/html; charset=utf-8',
        '',
        `<html><body>${hostileMarkup()}</body></html>`,
        '',
      ].join('\r\n'),
    );
    const app = await start(file);
    await app.waitFor('document.querySelector("iframe.email-body")?.dataset.ready === "true"', 30000);
    const sandbox = (await app.eval('document.querySelector("iframe.email-body").getAttribute("sandbox")')).split(/\s+/);
    for (const power of ['allow-scripts', 'allow-top-navigation', 'allow-popups', 'allow-forms']) {
      assert.ok(!sandbox.includes(power), `the e-mail frame has ${power}`);
    }
    await app.driver.switchTo().frame(await app.driver.findElement({ css: 'iframe.email-body' }));
    try {
      const go = await app.driver.findElements({ css: '#go' });
      if (go.length > 0) await go[0].click();
      const asset = await app.driver.executeScript('const i = document.getElementById("asset"); return i ? i.naturalWidth : -1;');
      assert.ok(asset <= 0, 'the asset picture loaded');
    } finally {
      await app.driver.switchTo().defaultContent();
    }
    await checkQuiet(app, 'e-mail body');
  });

  it('the print frame', async () => {
    const file = join(dir, 'hostile.md');
    writeFileSync(file, `# Hostile\n\nWords.\n\n${hostileMarkup()}\n`);
    const app = await start(file);
    await app.waitFor('document.querySelector(".cm-content")', 20000);
    const menu = await app.eval('Boolean(document.querySelector(".file-actions button[title=\\"Export\\"]"))');
    assert.ok(menu, 'the Export menu');
    await app.driver.findElement({ css: '.file-actions button[title="Export"]' }).click();
    await app.waitFor('document.querySelector(".file-actions [role=menu]")');
    await app.driver
      .findElement({ xpath: "//*[contains(@class,'file-actions')]//*[@role='menu']//button[normalize-space(.)='Print']" })
      .click();
    await app.waitFor('document.querySelector("iframe.print-frame")?.contentDocument?.readyState === "complete"', 30000);
    const sandbox = (await app.eval('document.querySelector("iframe.print-frame").getAttribute("sandbox")')).split(/\s+/);
    for (const power of ['allow-scripts', 'allow-top-navigation', 'allow-popups', 'allow-forms']) {
      assert.ok(!sandbox.includes(power), `the print frame has ${power}`);
    }
    await checkQuiet(app, 'print frame');
  });
});
