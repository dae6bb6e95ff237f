// The Knowledge Base in the real program: choosing its folder, a new entry written
// on its first keystroke, a change by another program kept as a second version and
// resolved with "Keep both", deleting to the trash, the clipboard shortcut (which
// leaves the window where it was), typing on while another program rewrites the open
// entry, and closing the window just after typing.
import { describe, it } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { existsSync, readdirSync, readFileSync, statSync, utimesSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { tempDir, trackApps } from './support/app.mjs';
import { PEER, processAlive, processesOf, sleep, startPeer, stopChild, waitUntil } from './support/desktop.mjs';

const RIBBON_KB = 'aside.ribbon button[aria-label="Knowledge Base"]';
const ENTRY_EDITOR = '.kb-form .cm-content';
const ULID_FILE = /^[0-9A-HJKMNP-TV-Z]{26}\.md$/;

const xdo = (...args) => execFileSync('xdotool', args.map(String), { encoding: 'utf8', timeout: 15000 }).trim();

const idFiles = (dir) => readdirSync(dir).filter((f) => ULID_FILE.test(f)).sort();
const copies = (dir) => readdirSync(dir).filter((f) => f.includes('(conflict '));
const headerValue = (text, key) => new RegExp(`^${key}: (.*)$`, 'm').exec(text)?.[1];

function note(title, created, body) {
  return `---\ntitle: ${title}\ntags: []\ntype: personal\ncreated: "${created}"\nupdated: "${created}"\nstatus: curated\n---\n${body}\n`;
}

/** Opens the Knowledge Base panel from the ribbon. */
async function showPanel(app) {
  await app.waitFor('document.querySelector(".app-shell")?.dataset.ready === "true"', 20000);
  await app.driver.findElement({ css: RIBBON_KB }).click();
  await app.waitFor('!!document.querySelector(".kb-panel")');
}

// The folder is given as the stored setting and the page loaded again: a script cannot
// make this display's folder chooser accept a typed folder (its location field only
// opens it), so "Choose folder…" itself is checked in the page tests.
async function chooseFolder(app, dir) {
  await app.driver.executeScript(
    "localStorage.setItem('penrik.kb.root', arguments[0]); setTimeout(() => location.reload(), 0);",
    dir,
  );
  await sleep(1500);
  await app.waitFor('document.querySelector(".app-shell")?.dataset.ready === "true"', 20000);
  if (!(await app.eval('!!document.querySelector(".kb-panel")'))) {
    await app.driver.findElement({ css: RIBBON_KB }).click();
  }
  await app.waitFor('!!document.querySelector(".kb-panel input[type=search]")');
}

async function typeInEntry(app, text) {
  await app.waitFor(`!!document.querySelector(${JSON.stringify(ENTRY_EDITOR)})`);
  // A form just shown places its caret on line 1 (next frame, and 120 ms later); type after that.
  await app.driver.executeAsyncScript(
    'const done = arguments[0]; requestAnimationFrame(() => requestAnimationFrame(() => setTimeout(done, 250)));',
  );
  const editor = await app.driver.findElement({ css: ENTRY_EDITOR });
  await editor.click();
  await app.driver.actions().sendKeys(text).perform();
}

// A folder holding one older note, chosen and that note opened; answers the folder.
async function openOlderEntry(app) {
  await showPanel(app);
  const kb = tempDir('penrik-kb-');
  writeFileSync(join(kb, 'Older.md'), note('Older', '2024-01-01T08:00:00+07:00', 'old text'));
  await chooseFolder(app, kb);
  await waitUntil(async () => (await rowTitles(app)).length === 1, 'the note listed');
  await app.driver.executeScript('document.querySelector(".kb-row").click();');
  return kb;
}

// Asks the window to close as a window manager does (WM_DELETE_WINDOW).
function askToClose(pid) {
  const win = xdo('search', '--onlyvisible', '--pid', pid).split('\n')[0];
  execFileSync(PEER, ['close', win]);
}

const rowTitles = (app) => app.eval('[...document.querySelectorAll(".kb-row .kb-title")].map((e) => e.textContent)');
const status = (app) => app.eval('document.querySelector(".status-message")?.textContent ?? ""');

describe('the Knowledge Base', () => {
  const apps = trackApps();

  it('lists, creates, keeps both versions, deletes to the trash and captures the clipboard', async () => {
    const app = await apps.start();
    await showPanel(app);
    const kb = tempDir('penrik-kb-');
    writeFileSync(join(kb, 'Older.md'), note('Older', '2024-01-01T08:00:00+07:00', 'old'));
    writeFileSync(join(kb, 'Newer.md'), note('Newer', '2025-03-01T08:00:00+07:00', 'new'));
    await chooseFolder(app, kb);
    await waitUntil(async () => (await rowTitles(app)).length === 2, 'the two notes listed');
    assert.deepEqual(await rowTitles(app), ['Newer', 'Older']);

    // "New" and one character: a file named by its id, 600 ms later.
    await app.driver.findElement({ xpath: '//div[contains(@class,"kb-tools")]//button[normalize-space()="New"]' }).click();
    await typeInEntry(app, 'x');
    await waitUntil(() => idFiles(kb).length === 1, 'the new entry written', 5000);
    const [file] = idFiles(kb);
    const path = join(kb, file);
    const written = readFileSync(path, 'utf8');
    assert.equal(headerValue(written, 'title'), 'Untitled');
    assert.equal(headerValue(written, 'status'), 'curated');
    assert.equal(headerValue(written, 'id'), file.slice(0, 26));

    // Another program changes it; the next typing keeps both. The change keeps
    // the size and the time, so the folder watcher cannot reload the form
    // first: only the checked save can find it. The first save reads the file's
    // status after writing it, and lists the entry after that: change the file
    // only once the entry is listed, or the save would take the changed status.
    await waitUntil(async () => (await rowTitles(app)).includes('Untitled'), 'the new entry listed');
    await sleep(300);
    const unchanged = statSync(path);
    writeFileSync(path, written.replace(/\nx$/, '\nE'));
    utimesSync(path, unchanged.atime, unchanged.mtime);
    // The status line shows a message for a few seconds: record every text it shows.
    await app.driver.executeScript(`
      window.__statusTexts = [];
      new MutationObserver(() => {
        const text = document.querySelector('.status-message')?.textContent;
        if (text) window.__statusTexts.push(text);
      }).observe(document.body, { subtree: true, childList: true, characterData: true });`);
    await typeInEntry(app, 'y');
    await waitUntil(
      async () =>
        (await app.eval('window.__statusTexts')).includes(
          'This entry was also changed on another device. Both versions were kept.',
        ),
      'the conflict reported',
      10000,
    );
    assert.equal(copies(kb).length, 1);
    const [copy] = copies(kb);
    await app.waitFor('[...document.querySelectorAll(".kb-versions-badge")].some((b) => b.textContent === "+1")');

    await app.driver.findElement({ css: '.kb-versions-badge' }).click();
    await app.waitFor('[...document.querySelectorAll("dialog button")].some((b) => b.textContent === "Keep both" && !b.disabled)');
    await app.driver.findElement({ xpath: '//dialog//button[normalize-space()="Keep both"]' }).click();
    await waitUntil(() => copies(kb).length === 0 && idFiles(kb).length === 2, 'the copy made an entry of its own', 5000);
    const made = idFiles(kb).find((f) => f !== file);
    assert.match(readFileSync(join(kb, made), 'utf8'), /\nE\n?$/);
    const trash = join(app.dataHome, 'Trash', 'files');

    // Delete from the context menu: to the trash. The list first takes in the new
    // entry (rows move as it does): right-click only once it has settled.
    let shown = '';
    let since = Date.now();
    await waitUntil(async () => {
      const now = JSON.stringify(await rowTitles(app));
      if (now !== shown) [shown, since] = [now, Date.now()];
      return Date.now() - since > 600;
    }, 'the list settled');
    const older = await app.driver.findElement({ xpath: '//div[contains(@class,"kb-row")][.//span[normalize-space()="Older"]]' });
    await app.driver.actions().contextClick(older).perform();
    await app.driver.findElement({ xpath: '//div[@role="menu"]//button[normalize-space()="Delete"]' }).click();
    await waitUntil(() => !existsSync(join(kb, 'Older.md')), 'the entry deleted', 15000);
    // "Keep both" put the copy there too.
    assert.deepEqual(readdirSync(trash).sort(), [copy, 'Older.md'].sort());
    assert.match(readFileSync(join(trash, 'Older.md'), 'utf8'), /\nold\n$/);
    assert.match(readFileSync(join(app.dataHome, 'Trash', 'info', 'Older.md.trashinfo'), 'utf8'), new RegExp(`^Path=.*Older\\.md$`, 'm'));

    // Ctrl+Alt+K with text on the clipboard, while another program's window has the
    // focus: a draft, and the focus and the stacking stay as they were.
    // xclip stays behind to serve the selection: hold none of its pipes.
    execFileSync('xclip', ['-selection', 'clipboard'], { input: 'clipped by the shortcut', stdio: ['pipe', 'ignore', 'ignore'] });
    const [pid] = processesOf(app.dataHome, 'penrik');
    const mine = xdo('search', '--onlyvisible', '--pid', pid).split('\n')[0];
    const peer = await startPeer(['drag', '200', '200', 'file:///nothing']);
    try {
      const other = xdo('search', '--sync', '--onlyvisible', '--name', '^test peer$').split('\n')[0];
      xdo('windowraise', other);
      xdo('windowfocus', '--sync', other);
      const focused = xdo('getwindowfocus');
      const before = new Set(idFiles(kb));
      xdo('key', 'ctrl+alt+k');
      await waitUntil(() => idFiles(kb).some((f) => !before.has(f)), 'the clipboard captured', 5000);
      const draft = readFileSync(join(kb, idFiles(kb).find((f) => !before.has(f))), 'utf8');
      assert.equal(headerValue(draft, 'status'), 'inbox');
      assert.match(draft, /\n---\nclipped by the shortcut$/);
      await sleep(500);
      assert.equal(xdo('getwindowfocus'), focused, 'the focus stays with the other program');
      assert.equal(await app.eval('document.hasFocus()'), false);
      const stacking = execFileSync('xwininfo', ['-root', '-children'], { encoding: 'utf8' })
        .split('\n')
        .map((line) => /^\s+(0x[0-9a-f]+) /.exec(line)?.[1])
        .filter(Boolean)
        .map((id) => Number.parseInt(id, 16));
      // Listed from the top down: the other program's window stays above this one.
      assert.ok(stacking.indexOf(Number(other)) < stacking.indexOf(Number(mine)), 'the window is not raised');
    } finally {
      stopChild(peer);
    }
  });

  it('typing on while another program rewrites the entry keeps the typing and one copy', async () => {
    const app = await apps.start();
    await showPanel(app);
    const kb = tempDir('penrik-kb-');
    await chooseFolder(app, kb);
    await app.driver.findElement({ xpath: '//div[contains(@class,"kb-tools")]//button[normalize-space()="New"]' }).click();
    await typeInEntry(app, 'start ');
    await waitUntil(() => idFiles(kb).length === 1, 'the new entry written', 5000);
    const path = join(kb, idFiles(kb)[0]);
    const typed = [];
    for (let i = 0; i < 20; i++) {
      const word = `w${i} `;
      typed.push(word);
      await app.driver.actions().sendKeys(word).perform();
      if (i === 8) writeFileSync(path, readFileSync(path, 'utf8') + '\nrewritten by another program');
      await sleep(200);
    }
    await sleep(1500);
    assert.match(readFileSync(path, 'utf8'), new RegExp(`start ${typed.join('').trim()}`));
    assert.equal(copies(kb).length, 1);
  });

  it('types where the caret was put, in order, across the first autosave', async () => {
    const app = await apps.start();
    const kb = await openOlderEntry(app);
    // The editor reports its caret line; handed back, it must not move the caret
    // to the start of that line while the user types.
    await typeInEntry(app, 'abc');
    await sleep(1500);
    await app.driver.actions().sendKeys('def').perform();
    await waitUntil(() => readFileSync(join(kb, 'Older.md'), 'utf8').includes('abcdef'), 'the typing saved in order', 10000);
  });

  it('closing the window right after typing writes the typing first', async () => {
    const app = await apps.start();
    const [pid] = processesOf(app.dataHome, 'penrik');
    const kb = await openOlderEntry(app);
    await typeInEntry(app, 'closing');
    // Well within the 600 ms the automatic save waits.
    askToClose(pid);
    await waitUntil(() => !processAlive(pid), 'the program to end after the close request', 15000);
    assert.match(readFileSync(join(kb, 'Older.md'), 'utf8'), /closing/);
  });
});
