// The plan's table, chart, Resources view, exports and holiday sets in the real
// program, and the exported HTML page in a bare WebKitGTK view.
import { before, describe, it } from 'node:test';
import assert from 'node:assert/strict';
import { readFileSync, rmSync, writeFileSync } from 'node:fs';
import { join, resolve } from 'node:path';
import { pathToFileURL } from 'node:url';
import { Key } from 'selenium-webdriver';
import { spawn } from 'node:child_process';
import { createServer } from 'node:net';
import { WebDriver } from 'selenium-webdriver';
import { Executor, HttpClient } from 'selenium-webdriver/http/index.js';
import { rolldown } from 'rolldown';
import { lezer } from '@lezer/generator/rollup';
import { planPageScript } from '../scripts/plan-page-plugins.mjs';
import { tempDir, trackApps } from './support/app.mjs';
import { answerFileDialog, waitUntil, xdotool } from './support/desktop.mjs';

const sleep = (ms) => new Promise((r) => setTimeout(r, ms));
const MINIBROWSER = '/usr/lib/x86_64-linux-gnu/webkit2gtk-4.1/MiniBrowser';
const ROOT = resolve(new URL('..', import.meta.url).pathname);

const PLAN = [
  '# Launch',
  '',
  '| # | Task | Start | Days | % | Resource | Notes |',
  '| --- | --- | --- | --- | --- | --- | --- |',
  '| 1 | Design | 2026-03-02 | 5 | 0 | Ann |  |',
  '| 2 | Build | 2026-03-04 | 5 | 0 | Ann |  |',
  '| 3 | Test |  | 3 | 0 | Bob |  |',
  '',
  '```penrik-plan',
  'start: 2026-03-02',
  'workdays: [mon, tue, wed, thu, fri]',
  'holidays: []',
  'view: { zoom: day, critical: false }',
  '```',
  '',
].join('\n');

async function click(app, css) {
  await app.waitFor(`document.querySelector(${JSON.stringify(css)})`);
  await app.driver.findElement({ css }).click();
}

const fileText = (file) => readFileSync(file, 'utf8');
async function waitForFile(file, test, ms = 10000) {
  const deadline = Date.now() + ms;
  for (;;) {
    const text = fileText(file);
    if (test(text)) return text;
    if (Date.now() > deadline) throw new Error(`the file never matched:\n${text}`);
    await sleep(100);
  }
}

/** Saves the active tab and waits until the file holds what the test wants. */
async function saveAndRead(app, file, test) {
  await app.driver.actions().keyDown(Key.CONTROL).sendKeys('s').keyUp(Key.CONTROL).perform();
  return waitForFile(file, test);
}

/**
 * Drags with the real pointer from the point (x, y) of an element (from its top left
 * corner) by dx, dy, in small steps. The element is scrolled into view first: the
 * chart opens on today and the table's last columns lie beyond its pane, and a
 * pointer sent outside the window reaches nothing.
 */
async function drag(app, el, x, y, dx, dy) {
  const rect = await app.driver.executeScript(
    `arguments[0].scrollIntoView({ block: 'nearest', inline: 'nearest' });
     const r = arguments[0].getBoundingClientRect();
     return { x: r.left, y: r.top };`,
    el,
  );
  const sx = Math.round(rect.x + x);
  const sy = Math.round(rect.y + y);
  const steps = 6;
  let actions = app.driver.actions().move({ origin: 'viewport', x: sx, y: sy }).press();
  for (let i = 1; i <= steps; i++) {
    actions = actions.move({ origin: 'viewport', x: sx + Math.round((dx * i) / steps), y: sy + Math.round((dy * i) / steps), duration: 30 });
  }
  await actions.release().perform();
}

const freePort = () =>
  new Promise((res, rej) => {
    const srv = createServer();
    srv.on('error', rej);
    srv.listen(0, '127.0.0.1', () => {
      const { port } = srv.address();
      srv.close(() => res(port));
    });
  });

