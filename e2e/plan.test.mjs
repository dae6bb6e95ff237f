// Plans in the real program: a new plan from the tab bar, a hand-edited plan file
// shown as a plan and edited through its toolbar and menus, undo and redo of a burst
// of edits, saving, and a plan that cannot be read.
import { describe, it } from 'node:test';
import assert from 'node:assert/strict';
import { readFileSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { Key } from 'selenium-webdriver';
import { tempDir, trackApps } from './support/app.mjs';

const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

function localToday() {
  const d = new Date();
  const two = (n) => String(n).padStart(2, '0');
  return `${d.getFullYear()}-${two(d.getMonth() + 1)}-${two(d.getDate())}`;
}

/** Ctrl with a key, as the keyboard sends it. */
const ctrl = (app, key) => app.driver.actions().keyDown(Key.CONTROL).sendKeys(key).keyUp(Key.CONTROL).perform();

async function click(app, css) {
  await app.waitFor(`document.querySelector(${JSON.stringify(css)})`);
  await app.driver.findElement({ css }).click();
}

/** Clicks the menu entry whose text starts with the given words. */
async function pick(app, menuCss, text) {
  const found = await app.eval(`(() => {
    const b = [...document.querySelectorAll(${JSON.stringify(`${menuCss} button`)})]
      .find((e) => e.textContent.replace('✓', '').startsWith(${JSON.stringify(text)}));
    if (b) b.setAttribute('data-e2e-pick', '1');
    return Boolean(b);
  })()`);
  assert.ok(found, `no menu entry ${text}`);
  await app.driver.findElement({ css: '[data-e2e-pick="1"]' }).click();
  await app.eval(`document.querySelector('[data-e2e-pick]')?.removeAttribute('data-e2e-pick') || true`);
}

const rowCount = (app) => app.eval('document.querySelectorAll(".plan-trow").length');
const toast = (app) => app.eval('document.querySelector(".plan-toast")?.textContent ?? null');

/** The text of the tab with this name, as the session stores it. */
async function sessionTab(app, name) {
  const deadline = Date.now() + 10000;
  for (;;) {
    const raw = await app.invoke('load_session');
    const tab = raw ? JSON.parse(raw).tabs.find((t) => t.name === name) : undefined;
    if (tab) return tab;
    if (Date.now() > deadline) throw new Error(`no tab ${name} in the session`);
    await sleep(200);
  }
}

const HAND_EDITED = [
  '# แผนงาน',
  '',
  'Intro kept as it is.  ',
  '',
  '|#|Task|Start  | Days|%|Resource|Notes|',
  '|:--|---|---|---|---|---|---|',
  '| 1 |ออกแบบระบบ\t| 2026-04-10 | 2 | | สมชาย | |',
  '|2| ทดสอบ \\| ตรวจรับ | | 3 | 50% | | |',
  '',
  '```penrik-plan',
  'start: 2026-04-10',
  'workdays: [mon, tue, wed, thu, fri]',
  'holidays: []',
  'view: { zoom: week, critical: false }',
  'deps: { 2: [{ on: 1, type: FS, lag: 0 }] }',
  '```',
  '',
  'After the block.',
  '',
].join('\r\n');

describe('plans', () => {
  const apps = trackApps();
  const start = (options) => apps.start(options);

  it('makes "project-plan-1.md" from the tab bar with today and the default holidays', async () => {
    const app = await start();
    await app.waitFor('document.querySelector(".app-shell")?.dataset.ready === "true"');
    await app.eval(`localStorage.setItem('penrik.plan.defaultProfileId', 'th-bot-2569') || true`);
    await click(app, '.tab-new');
    await pick(app, '.tab-new-menu', 'Project Plan');
    await app.waitFor('document.querySelector(".tab.active .tab-name")?.textContent === "project-plan-1.md"');
    await app.waitFor('document.querySelectorAll(".plan-trow").length === 6');
    assert.equal(await app.eval('document.querySelector(".editor-stack").hidden'), true);
    const tab = await sessionTab(app, 'project-plan-1.md');
    const today = localToday();
    assert.match(tab.content, new RegExp(`\\| 2 \\| Kickoff        \\| ${today} \\| 0 \\|`));
    assert.match(tab.content, new RegExp(`\nstart: ${today}\n`));
    assert.match(tab.content, /\nholidays: \[2026-01-01, 2026-01-02, 2026-03-03, [^\]]*2026-12-31\]\n/);
  });

  it('opens a hand-edited CRLF plan as a plan, edits it, undoes a burst in one step and saves', async () => {
    const dir = tempDir('penrik-plan-');
    const file = join(dir, 'แผน.md');
    writeFileSync(file, HAND_EDITED);
    const app = await start({ args: [file], cwd: dir });
    await app.waitFor('document.querySelectorAll(".plan-trow").length === 2');
    // A row's text: what it shows and what its cells' fields hold.
    const rowText = (i) =>
      app.eval(`(() => { const r = document.querySelectorAll(".plan-trow")[${i}];
        return r.textContent + [...r.querySelectorAll("input, textarea")].map((f) => f.value).join(" "); })()`);
    assert.match(await rowText(0), /ออกแบบระบบ/);
    assert.match(await rowText(1), /ทดสอบ \| ตรวจรับ/);
    // Showing a plan changes nothing.
    assert.equal(await app.eval('document.querySelector(".tab.active .tab-dirty")'), null);

    // A burst of edits within the grouping time undoes in one step.
    await app.eval(`(() => { const b = document.querySelector('[title="Add task"]'); b.click(); b.click(); b.click(); return true; })()`);
    await app.waitFor('document.querySelectorAll(".plan-trow").length === 5');
    await ctrl(app, 'z');
    await app.waitFor('document.querySelectorAll(".plan-trow").length === 2');
    assert.equal(await app.eval('document.querySelector(".tab.active .tab-dirty")'), null);
    await ctrl(app, 'y');
    await app.waitFor('document.querySelectorAll(".plan-trow").length === 5');
    await ctrl(app, 'z');
    await app.waitFor('document.querySelectorAll(".plan-trow").length === 2');

    await sleep(500);
    await click(app, '[title="Add task"]');
    await app.waitFor('document.querySelectorAll(".plan-trow").length === 3');
    assert.equal(await rowCount(app), 3);

    await click(app, '[title^="Holidays:"]');
    await pick(app, '.plan-menu', 'Thailand (Bank of Thailand 2026)');
    await app.waitFor('document.querySelector(".plan-toast")?.textContent === "Holidays: Thailand (Bank of Thailand 2026), 19 days"');
    await click(app, '[title="Show or hide table columns"]');
    await pick(app, '.plan-menu', 'Notes');
    await app.waitFor('!document.querySelector(".plan-th-notes")');
    await click(app, '.plan-menu-layer');
    await click(app, '[title="Gantt display options"]');
    await pick(app, '.plan-menu', 'Dependency lines');
    await click(app, '.plan-menu-layer');
    await click(app, '.plan-zoom button:first-child');
    await click(app, '[title="Refresh: recalculate and redraw"]');
    assert.equal(await toast(app), 'Refreshed');

    await ctrl(app, 's');
    await app.waitFor('document.querySelector(".status-message")?.textContent === "Saved แผน.md"');
    const saved = readFileSync(file, 'utf8');
    assert.ok(!saved.includes('\r'), 'saved with LF line ends');
    assert.ok(saved.startsWith('# แผนงาน\n\nIntro kept as it is.  \n\n| #   | Task'), saved);
    assert.ok(saved.includes('\n| 2   | ทดสอบ \\| ตรวจรับ |            | 3    | 50  |          |       |\n'), saved);
    assert.match(saved, /\| 3   \| New task /);
    assert.match(saved, /\nholidays: \[2026-01-01, [^\]]*\]\n/);
    assert.match(saved, /\nview: \{ zoom: day, critical: false, hidden: \[notes\], links: false \}\n/);
    assert.ok(saved.endsWith('```\n\nAfter the block.\n'), saved);
  });

  it('shows a plan without a Task column as unreadable, and its source on request, writing nothing', async () => {
    const dir = tempDir('penrik-plan-');
    const file = join(dir, 'broken.md');
    const text = '| # | Name |\n|---|---|\n| 1 | a |\n\n```penrik-plan\nstart: 2026-03-02\n```\n';
    writeFileSync(file, text);
    const app = await start({ args: [file], cwd: dir });
    await app.waitFor('document.querySelector(".plan-error")');
    assert.equal(
      await app.eval('document.querySelector(".plan-error p").textContent'),
      `Can't open as a plan: the task table has no "Task" column (its header row reads "#", "name")`,
    );
    await click(app, '.plan-error button');
    await app.waitFor('document.querySelector(".plan-source-bar")');
    assert.match(await app.eval('document.querySelector(".plan-source-bar").textContent'), /This file has a ```penrik-plan block/);
    await app.waitFor('document.querySelector(".editor-pane:not([hidden]) .cm-content")?.textContent.includes("Name")');
    await click(app, '.plan-source-bar button');
    await app.waitFor('document.querySelector(".plan-error")');
    assert.equal(await app.eval('document.querySelector(".tab.active .tab-dirty")'), null);
    assert.equal(readFileSync(file, 'utf8'), text);
  });
});
