// The sidebar's folders, files changed by other programs, dropped files, the keys on
// a Thai layout and dragging tabs, in the real program with real files.
import { after, before, describe, it } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync, spawn } from 'node:child_process';
import { appendFileSync, existsSync, mkdirSync, readFileSync, readdirSync, utimesSync, writeFileSync, rmSync } from 'node:fs';
import { join } from 'node:path';
import { pathToFileURL } from 'node:url';
import { Key } from 'selenium-webdriver';
import { startApp, tempDir } from './support/app.mjs';
import { processesOf, sessionText, sleep, startPeer, stopChild, waitUntil, xdotool } from './support/desktop.mjs';

const q = JSON.stringify;
const statusIs = (text) => `document.querySelector(".status-message")?.textContent === ${q(text)}`;
const activeTabName = 'document.querySelector(".tab.active .tab-name")?.textContent';

/** Answers the page's one-line prompt with `text`. */
async function answerPrompt(app, text) {
  await app.waitFor('document.querySelector("#penrik-prompt-input")');
  // The field has the focus with its text selected: typing replaces it.
  await app.driver.actions().keyDown(Key.CONTROL).sendKeys('a').keyUp(Key.CONTROL).sendKeys(text).perform();
  await app.waitFor(`document.querySelector("#penrik-prompt-input").value === ${q(text)}`);
  await app.driver.actions().sendKeys(Key.ENTER).perform();
  await app.waitFor('!document.querySelector("#penrik-prompt-input")');
}

async function clickText(app, css, text) {
  const el = await app.waitFor(
    `[...document.querySelectorAll(${q(css)})].find((e) => e.textContent.trim().startsWith(${q(text)}))`,
  );
  await el.click();
}

async function treeRow(app, path) {
  return app.waitFor(`document.querySelector(${q(`.vault-tree-row[data-path=${q(path)}]`)})`);
}

/** Drags `paths` from the test peer program onto the page and lets go at (310, 260). */
async function dropFiles(paths) {
  const source = await startPeer(['drag', '1400', '800', ...paths.map((p) => pathToFileURL(p).href)]);
  try {
    for (const [x, y] of [[1450, 850]]) xdotool('mousemove', x, y);
    await sleep(150);
    xdotool('mousedown', 1);
    for (const [x, y] of [[1440, 840], [1420, 820], [600, 400], [300, 250], [310, 260]]) {
      xdotool('mousemove', x, y);
      await sleep(120);
    }
    xdotool('mouseup', 1);
    await waitUntil(() => source.exitCode !== null, 'the drag to end', 5000).catch(() => {});
  } finally {
    stopChild(source);
  }
}

/** Takes the keyboard focus away from the program's window and gives it back. */
async function refocus(app) {
  const peer = await startPeer(['drag', '1300', '700', 'file:///nothing']);
  try {
    const mine = xdotool('search', '--onlyvisible', '--name', ' - Penrik$').split('\n')[0];
    const other = xdotool('search', '--sync', '--onlyvisible', '--name', '^test peer$').split('\n')[0];
    xdotool('windowfocus', '--sync', other);
    await sleep(200);
    xdotool('windowfocus', '--sync', mine);
  } finally {
    stopChild(peer);
  }
  await sleep(100);
  void app;
}