/** A bare WebKitGTK browser showing `url`, driven through WebKitWebDriver. */
async function startMiniBrowser(url) {
  const port = await freePort();
  const driver = spawn('WebKitWebDriver', [`--port=${port}`], { stdio: 'ignore', detached: true });
  for (let i = 0; ; i++) {
    try {
      if ((await fetch(`http://127.0.0.1:${port}/status`)).ok) break;
    } catch {
      /* not listening yet */
    }
    if (i > 150) throw new Error('WebKitWebDriver did not start');
    await sleep(100);
  }
  const session = WebDriver.createSession(new Executor(new HttpClient(`http://127.0.0.1:${port}`)), {
    'webkitgtk:browserOptions': { binary: MINIBROWSER, args: ['--automation', url] },
  });
  await session.getSession();
  const page = {
    eval: (expression) => session.executeScript(`return (${expression});`),
    async waitFor(expression, ms = 20000) {
      const deadline = Date.now() + ms;
      for (;;) {
        const v = await session.executeScript(`try { return (${expression}); } catch (e) { return undefined; }`);
        if (v) return v;
        if (Date.now() > deadline) throw new Error(`timed out waiting for ${expression}`);
        await sleep(50);
      }
    },
    async stop() {
      await session.quit().catch(() => {});
      try {
        process.kill(-driver.pid, 'SIGTERM');
      } catch {
        /* already gone */
      }
    },
  };
  await session.get(url);
  return page;
}

/** The plan's HTML page, built by the page's own module with its bundled drawing code. */
async function loadPageBuilder() {
  const bundle = await rolldown({
    input: join(ROOT, 'ui/plan/planHtml.ts'),
    platform: 'node',
    // The page's build compiles grammar files to parsers; so does this one.
    plugins: [planPageScript(), lezer()],
    logLevel: 'silent',
    external: [/\.css$/],
  });
  const { output } = await bundle.generate({ format: 'esm', codeSplitting: false });
  await bundle.close();
  const file = join(ROOT, `e2e/.plan-html-${process.pid}.mjs`);
  writeFileSync(file, output[0].code);
  try {
    return await import(pathToFileURL(file).href);
  } finally {
    rmSync(file, { force: true });
  }
}

