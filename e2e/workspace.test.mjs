// The road of a document in the real program: open by argument, type, save; unsaved
// text through a hard kill and a restart; the "Unsaved changes" dialog; closing the
// window.
import { after, describe, it } from 'node:test';
import assert from 'node:assert/strict';
import { readFileSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { Key } from 'selenium-webdriver';
import { startApp, tempDir } from './support/app.mjs';
import { answerFileDialog, processAlive, processesOf, sessionText, sleep, waitUntil } from './support/desktop.mjs';

const ACTIVE_EDITOR = '.editor-pane:not([hidden]) .cm-content';
const status = (app) => app.eval('document.querySelector(".status-message").textContent');

async function waitForStatus(app, text) {
  await app.waitFor(`document.querySelector(".status-message")?.textContent === ${JSON.stringify(text)}`);
}

async function activeEditor(app) {
  await app.waitFor(`document.querySelector(${JSON.stringify(ACTIVE_EDITOR)})`);
  return app.driver.findElement({ css: ACTIVE_EDITOR });
}

/** Types at the end of the active editor's text. */
async function typeAtEnd(app, text) {
  await app.waitFor('document.querySelector(".app-shell")?.dataset.ready === "true"');
  const editor = await activeEditor(app);
  // A tab that was just shown places its caret on its line twice (next frame, and
  // 120 ms later); type after that. Counted in the page's own frames and timers, as
  // a loaded machine may draw late.
  await app.driver.executeAsyncScript(
    'const done = arguments[0]; requestAnimationFrame(() => requestAnimationFrame(() => setTimeout(done, 250)));',
  );
  await editor.click();
  await app.driver.actions().keyDown(Key.CONTROL).sendKeys(Key.END).keyUp(Key.CONTROL).perform();
  await app.driver.actions().sendKeys(text).perform();
}

async function chord(app, key, shift = false) {
  let a = app.driver.actions().keyDown(Key.CONTROL);
  if (shift) a = a.keyDown(Key.SHIFT);
  a = a.sendKeys(key);
  if (shift) a = a.keyUp(Key.SHIFT);
  await a.keyUp(Key.CONTROL).perform();
}

function programPid(dataHome) {
  const found = processesOf(dataHome, 'penrik');
  assert.equal(found.length, 1, `one program with data folder ${dataHome}, found ${found.length}`);
  return found[0];
}

describe('documents in the workspace', () => {
  const apps = [];
  const dataHomes = new Set();
  const start = async (options) => {
    const app = await startApp(options);
    apps.push(app);
    dataHomes.add(app.dataHome);
    return app;
  };
  const stop = async (app) => {
    apps.splice(apps.indexOf(app), 1);
    await app.stop();
  };
  after(async () => {
    for (const app of apps) await app.stop();
    // A program that outlived its driver would hold the test's pipes open.
    for (const dataHome of dataHomes) {
      for (const pid of processesOf(dataHome, 'penrik')) process.kill(pid, 'SIGKILL');
    }
  });

  it('opens the file given at launch, saves typed text with LF endings, and says so', async () => {
    const dir = tempDir('penrik-ws-');
    const file = join(dir, 'notes.md');
    writeFileSync(file, '# Notes\r\n\r\nFirst line\r\n');
    // As typed in a terminal: a name relative to the working folder.
    const app = await start({ args: ['notes.md'], cwd: dir });
    await app.waitFor('document.querySelector(".tab.active .tab-name")?.textContent === "notes.md"');
    assert.equal(await app.eval('document.querySelector(".status-path").textContent'), file);
    assert.match(await app.eval(`document.querySelector(${JSON.stringify(ACTIVE_EDITOR)}).textContent`), /First line/);
    assert.equal(await app.eval('document.querySelector(".mode-switch .active").textContent'), 'Live');
    assert.equal(await app.invoke('plugin:window|title'), 'notes.md - Penrik');

    await typeAtEnd(app, 'Typed here');
    await app.waitFor('document.title === "notes.md * - Penrik"');
    await chord(app, 's');
    await waitForStatus(app, 'Saved notes.md');
    assert.equal(readFileSync(file, 'utf8'), '# Notes\n\nFirst line\nTyped here');
    assert.equal(await app.invoke('plugin:window|title'), 'notes.md - Penrik');
    assert.equal(await app.eval('document.querySelector(".tab.active .tab-dirty")'), null);
    await app.waitFor('document.querySelector(".status-meta").textContent === "5 words"');

    // The status line returns to "Ready" 3 s after the last message.
    await sleep(3200);
    assert.equal(await status(app), 'Ready');

    // A link to a file beside the note opens it in a tab.
    writeFileSync(join(dir, 'other.md'), 'Other note\n');
    await app.eval(`window.dispatchEvent(new CustomEvent('penrik-open-link',
      { detail: { url: 'other.md', documentPath: ${JSON.stringify(file)}, editDiagram: false } })) || true`);
    await app.waitFor('document.querySelector(".tab.active .tab-name")?.textContent === "other.md"');
    await waitForStatus(app, 'Opened other.md');
  });

  it('refuses a binary file at launch instead of opening it as text', async () => {
    const dir = tempDir('penrik-ws-');
    const file = join(dir, 'data.md');
    writeFileSync(file, Buffer.from([0x23, 0x20, 0xff, 0xfe, 0x00, 0x41]));
    const app = await start({ args: [file], cwd: dir });
    await app.waitFor(`document.querySelector(".status-message")?.textContent.startsWith("Could not open initial file")`);
    assert.deepEqual(
      await app.eval('[...document.querySelectorAll(".tab-name")].map((e) => e.textContent)'),
      ['Untitled.md'],
    );
  });

  it('keeps unsaved text through a hard kill and a restart', async () => {
    const dataHome = tempDir('penrik-data-');
    let app = await start({ dataHome });
    await app.waitFor('document.querySelector(".tab.active")');
    await typeAtEnd(app, 'Draft that must survive');
    // The session is written 1.5 s after the last change.
    await waitUntil(() => sessionText(dataHome)?.includes('Draft that must survive'), 'the session file');

    const pid = programPid(dataHome);
    process.kill(pid, 'SIGKILL');
    await waitUntil(() => !processAlive(pid), 'the program to end');
    await stop(app);

    app = await start({ dataHome });
    await app.waitFor(
      `document.querySelector(${JSON.stringify(ACTIVE_EDITOR)})?.textContent.includes("Draft that must survive")`,
    );
    assert.ok(await app.eval('document.querySelector(".tab.active .tab-dirty") !== null'));
  });

  it('asks before closing unsaved text, and saves on Save', async () => {
    const dir = tempDir('penrik-ws-');
    const file = join(dir, 'close-me.md');
    writeFileSync(file, 'Start\n');
    const app = await start({ args: [file], cwd: dir });
    await app.waitFor('document.querySelector(".tab.active .tab-name")?.textContent === "close-me.md"');
    await typeAtEnd(app, 'More');

    await chord(app, 'w');
    await app.waitFor('document.querySelector(".modal-title")?.textContent === "Unsaved changes"');
    assert.equal(
      await app.eval('document.querySelector(".modal-text").textContent'),
      'close-me.md has unsaved changes. Do you want to save before closing?',
    );
    assert.equal(await app.eval('document.activeElement.textContent'), 'Save');
    await app.driver.actions().sendKeys(Key.ESCAPE).perform();
    await waitForStatus(app, 'Close cancelled');
    assert.equal(await app.eval('document.querySelector(".modal-backdrop")'), null);
    assert.equal(await app.eval('document.querySelector(".tab.active .tab-name").textContent'), 'close-me.md');

    await chord(app, 'w');
    await app.waitFor('document.querySelector(".modal-title")?.textContent === "Unsaved changes"');
    await app.driver.findElement({ css: '.modal-actions .modal-primary' }).click();
    await waitForStatus(app, 'Saved and closed close-me.md');
    assert.equal(readFileSync(file, 'utf8'), 'Start\nMore');
    assert.deepEqual(
      await app.eval('[...document.querySelectorAll(".tab-name")].map((e) => e.textContent)'),
      ['Untitled.md'],
    );

    // "Don't Save" closes without writing.
    await chord(app, 't');
    await app.waitFor('document.querySelector(".tab.active .tab-name")?.textContent === "new-1.md"');
    await typeAtEnd(app, 'Throwaway');
    await chord(app, 'w');
    await app.waitFor('document.querySelector(".modal-title")?.textContent === "Unsaved changes"');
    const dontSave = await app.driver.findElement({ xpath: "//button[text()=\"Don't Save\"]" });
    await dontSave.click();
    await app.waitFor('![...document.querySelectorAll(".tab-name")].some((e) => e.textContent === "new-1.md")');
  });

  it('opens and saves through the file dialogs, refusing what is not text', async () => {
    const dir = tempDir('penrik-ws-');
    writeFileSync(join(dir, 'picked.md'), 'Picked in the dialog\r\n');
    writeFileSync(join(dir, 'legacy.txt'), Buffer.from('caf\xe9 cr\xe8me', 'latin1'));
    const app = await start({ cwd: dir });
    await typeAtEnd(app, 'Saved through the dialog');
    await chord(app, 's', true);
    await answerFileDialog('Save File', join(dir, 'out.md'));
    await waitForStatus(app, 'Saved out.md');
    assert.equal(readFileSync(join(dir, 'out.md'), 'utf8'), 'Saved through the dialog');
    assert.equal(await app.eval('document.querySelector(".tab.active .tab-name").textContent'), 'out.md');

    await chord(app, 'o');
    await answerFileDialog('Open File', join(dir, 'legacy.txt'));
    await waitForStatus(app, "This file isn't valid UTF-8 text and can't be edited.");
    assert.equal(await app.eval('document.querySelector(".tab.active .tab-name").textContent'), 'out.md');

    await chord(app, 'o');
    await answerFileDialog('Open File', join(dir, 'picked.md'));
    await waitForStatus(app, 'Opened picked.md');
    assert.match(await app.eval(`document.querySelector(${JSON.stringify(ACTIVE_EDITOR)}).textContent`), /Picked in the dialog/);
  });

  it('writes the session before the window closes', async () => {
    const dataHome = tempDir('penrik-data-');
    let app = await start({ dataHome });
    await app.waitFor('document.querySelector(".tab.active")');
    await typeAtEnd(app, 'Typed just before closing');
    // The word count follows the text 300 ms after typing stops; close right after,
    // well inside the 1.5 s the session save waits for.
    await app.waitFor('document.querySelector(".status-meta").textContent === "4 words"');
    const pid = programPid(dataHome);
    await app.call('plugin:window|close').catch(() => {});
    await waitUntil(() => !processAlive(pid), 'the program to end');
    assert.match(sessionText(dataHome) ?? '', /Typed just before closing/);
    await stop(app);

    app = await start({ dataHome });
    await app.waitFor(
      `document.querySelector(${JSON.stringify(ACTIVE_EDITOR)})?.textContent.includes("Typed just before closing")`,
    );
  });
});