describe('the sidebar with real files', () => {
  let app;
  const root = tempDir('penrik-sidebar-');
  const vault = join(root, 'notes');
  const dropped = join(root, 'dropped');

  before(async () => {
    mkdirSync(vault);
    mkdirSync(dropped);
    writeFileSync(join(vault, 'a.md'), 'first line\n');
    writeFileSync(join(dropped, 'note.md'), '# dropped\n');
    writeFileSync(join(dropped, 'pic.png'), Buffer.from('89504e470d0a1a0a', 'hex'));
    writeFileSync(join(dropped, 'setup.exe'), 'MZ');
    app = await startApp();
    await app.waitFor('document.querySelector(".app-shell")?.dataset.ready === "true"');
  });

  after(async () => {
    await app?.stop();
  });

  it('adds a dropped folder, opens a dropped note, and says so when nothing fits', async () => {
    await dropFiles([vault, join(dropped, 'note.md'), join(dropped, 'pic.png')]);
    await app.waitFor(`document.querySelector(".vault-sidebar-name")?.textContent === "notes"`);
    await app.waitFor(`[...document.querySelectorAll(".tab-name")].some((e) => e.textContent === "note.md")`);
    assert.equal(await app.eval(`[...document.querySelectorAll(".tab-name")].some((e) => e.textContent === "pic.png")`), false);
    await treeRow(app, join(vault, 'a.md'));

    await dropFiles([join(dropped, 'setup.exe')]);
    await app.waitFor(statusIs("Dropped item isn't a file or folder Penrik can open"));
  });

  it('creates ideas.md from the toolbar, renames it into sub/x.md and deletes it into the trash', async () => {
    await (await app.driver.findElement({ css: 'button[aria-label="New file or folder"]' })).click();
    await clickText(app, '.vault-new-menu button', 'Markdown');
    await answerPrompt(app, 'ideas');
    const ideas = join(vault, 'ideas.md');
    await app.waitFor(`${activeTabName} === "ideas.md"`);
    assert.equal(readFileSync(ideas, 'utf8'), '');

    await app.driver.actions().contextClick(await treeRow(app, ideas)).perform();
    await clickText(app, '.tree-context-menu button', 'Rename');
    await answerPrompt(app, 'sub/x.md');
    const moved = join(vault, 'sub', 'x.md');
    await app.waitFor(statusIs('Renamed ideas.md → sub/x.md'));
    assert.ok(existsSync(moved) && !existsSync(ideas));
    assert.equal(await app.eval(activeTabName), 'sub/x.md');
    assert.equal(await app.eval('document.querySelector(".status-path")?.textContent'), moved);

    await app.driver.actions().contextClick(await treeRow(app, moved)).perform();
    await clickText(app, '.tree-context-menu button', 'Delete');
    await app.waitFor('document.querySelector(".delete-modal")');
    assert.match(await app.eval('document.querySelector(".delete-modal").textContent'), /Are you sure you want to delete x\.md\?/);
    await clickText(app, '.delete-modal button', 'Delete');
    await app.waitFor(statusIs('Deleted'));
    assert.ok(!existsSync(moved));
    assert.equal(await app.eval(`[...document.querySelectorAll(".tab-name")].some((e) => e.textContent === "sub/x.md")`), false);
    const trash = join(app.dataHome, 'Trash');
    assert.ok(readdirSync(join(trash, 'files')).includes('x.md'));
    const info = readFileSync(join(trash, 'info', 'x.md.trashinfo'), 'utf8');
    assert.match(info, /^\[Trash Info\]\nPath=.*x\.md\nDeletionDate=/m);
  });

  it('asks when another program appended to an open file once the window has the focus again; a touch alone does not', async () => {
    const file = join(vault, 'a.md');
    await (await treeRow(app, file)).click();
    await app.waitFor(`${activeTabName} === "a.md"`);
    const later = new Date(Date.now() + 5000);
    utimesSync(file, later, later);
    await refocus(app);
    await sleep(1000);
    assert.equal(await app.eval('document.querySelector(".disk-modal")'), null);

    appendFileSync(file, 'appended by another program\n');
    await refocus(app);
    await app.waitFor('document.querySelector(".disk-modal")?.textContent.includes("File changed on disk")');
    await clickText(app, '.disk-modal button', 'Reload from disk');
    await app.waitFor(statusIs('Reloaded a.md'));
  });

  it('Ctrl+S after an outside change keeps both versions and asks; an outside delete, "Keep in editor" and Ctrl+S write the file again', async () => {
    const file = join(vault, 'a.md');
    const editor = await app.driver.findElement({ css: '.editor-pane:not([hidden]) .cm-content' });
    await editor.click();
    await app.driver.actions().keyDown(Key.CONTROL).sendKeys(Key.END).keyUp(Key.CONTROL).sendKeys('mine').perform();
    writeFileSync(file, 'theirs\n');
    await app.driver.actions().keyDown(Key.CONTROL).sendKeys('s').keyUp(Key.CONTROL).perform();
    await app.waitFor('document.querySelector(".disk-modal")?.textContent.includes("You have unsaved changes here")');
    assert.equal(readFileSync(file, 'utf8'), 'theirs\n');
    assert.match(await app.eval('document.querySelector(".editor-pane:not([hidden]) .cm-content").textContent'), /mine/);
    await clickText(app, '.disk-modal button', 'Keep my version');
    await app.driver.actions().keyDown(Key.CONTROL).sendKeys('s').keyUp(Key.CONTROL).perform();
    await waitUntil(() => readFileSync(file, 'utf8').includes('mine'), 'the save after "Keep my version"');

    rmSync(file);
    // A focus while an earlier pass still runs is dropped: focus again until a pass sees it.
    await waitUntil(async () => {
      await refocus(app);
      return app.waitFor('document.querySelector(".disk-modal")?.textContent.includes("File no longer on disk")', 4000).catch(() => false);
    }, 'the deleted-file question', 60000);
    await clickText(app, '.disk-modal button', 'Keep in editor');
    await app.driver.actions().keyDown(Key.CONTROL).sendKeys('s').keyUp(Key.CONTROL).perform();
    await waitUntil(() => existsSync(file) && readFileSync(file, 'utf8').includes('mine'), 'the file written again');
  });

  it('toggles the sidebar with Ctrl+Shift and the physical E key on a Thai layout', async () => {
    const shown = () => app.eval('document.querySelector(".vault-sidebar") !== null');
    const before = await shown();
    const mine = xdotool('search', '--onlyvisible', '--name', ' - Penrik$').split('\n')[0];
    xdotool('windowfocus', '--sync', mine);
    execFileSync('setxkbmap', ['th']);
    try {
      await (await app.driver.findElement({ css: '.tab.active' })).click();
      xdotool('key', 'ctrl+shift+Thai_saraam');
      await waitUntil(async () => (await shown()) !== before, 'the sidebar to toggle');
      xdotool('key', 'ctrl+shift+Thai_saraam');
      await waitUntil(async () => (await shown()) === before, 'the sidebar to toggle back');
    } finally {
      execFileSync('setxkbmap', ['us']);
    }
  });

});

