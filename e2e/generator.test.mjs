// The password generator in the real program: Ctrl+Shift+G in a note and in a Live
// table cell inserts a password and copies it (read back with xclip), and the options
// dialog shows a live sample that follows the options, and "Insert & copy".
import { after, before, describe, it } from 'node:test';
import assert from 'node:assert/strict';
import { writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { Key } from 'selenium-webdriver';
import { startApp, tempDir } from './support/app.mjs';
import { processesOf, sleep } from './support/desktop.mjs';
import { readClipboard } from './capture_support.mjs';

const PANE = '.editor-pane:not([hidden])';
const VIEW = `document.querySelector('${PANE} .cm-content').cmTile.root.view`;
const CELL = (row, col) => `${PANE} .cm-md-tablecell[data-row="${row}"][data-col="${col}"]`;
const DONE = 'Generated, inserted and copied';
const NOTE = ['Key: ', '', '| name | secret |', '|---|---|', '| db | x |', '', 'End.', ''].join('\n');

/** A default password: 32 characters with a lower-case letter, a capital, a digit and a symbol. */
function assertDefaultPassword(text) {
  assert.equal(text.length, 32, text);
  for (const kind of [/[a-z]/, /[A-Z]/, /[0-9]/, /[^a-zA-Z0-9]/]) assert.match(text, kind);
  assert.match(text, /^[a-zA-Z0-9!@#$%^&*()\-_=+[\]{};:,.?/]+$/);
}

describe('Password generator', () => {
  let app;

  const doc = () => app.eval(`${VIEW}.state.doc.toString()`);
  const line = async (n) => (await doc()).split('\n')[n];
  const clipboard = () => readClipboard().replace(/\n$/, '');
  /** Waits until the status line is back at rest, then forgets what it showed before. */
  const quietStatus = async () => {
    await app.waitFor(`document.querySelector('.status-message')?.textContent === 'Ready'`, 10000);
    await app.driver.executeScript('window.__statuses.length = 0;');
  };
  const waitForStatus = (text) =>
    app.waitFor(`window.__statuses.includes(${JSON.stringify(text)})`, 10000);
  const generateKey = () =>
    app.driver.actions().keyDown(Key.CONTROL).keyDown(Key.SHIFT).sendKeys('g').keyUp(Key.SHIFT).keyUp(Key.CONTROL).perform();
  /** Puts the editor's caret at the end of line `n` (1-based) and focuses it. */
  const caretAtEndOf = (n) =>
    app.eval(`(() => { const v = ${VIEW}; v.focus(); v.dispatch({ selection: { anchor: v.state.doc.line(${n}).to } }); return true; })()`);
  const dialog = `document.querySelector('[role="dialog"][aria-label="Password generator"]')`;
  const sample = () => app.eval(`${dialog}.querySelector('.tb-token-sample code').textContent`);
  const estimate = () => app.eval(`${dialog}.querySelector('.tb-token-bits').textContent`);
  /** Clicks, with the real mouse, the first shown element `css` matches inside `within`. */
  const click = async (within, css) => {
    const el = await app.driver.executeScript(
      `return [...${within}.querySelectorAll(arguments[0])].find((e) => e.getClientRects().length > 0) ?? null;`,
      css,
    );
    assert.ok(el, `${css} is shown`);
    await el.click();
  };
  const clickButton = async (within, name) => {
    const el = await app.driver.executeScript(
      `return [...${within}.querySelectorAll('button')].find((b) => b.getClientRects().length > 0 && (b.getAttribute('aria-label') ?? b.textContent.trim()) === arguments[0]) ?? null;`,
      name,
    );
    assert.ok(el, `button ${name} is shown`);
    await el.click();
  };

  before(async () => {
    const note = join(tempDir('penrik-generator-'), 'keys.md');
    writeFileSync(note, NOTE);
    app = await startApp({ args: [note] });
    await app.waitFor('document.querySelector(".app-shell")?.dataset.ready === "true"', 20000);
    await app.waitFor(`document.querySelector(".tab.active .tab-name")?.textContent === "keys.md" && !!document.querySelector('${PANE} .cm-md-tableblock table')`, 20000);
    // Every text the status line shows, so a short one is never missed between two looks.
    await app.driver.executeScript(`
      window.__statuses = [];
      const el = document.querySelector('.status-message');
      new MutationObserver(() => window.__statuses.push(el.textContent)).observe(el, { childList: true, characterData: true, subtree: true });`);
    await sleep(500);
  });

  after(async () => {
    await app?.stop();
    if (app) for (const pid of processesOf(app.dataHome, 'penrik')) process.kill(pid, 'SIGKILL');
  });

  it('Ctrl+Shift+G inserts a 32-character password at the caret and copies it', async () => {
    await caretAtEndOf(1);
    await quietStatus();
    await generateKey();
    await waitForStatus(DONE);
    const first = await line(0);
    assert.ok(first.startsWith('Key: '), first);
    const password = first.slice('Key: '.length);
    assertDefaultPassword(password);
    assert.equal(clipboard(), password);
    // Nothing else in the note moved.
    assert.equal((await doc()).slice(first.length), NOTE.slice('Key: '.length));
  });

  it('in a focused Live table cell it goes into the cell and its table line', async () => {
    await app.driver.findElement({ css: CELL(0, 1) }).click();
    await app.waitFor(`document.activeElement?.matches('${CELL(0, 1)}')`, 5000);
    await app.driver.actions().sendKeys(Key.END).perform();
    await quietStatus();
    await generateKey();
    await waitForStatus(DONE);
    const row = await line(4);
    const found = /^\| db \| x(.*) \|$/.exec(row);
    assert.ok(found, row);
    assertDefaultPassword(found[1]);
    assert.equal(clipboard(), found[1]);
    assert.equal(await app.eval(`document.querySelector('${CELL(0, 1)}').textContent`), `x${found[1]}`);
    assert.equal(await app.eval(`document.activeElement?.matches('${CELL(0, 1)}')`), true);
  });

  it('the options dialog shows a live sample that follows the options, and "Insert & copy" inserts and copies', async () => {
    await caretAtEndOf(7);
    await click('document', '.tb-token-caret');
    await app.waitFor(`!!${dialog} && ${dialog}.querySelector('.tb-token-sample code').textContent.length > 0`, 5000);
    const first = await sample();
    assertDefaultPassword(first);
    assert.equal(await estimate(), '≈ 206 bits · excellent');

    await clickButton(dialog, 'Regenerate sample');
    await app.waitFor(`${dialog}.querySelector('.tb-token-sample code').textContent !== ${JSON.stringify(first)}`, 5000);
    assertDefaultPassword(await sample());

    await clickButton(dialog, 'Hex');
    await app.waitFor(`/^[0-9a-f]{32}$/.test(${dialog}.querySelector('.tb-token-sample code').textContent)`, 5000);
    assert.equal(await estimate(), '≈ 128 bits · excellent');
    await clickButton(dialog, 'UUID');
    await app.waitFor(`/^[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}$/.test(${dialog}.querySelector('.tb-token-sample code').textContent)`, 5000);
    assert.equal(await estimate(), '≈ 122 bits · strong');

    // A password without symbols: the sample follows, and so does what is inserted.
    await clickButton(dialog, 'Password');
    await app.waitFor(`${dialog}.querySelector('.tb-token-sets') !== null`, 5000);
    const symbols = await app.driver.executeScript(
      `return [...${dialog}.querySelectorAll('.tb-token-sets label')].find((l) => l.textContent.trim() === '!@#').querySelector('input');`,
    );
    await symbols.click();
    await app.waitFor(`/^[a-zA-Z0-9]{32}$/.test(${dialog}.querySelector('.tb-token-sample code').textContent)`, 5000);
    assert.notEqual(await estimate(), '≈ 206 bits · excellent');

    // The editor kept its caret through every press in the dialog.
    assert.equal(await app.eval(`${VIEW}.hasFocus`), true);
    await quietStatus();
    await clickButton(dialog, 'Insert & copy');
    await waitForStatus(DONE);
    await app.waitFor(`!${dialog}`, 5000);
    const last = await line(6);
    const found = /^End\.(.*)$/.exec(last);
    assert.ok(found, last);
    assert.match(found[1], /^[a-zA-Z0-9]{32}$/);
    for (const kind of [/[a-z]/, /[A-Z]/, /[0-9]/]) assert.match(found[1], kind);
    assert.equal(clipboard(), found[1]);

    // The options are kept: the key now makes a password without symbols too.
    await caretAtEndOf(1);
    await quietStatus();
    await generateKey();
    await waitForStatus(DONE);
    assert.match((await line(0)).slice('Key: '.length + 32), /^[a-zA-Z0-9]{32}$/);
  });
});
