// Saves and reloads of a large note in the real program, overlapping what the user
// does meanwhile: the disk and the tab must end with the newest text.
import { after, describe, it } from 'node:test';
import assert from 'node:assert/strict';
import { readFileSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { Key } from 'selenium-webdriver';
import { startApp, tempDir } from './support/app.mjs';

const sleep = (ms) => new Promise((r) => setTimeout(r, ms));
const ACTIVE_EDITOR = '.editor-pane:not([hidden]) .cm-content';

/** About 2 MB of plain Markdown (a write takes a while), ending in a line the tests type after. */
function largeNote() {
  const para = 'A line of prose in a large note, long enough to matter when it is written.\n';
  return `# Large\n\n${para.repeat(Math.ceil((2 * 1024 * 1024) / para.length))}End`;
}

/**
 * Starts the program with a large note given at launch, with the caret at its end.
 * Answers the program, the file and the note's text.
 */
async function startWithLargeNote(apps) {
  const dir = tempDir('penrik-saves-');
  const file = join(dir, 'large.md');
  const note = largeNote();
  writeFileSync(file, note);
  const app = await startApp({ args: [file], cwd: dir });
  apps.push(app);
  await app.waitFor('document.querySelector(".app-shell")?.dataset.ready === "true"', 30000);
  await app.waitFor('document.querySelector(".tab.active .tab-name")?.textContent === "large.md"', 30000);
  await app.waitFor(`document.querySelector(${JSON.stringify(ACTIVE_EDITOR)})`, 30000);
  // A tab that was just shown places its caret twice (next frame, and 120 ms later).
  await sleep(500);
  await app.driver.findElement({ css: ACTIVE_EDITOR }).click();
  await app.driver.actions().keyDown(Key.CONTROL).sendKeys(Key.END).keyUp(Key.CONTROL).perform();
  return { app, file, note };
}

const clean = (app) => app.waitFor('document.title === "large.md - Penrik"', 30000);

describe('saves and reloads of a large note', () => {
  const apps = [];
  after(async () => {
    for (const app of apps) await app.stop();
  });

  it('leaves the newest text on disk after two quick saves', async () => {
    const { app, file, note } = await startWithLargeNote(apps);

    // Type, save, type more and save again before the first write is done.
    await app.driver
      .actions()
      .sendKeys(' one')
      .keyDown(Key.CONTROL)
      .sendKeys('s')
      .keyUp(Key.CONTROL)
      .sendKeys(' two')
      .keyDown(Key.CONTROL)
      .sendKeys('s')
      .keyUp(Key.CONTROL)
      .perform();
    await clean(app);
    await app.waitFor('document.querySelector(".status-message")?.textContent === "Saved large.md"', 30000);
    // A late first write must not land after the second.
    await sleep(1500);
    assert.equal(readFileSync(file, 'utf8'), `${note} one two`);
    assert.equal(await app.eval('document.title'), 'large.md - Penrik');
  });

  it('keeps text typed while "Reload from disk" reads the file, and asks before dropping it', async () => {
    const { app, file, note } = await startWithLargeNote(apps);
    // The first look at the files on disk comes 800 ms after the page is ready; change
    // the file after it, so that only the reload meets the change.
    await sleep(1500);
    writeFileSync(file, `${note} changed on disk`);

    // Ask for the reload, then type at once, while the file is still being read.
    await app.driver.executeScript(`
      const tab = document.querySelector('.tab.active');
      tab.dispatchEvent(new MouseEvent('contextmenu', { bubbles: true, clientX: 20, clientY: 20 }));
      const item = [...document.querySelectorAll('.tab-context-menu [role="menuitem"]')]
        .find((b) => b.textContent === 'Reload from disk');
      item.click();
      const editor = document.querySelector(${JSON.stringify(ACTIVE_EDITOR)});
      editor.focus();
      document.execCommand('insertText', false, ' typed while reading');`);
    await app.waitFor('document.querySelector(".prompt-label")?.textContent === "large.md has unsaved changes"', 30000);
    await app.driver.findElement({ xpath: '//div[contains(@class,"prompt-actions")]/button[text()="Cancel"]' }).click();
    await app.waitFor('document.querySelector(".modal-backdrop") === null');
    const text = await app.eval(`document.querySelector(${JSON.stringify(ACTIVE_EDITOR)}).textContent`);
    assert.match(text, /End typed while reading$/);
    assert.doesNotMatch(text, /changed on disk/);
    assert.equal(await app.eval('document.title'), 'large.md * - Penrik');
  });
});