describe('dragging tabs', () => {
  let app;
  before(async () => {
    app = await startApp();
    await app.waitFor('document.querySelector(".app-shell")?.dataset.ready === "true"');
  });
  after(async () => {
    await app?.stop();
  });

  it('moves the first tab onto the third with a pointer drag, as the session records', async () => {
    const names = () => app.eval('[...document.querySelectorAll(".tab .tab-name")].map((e) => e.textContent)');
    while ((await names()).length < 3) {
      await app.driver.actions().keyDown(Key.CONTROL).sendKeys('t').keyUp(Key.CONTROL).perform();
      await sleep(100);
    }
    const order = await names();
    // The real pointer, left over the page by the drops above, must not cut into the driver's drag.
    xdotool('mousemove', 1590, 990);
    await sleep(200);
    const tabs = await app.driver.findElements({ css: '.tab' });
    await app.driver
      .actions()
      .move({ origin: tabs[0] })
      .press()
      .pause(100)
      .move({ origin: tabs[0], x: 8, y: 0 })
      .pause(100)
      .move({ origin: tabs[1] })
      .pause(100)
      .move({ origin: tabs[2] })
      .pause(200)
      .release()
      .perform();
    const expected = [order[1], order[2], order[0], ...order.slice(3)];
    await waitUntil(async () => JSON.stringify(await names()) === JSON.stringify(expected), 'the tabs to move').catch(async (e) => {
      const modal = await app.eval('document.querySelector(".modal-backdrop")?.textContent ?? "no dialog"');
      throw new Error(`${e.message}: ${JSON.stringify(await names())} from ${JSON.stringify(order)}; ${modal}`);
    });
    await waitUntil(() => {
      const text = sessionText(app.dataHome);
      if (!text) return false;
      return JSON.stringify(JSON.parse(text).tabs.map((t) => t.name)) === JSON.stringify(expected);
    }, 'the session to record the new order', 8000);
  });
});

function haveBindfs() {
  try {
    execFileSync('bindfs', ['--version'], { stdio: 'ignore' });
    return true;
  } catch {
    return false;
  }
}

describe('a file on a mount that stops answering', { skip: haveBindfs() ? false : 'bindfs (Debian package bindfs) is not installed' }, () => {
  let app;
  let daemon;
  const root = tempDir('penrik-fuse-');
  const source = join(root, 'source');
  const mount = join(root, 'mount');

  before(async () => {
    mkdirSync(source);
    mkdirSync(mount);
    writeFileSync(join(source, 'far.md'), 'on a share\n');
    daemon = spawn('bindfs', ['-f', source, mount], { stdio: 'ignore' });
    await waitUntil(() => existsSync(join(mount, 'far.md')), 'the mount', 10000);
    app = await startApp({ args: [join(mount, 'far.md')] });
    await app.waitFor(`document.querySelector(".app-shell")?.dataset.ready === "true" && ${activeTabName} === "far.md"`);
  });

  after(async () => {
    if (daemon && daemon.exitCode === null) {
      process.kill(daemon.pid, 'SIGCONT');
      try {
        execFileSync('fusermount', ['-u', mount]);
      } catch {
        /* already gone */
      }
      stopChild(daemon);
    }
    await app?.stop();
  });

  it('shows the bar while the file cannot be reached, checks again every 20 s, and Retry clears it', async () => {
    const [pid] = processesOf(app.dataHome, 'penrik');
    // Status requests to the stopped daemon wait in the kernel, one program thread each.
    const waiting = () =>
      readdirSync(`/proc/${pid}/task`).filter((t) => {
        try {
          return readFileSync(`/proc/${pid}/task/${t}/wchan`, 'utf8').includes('request_wait_answer');
        } catch {
          return false;
        }
      }).length;
    process.kill(daemon.pid, 'SIGSTOP');
    // A focus while an earlier pass still runs is dropped: focus again until a pass sees it.
    const barShown = 'document.querySelector(".unreachable-bar")?.textContent.includes("far.md can\'t be reached right now.")';
    await waitUntil(async () => {
      await refocus(app);
      return app.waitFor(barShown, 5000).catch(() => false);
    }, 'the bar', 30000);
    const first = waiting();
    assert.ok(first >= 1, 'a status request waits on the mount');
    await waitUntil(() => waiting() > first, 'the next pass, 20 s later', 26000);

    // A pass has just begun: the next one is 20 s away. Retry while the mount is still stopped…
    await clickText(app, '.unreachable-bar button', 'Retry');
    await app.waitFor(statusIs("Still can't reach far.md"), 8000);
    // …and once it answers again.
    process.kill(daemon.pid, 'SIGCONT');
    await clickText(app, '.unreachable-bar button', 'Retry');
    await app.waitFor(statusIs('far.md can be reached again'), 8000);
    await app.waitFor('!document.querySelector(".unreachable-bar")');
  });
});
