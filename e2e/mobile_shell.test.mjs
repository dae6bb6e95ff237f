// The phone layout in the real program: chosen by "penrik.forceMobile" at load,
// its tabs, a new note in the notes folder, swipe to delete with Undo, the trash
// in Settings, the dark theme and the two-pane layout at the smallest window.
import { after, before, describe, it } from 'node:test';
import assert from 'node:assert/strict';
import { existsSync, readFileSync, readdirSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { Origin, Pointer } from 'selenium-webdriver/lib/input.js';
import { startApp } from './support/app.mjs';
import { sleep } from './support/desktop.mjs';

const TABS = 'nav[aria-label="Sections"]';

async function setForce(app, value) {
  await app.driver.executeScript(
    'const v = arguments[0]; if (v === null) localStorage.removeItem("penrik.forceMobile"); else localStorage.setItem("penrik.forceMobile", v);',
    value,
  );
  await app.driver.navigate().refresh();
}

async function tab(app, name) {
  await app.driver.executeScript(
    `[...document.querySelectorAll('${TABS} button')].find((b) => b.textContent.trim() === arguments[0]).click();`,
    name,
  );
}

const rowSelector = (name) =>
  `[...document.querySelectorAll('.m-swipe-front')].find((r) => r.querySelector('.m-row-name')?.textContent === ${JSON.stringify(name)})`;

/** A left swipe of 120 px over a row: touch where the driver takes it, else the mouse. */
let swipeKind = null;
async function swipeLeft(app, name) {
  await app.waitFor(rowSelector(name));
  const row = await app.driver.executeScript(`return ${rowSelector(name)};`);
  const perform = async (type) => {
    const pointer = new Pointer(type === 'touch' ? 'finger' : 'mouse', type);
    await app.driver
      .actions()
      .insert(
        pointer,
        pointer.move({ origin: row, x: 40, y: 0, duration: 0 }),
        pointer.press(),
        pointer.move({ origin: Origin.POINTER, x: -10, y: 0, duration: 50 }),
        pointer.move({ origin: Origin.POINTER, x: -50, y: 0, duration: 80 }),
        pointer.move({ origin: Origin.POINTER, x: -60, y: 0, duration: 80 }),
        pointer.release(),
      )
      .perform();
  };
  if (swipeKind === null || swipeKind === 'touch') {
    try {
      await perform('touch');
      swipeKind = 'touch';
      return;
    } catch (e) {
      if (swipeKind === 'touch') throw e;
      swipeKind = 'mouse';
      await app.driver.actions().clear().catch(() => {});
    }
  }
  await perform('mouse');
}

async function clickButton(app, label) {
  await app.waitFor(`[...document.querySelectorAll('button')].some((b) => (b.getAttribute('aria-label') ?? b.textContent.trim()) === ${JSON.stringify(label)})`);
  await app.driver.executeScript(
    `[...document.querySelectorAll('button')].find((b) => (b.getAttribute('aria-label') ?? b.textContent.trim()) === arguments[0]).click();`,
    label,
  );
}

describe('the phone layout', () => {
  let app;
  let notesRoot;

  before(async () => {
    app = await startApp();
    await app.driver.manage().window().setRect({ width: 900, height: 700 });
    notesRoot = (await app.invoke('mobile_roots')).notesRoot;
  });
  after(async () => {
    await app?.stop();
  });

  it('is chosen only by the exact switch "true"', async () => {
    for (const value of ['false', 'TRUE', null]) {
      await setForce(app, value);
      await app.waitFor('document.querySelector(".app-shell")');
      assert.equal(await app.eval('!!document.querySelector(".m-app")'), false, `switch ${value}`);
    }
    await setForce(app, 'true');
    await app.waitFor(`document.querySelector('${TABS}')`);
    assert.equal(await app.eval('!!document.querySelector(".app-shell")'), false);
    for (const name of ['KB', 'Settings', 'Files']) {
      await tab(app, name);
      await app.waitFor(`document.querySelector('${TABS} button[aria-current="page"]')?.textContent.trim() === ${JSON.stringify(name)}`);
    }
    await tab(app, 'Settings');
    await app.waitFor('[...document.querySelectorAll("h1")].some((h) => h.textContent === "Settings")');
  });

  it('makes a new note in the notes folder, open for editing', async () => {
    await tab(app, 'Files');
    await clickButton(app, 'New');
    await app.driver.executeScript(
      `[...document.querySelectorAll('[role="menuitem"]')].find((b) => b.textContent.trim() === 'Note').click();`,
    );
    let made = [];
    for (let i = 0; i < 100 && made.length === 0; i++) {
      made = readdirSync(notesRoot).filter((n) => /^note-\d{8}-\d{6}\.md$/.test(n));
      if (made.length === 0) await sleep(50);
    }
    assert.equal(made.length, 1, readdirSync(notesRoot).join(', '));
    assert.equal(readFileSync(join(notesRoot, made[0]), 'utf8'), '');
    await app.waitFor('!!document.querySelector(".m-editor-slot .cm-content")');
    await app.driver.findElement({ css: '.m-editor-slot .cm-content' }).sendKeys('typed on the phone');
    for (let i = 0; i < 100; i++) {
      if (readFileSync(join(notesRoot, made[0]), 'utf8').includes('typed on the phone')) break;
      await sleep(50);
    }
    assert.match(readFileSync(join(notesRoot, made[0]), 'utf8'), /typed on the phone/);
  });

  it('deletes by a left swipe and Undo puts the same bytes back', async () => {
    const bytes = 'ไทย and English\r\nsecond line\n';
    writeFileSync(join(notesRoot, 'swipe-me.md'), bytes);
    await tab(app, 'Settings');
    await tab(app, 'Files');
    await swipeLeft(app, 'swipe-me');
    await app.waitFor('document.querySelector("button[aria-label=Delete]")');
    await clickButton(app, 'Delete');
    await app.waitFor('document.querySelector(".m-undo")?.textContent.includes("Deleted “swipe-me.md”")');
    assert.equal(existsSync(join(notesRoot, 'swipe-me.md')), false);
    const trashed = readdirSync(join(notesRoot, '.trash')).filter((n) => n.endsWith('-swipe-me.md'));
    assert.equal(trashed.length, 1);
    await clickButton(app, 'Undo');
    await app.waitFor('!document.querySelector(".m-undo")');
    assert.equal(readFileSync(join(notesRoot, 'swipe-me.md'), 'utf8'), bytes);
    console.log(`# swipes through WebDriver as ${swipeKind} pointer actions`);
  });

  it('a deletion left alone is listed in Settings ▸ Trash, whose Restore brings it back', async () => {
    writeFileSync(join(notesRoot, 'later.md'), 'restore me');
    await tab(app, 'Settings');
    await tab(app, 'Files');
    await swipeLeft(app, 'later');
    await clickButton(app, 'Delete');
    await app.waitFor('document.querySelector(".m-undo")');
    // Left alone, the toast goes after 6 s.
    await app.waitFor('!document.querySelector(".m-undo")', 9000);
    assert.equal(existsSync(join(notesRoot, 'later.md')), false);
    await tab(app, 'Settings');
    await app.waitFor('[...document.querySelectorAll(".m-settings-row")].some((r) => r.textContent.includes("1 item(s)"))');
    await app.driver.executeScript(
      `[...document.querySelectorAll('.m-settings-row')].find((r) => r.textContent.includes('Trash')).click();`,
    );
    await app.waitFor('[...document.querySelectorAll(".m-trash-row")].some((r) => r.textContent.includes("later.md"))');
    await clickButton(app, 'Restore');
    await app.waitFor('document.querySelector(".m-trash .m-hint")');
    assert.equal(readFileSync(join(notesRoot, 'later.md'), 'utf8'), 'restore me');
  });

  it('"Dark" sets the dark phone theme', async () => {
    await tab(app, 'Files');
    await tab(app, 'Settings');
    await app.waitFor('document.querySelector("[role=radio]")');
    await app.driver.executeScript(`[...document.querySelectorAll('[role="radio"]')].find((b) => b.textContent === 'Dark').click();`);
    assert.equal(await app.eval('document.documentElement.getAttribute("data-theme")'), 'mobile-dark');
    assert.equal(
      await app.eval('getComputedStyle(document.querySelector(".m-app")).backgroundColor'),
      'rgb(11, 21, 23)',
    );
  });

  it('shows two panes at the smallest window', async () => {
    await app.driver.manage().window().setRect({ width: 720, height: 520 });
    await app.waitFor('document.querySelector(".m-wide")');
    const size = await app.eval('[innerWidth, innerHeight]');
    assert.ok(size[0] >= 700 && size[1] >= 500, `window ${size}`);
    assert.equal(await app.eval('document.querySelector(".m-pane-list").getBoundingClientRect().width'), 320);
    // The note made above is still open in the right pane, beside the list.
    const editorWidth = await app.eval('document.querySelector(".m-pane-editor").getBoundingClientRect().width');
    assert.equal(editorWidth, size[0] - 320);
    assert.ok(await app.eval(`!!document.querySelector('.m-pane-list nav[aria-label="Sections"]')`));
  });

  it('ignores "penrik.mobileMock" inside the program', async () => {
    writeFileSync(join(notesRoot, 'real.md'), 'real');
    await app.driver.executeScript('localStorage.setItem("penrik.mobileMock", "true");');
    await app.driver.navigate().refresh();
    await app.waitFor(`document.querySelector('${TABS}')`);
    await app.waitFor(rowSelector('real'));
    assert.equal(await app.eval(`${rowSelector('ideas')} === undefined`), true);
    assert.equal(await app.eval('[...document.querySelectorAll(".m-row-name")].some((n) => n.textContent === "roadmap")'), false);
  });
});
