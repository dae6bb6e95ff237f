// Shortcuts pressed on the real keyboard layouts of the display (French AZERTY and
// Thai) through the X server, and dialogs that keep the keyboard to themselves.
import { afterEach, describe, it } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { readFileSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { Key } from 'selenium-webdriver';
import { startApp, tempDir } from './support/app.mjs';

const sleep = (ms) => new Promise((r) => setTimeout(r, ms));
const xdo = (...args) => execFileSync('xdotool', args, { encoding: 'utf8', timeout: 15000 }).trim();
// The X server goes back to its own layout when its last client leaves, so a layout
// is set while the program is connected, and put back before it goes.
const setLayout = (layout) => execFileSync('setxkbmap', [layout], { timeout: 15000 });

const tabCount = (app) => app.eval('document.querySelectorAll(".tab-name").length');

const ACTIVE_EDITOR = '.editor-pane:not([hidden]) .cm-content';
const editorText = `document.querySelector(${JSON.stringify(ACTIVE_EDITOR)}).textContent`;

async function waitForStatus(app, text) {
  await app.waitFor(`document.querySelector(".status-message")?.textContent === ${JSON.stringify(text)}`);
}

/** Starts the program on a note and gives its window the keyboard. */
async function startOn(apps, text) {
  const dir = tempDir('penrik-keys-');
  const file = join(dir, 'notes.md');
  writeFileSync(file, text);
  const app = await startApp({ args: [file], cwd: dir });
  apps.push(app);
  await app.waitFor('document.querySelector(".tab.active .tab-name")?.textContent === "notes.md"');
  await app.waitFor('document.querySelector(".app-shell")?.dataset.ready === "true"');
  const win = xdo('search', '--sync', '--onlyvisible', '--name', 'notes\\.md - Penrik$').split('\n')[0];
  xdo('windowfocus', '--sync', win);
  // A tab that was just shown places its caret on its line twice (next frame, and
  // 120 ms later); type after that. Counted in the page's own frames and timers, as
  // a loaded machine may draw late.
  await app.driver.executeAsyncScript(
    'const done = arguments[0]; requestAnimationFrame(() => requestAnimationFrame(() => setTimeout(done, 250)));',
  );
  return { app, file };
}

/** Types at the end of the note through the driver, on the display's first layout. */
async function typeAtEnd(app, text) {
  await (await app.driver.findElement({ css: ACTIVE_EDITOR })).click();
  await app.driver.actions().keyDown(Key.CONTROL).sendKeys(Key.END).keyUp(Key.CONTROL).perform();
  await app.driver.actions().sendKeys(text).perform();
}

describe('keys on every keyboard layout', () => {
  // One program at a time: the keys go to the window that has the keyboard.
  const apps = [];
  afterEach(async () => {
    for (const app of apps.splice(0)) await app.stop();
  });

  // The keys are named by what each layout has on them: on AZERTY "z" lies where a
  // US keyboard has W; on the Thai layout the Z and S keys type ผ and ห.
  for (const [layout, undoKey, saveKey] of [
    ['fr', 'ctrl+z', 'ctrl+s'],
    ['th', 'ctrl+Thai_phophung', 'ctrl+Thai_hohip'],
  ]) {
    it(`${layout}: Ctrl+Z undoes in the editor and Ctrl+S saves`, async () => {
      const { app, file } = await startOn(apps, 'Start\n');
      try {
        await typeAtEnd(app, 'first');
        // The editor groups typing that follows within half a second into one step.
        await sleep(700);
        await app.driver.actions().sendKeys(' second').perform();
        await app.waitFor(`${editorText}.includes("first second")`);
        const tabs = await tabCount(app);
        setLayout(layout);
        await sleep(300);

        xdo('key', undoKey);
        await app.waitFor(`!${editorText}.includes("second")`);
        assert.match(await app.eval(editorText), /first/);
        // Undo, not the tab closing under another key's name.
        assert.equal(await app.eval('document.querySelector(".modal-backdrop")'), null);
        assert.equal(await tabCount(app), tabs);

        xdo('key', saveKey);
        await waitForStatus(app, 'Saved notes.md');
        assert.equal(readFileSync(file, 'utf8'), 'Start\nfirst');
      } finally {
        setLayout('us');
      }
    });
  }

  it('a dialog keeps focus and keys to itself', async () => {
    const { app, file } = await startOn(apps, '# Heading\nbody\n\n# Next\nmore\n');
    await typeAtEnd(app, 'typed');
    await app.waitFor('document.title === "notes.md * - Penrik"');

    const tabs = await tabCount(app);
    xdo('key', 'ctrl+w');
    await app.waitFor('document.querySelector(".modal-title")?.textContent === "Unsaved changes"');
    const inDialog = 'document.querySelector(".modal-backdrop").contains(document.activeElement)';
    for (let i = 0; i < 6; i++) {
      xdo('key', 'Tab');
      await sleep(80);
      assert.equal(await app.eval(inDialog), true, `focus after ${i + 1} Tab presses`);
    }
    xdo('key', 'ctrl+s');
    xdo('key', 'ctrl+t');
    await sleep(500);
    assert.equal(readFileSync(file, 'utf8'), '# Heading\nbody\n\n# Next\nmore\n');
    assert.equal(await tabCount(app), tabs);
    xdo('key', 'Escape');
    await waitForStatus(app, 'Close cancelled');
    assert.equal(await app.eval('document.querySelector(".modal-backdrop")'), null);
  });

  it('Ctrl+Shift+[ folds a heading', async () => {
    const { app } = await startOn(apps, '# Heading\nbody line\n\n# Next\nmore\n');
    await (await app.driver.findElement({ css: `${ACTIVE_EDITOR} .cm-line` })).click();
    xdo('key', 'ctrl+shift+bracketleft');
    await app.waitFor('document.querySelector(".cm-foldPlaceholder")');
    assert.doesNotMatch(await app.eval(editorText), /body line/);
  });
});
