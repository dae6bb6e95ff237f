// Live tables in the real program: a pipe table drawn as an HTML table, a cell edited
// in place (its Markdown shown, an escaped pipe and a line break written back), Tab
// and arrow keys between cells, the table buttons each undone by one Ctrl+Z, and the
// table in Reading mode without controls.
import { after, before, describe, it } from 'node:test';
import assert from 'node:assert/strict';
import { writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { Key } from 'selenium-webdriver';
import { startApp, tempDir } from './support/app.mjs';
import { processesOf, sleep } from './support/desktop.mjs';

const PANE = '.editor-pane:not([hidden])';
const VIEW = `document.querySelector('${PANE} .cm-content').cmTile.root.view`;
const CELL = (row, col) => `${PANE} .cm-md-tablecell[data-row="${row}"][data-col="${col}"]`;

/** Starts the program on a new note `name` holding `text`, once its page is ready and `drawn` holds. */
async function openNote(prefix, name, text, drawn) {
  const note = join(tempDir(prefix), name);
  writeFileSync(note, text);
  const app = await startApp({ args: [note] });
  await app.waitFor('document.querySelector(".app-shell")?.dataset.ready === "true"', 20000);
  await app.waitFor(drawn, 20000);
  return app;
}

/** Stops the program and ends whatever of it is left. */
async function stopApp(app) {
  await app?.stop();
  if (app) for (const pid of processesOf(app.dataHome, 'penrik')) process.kill(pid, 'SIGKILL');
}

/** A note of one table of `rows` rows between two paragraphs; every `every`-th row's text is `long(i)`. */
const tableNote = (rows, every, long) =>
  [
    'Above the table.',
    '',
    '| n | text | ไทย |',
    '|---|---|:---:|',
    ...Array.from({ length: rows }, (_, i) => `| ${i} | ${i % every ? `row ${i}` : long(i)} | ภาษาไทย ${i} |`),
    '',
    'Below the table.',
    '',
  ].join('\n');

const TABLE = ['| ชื่อ | Note |', '|:---|---:|', '| กาแฟ | x\\|y |', '| **tea** | z |'];
const NOTE = ['# Tables', '', ...TABLE, '', 'After the table.', ''].join('\n');

describe('Live tables', () => {
  let app;

  const doc = () => app.eval(`${VIEW}.state.doc.toString()`);
  const line = async (n) => (await doc()).split('\n')[n];
  const focused = () =>
    app.eval(`(() => { const c = document.activeElement; return c?.classList.contains('cm-md-tablecell') ? [Number(c.dataset.row), Number(c.dataset.col)] : null; })()`);
  const ctrl = async (key) => app.driver.actions().keyDown(Key.CONTROL).sendKeys(key).keyUp(Key.CONTROL).perform();
  const press = async (css) => {
    await app.eval(`document.querySelector('${PANE} ${css}').dispatchEvent(new MouseEvent('mousedown', { bubbles: true, cancelable: true, button: 0 })) || true`);
  };

  before(async () => {
    app = await openNote('penrik-tables-', 'note.md', NOTE,
      `document.querySelector(".tab.active .tab-name")?.textContent === "note.md" && !!document.querySelector('${PANE} .cm-md-tableblock table')`);
    // Start-up settles (the first tab, the window's focus) before the first click.
    await sleep(500);
  });

  after(() => stopApp(app));

  it('draws the pipe table as an HTML table with formatted cells', async () => {
    const cells = await app.eval(`[...document.querySelectorAll('${PANE} .cm-md-tablecell')].map((c) => c.textContent)`);
    assert.deepEqual(cells, ['ชื่อ', 'Note', 'กาแฟ', 'x|y', 'tea', 'z']);
    assert.equal(await app.eval(`document.querySelector('${CELL(1, 0)} strong')?.textContent`), 'tea');
    assert.equal(await app.eval(`document.querySelector('${CELL(-1, 1)}').closest('th').style.textAlign`), 'right');
  });

  it('a clicked cell shows its Markdown and typing writes the table line', async () => {
    await app.driver.findElement({ css: CELL(1, 0) }).click();
    await app.waitFor(`document.activeElement?.matches('${CELL(1, 0)}') && document.activeElement.textContent === '**tea**'`, 5000);

    await app.driver.findElement({ css: CELL(0, 1) }).click();
    await app.waitFor(`document.activeElement?.matches('${CELL(0, 1)}') && !document.activeElement.querySelector('strong')`, 5000);
    // The escaped pipe shows plain and stays escaped through an edit.
    assert.equal(await app.eval(`document.querySelector('${CELL(0, 1)}').textContent`), 'x|y');
    await app.driver.actions().sendKeys(Key.END, 'a|b').keyDown(Key.SHIFT).sendKeys(Key.ENTER).keyUp(Key.SHIFT).sendKeys('c').perform();
    await app.waitFor(`${VIEW}.state.doc.line(5).text === '| กาแฟ | x\\\\|ya\\\\|b<br>c |'`, 5000);
    assert.equal(await focused().then(JSON.stringify), JSON.stringify([0, 1]));
    assert.equal(await line(5), '| **tea** | z |');

    // Ctrl+Z in the cell undoes in the editor; the cell keeps the focus and shows the document's text.
    await ctrl('z');
    await app.waitFor(`${VIEW}.state.doc.line(5).text === '| กาแฟ | x\\\\|y |'`, 5000);
    await app.waitFor(`document.activeElement?.matches('${CELL(0, 1)}') && document.activeElement.textContent === 'x|y'`, 5000);
    await ctrl('y');
    await app.waitFor(`${VIEW}.state.doc.line(5).text === '| กาแฟ | x\\\\|ya\\\\|b<br>c |'`, 5000);
  });

  it('Tab walks the cells and stops at the last; arrows move between rows', async () => {
    await app.driver.findElement({ css: CELL(-1, 0) }).click();
    await app.waitFor(`document.activeElement?.matches('${CELL(-1, 0)}')`);
    const seen = [];
    for (let i = 0; i < 6; i++) {
      seen.push(await focused());
      await app.driver.actions().sendKeys(Key.TAB).perform();
    }
    assert.deepEqual(seen, [[-1, 0], [-1, 1], [0, 0], [0, 1], [1, 0], [1, 1]]);
    assert.deepEqual(await focused(), [1, 1]);
    await app.driver.actions().sendKeys(Key.ARROW_UP).perform();
    assert.deepEqual(await focused(), [0, 1]);
    await app.driver.actions().sendKeys(Key.ARROW_DOWN, Key.ARROW_DOWN).perform();
    assert.deepEqual(await focused(), [1, 1]);
  });

  it('each button rewrites the table and one Ctrl+Z undoes it', async () => {
    const before = await doc();
    const cases = [
      ['.cm-md-tbl-addrow', (t) => t.includes('| z |\n|  |  |\n')],
      ['.cm-md-tbl-addcol', (t) => t.includes('| ชื่อ | Note | Column |\n| :--- | ---: | --- |')],
      ['.cm-md-tbl-delrow', (t) => !t.includes('กาแฟ')],
      ['.cm-md-tbl-del', (t) => t.includes('| Note |\n| ---: |')],
      ['.cm-md-tbl-deltable', (t) => t === '# Tables\n\n\nAfter the table.\n'],
    ];
    for (const [button, check] of cases) {
      await press(button);
      const after = await doc();
      assert.ok(check(after), `${button}: ${after}`);
      assert.ok(after.endsWith('After the table.\n'));
      await app.waitFor(`document.activeElement?.classList.contains('cm-content')`);
      await ctrl('z');
      assert.equal(await doc(), before, `${button} undone`);
      await app.waitFor(`document.querySelector('${PANE} .cm-md-tableblock table')`);
    }
  });

  it('dragging a column control moves the column as one undo step', async () => {
    const before = await doc();
    const first = await app.driver.findElement({ css: `${PANE} th[data-col="0"]` });
    const second = await app.driver.findElement({ css: `${PANE} th[data-col="1"]` });
    await app.driver.actions().move({ origin: first }).perform();
    const grip = await app.driver.findElement({ css: `${PANE} th[data-col="0"] .cm-md-tbl-grip` });
    await app.driver.actions().move({ origin: grip }).press().move({ origin: second }).release().perform();
    await app.waitFor(`${VIEW}.state.doc.line(3).text === '| Note | ชื่อ |'`, 5000);
    assert.equal(await line(3), '| ---: | :--- |');
    await ctrl('z');
    assert.equal(await doc(), before);
  });

  it('Reading mode shows the table with no controls and no editable cells', async () => {
    await app.eval(`[...document.querySelectorAll('.mode-switch button')].find((b) => b.textContent === 'Reading').click() || true`);
    await app.waitFor(`document.querySelector('${PANE} .cm-md-tableblock table') && !document.querySelector('${PANE} .cm-md-tbl-addrow')`);
    assert.equal(await app.eval(`document.querySelectorAll('${PANE} .cm-md-tableblock button').length`), 0);
    assert.equal(await app.eval(`document.querySelectorAll('${PANE} .cm-md-tablecell[contenteditable]').length`), 0);
    assert.equal(await app.eval(`document.querySelector('${CELL(0, 1)}').textContent`), 'x|ya|bc');
  });
});

describe('Live tables: a long table', () => {
  let app;
  const ROWS = 300;
  const LONG = tableNote(ROWS, 9, (i) => `a longer row ${i}<br>with a second line`);
  const doc = () => app.eval(`${VIEW}.state.doc.toString()`);
  const focused = () =>
    app.eval(`(() => { const c = document.activeElement; return c?.classList.contains('cm-md-tablecell') ? [Number(c.dataset.row), Number(c.dataset.col)] : null; })()`);
  /** Whether the page may leave the cell undrawn while it is far from view. */
  const lazy = (row, col) => app.eval(`getComputedStyle(document.querySelector('${CELL(row, col)}')).contentVisibility === 'auto'`);

  before(async () => {
    app = await openNote('penrik-tables-long-', 'long.md', LONG, `document.querySelectorAll('${PANE} .cm-md-tableblock tbody tr').length === ${ROWS}`);
    await sleep(500);
  });

  after(() => stopApp(app));

  it('may leave body cells undrawn, and a cell far down edits, moves and writes back as in a short table', async () => {
    assert.equal(await lazy(280, 1), true);
    assert.equal(await lazy(-1, 1), false);

    await app.eval(`document.querySelector('${CELL(279, 1)}').scrollIntoView({ block: 'center' }) || true`);
    await sleep(300);
    await app.driver.findElement({ css: CELL(279, 1) }).click();
    await app.waitFor(`document.activeElement?.matches('${CELL(279, 1)}') && document.activeElement.textContent === 'a longer row 279with a second line' && document.activeElement.querySelector('br') !== null`, 5000);
    await app.driver.actions().sendKeys(Key.END, ' ไทย|x').perform();
    await app.waitFor(`${VIEW}.state.doc.toString().includes('| 279 | a longer row 279<br>with a second line ไทย\\\\|x | ภาษาไทย 279 |\\n')`, 5000);

    // Down from the cell's last line goes to the row below; Tab walks on into the next row.
    await app.driver.actions().sendKeys(Key.ARROW_DOWN).perform();
    assert.deepEqual(await focused(), [280, 1]);
    await app.driver.actions().sendKeys(Key.TAB, Key.TAB).perform();
    assert.deepEqual(await focused(), [281, 0]);
    // A selection over the whole cell is replaced by what is typed.
    await app.driver.actions().sendKeys(Key.END).keyDown(Key.SHIFT).sendKeys(Key.HOME).keyUp(Key.SHIFT).sendKeys('new').perform();
    await app.waitFor(`${VIEW}.state.doc.toString().includes('\\n| new | row 281 | ภาษาไทย 281 |\\n')`, 5000);
    const text = await doc();
    assert.ok(text.startsWith('Above the table.\n') && text.endsWith('\n\nBelow the table.\n'));
  });
});

describe('Live tables: a table too long to keep in the page', () => {
  let app;
  const ROWS = 800;
  const LONG = tableNote(ROWS, 5, (i) => `two lines ${i}<br>second`);
  const SPACER = `${PANE} .cm-md-tableblock tbody tr.cm-md-tbl-spacer`;
  /** The rows of the body in the page, and the rows the spacers stand for. */
  const counts = () =>
    app.eval(
      `[...document.querySelector('${PANE} .cm-md-tableblock tbody').rows].reduce(([drawn, all], tr) => tr.classList.contains('cm-md-tbl-spacer') ? [drawn, all + Number(tr.dataset.rows)] : [drawn + 1, all + 1], [0, 0])`,
    );
  /** Where a cell is against the editor's view: true when all of it is in view. */
  const inView = (row, col) =>
    app.eval(`(() => {
      const c = document.querySelector('${CELL(row, col)}');
      const port = document.querySelector('${PANE} .cm-scroller').getBoundingClientRect();
      const box = c?.getBoundingClientRect();
      return !!box && box.top >= port.top && box.bottom <= port.bottom;
    })()`);

  before(async () => {
    app = await openNote('penrik-tables-longest-', 'longest.md', LONG, `!!document.querySelector('${SPACER}')`);
    await sleep(500);
  });

  after(() => stopApp(app));

  it('keeps only the rows near the view; scrolled to its end, the last rows are drawn and edit as any other', async () => {
    const [drawn, all] = await counts();
    assert.equal(all, ROWS);
    assert.ok(drawn < ROWS / 2, `${drawn} rows in the page`);
    assert.equal(await inView(0, 1), true);

    // To the end of the note: the last row comes into the page where the view is.
    await app.eval(`(() => { const s = document.querySelector('${PANE} .cm-scroller'); s.scrollTop = s.scrollHeight; return true; })()`);
    await app.waitFor(`document.querySelector('${CELL(ROWS - 1, 1)}')`, 5000);
    // The rows drawn there are taller than counted: the view stays at the end all the same.
    await sleep(500);
    assert.equal(await inView(ROWS - 1, 1), true);
    assert.deepEqual(await counts().then(([, n]) => n), ROWS);
    await app.driver.findElement({ css: CELL(ROWS - 1, 1) }).click();
    await app.waitFor(`document.activeElement?.matches('${CELL(ROWS - 1, 1)}')`, 5000);
    await app.driver.actions().sendKeys(Key.END, ' ไทย|x').perform();
    await app.waitFor(`${VIEW}.state.doc.toString().includes('\\n| ${ROWS - 1} | row ${ROWS - 1} ไทย\\\\|x | ภาษาไทย ${ROWS - 1} |\\n\\nBelow the table.\\n')`, 5000);

    // Back to the top, and Tab from the header walks into the first rows.
    await app.eval(`document.querySelector('${PANE} .cm-scroller').scrollTop = 0 || true`);
    await app.waitFor(`document.querySelector('${CELL(0, 0)}')`, 5000);
    await sleep(300);
    await app.driver.findElement({ css: CELL(-1, 2) }).click();
    await app.driver.actions().sendKeys(Key.TAB, Key.TAB).perform();
    await app.waitFor(`document.activeElement?.matches('${CELL(0, 1)}')`, 5000);
  });

  it('a cell typed into, then scrolled far from, keeps its text and the next keys add to it', async () => {
    await app.driver.findElement({ css: CELL(6, 1) }).click();
    await app.waitFor(`document.activeElement?.matches('${CELL(6, 1)}')`, 5000);
    await app.driver.actions().sendKeys(Key.END, ' one ').perform();
    await app.waitFor(`${VIEW}.state.doc.toString().includes('\\n| 6 | row 6 one | ภาษาไทย 6 |\\n')`, 5000);
    // Far down: the rows kept in the page are drawn anew there, the focused one with them.
    await app.eval(`document.querySelector('${PANE} .cm-scroller').scrollTop = 20000 || true`);
    await app.waitFor(`!document.querySelector('${CELL(0, 1)}') && document.activeElement?.matches('${CELL(6, 1)}')`, 5000);
    await sleep(300);
    await app.driver.actions().sendKeys('two').perform();
    await app.waitFor(`${VIEW}.state.doc.toString().includes('\\n| 6 | row 6 one two | ภาษาไทย 6 |\\n')`, 5000);
  });

  it('find takes the view to the row holding the match, far down among the rows left out of the page; closed, it leaves the match selected in its cell', async () => {
    await app.eval(`document.querySelector('${PANE} .cm-scroller').scrollTop = 0 || true`);
    await app.waitFor(`document.querySelector('${CELL(0, 1)}')`, 5000);
    assert.equal(await app.eval(`!document.querySelector('${CELL(701, 1)}')`), true);
    await app.driver.actions().keyDown(Key.CONTROL).sendKeys('f').keyUp(Key.CONTROL).perform();
    await app.waitFor('document.activeElement?.id === "pf-find-input"', 5000);
    await app.driver.actions().sendKeys('row 701').perform();
    await app.waitFor(`document.querySelector('${CELL(701, 1)}')`, 5000);
    // The rows drawn there settle; the match's row stays in view.
    await sleep(500);
    assert.equal(await inView(701, 1), true);
    await app.driver.actions().sendKeys(Key.ESCAPE).perform();
    await app.waitFor('!document.querySelector(".penrik-find")', 5000);
    // The keys go into the cell, in place of the match, not after the table.
    await app.waitFor(`document.activeElement?.matches('${CELL(701, 1)}') && getSelection().toString() === 'row 701'`, 5000);
    await app.driver.actions().sendKeys('found').perform();
    await app.waitFor(`${VIEW}.state.doc.toString().includes('\\n| 701 | found | ภาษาไทย 701 |\\n')`, 5000);
    assert.ok((await app.eval(`${VIEW}.state.doc.toString()`)).endsWith('| ภาษาไทย 799 |\n\nBelow the table.\n'));
  });
});