describe('plan views', () => {
  const apps = trackApps();
  const start = (options) => apps.start(options);

  it('edits cells, dates, predecessors, details, columns and bars, and shows overlaps', async (t) => {
    const dir = tempDir('penrik-planviews-');
    const file = join(dir, 'launch.md');
    writeFileSync(file, PLAN);
    const app = await start({ args: [file], cwd: dir });
    await app.waitFor('document.querySelectorAll(".plan-trow").length === 3 && document.querySelector(".plan-gantt-body .plan-bar")');

    // Cells show text and take an input when clicked. Days 0 makes the row a milestone
    // at once: its End becomes plain text, no longer editable.
    const endEditable = 'document.querySelector(".plan-trow[data-row-id=\\"3\\"] [data-col=\\"end\\"] .plan-cell-text")';
    await app.waitFor(endEditable);
    await click(app, '.plan-trow[data-row-id="3"] [data-col="days"] .plan-cell-text');
    await app.waitFor('document.activeElement === document.querySelector(".plan-trow[data-row-id=\\"3\\"] [data-col=\\"days\\"] input")');
    const days = await app.driver.findElement({ css: '.plan-trow[data-row-id="3"] [data-col="days"] input' });
    await days.sendKeys(Key.END, Key.BACK_SPACE, '0');
    await app.waitFor(`!${endEditable}`);
    await app.waitFor('document.querySelector(".plan-gantt-body .plan-milestone")');
    await days.sendKeys(Key.END, Key.BACK_SPACE, '2');
    await app.waitFor(endEditable);
    // Tab goes on to the next cell (Start follows Days here), edited in turn, and from
    // the last row's last cell out of the rows.
    await days.sendKeys(Key.TAB);
    await app.waitFor('document.activeElement === document.querySelector(".plan-trow[data-row-id=\\"3\\"] [data-col=\\"start\\"] input")');
    await click(app, '.plan-trow[data-row-id="3"] [data-col="notes"] .plan-cell-text');
    await app.waitFor('document.activeElement === document.querySelector(".plan-trow[data-row-id=\\"3\\"] [data-col=\\"notes\\"] input")');
    await app.driver.actions().sendKeys(Key.TAB).perform();
    await app.waitFor('document.activeElement && !document.activeElement.closest(".plan-tbody")');
    // Notes, the last column, scrolled the table sideways; back to its start.
    await app.eval('(() => { document.querySelector(".plan-table-pane").scrollLeft = 0; return true; })()');

    // "Pick a date" on Design's Start opens the engine's own date picker, not the page's
    // calendar: a GTK calendar drawn in the window under the button, out of WebDriver's
    // reach, preset to Mon 2026-03-02. It stays open after a pick; Escape closes it.
    const startPick = '.plan-trow[data-row-id="1"] [data-col="start"] [title="Pick a date"]';
    const startIs = (iso) => `document.querySelector('.plan-trow[data-row-id="1"] [data-col="start"] .plan-cell-text').textContent === "${iso}"`;
    await click(app, startPick);
    assert.equal(await app.eval('document.querySelector(".plan-engine-date").value'), '2026-03-02');
    assert.equal(await app.eval('document.querySelector(".plan-date-picker") === null'), true);
    // With the mouse. The window sits at the screen's origin, and the calendar's arrow
    // points at the middle of the button's bottom edge. In the C locale its weeks start on
    // Sunday, and a month beginning on a Sunday (March 2026) gets the week before as its
    // first row; days are 28 px apart across and 19 px down, which puts Thu Mar 5 (second
    // row, fifth column) 26 px right of and 94 px below the arrow's tip.
    const [tipX, tipY] = await app.eval('(() => { const r = document.querySelector(".plan-engine-date").getBoundingClientRect(); return [r.left, r.top]; })()');
    // The input is at the button however its fixed place is counted (from the window or
    // from a box around the panes).
    const pickAt = await app.eval(`(() => { const r = document.querySelector('${startPick}').getBoundingClientRect(); return [r.left + r.width / 2, r.bottom]; })()`);
    assert.ok(Math.abs(tipX - pickAt[0]) <= 1 && Math.abs(tipY - pickAt[1]) <= 1, `input at ${tipX},${tipY}, button's bottom middle at ${pickAt}`);
    await sleep(1000);
    xdotool('mousemove', Math.round(tipX + 26), Math.round(tipY + 94));
    xdotool('click', 1);
    await app.waitFor(startIs('2026-03-05'));
    xdotool('key', 'Escape');
    await sleep(300);
    // With the keyboard, in a calendar opened afresh: the first Right focuses the first
    // row's first day (Feb 22), each next one the day after. Ten reach Tue Mar 3, which
    // Space picks.
    await click(app, startPick);
    await sleep(1000);
    xdotool('key', '--delay', 50, ...Array(10).fill('Right'), 'space');
    await app.waitFor(startIs('2026-03-03'));
    xdotool('key', 'Escape');
    await sleep(300);

    // "2FS+2" in the predecessor editor of Test.
    await click(app, '.plan-trow[data-row-id="3"] [title="Set predecessor"]');
    await app.waitFor('document.activeElement === document.querySelector(".plan-pred-editor input")');
    // Under its button, right-aligned to it.
    const [editorAt, predAt] = await app.eval(`[".plan-pred-editor", '.plan-trow[data-row-id="3"] [title="Set predecessor"]'].map((s) => { const r = document.querySelector(s).getBoundingClientRect(); return [r.right, r.top, r.bottom]; })`);
    assert.ok(Math.abs(editorAt[0] - predAt[0]) <= 1 && Math.abs(editorAt[1] - (predAt[2] + 4)) <= 1, `editor at ${editorAt}, button at ${predAt}`);
    await app.driver.findElement({ css: '.plan-pred-editor input' }).sendKeys('2FS+2', Key.ENTER);
    await app.waitFor('!document.querySelector(".plan-pred-editor")');

    // A description in the details dialog, closed with Escape.
    await click(app, '.plan-trow[data-row-id="1"] [title="Add details / output"]');
    await app.waitFor('document.querySelector(".plan-details textarea")');
    await app.driver.findElement({ css: '.plan-details textarea' }).sendKeys('Screens and flows');
    await app.driver.actions().sendKeys(Key.ESCAPE).perform();
    await app.waitFor('!document.querySelector(".plan-details")');
    await app.waitFor('document.querySelector(".plan-trow[data-row-id=\\"1\\"] [title=\\"Edit details (has content)\\"]")');

    let saved = await saveAndRead(app, file, (t) => t.includes('Screens and flows'));
    assert.match(saved, /\| 1 +\| Design +\| 2026-03-03 \|/);
    assert.match(saved, /deps: \{ 3: \[\{ on: 2, type: FS, lag: 2 \}\] \}/);

    // Drag the Start header before Task; widen Notes.
    const startHead = await app.driver.findElement({ css: '.plan-th[data-col="start"]' });
    const taskRect = await (await app.driver.findElement({ css: '.plan-th[data-col="task"]' })).getRect();
    const startRect = await startHead.getRect();
    await drag(app, startHead, startRect.width / 2, startRect.height / 2, taskRect.x + 10 - (startRect.x + startRect.width / 2), 0);
    await app.waitFor('document.querySelectorAll(".plan-th")[1].dataset.col === "start"');
    const grip = await app.driver.findElement({ css: '.plan-th[data-col="notes"] .plan-col-grip' });
    const gripRect = await grip.getRect();
    await drag(app, grip, 2, gripRect.height / 2, 40, 0);
    saved = await saveAndRead(app, file, (t) => /colOrder: \[start, task/.test(t) && /cols: \{[^}]*notes: 200/.test(t));

    // Build (Wed Mar 4, 5 days, to Tue Mar 10): its right handle onto the next Monday, Mar 16.
    // The chart opens on today, far from March: scroll Build's bar to a third of the
    // pane, leaving room on its right for the drag. Only what is in view is drawn, so
    // the handle is looked up again once it is.
    const endHandle = '.plan-bar-group[data-row-id="2"] [data-handle="end"]';
    await app.driver.executeScript(`
      const pane = document.querySelector('.plan-chart-pane');
      const p = pane.getBoundingClientRect();
      const r = document.querySelector(arguments[0]).getBoundingClientRect();
      pane.scrollLeft += r.left - (p.left + p.width / 3);`, endHandle);
    await app.waitFor(`(() => {
      const pane = document.querySelector('.plan-chart-pane').getBoundingClientRect();
      const r = document.querySelector(${JSON.stringify(endHandle)})?.getBoundingClientRect();
      return r && r.left > pane.left && r.right + 200 < pane.right;
    })()`);
    const handle = await app.driver.findElement({ css: endHandle });
    const hr = await handle.getRect();
    await drag(app, handle, hr.width / 2, hr.height / 2, 6 * 30, 0);
    saved = await saveAndRead(app, file, (t) => /\| 2 +\| Build +\| 2026-03-04 \| 9 /.test(t));

    // Resources: Ann's two tasks overlap.
    await click(app, '.plan-view-switch [role="tab"]:last-child');
    await app.waitFor('document.querySelectorAll(".plan-resources .plan-conflict").length === 2');
    const ann = await app.eval('document.querySelector(".plan-resource-row.resource").textContent');
    assert.match(ann, /^Ann.*· ⚠$/);
  });

  it('keeps both panes where they were when a key closes the predecessor editor, and hands the focus back to its button', async () => {
    const dir = tempDir('penrik-planviews-');
    const file = join(dir, 'long.md');
    const rows = Array.from({ length: 120 }, (_, i) => `| ${i + 1} | Step ${i + 1} | 2026-03-02 | 1 | 0 |  |  |`);
    writeFileSync(file, PLAN.replace(/\| 1 \| Design[^]*\| 3 \| Test[^\n]*/, rows.join('\n')));
    const app = await start({ args: [file], cwd: dir });
    await app.waitFor('document.querySelector(".plan-trow") && document.querySelector(".plan-table-pane").scrollHeight > 2 * document.querySelector(".plan-table-pane").clientHeight');
    const panes = '[".plan-table-pane", ".plan-chart-pane"].map((s) => document.querySelector(s).scrollTop)';
    // On a loaded machine the view can still be settling after it first shows, and a
    // scroll made then has been seen undone: scroll until both panes stay at 600.
    for (let tries = 0; ; tries++) {
      await app.waitFor('(() => { const t = document.querySelector(".plan-table-pane"); if (t.scrollTop !== 600) t.scrollTop = 600; return document.querySelector(".plan-chart-pane").scrollTop === 600; })()');
      await sleep(300);
      const at = await app.eval(panes);
      if (at[0] === 600 && at[1] === 600) break;
      assert.ok(tries < 10, `the panes would not stay at 600: ${at}`);
    }
    for (const [key, typed, title] of [
      [Key.ESCAPE, '', 'Set predecessor'],
      [Key.ENTER, '2', 'Predecessor: 2'],
    ]) {
      // Row 30, in view at 600 px down.
      const button = '.plan-trow[data-row-id="30"] .plan-pred-button';
      await click(app, button);
      await app.waitFor('document.activeElement === document.querySelector(".plan-pred-editor input")');
      await app.driver.actions().sendKeys(typed, key).perform();
      await app.waitFor('!document.querySelector(".plan-pred-editor")');
      // The engine moves the panes a frame or two after the key, if at all.
      await sleep(300);
      assert.deepEqual(await app.eval(panes), [600, 600], `after ${key === Key.ESCAPE ? 'Escape' : 'Enter'}`);
      assert.equal(await app.eval(`document.activeElement === document.querySelector('${button}')`), true);
      assert.equal(await app.eval(`document.querySelector('${button}').title`), title);
    }
  });

  it('ends a task name too long for its cell in an ellipsis, Thai or Latin', async () => {
    const dir = tempDir('penrik-planviews-');
    const file = join(dir, 'names.md');
    const names = PLAN.replace('| Design |', '| ออกแบบระบบและทดสอบการใช้งานของทีมงานทั้งหมด |').replace('| Build |', '| Build the delivery pipeline for every team |');
    writeFileSync(file, names);
    const app = await start({ args: [file], cwd: dir });
    await app.waitFor('document.querySelectorAll(".plan-trow").length === 3');
    // The ellipsis is drawn where the text is wider than its box, the box clips and
    // asks for the ellipsis.
    const look = await app.eval(`[1, 2, 3].map((id) => {
      const text = document.querySelector('.plan-trow[data-row-id="' + id + '"] [data-col="task"] .plan-cell-text');
      const range = document.createRange();
      range.selectNodeContents(text);
      const style = getComputedStyle(text);
      return { ellipsis: style.overflowX !== 'visible' && style.textOverflow === 'ellipsis', wider: range.getBoundingClientRect().width > text.clientWidth };
    })`);
    assert.deepEqual(look, [
      { ellipsis: true, wider: true },
      { ellipsis: true, wider: true },
      { ellipsis: true, wider: false },
    ]);
  });

  it('exports Excel and HTML from the Export menu', async () => {
    const dir = tempDir('penrik-planviews-');
    const file = join(dir, 'launch.md');
    writeFileSync(file, PLAN);
    const app = await start({ args: [file], cwd: dir });
    await app.waitFor('document.querySelectorAll(".plan-trow").length === 3');
    await click(app, '.plan-export-menu > button');
    await click(app, '.plan-export-items button:first-child');
    await app.waitFor('document.querySelector(".plan-export-dialog")', 15000);
    await click(app, '.plan-export-dialog .plan-primary');
    await answerFileDialog('Save File', join(dir, 'launch.xlsx'));
    await app.waitFor('document.querySelector(".status-message")?.textContent === "Exported launch.xlsx"', 30000);
    assert.equal(readFileSync(join(dir, 'launch.xlsx')).subarray(0, 2).toString(), 'PK');
    await click(app, '.plan-export-menu > button');
    await click(app, '.plan-export-items button:last-child');
    await click(app, '.plan-export-dialog .plan-primary');
    await answerFileDialog('Save File', join(dir, 'launch.html'));
    await app.waitFor('document.querySelector(".status-message")?.textContent === "Exported launch.html"', 30000);
    assert.match(readFileSync(join(dir, 'launch.html'), 'utf8'), /^<!doctype html>/);
    // From the Resources view: no dialog, "-resources" in the name.
    await click(app, '.plan-view-switch [role="tab"]:last-child');
    await click(app, '.plan-export-menu > button');
    await click(app, '.plan-export-items button:first-child');
    await answerFileDialog('Save File', join(dir, 'launch-resources.xlsx'));
    await app.waitFor('document.querySelector(".status-message")?.textContent === "Exported launch-resources.xlsx"', 30000);
  });

  it('gives new plans the default holiday set made in Settings', async () => {
    const app = await start();
    await app.waitFor('document.querySelector(".app-shell")?.dataset.ready === "true"');
    await app.driver.executeScript(`[...document.querySelectorAll('aside.ribbon button')].find((b) => (b.getAttribute('aria-label') ?? b.textContent.trim()) === 'Settings').click();`);
    await app.waitFor('document.querySelector(".settings-modal")');
    await app.driver.executeScript(`[...document.querySelectorAll('.settings-nav button')].find((b) => b.textContent.trim() === 'Plugins').click();`);
    await app.driver.executeScript(`[...document.querySelectorAll('.settings-plugin')].find((p) => p.textContent.includes('Project Plan')).querySelector('button').click();`);
    await app.waitFor('document.querySelector(".settings-content h2")?.textContent === "Project Plan"');
    await app.driver.findElement({ css: '.plan-settings input[placeholder="e.g. Bangkok office 2026"]' }).sendKeys('Office');
    await app.driver.findElement({ css: '.plan-settings textarea' }).sendKeys('2026-04-13..2026-04-15, Songkran');
    await app.waitFor('document.querySelector(".plan-settings [role=status]").textContent === "3 days."');
    await app.driver.executeScript(`[...document.querySelectorAll('.plan-settings button')].find((b) => b.textContent === 'Save set').click();`);
    await app.waitFor(`[...document.querySelectorAll('.plan-set-row')].some((r) => r.textContent.includes('Office'))`);
    await app.driver.executeScript(`[...document.querySelectorAll('.plan-set-row')].find((r) => r.textContent.includes('Office')).querySelector('button').click();`);
    await app.waitFor(`[...document.querySelectorAll('.plan-set-row')].find((r) => r.textContent.includes('Office')).textContent.includes('Default')`);
    await app.driver.actions().sendKeys(Key.ESCAPE).perform();
    await app.waitFor('!document.querySelector(".settings-modal")');

    await click(app, '.tab-new');
    await app.driver.executeScript(`[...document.querySelectorAll('.tab-new-menu button')].find((b) => b.textContent.startsWith('Project Plan')).click();`);
    await app.waitFor('document.querySelectorAll(".plan-trow").length === 6');
    await click(app, '[title^="Holidays:"]');
    const items = await app.eval(`[...document.querySelectorAll('.plan-menu [role=menuitemradio]')].map((b) => b.textContent)`);
    assert.ok(items.includes('✓Office (3)') || items.some((s) => s.startsWith('✓') && s.includes('Office')), items.join(' | '));
    const tab = await app.waitFor(`(() => document.querySelector('[title^="Holidays:"]').title)()`);
    assert.equal(tab, 'Holidays: Office. Choosing a set replaces the current one');
  });
});

describe('the exported HTML page in a bare WebKitGTK view', () => {
  let build;
  const apps = trackApps();
  before(async () => {
    build = (await loadPageBuilder()).buildPlanHtml;
  });

  const EVIL = '"><img src=x onerror="window.pwned=1"><script>window.pwned=2</script></script>';
  const open = async (html) => {
    const dir = tempDir('penrik-planpage-');
    const file = join(dir, 'page.html');
    // Errors are recorded from the first line on, before the page's own script runs.
    writeFileSync(file, html.replace('<head>', '<head><script>window.__errors=[];addEventListener("error",(e)=>__errors.push(e.message));</script>'));
    const app = apps.track(await startMiniBrowser(pathToFileURL(file).href));
    await app.waitFor('document.readyState === "complete" && document.querySelector(".gantt-body")', 20000);
    return app;
  };

  it('draws every row as it scrolls into view, with no errors', async () => {
    const rows = Array.from({ length: 400 }, (_, i) => `| ${i + 1} | Task ${i + 1} |  | 2 | 0 | R${i % 7} |  |`);
    const deps = rows.slice(1).map((_, i) => `${i + 2}: [{ on: ${i + 1}, type: FS, lag: 0 }]`).join(', ');
    const text = [
      '| # | Task | Start | Days | % | Resource | Notes |',
      '| --- | --- | --- | --- | --- | --- | --- |',
      ...rows,
      '',
      '```penrik-plan',
      'start: 0202-03-02',
      `deps: { ${deps} }`,
      '```',
      '',
    ].join('\n');
    const app = await open(build(text, 'Centuries', '2026-03-04'));
    const seen = new Set();
    for (let y = 0; ; y += 600) {
      await app.eval(`(document.getElementById('gantt-pane').scrollTop = ${y}, true)`);
      // The rows drawn cover the pane from its top to its bottom once the scroll was drawn.
      await waitUntil(
        () =>
          app.eval(`(() => {
            const p = document.getElementById('gantt-pane');
            const rows = [...document.querySelectorAll('.tbody .row')];
            if (rows.length === 0) return false;
            const tops = rows.map((r) => parseFloat(r.style.top));
            const total = parseFloat(document.querySelector('.tbody').style.height);
            const first = Math.min(...tops);
            const end = Math.max(...tops) + rows[0].offsetHeight;
            return first <= Math.max(0, p.scrollTop - 46) && end >= Math.min(total, p.scrollTop + p.clientHeight);
          })()`),
        `the rows in view at ${y} px`,
      );
      const ids = await app.eval(`[...document.querySelectorAll('.tbody .row')].map((r) => r.dataset.rowId)`);
      const bars = await app.eval(`document.querySelectorAll('.gantt-body [data-row-id]').length`);
      assert.ok(bars > 0);
      for (const id of ids) seen.add(id);
      const end = await app.eval(`(() => { const p = document.getElementById('gantt-pane'); return p.scrollTop + p.clientHeight >= p.scrollHeight - 2; })()`);
      if (end) break;
    }
    assert.equal(seen.size, 400);
    assert.ok((await app.eval('document.querySelectorAll(".tbody .row").length')) < 120, 'only the rows in view are drawn');
    assert.deepEqual(await app.eval('window.__errors'), []);
  });

  it('runs nothing a hostile plan carries and shows its texts literally', async () => {
    const text = [
      `| # | Task | Start | Days | Resource | Notes | ${EVIL} |`,
      '| --- | --- | --- | --- | --- | --- | --- |',
      `| 1 | ${EVIL} | 2026-03-02 | 3 | ${EVIL} | ${EVIL} | ${EVIL} |`,
      '',
      '```penrik-plan',
      'start: 2026-03-02',
      'view: { zoom: week, critical: false, res: true, colors: { 1: "teal\\"><img src=x onerror=window.pwned=3>" } }',
      '```',
      '',
    ].join('\n');
    const app = await open(build(text, EVIL, '2026-03-04'));
    await sleep(500);
    assert.equal(await app.eval('window.pwned ?? null'), null);
    assert.equal(await app.eval('document.querySelectorAll("img").length'), 0);
    assert.equal(await app.eval('document.querySelector("h1").textContent'), EVIL);
    assert.equal(await app.eval('document.querySelector(".row .name").textContent'), EVIL);
    assert.equal(await app.eval('document.querySelector(".row").className'), 'row');
    assert.deepEqual(await app.eval('window.__errors'), []);
  });
});
