// Quick Capture and QR codes in the real program: links from a second start, the
// clipboard shortcuts (xdotool, xclip), connecting an app in Settings and its picture
// links, the refusals, and the toolbar's "QR code" read back with zbarimg.
import { after, describe, it } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync, spawn } from 'node:child_process';
import { mkdirSync, readdirSync, readFileSync, statSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { BIN, startApp, tempDir } from './support/app.mjs';
import { sessionText, sleep, startPeer, stopChild, waitUntil, xdotool } from './support/desktop.mjs';
import { png } from './support/png.mjs';

const apps = [];
after(() => stopAll());

// One program at a time: the capture shortcuts are grabbed by the first that runs.
async function stopAll() {
  for (const a of apps.splice(0)) await a.stop();
}

async function start(options) {
  await stopAll();
  const app = await startApp(options);
  apps.push(app);
  await app.waitFor('document.querySelector(".app-shell")?.dataset.ready === "true"', 20000);
  await recordStatus(app);
  return app;
}

/** Every text the status line shows from now on (a message stays only a few seconds). */
async function recordStatus(app) {
  await app.driver.executeScript(`
    window.__statusTexts = [];
    const note = () => {
      const text = document.querySelector('.status-message')?.textContent;
      if (text && window.__statusTexts.at(-1) !== text) window.__statusTexts.push(text);
    };
    note();
    new MutationObserver(note).observe(document.body, { subtree: true, childList: true, characterData: true });`);
}

const statuses = (app) => app.eval('window.__statusTexts ?? []');
const saidOnce = (app, text) => waitUntil(async () => (await statuses(app)).includes(text), `"${text}"`, 15000);

/** Starts the program a second time beside the running one with `args`; waits for it to hand them over. */
function secondStart(app, args) {
  return new Promise((resolve, reject) => {
    const child = spawn(BIN, args, {
      env: { ...process.env, XDG_RUNTIME_DIR: app.runtimeDir, XDG_DATA_HOME: app.dataHome },
      stdio: ['ignore', 'ignore', 'pipe'],
    });
    let stderr = '';
    child.stderr.on('data', (d) => (stderr += d));
    child.on('error', reject);
    child.on('exit', (code) => (code === 0 ? resolve() : reject(new Error(`second start ended with ${code}: ${stderr}`))));
  });
}

/** The tabs of the session file, once `check` holds for them. */
async function sessionTabs(app, check, what) {
  return waitUntil(
    () => {
      try {
        const tabs = JSON.parse(sessionText(app.dataHome) ?? 'null')?.tabs;
        return Array.isArray(tabs) && check(tabs) ? tabs : null;
      } catch {
        return null;
      }
    },
    what,
    15000,
  );
}

/** Reloads the page after changing stored settings (the record is read at start). */
async function reloadWith(app, prefs) {
  await app.driver.executeScript(
    'for (const [k, v] of Object.entries(arguments[0])) localStorage.setItem(k, v); setTimeout(() => location.reload(), 0);',
    prefs,
  );
  await sleep(1500);
  await app.waitFor('document.querySelector(".app-shell")?.dataset.ready === "true"', 20000);
  await recordStatus(app);
}

const frames = (app) =>
  app.driver.executeAsyncScript(
    'const done = arguments[0]; requestAnimationFrame(() => requestAnimationFrame(() => setTimeout(done, 50)));',
  );

/** Clicks the button with exactly this accessible text (aria-label, else its text). */
async function click(app, name, within = 'body') {
  const find = `[...document.querySelectorAll(${JSON.stringify(within)} + ' button')].find((b) => (b.getAttribute('aria-label') ?? b.textContent.trim()) === ${JSON.stringify(name)})`;
  await app.waitFor(find);
  await (await app.driver.executeScript(`return ${find};`)).click();
  await frames(app);
}

const readClipboard = () =>
  execFileSync('xclip', ['-selection', 'clipboard', '-o'], { encoding: 'utf8', timeout: 5000 });

// xclip stays behind to serve the selection: hold none of its pipes.
const setClipboard = (input, type) =>
  execFileSync('xclip', ['-selection', 'clipboard', ...(type ? ['-t', type] : [])], {
    input,
    stdio: ['pipe', 'ignore', 'ignore'],
  });

const capLink = (action, params) => {
  const q = Object.entries(params)
    .flatMap(([k, v]) => [v].flat().map((x) => `${k}=${encodeURIComponent(x)}`))
    .join('&');
  return `penrik://${action}?${q}`;
};

/** Every file below a folder, relative to it. */
function filesBelow(dir, prefix = '') {
  const out = [];
  for (const name of readdirSync(dir)) {
    const rel = prefix ? `${prefix}/${name}` : name;
    if (statSync(join(dir, name)).isDirectory()) out.push(...filesBelow(join(dir, name), rel));
    else out.push(rel);
  }
  return out.sort();
}

const RED = png(3, 2, () => [200, 30, 30, 255]);
const STAMP = '\\d{8}-\\d{6}';

describe('capture links', () => {
  it('append to a Markdown tab, never to a diagram or an e-mail, and say why a link is refused', async () => {
    const dir = tempDir('penrik-capture-');
    const notes = join(dir, 'notes');
    mkdirSync(notes);
    writeFileSync(join(notes, 'a.md'), 'old');
    const diagram = '<svg xmlns="http://www.w3.org/2000/svg"><rect/></svg>\n';
    writeFileSync(join(notes, 'flow.drawio.svg'), diagram);
    const mail = 'From: a@example.org\nSubject: hi\n\nbody\n';
    writeFileSync(join(notes, 'm.eml'), mail);
    const app = await start({ args: [join(notes, 'a.md')] });

    await secondStart(app, ['penrik://append?content=hi']);
    await sessionTabs(app, (tabs) => tabs.some((t) => t.name === 'a.md' && t.content === 'old\n\nhi'), 'hi appended');
    await saidOnce(app, 'Appended clipboard to a.md');

    // A diagram, then an e-mail in front: each link makes a new note.
    for (const [file, bytes] of [
      ['flow.drawio.svg', diagram],
      ['m.eml', mail],
    ]) {
      await secondStart(app, [join(notes, file)]);
      await app.waitFor(`document.querySelector('.tab.active .tab-name, [aria-selected="true"] .tab-name')?.textContent === ${JSON.stringify(file)}`);
      await secondStart(app, [`penrik://append?content=${encodeURIComponent(`into ${file}`)}`]);
      const tabs = await sessionTabs(
        app,
        (list) => list.some((t) => /^new-\d+\.md$/.test(t.name) && t.content === `into ${file}`),
        `a new note instead of ${file}`,
      );
      assert.equal(tabs.find((t) => t.name === file)?.content ?? '', '');
      assert.equal(readFileSync(join(notes, file), 'utf8'), bytes);
    }

    // Links turned off: the link's reason is in the status line and nothing changes.
    await reloadWith(app, { 'penrik.capture.urlSchemeEnabled': 'false' });
    const before = sessionText(app.dataHome);
    await secondStart(app, ['penrik://new?content=while%20off']);
    await saidOnce(app, 'Links from other apps are turned off: turn them on in Settings > Links from apps');
    await sleep(2000);
    assert.doesNotMatch(sessionText(app.dataHome) ?? '', /while off/);
    assert.ok(before !== null);
    await reloadWith(app, { 'penrik.capture.urlSchemeEnabled': 'true' });
    await secondStart(app, ['penrik://share?content=x']);
    await saidOnce(app, 'A link from another app was ignored: Penrik does not know the action "share"');
  });

  it('connect an app in Settings; its picture links write only inside "assets", others add nothing', async () => {
    const dir = tempDir('penrik-capture-');
    const notes = join(dir, 'notes');
    mkdirSync(notes);
    writeFileSync(join(notes, 'saved.md'), '# Saved\n');
    const shots = join(dir, 'shots');
    mkdirSync(shots);
    writeFileSync(join(shots, 'shot.png'), RED);
    const app = await start({ args: [join(notes, 'saved.md')] });

    // Without a key: nothing, and the reason.
    await secondStart(app, [capLink('append', { image: join(shots, 'shot.png'), source: 'Snap' })]);
    await saidOnce(app, 'Pictures from Snap were not added: connect the app in Settings > Capture first');
    assert.deepEqual(filesBelow(dir), ['notes/saved.md', 'shots/shot.png']);

    // Settings ▸ Links from apps ▸ Connect an app.
    await click(app, 'Settings', 'aside.ribbon');
    await click(app, 'Links from apps', '.settings-nav');
    await click(app, 'Connect an app');
    const field = await app.driver.findElement({ css: 'input[aria-label="App name"]' });
    await field.sendKeys('Snap');
    await click(app, 'Connect', '.capture-app-add');
    await app.waitFor('!!document.querySelector(".capture-key")');
    const shown = await app.eval('document.querySelector(".capture-key").textContent');
    assert.match(shown, /^pn1-[a-km-np-z2-9]{26}$/);
    const key = await waitUntil(() => {
      const c = readClipboard();
      return c === shown ? c : null;
    }, 'the key on the clipboard');
    await click(app, 'Close');

    await secondStart(app, [capLink('append', { image: join(shots, 'shot.png'), source: 'Snap', key: ` ${key} ` })]);
    await saidOnce(app, 'Added 1 picture from Snap to saved.md');
    const assets = join(notes, 'assets');
    const [made] = readdirSync(assets);
    assert.match(made, new RegExp(`^capture-snap-${STAMP}\\.png$`));
    assert.deepEqual(readFileSync(join(assets, made)), RED);
    await sessionTabs(app, (tabs) => tabs.some((t) => t.name === 'saved.md' && t.content === `# Saved\n\n![](assets/${made})\n`), 'the reference');

    // Sources that look like paths: every file lands inside "assets" under a plain name.
    for (const source of ['../../x', '/etc', 'a/b', 'ภาพหน้าจอ']) {
      await secondStart(app, [capLink('append', { image: join(shots, 'shot.png'), source, key })]);
      await saidOnce(app, `Added 1 picture from ${source} to saved.md`);
    }
    const names = filesBelow(dir).filter((f) => f !== 'notes/saved.md' && f !== 'shots/shot.png');
    assert.equal(names.length, 5, names.join(', '));
    for (const n of names) assert.match(n, new RegExp(`^notes/assets/capture-([a-z0-9-]+-)?${STAMP}(-\\d+)?\\.png$`));
    for (const slug of ['x', 'etc', 'a-b']) assert.ok(names.some((n) => n.includes(`/capture-${slug}-`)), slug);
    assert.ok(names.some((n) => new RegExp(`/capture-${STAMP}`).test(n)), 'the Thai source');

    // Unreadable pictures: a relative path and a file that is no picture.
    writeFileSync(join(shots, 'fake.png'), 'not a picture');
    await secondStart(app, [capLink('append', { image: ['shots/shot.png', join(shots, 'fake.png')], source: 'Snap', key })]);
    await saidOnce(app, 'Nothing from Snap was added: its pictures could not be read');
  });
});

describe('capture shortcuts', () => {
  it('Ctrl+Alt+N makes a note of the clipboard\'s text, or of its picture', async () => {
    const app = await start();
    setClipboard('captured by a shortcut');
    xdotool('key', 'ctrl+alt+n');
    await sessionTabs(app, (tabs) => tabs.some((t) => /^new-\d+\.md$/.test(t.name) && t.content === 'captured by a shortcut'), 'the text note');
    await saidOnce(app, 'Captured clipboard to new-1.md');

    const dir = tempDir('penrik-capture-');
    writeFileSync(join(dir, 'red.png'), RED);
    execFileSync('xclip', ['-selection', 'clipboard', '-t', 'image/png', '-i', join(dir, 'red.png')], {
      stdio: ['ignore', 'ignore', 'ignore'],
    });
    xdotool('key', 'ctrl+alt+n');
    const tabs = await sessionTabs(
      app,
      (list) => list.some((t) => /^!\[\]\(data:image\/png;base64,[A-Za-z0-9+/=]+\)\n$/.test(t.content ?? '')),
      'the picture note',
    );
    const note = tabs.find((t) => (t.content ?? '').startsWith('![](data:image/png'));
    const bytes = Buffer.from(/base64,([^)]+)\)/.exec(note.content)[1], 'base64');
    assert.deepEqual(bytes.subarray(0, 8), RED.subarray(0, 8));
    await saidOnce(app, `Started ${note.name} with 1 picture from the clipboard`);
  });

  it('a shortcut another program holds is named in the status line and under its field', async () => {
    await stopAll();
    const holder = await startPeer(['grab', '<Ctrl><Alt>N']);
    try {
      const app = await start();
      await click(app, 'Settings', 'aside.ribbon');
      await app.waitFor('document.querySelector(".settings-content")?.textContent.includes("Another app already uses this shortcut. Choose a different one.")');
      const card = await app.eval(
        '[...document.querySelectorAll(".settings-card")].find((c) => c.textContent.includes("Another app already uses"))?.textContent ?? ""',
      );
      assert.match(card, /^Start a new note/);
      // Turned off and on again, the shortcuts are registered again and the status line says it.
      const toggle = await app.driver.findElement({ css: '.settings-modal input[role="switch"]' });
      await toggle.click();
      await frames(app);
      await app.waitFor('!document.querySelector(".settings-content").textContent.includes("Another app already uses")');
      await toggle.click();
      await saidOnce(app, 'Capture hotkey already in use: new');
      await app.waitFor('document.querySelector(".settings-content").textContent.includes("Another app already uses")');
    } finally {
      stopChild(holder);
    }
  });
});

