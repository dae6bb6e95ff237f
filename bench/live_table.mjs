// Live table figures, in the real program, on a note holding one table of 1,000 rows
// and 6 columns (Thai and Latin text, escaped pipes, line breaks written as <br>):
//  - time from the open request to the first paint of the drawn table;
//  - keystroke to paint while typing into a cell in the middle of the table, and
//    while typing in the paragraph just above the table;
//  - "Add row below" and "Delete column" from the press to the paint of the result;
//  - the longest the page is held up once typing pauses (what a key then would wait for);
//  - the floor: the same keys typed into a plain 1,000-row editable HTML table with
//    no editor behind it, in the same web view.
// Goals: open under 1 s; typing in the cell and above the table median under 16 ms
// and worst under 50 ms; a rewrite under 100 ms.
// Run: PENRIK_BIN=target/release/penrik scripts/with-display node bench/live_table.mjs
// KEYS sets the number of keystrokes (default 60), KEY_GAP_MS the pause between them;
// REWRITES times each rewrite that many times (undone between), printing the median.
// FLOOR_ROWS sets the rows of a second, smaller plain table typed into after the first
// (default 100, about as many as the live table keeps in the page; 0 leaves it out).
// PHASES=1 prints, for each typing, the medians of where a key's time went (the
// engine's edit of the text with the layout it asks for, the page's input handlers
// with the editor's update, the wait for the next frame, that frame's own work: the
// editor's measuring, style, layout and paint; see bench/support/typing.mjs), and each
// key's parts up to its paint as means: the selection-change handlers, the editor's
// updates and measuring before the paint, the frame's callbacks and the rest of the frame.
// WINDOW=<width>x<height> sizes the window first (the window manager may hold it to its
// smallest size): a cell key's paint grows with the area in view.
// CSS_VARIANTS="rule|rule" types above the table four times more for each extra style
// rule, in the order without, with, with, without, and prints the medians of the keys
// with and without it (e.g. a rule taking a part of the table away, to see its share of
// a key there); the order cancels the drift between the rounds while it holds steady.
// CELL_CSS_VARIANTS does the same in the cell, after its own keys: its rounds follow
// the cell's first keys, so they tell a rule's share apart from what the first keys
// after the focus cost.
// EACH=1 prints each key's time to paint with the key, in the order typed, to tell which
// keys are the slow ones.
// BREAKDOWN=1 also prints, for the typing and for each rewrite press, where the editor's update went (its
// state values, view plugins and the document's drawing) and what the page changed in
// its DOM; the wrapping adds work of its own, so such a run's figures are not the ones
// to report.
import { writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { startApp, tempDir } from '../e2e/support/app.mjs';
import { clearKeyPhases, fmt, installKeyBreakdown, installKeyPhases, installKeyTimer, median, reportBreakdown, reportKeyPhases, reportKeys, reportLoad, sleep, typeKeys } from './support/typing.mjs';

const KEYS = Number(process.env.KEYS ?? 60);
const KEY_GAP_MS = Number(process.env.KEY_GAP_MS ?? 60);
const REWRITES = Math.max(1, Number(process.env.REWRITES ?? 1));
const BREAKDOWN = process.env.BREAKDOWN === '1';
const FLOOR_ROWS = Number(process.env.FLOOR_ROWS ?? 100);
const PHASES = process.env.PHASES === '1';
const EACH = process.env.EACH === '1';
const WINDOW = process.env.WINDOW?.match(/^(\d+)x(\d+)$/);
const ROWS = 1000;
/** How long the page is watched for stalls after the last key of a pause. */
const PAUSE_WATCH_MS = 1500;
const TITLE = 'Penrik table benchmark';
const ABOVE = 'The paragraph just above the table.';

function generateNote() {
  const thai = ['ภาษาไทย', 'การตัดคำ', 'บันทึกนี้', 'น้ำใจไมตรี', 'ตรวจรับงาน'];
  const lines = [`# ${TITLE}`, '', ABOVE, ''];
  lines.push('| Item | Name | ชื่อ | Amount | Notes | Done |');
  lines.push('| --- | --- | :---: | ---: | --- | :---: |');
  for (let i = 1; i <= ROWS; i++) {
    const notes = i % 5 === 0 ? `first line<br>second line ${i}` : i % 7 === 0 ? `a \\| b ${i}` : `plain note ${i}`;
    lines.push(`| ${i} | Row ${i} **bold** | ${thai[i % thai.length]} ${i} | ${(i * 37) % 1000}.${i % 100} | ${notes} | ${i % 2 ? 'yes' : 'no'} |`);
  }
  lines.push('', 'The end of the note.', '');
  return lines.join('\n');
}

/**
 * Page-side source of `bodyRows(table)`: the rows of a drawn table's body, counting the
 * rows a long table leaves out of the page (each spacer row says how many it stands for).
 */
const BODY_ROWS = `const bodyRows = (table) => [...table.tBodies[0].rows].reduce((n, tr) => n + (tr.classList.contains('cm-md-tbl-spacer') ? Number(tr.dataset.rows) : 1), 0);`;

/**
 * With the key phases, the parts of each key up to its paint, as means (the page's
 * clock counts whole milliseconds): the key handlers, the engine's edit, the input
 * handlers, the selection-change handlers (with the renders they set off), the wait
 * from the last of them to the frame, the frame's callbacks (a callback asked for after
 * the input handlers runs after those asked for before it), and the rest of the frame:
 * style, layout and paint.
 */
async function installKeyDetail(app) {
  await app.driver.executeScript(
    `const P = window.__benchPhases;
     const cur = () => P[P.length - 1];
     let start = 0;
     window.addEventListener('selectionchange', () => { start = performance.now(); }, true);
     document.addEventListener('selectionchange', () => {
       const k = cur();
       if (k && start && k.paint === undefined) {
         k.selection = (k.selection ?? 0) + performance.now() - start;
         k.selectionEnd = performance.now();
       }
       start = 0;
     });
     window.addEventListener('input', () => {
       const k = cur();
       if (k && k.lastFrame === undefined) requestAnimationFrame(() => { k.lastFrame = performance.now(); });
     });
     // The editor's updates and measuring before the paint.
     const view = document.querySelector('.editor-pane:not([hidden]) .cm-content').cmTile.root.view;
     for (const name of ['update', 'measure']) {
       const orig = view[name].bind(view);
       view[name] = (...args) => {
         const s = performance.now();
         try { return orig(...args); } finally {
           const k = cur();
           if (k && k.paint === undefined) { k[name] = (k[name] ?? 0) + performance.now() - s; k[name + 'N'] = (k[name + 'N'] ?? 0) + 1; }
         }
       };
     }`,
  );
}

async function reportKeyDetail(app, label) {
  const keys = (await app.eval('JSON.stringify(window.__benchPhases)')) ?? '[]';
  const done = JSON.parse(keys).filter((k) => k.paint !== undefined && k.inputEnd !== undefined && k.lastFrame !== undefined);
  if (done.length === 0) return;
  const mean = (f) => fmt(done.reduce((n, k) => n + f(k), 0) / done.length);
  const handled = (k) => Math.max(k.inputEnd, k.selectionEnd ?? 0);
  console.log(
    `${label}, each key up to its paint, means: key handlers ${mean((k) => k.keyEnd - k.at)}, the engine's edit ${mean((k) => k.edited - k.before)}, ` +
      `input handlers ${mean((k) => k.inputEnd - k.edited)}, selection-change handlers ${mean((k) => k.selection ?? 0)}, ` +
      `(the editor's updates ${mean((k) => k.update ?? 0)} in ${mean((k) => k.updateN ?? 0).replace(' ms', '')}, its measuring ${mean((k) => k.measure ?? 0)} in ${mean((k) => k.measureN ?? 0).replace(' ms', '')}), ` +
      `to the frame ${mean((k) => k.frame - handled(k))}, frame callbacks ${mean((k) => k.lastFrame - k.frame)}, style, layout and paint ${mean((k) => k.paint - k.lastFrame)}; ` +
      `key to paint ${mean((k) => k.paint - k.at)} (median ${fmt(median(done.map((k) => k.paint - k.at)))})`,
  );
}

const dir = tempDir('penrik-bench-table-');
const file = join(dir, 'table-note.md');
writeFileSync(file, generateNote());

const app = await startApp();
try {
  await app.waitFor('document.getElementById("root")?.children.length > 0', 20000);
  if (WINDOW) await app.driver.manage().window().setRect({ width: Number(WINDOW[1]), height: Number(WINDOW[2]) });
  await sleep(1000);
  console.log(`the page's view: ${(await app.driver.executeScript('return [innerWidth, innerHeight]')).join(' x ')} px`);

  // Open: the same road as a second launch with the file ("open-file-request").
  const open = await app.driver.executeAsyncScript(
    `const [path, rows, done] = arguments;
     ${BODY_ROWS}
     const t0 = performance.now();
     let built = 0;
     // Breakdown: the table's drawing (its user-timing entries), the rows in the page,
     // this script's frame callback (the script work after the rows, and the editor's own
     // measuring, which runs first in that frame and lays the table out), and the rest
     // of the frame (style, layout and paint).
     const drawn = () => performance.getEntriesByName('penrik-table-draw').filter((e) => e.startTime >= t0).reduce((n, e) => n + e.duration, 0);
     const painted = () => {
       built = performance.now() - t0;
       requestAnimationFrame(() => {
         const frame = performance.now() - t0;
         setTimeout(() => done({ ms: performance.now() - t0, built, frame, draw: drawn() }), 0);
       });
     };
     const shown = () => {
       const t = document.querySelector('.editor-pane:not([hidden]) .cm-md-tableblock table');
       return t && bodyRows(t) >= rows;
     };
     const obs = new MutationObserver(() => { if (shown()) { obs.disconnect(); painted(); } });
     obs.observe(document.body, { childList: true, subtree: true });
     setTimeout(() => { obs.disconnect(); done({ error: 'the table did not show within 30 s' }); }, 30000);
     window.penrik.invoke('plugin:event|emit', { event: 'open-file-request', payload: path })
       .catch((e) => done({ error: String(e) }));`,
    file,
    ROWS,
  );
  if (open.error) throw new Error(open.error);
  console.log(`note: ${ROWS} rows x 6 columns; open to the table's first paint: ${fmt(open.ms)} (goal < 1000 ms); the table in the page after ${fmt(open.built)}`);
  console.log(
    `  open breakdown: table drawing ${fmt(open.draw)}; rows in the page to the next frame's callbacks, the editor's measuring and layout included ${fmt(open.frame - open.built)}; the rest of that frame ${fmt(open.ms - open.frame)}`,
  );
  await sleep(1500);

  await installKeyTimer(app);
  if (PHASES) {
    await installKeyPhases(app, '.editor-pane:not([hidden])');
    await installKeyDetail(app);
  }
  const text = 'typed ไทย ';
  /** With EACH=1, each key's time to paint after its character ("_" for a blank). */
  const reportEach = (xs) => {
    if (EACH) console.log(`  each key: ${xs.map((ms, i) => `${text[i % text.length].replace(' ', '_')}${Math.round(ms)}`).join(' ')}`);
  };
  /**
   * Types where the focus is four times more for each style rule of `variants` ("rule|rule"),
   * in the order without, with, with, without, and prints the medians with and without it.
   */
  const typeWithVariants = async (variants, label) => {
    for (const css of (variants ?? '').split('|').filter(Boolean)) {
      const put = async (on) => {
        await app.driver.executeScript(
          `document.getElementById('bench-css')?.remove();
           if (arguments[0]) { const st = document.createElement('style'); st.id = 'bench-css'; st.textContent = arguments[0]; document.head.appendChild(st); }`,
          on ? css : '',
        );
        await sleep(500);
      };
      const without = await typeKeys(app, text, KEYS, KEY_GAP_MS);
      await put(true);
      const withIt = [...(await typeKeys(app, text, KEYS, KEY_GAP_MS)), ...(await typeKeys(app, text, KEYS, KEY_GAP_MS))];
      await put(false);
      without.push(...(await typeKeys(app, text, KEYS, KEY_GAP_MS)));
      console.log(`  ${label} with ${css}: median ${fmt(median(withIt))}, worst ${fmt(Math.max(...withIt))}; without it, around those: median ${fmt(median(without))}, worst ${fmt(Math.max(...without))}`);
    }
  };
  /** Scrolls `selector` to the middle of the view and clicks it by its place on the screen. */
  const clickAt = async (selector) => {
    await app.driver.executeScript(`document.querySelector(arguments[0]).scrollIntoView({ block: 'center' });`, selector);
    await sleep(500);
    const at = await app.driver.executeScript(
      `const r = document.querySelector(arguments[0]).getBoundingClientRect();
       return { x: Math.round(r.left + Math.min(20, r.width / 2)), y: Math.round(r.top + r.height / 2) };`,
      selector,
    );
    await app.driver.actions().move({ x: at.x, y: at.y, origin: 'viewport' }).click().perform();
    await sleep(300);
  };

  // A cell in the middle of the table. A long table may keep only the rows near the view
  // in the page: the view is scrolled towards the row until it is drawn.
  const cell = `.editor-pane:not([hidden]) .cm-md-tablecell[data-row="${ROWS / 2}"][data-col="1"]`;
  const reached = await app.driver.executeAsyncScript(
    `const [selector, row, rows, done] = arguments;
     const scroller = document.querySelector('.editor-pane:not([hidden]) .cm-scroller');
     const body = document.querySelector('.editor-pane:not([hidden]) .cm-md-tableblock tbody');
     const port = scroller.getBoundingClientRect();
     const box = body.getBoundingClientRect();
     scroller.scrollTop += box.top - port.top + (box.height * row) / rows - port.height / 2;
     let tries = 0;
     const look = () => {
       if (document.querySelector(selector)) return done(true);
       if (tries++ > 40) return done(false);
       const drawn = [...body.querySelectorAll('.cm-md-tablecell[data-col="0"]')].map((c) => Number(c.dataset.row));
       const middle = drawn.length ? drawn[Math.floor(drawn.length / 2)] : row;
       scroller.scrollTop += Math.sign(row - middle) * Math.max(38, Math.abs(row - middle) * 19);
       requestAnimationFrame(() => requestAnimationFrame(look));
     };
     requestAnimationFrame(() => requestAnimationFrame(look));`,
    cell,
    ROWS / 2,
    ROWS,
  );
  if (!reached) throw new Error(`row ${ROWS / 2} was not drawn`);
  await clickAt(cell);
  if (!(await app.eval(`document.activeElement?.matches('.cm-md-tablecell') === true`))) throw new Error('the cell did not take the focus');
  if (BREAKDOWN) await installKeyBreakdown(app, '.editor-pane:not([hidden])');
  if (PHASES) await clearKeyPhases(app);
  const inCell = await typeKeys(app, text, KEYS, KEY_GAP_MS);
  if (!(await app.eval(`document.querySelector('${cell}')?.textContent.includes('typed')`))) throw new Error('the keys did not reach the cell');
  reportKeys('typing in a cell in the middle of the table', inCell);
  reportEach(inCell);
  if (PHASES) {
    await reportKeyDetail(app, 'typing in a cell');
    await reportKeyPhases(app, 'typing in a cell');
  }
  if (BREAKDOWN) await reportBreakdown(app, 'typing in a cell');
  await typeWithVariants(process.env.CELL_CSS_VARIANTS, 'typing in the cell');

  // The paragraph just above the table.
  await app.driver.executeScript(`document.querySelector('.editor-pane:not([hidden]) .cm-scroller').scrollTop = 0;`);
  await sleep(500);
  const lineAbove = `[...document.querySelectorAll('.editor-pane:not([hidden]) .cm-line')].find((l) => l.textContent.startsWith(${JSON.stringify(ABOVE)}))`;
  await app.driver.executeScript(`${lineAbove}.setAttribute('data-bench-above', '')`);
  await clickAt('[data-bench-above]');
  if (PHASES) await clearKeyPhases(app);
  const above = await typeKeys(app, text, KEYS, KEY_GAP_MS);
  if (!(await app.eval(`document.querySelector('.editor-pane:not([hidden]) .cm-activeLine')?.textContent.includes('typed') === true`))) {
    throw new Error('the keys did not reach the paragraph above the table');
  }
  reportKeys('typing in the paragraph just above the table', above);
  reportEach(above);
  if (PHASES) {
    await reportKeyDetail(app, 'typing above the table');
    await reportKeyPhases(app, 'typing above the table');
  }
  if (BREAKDOWN) await reportBreakdown(app, 'typing above the table');
  await typeWithVariants(process.env.CSS_VARIANTS, 'typing above the table');

  // A pause after typing: what runs once the keys stop (the word count, the text handed
  // on) holds up a key typed during it. A chain of short timers watches the page while a
  // few more keys go in and for a while after the last; its longest gap begun after the
  // last input is that wait.
  await app.driver.executeScript(
    `const S = (window.__benchStalls = { lastInput: 0, gaps: [] });
     window.addEventListener('input', () => { S.lastInput = performance.now(); }, true);
     let prev = performance.now();
     const tick = () => {
       const now = performance.now();
       if (now - prev > 8) S.gaps.push({ at: prev, ms: now - prev });
       prev = now;
       S.timer = setTimeout(tick, 1);
     };
     tick();`,
  );
  await typeKeys(app, text, 10, KEY_GAP_MS);
  await sleep(PAUSE_WATCH_MS);
  const stall = await app.driver.executeScript(
    `const [watch] = arguments;
     const S = window.__benchStalls;
     clearTimeout(S.timer);
     return S.gaps.filter((g) => g.at > S.lastInput && g.at < S.lastInput + watch).reduce((m, g) => Math.max(m, g.ms), 0);`,
    PAUSE_WATCH_MS,
  );
  console.log(`after typing above the table stops: the page's longest stall within ${PAUSE_WATCH_MS} ms of the last key: ${fmt(stall)} (a key typed then waits as long)`);

  // Rewrites: a press on a table button to the paint of the rewritten table.
  // `settled` names what the rewritten table must show: rows in its body, or columns in its head.
  const rewrite = (selector, settled) =>
    app.driver.executeAsyncScript(
      `const [selector, settled, done] = arguments;
       ${BODY_ROWS}
       const count = (table) => (settled.what === 'rows' ? bodyRows(table) : table.querySelectorAll('thead th').length);
       const button = document.querySelector(selector);
       if (!button) { done({ error: 'no ' + selector }); return; }
       // With the breakdown installed, the press is timed as its one key.
       const B = window.__benchBreakdown;
       if (B) B.keys = [{ at: performance.now(), wait: 0, update: 0, measure: 0, timers: 0, render: 0, changed: 0 }];
       const t0 = performance.now();
       // The table's buttons act on the press itself, as the pointer gives it.
       button.dispatchEvent(new MouseEvent('mousedown', { bubbles: true, cancelable: true, button: 0 }));
       const acted = performance.now() - t0;
       const spent = (name) => performance.getEntriesByName(name).filter((e) => e.startTime >= t0).reduce((n, e) => n + e.duration, 0);
       const draw = spent('penrik-table-draw');
       const text = spent('penrik-table-rewrite-text');
       const update = spent('penrik-table-rewrite-update');
       const focus = spent('penrik-table-rewrite-focus');
       const check = () => {
         const table = document.querySelector('.editor-pane:not([hidden]) .cm-md-tableblock table');
         if (table && count(table) === settled.count) {
           requestAnimationFrame(() => {
             const frame = performance.now() - t0;
             setTimeout(() => done({ ms: performance.now() - t0, acted, draw, text, update, focus, frame }), 0);
           });
         } else if (performance.now() - t0 > 10000) done({ error: 'the table did not change within 10 s' });
         else setTimeout(check, 0);
       };
       check();`,
      selector,
      settled,
    );
  /**
   * The press's own work: the new table text; the transaction (the editor's new state,
   * with the tables found again and the text parsed, and the view's update, of which the
   * table's drawing); giving the editor the focus (with the layout that placing the
   * selection asks for); then the rest until the frame's callbacks, and the rest of the frame.
   */
  const printRewrite = (r) => {
    console.log(
      `  breakdown: the press ${fmt(r.acted)} (the new text ${fmt(r.text)}, the transaction ${fmt(r.update)} of which the table's drawing ${fmt(r.draw)}, the focus ${fmt(r.focus)}); to the next frame's callbacks ${fmt(r.frame - r.acted)}; the rest of that frame ${fmt(r.ms - r.frame)}`,
    );
  };
  const tableCount = (what) =>
    `(() => { ${BODY_ROWS} const t = document.querySelector('.editor-pane:not([hidden]) .cm-md-tableblock table'); return t && ${what === 'rows' ? 'bodyRows(t)' : "t.querySelectorAll('thead th').length"}; })()`;
  /**
   * Times a rewrite REWRITES times, undoing it with Ctrl+Z between the runs (the table
   * back to `before`), and prints each run's figure, the median and the median run's parts.
   */
  const timeRewrite = async (label, selector, settled, before) => {
    const runs = [];
    for (let i = 0; i < REWRITES; i++) {
      if (i > 0) {
        await app.driver.actions().keyDown('\uE009').sendKeys('z').keyUp('\uE009').perform();
        await app.waitFor(`${tableCount(settled.what)} === ${before}`, 10000);
        await sleep(500);
      }
      const r = await rewrite(selector, settled);
      if (r.error) throw new Error(r.error);
      runs.push(r);
      if (BREAKDOWN) await reportBreakdown(app, `"${label}" run ${i + 1}`);
    }
    const median = [...runs].sort((a, b) => a.ms - b.ms)[Math.floor((runs.length - 1) / 2)];
    const each = runs.length > 1 ? `; median of ${runs.length} (${runs.map((r) => fmt(r.ms)).join(', ')})` : '';
    console.log(`"${label}" to paint: ${fmt(median.ms)} (goal < 100 ms)${each}`);
    printRewrite(median);
  };
  await timeRewrite('Add row below', '.editor-pane:not([hidden]) .cm-md-tbl-addrow', { what: 'rows', count: ROWS + 1 }, ROWS);
  await sleep(500);
  await timeRewrite('Delete column', '.editor-pane:not([hidden]) .cm-md-tbl-colctrl .cm-md-tbl-del', { what: 'columns', count: 5 }, 6);

  // The floor: a plain editable table of the same size, no editor behind it; then one of
  // FLOOR_ROWS rows, about the rows the live table keeps in the page.
  for (const rows of FLOOR_ROWS > 0 ? [ROWS, FLOOR_ROWS] : [ROWS]) {
    await app.driver.executeScript(
      `const rows = arguments[0];
      const wrap = document.createElement('div');
      wrap.id = 'bench-floor';
      wrap.style.cssText = 'position:fixed;inset:40px;overflow:auto;background:#fff;z-index:100000';
      const table = document.createElement('table');
      const body = document.createElement('tbody');
      for (let r = 0; r < rows; r++) {
        const tr = document.createElement('tr');
        for (let c = 0; c < 6; c++) {
          const td = document.createElement('td');
          td.contentEditable = 'plaintext-only';
          td.textContent = 'cell ' + r + ' ' + c + ' ภาษาไทย';
          if (c === 1) td.dataset.floor = String(r);
          tr.append(td);
        }
        body.append(tr);
      }
      table.append(body);
      wrap.append(table);
      document.body.append(wrap);`,
      rows,
    );
    await clickAt(`#bench-floor td[data-floor="${Math.floor(rows / 2)}"]`);
    if (PHASES) await clearKeyPhases(app);
    const floor = await typeKeys(app, text, KEYS, KEY_GAP_MS);
    if (floor.length === 0) throw new Error('the keys did not reach the plain table');
    const label = rows === ROWS ? 'floor: the same keys in a plain editable table' : `floor: the same keys in a plain editable table of ${rows} rows`;
    reportKeys(label, floor);
    if (PHASES) {
      await reportKeyDetail(app, label);
      await reportKeyPhases(app, label);
    }
    await app.driver.executeScript(`document.getElementById('bench-floor').remove();`);
  }
  reportLoad();
} finally {
  await app.stop();
}