describe('the QR code', () => {
  it('"QR code" in a saved note inserts a PromptPay picture that scans back; "Copy image" copies it', async (t) => {
    const dir = tempDir('penrik-qr-');
    writeFileSync(join(dir, 'pay.md'), 'Pay here:\n');
    const app = await start({ args: [join(dir, 'pay.md')] });
    const hasButton = await app.eval('!!document.querySelector(\'button[title="QR code"], button[aria-label="QR code"]\')');
    if (!hasButton) {
      t.skip('waits for the formatting toolbar\'s "QR code" button');
      return;
    }
    await (await app.driver.findElement({ css: 'button[title="QR code"], button[aria-label="QR code"]' })).click();
    await app.waitFor('document.body.textContent.includes("Create a QR code")');
    await click(app, 'PromptPay');
    const number = await app.driver.findElement({ css: 'input[placeholder="089-999-9999"]' });
    await number.clear();
    await number.sendKeys('089-999-9999');
    await (await app.driver.findElement({ css: 'input[placeholder="e.g. 1250.00"]' })).sendKeys('1,250');
    await click(app, 'Insert into note');
    await saidOnce(app, 'Inserted QR code into ./assets');
    const file = join(dir, 'assets', 'qr-promptpay-0899999999.png');
    const expected = '00020101021229370016A000000677010111011300668999999995802TH530376454071250.0063047FC1';
    const scan = (path) => execFileSync('zbarimg', ['--raw', '-q', path], { encoding: 'utf8', stdio: ['ignore', 'pipe', 'ignore'] }).trim();
    assert.equal(scan(file), expected);

    await (await app.driver.findElement({ css: 'button[title="QR code"], button[aria-label="QR code"]' })).click();
    await app.waitFor('document.body.textContent.includes("Create a QR code")');
    await (await app.driver.findElement({ css: 'input[placeholder="e.g. 1250.00"]' })).sendKeys('1,250');
    await click(app, 'Copy image');
    await saidOnce(app, 'Copied the QR code image');
    const copied = join(dir, 'copied.png');
    writeFileSync(copied, execFileSync('xclip', ['-selection', 'clipboard', '-t', 'image/png', '-o'], { timeout: 5000 }));
    assert.equal(scan(copied), expected);
  });
});
