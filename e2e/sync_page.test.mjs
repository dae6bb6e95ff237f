// The Knowledge Base synced through a hub folder between two profiles of the real
// program (separate data folders, different device names): the set-up in Settings ▸
// Sync, the notes arriving in the second profile with the list's marks, a note being
// typed held back and later kept in both versions, and the mass-delete question.
// `rclone check` (Debian rclone) confirms the three folders hold the same files.
import { describe, it } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { appendFileSync, existsSync, mkdirSync, readdirSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { tempDir, trackApps } from './support/app.mjs';
import { answerFolderDialog, processesOf, sleep, waitUntil, xdotool } from './support/desktop.mjs';

const RIBBON = (label) => `aside.ribbon button[aria-label="${label}"]`;
const NOTES = ['alpha.md', 'beta.md', 'gamma.md', 'delta.md', 'ก ข.md', 'sub/epsilon.md'];

function note(title, body) {
  return `---\ntitle: ${title}\ntags: []\ntype: personal\ncreated: "2025-01-0${1}T08:00:00+07:00"\nupdated: "2025-01-01T08:00:00+07:00"\nstatus: curated\n---\n${body}\n`;
}

/** Every file below a folder, relative, sorted; the sync's own bookkeeping left out. */
function filesIn(dir) {
  const out = [];
  const walk = (rel) => {
    for (const e of readdirSync(join(dir, rel), { withFileTypes: true })) {
      const r = rel ? `${rel}/${e.name}` : e.name;
      if (e.isDirectory()) walk(r);
      else if (!e.name.startsWith('.penrik-')) out.push(r);
    }
  };
  walk('');
  return out.sort();
}

/** Stores settings in the page and loads it again. */
async function storeAndReload(app, entries) {
  await app.driver.executeScript(
    'for (const [k, v] of Object.entries(arguments[0])) localStorage.setItem(k, v); setTimeout(() => location.reload(), 0);',
    entries,
  );
  await sleep(1500);
  await app.waitFor('document.querySelector(".app-shell")?.dataset.ready === "true"', 20000);
}

async function click(app, css) {
  await app.waitFor(`!!document.querySelector(${JSON.stringify(css)})`);
  await app.driver.findElement({ css }).click();
}

async function clickText(app, selector, text) {
  const found = await app.waitFor(
    `[...document.querySelectorAll(${JSON.stringify(selector)})].some((e) => e.textContent.trim() === ${JSON.stringify(text)} && !e.disabled)`,
    20000,
  );
  assert.ok(found);
  await app.driver.executeScript(
    `[...document.querySelectorAll(arguments[0])].find((e) => e.textContent.trim() === arguments[1]).click();`,
    selector,
    text,
  );
}

async function openSyncSettings(app) {
  await click(app, RIBBON('Settings'));
  await clickText(app, '.settings-nav-item', 'Sync');
  await app.waitFor('!!document.querySelector(".sync-step")');
}

async function closeSettings(app) {
  await click(app, '.settings-modal .modal-close');
  await app.waitFor('!document.querySelector(".settings-modal")');
}

/** Records every text the sync status line shows from now on. */
async function recordSyncStatus(app) {
  await app.driver.executeScript(`
    window.__syncTexts = [];
    const seen = () => {
      const t = document.querySelector('.sync-status')?.textContent;
      if (t && window.__syncTexts.at(-1) !== t) window.__syncTexts.push(t);
    };
    new MutationObserver(seen).observe(document.body, { subtree: true, childList: true, characterData: true });
  `);
}

async function showKbPanel(app) {
  if (!(await app.eval('!!document.querySelector(".kb-panel")'))) await click(app, RIBBON('Knowledge Base'));
  await app.waitFor('!!document.querySelector(".kb-panel input[type=search]")', 15000);
}

/** Gives the keyboard to the program's window and waits until its page has the focus. */
async function giveKeyboard(app) {
  await waitUntil(
    async () => {
      for (const pid of processesOf(app.dataHome, 'penrik')) {
        let windows = [];
        try {
          windows = xdotool('search', '--onlyvisible', '--pid', String(pid)).split('\n').filter(Boolean);
        } catch {
          /* none visible, or the tree changed under the search */
        }
        for (const w of windows) {
          try {
            xdotool('windowraise', w);
            xdotool('windowfocus', '--sync', w);
          } catch {
            /* gone meanwhile */
          }
        }
      }
      await sleep(200);
      return app.eval('document.hasFocus()');
    },
    'the window to have the keyboard',
    15000,
  );
}

const foot = (app) => app.eval('document.querySelector(".kb-footer")?.textContent ?? ""');
const guardShown = (app) => app.eval('!!document.querySelector(".sync-guard")');

describe('the sync page with two profiles on one hub folder', () => {
  const apps = trackApps();

  it('sets up, syncs, marks, holds a note being typed, asks before a mass delete', async () => {
    const hub = tempDir('penrik-hub-');
    const kbA = tempDir('penrik-kbA-');
    const kbB = tempDir('penrik-kbB-');
    mkdirSync(join(kbA, 'sub'));
    for (const n of NOTES) writeFileSync(join(kbA, n), note(n.replace(/\.md$/, ''), `text of ${n}`));
    const hubKb = join(hub, 'penrik', 'kb');

    // --- profile A: Settings ▸ Sync, a synced folder, the switch, "Sync now" -------------
    const a = await apps.start();
    await a.waitFor('document.querySelector(".app-shell")?.dataset.ready === "true"', 20000);
    await storeAndReload(a, { 'penrik.kb.root': kbA, 'penrik.sync.device': 'Alpha', 'penrik.sync.autoSync': 'false' });
    await openSyncSettings(a);
    const drive = await a.eval(
      '(() => { const r = document.querySelector("input[aria-label=\\"Google Drive\\"]"); return { disabled: r.disabled, text: r.closest("label").textContent }; })()',
    );
    assert.equal(drive.disabled, true);
    assert.match(drive.text, /Not available in this build/);
    await click(a, 'input[aria-label="A synced folder"]');
    // The chooser answered by keys sometimes keeps the folder it started in when the
    // machine is busy: choose again, as a user would.
    const hubShown = `[...document.querySelectorAll(".sync-step code")].some((c) => c.textContent === ${JSON.stringify(hub)})`;
    for (let attempt = 1; ; attempt++) {
      await clickText(a, '.sync-step button', 'Choose…');
      await answerFolderDialog('Select Folder', hub);
      if (await a.waitFor(hubShown, 5000).catch(() => false)) break;
      if (attempt === 3) assert.fail(`the folder chooser gave ${await a.eval('localStorage.getItem("penrik.sync.hub.localPath")')}`);
    }
    await a.waitFor(`[...document.querySelectorAll(".sync-step code")].some((c) => c.textContent === ${JSON.stringify(hub)})`);
    await click(a, '.sync-step input[role=switch]');
    await a.waitFor('document.querySelector(".sync-step input[role=switch]").checked');
    await recordSyncStatus(a);
    await clickText(a, '.sync-now-row button', 'Sync now');
    await a.waitFor('window.__syncTexts.includes("↑6")', 60000);
    const texts = await a.eval('window.__syncTexts');
    assert.ok(texts.indexOf('Syncing…') >= 0 && texts.indexOf('Syncing…') < texts.indexOf('↑6'), JSON.stringify(texts));
    assert.deepEqual(filesIn(hubKb), [...NOTES].sort());
    assert.equal(await a.eval('localStorage.getItem("penrik.sync.hub.localPath")'), hub);

    // --- the guard: 3 of A's 6 notes deleted on disk --------------------------------------
    for (const n of ['alpha.md', 'beta.md', 'gamma.md']) rmSync(join(kbA, n));
    await clickText(a, '.sync-now-row button', 'Sync now');
    await a.waitFor('!!document.querySelector(".sync-guard")', 60000);
    const question = await a.eval('document.querySelector(".sync-guard").textContent');
    assert.match(question, /Sync stopped to ask you first/);
    assert.match(question, /It was about to remove 3 of 6 files in the sync folder\. They are no longer on this device\./);
    // Escape and a click beside it do nothing.
    await a.driver.actions().sendKeys('\uE00C').perform();
    await sleep(500);
    assert.equal(await guardShown(a), true);
    await a.driver.executeScript(`
      const d = document.querySelector('dialog.modal-backdrop:has(.sync-guard)');
      const r = d.getBoundingClientRect();
      d.dispatchEvent(new MouseEvent('mousedown', { bubbles: true, clientX: r.left + 2, clientY: r.top + 2 }));
      d.dispatchEvent(new MouseEvent('click', { bubbles: true, clientX: r.left + 2, clientY: r.top + 2 }));`);
    await sleep(300);
    assert.equal(await guardShown(a), true);
    // "Not now", then "Sync now" asks again.
    await clickText(a, '.sync-guard button', 'Not now');
    await a.waitFor('!document.querySelector(".sync-guard")');
    await clickText(a, '.sync-now-row button', 'Sync now');
    await a.waitFor('!!document.querySelector(".sync-guard")', 60000);
    await clickText(a, '.sync-guard button', 'Put them back');
    await waitUntil(() => ['alpha.md', 'beta.md', 'gamma.md'].every((n) => existsSync(join(kbA, n))), 'the notes put back', 60000);
    assert.deepEqual(filesIn(kbA), [...NOTES].sort());
    await closeSettings(a);

    // --- profile B on the same hub ---------------------------------------------------------
    const b = await apps.start();
    await b.waitFor('document.querySelector(".app-shell")?.dataset.ready === "true"', 20000);
    await storeAndReload(b, {
      'penrik.kb.root': kbB,
      'penrik.sync.device': 'Beta',
      'penrik.sync.hub.provider': 'local',
      'penrik.sync.hub.localPath': hub,
      'penrik.sync.kbSync': 'true',
    });
    await showKbPanel(b);
    await waitUntil(() => filesIn(kbB).length === NOTES.length, 'the notes in B', 60000);
    assert.deepEqual(filesIn(kbB), [...NOTES].sort());
    await waitUntil(async () => (await b.eval('document.querySelectorAll(".kb-row").length')) === NOTES.length, 'the list', 30000);
    await waitUntil(async () => (await foot(b)) === 'Synced just now', 'the foot', 30000);

    // A note changed on disk by another program waits for the next sync.
    appendFileSync(join(kbB, 'delta.md'), 'changed outside\n');
    await waitUntil(async () => (await foot(b)) === 'Synced just now · 1 waiting', 'one waiting', 30000);
    const marked = await b.eval(
      '[...document.querySelectorAll(".kb-row")].filter((r) => r.querySelector(".kb-waiting")).map((r) => r.querySelector(".kb-title").textContent)',
    );
    assert.deepEqual(marked, ['delta']);

    // --- a note being typed in B when A's change to it arrives --------------------------
    // From here B runs only when asked: an automatic run (its 15 s tick, or the window
    // getting the focus) would bring A's change in before the typing starts, and the
    // form would then show A's text, not hold it.
    await storeAndReload(b, { 'penrik.sync.autoSync': 'false' });
    await showKbPanel(b);
    await waitUntil(async () => (await b.eval('document.querySelectorAll(".kb-row").length')) === NOTES.length, 'the list again', 30000);
    // B opens the note first.
    await b.driver.executeScript(
      '[...document.querySelectorAll(".kb-row")].find((r) => r.querySelector(".kb-title").textContent === "beta").click();',
    );
    await b.waitFor('!!document.querySelector(".kb-form .cm-content")');
    writeFileSync(join(kbA, 'beta.md'), note('beta', 'changed in A'));
    await openSyncSettings(a);
    await recordSyncStatus(a);
    await clickText(a, '.sync-now-row button', 'Sync now');
    await a.waitFor('window.__syncTexts.some((t) => t.startsWith("↑1"))', 60000);
    await closeSettings(a);
    await b.driver.executeAsyncScript(
      'const done = arguments[0]; requestAnimationFrame(() => requestAnimationFrame(() => setTimeout(done, 300)));',
    );
    // Two windows share the display, with no window manager: B's must have the keyboard.
    await giveKeyboard(b);
    assert.doesNotMatch(readFileSync(join(kbB, 'beta.md'), 'utf8'), /changed in A/);
    // Typed into the editor element itself: the driver focuses it before each key.
    const editor = await b.driver.findElement({ css: '.kb-form .cm-content' });
    await editor.click();
    await editor.sendKeys('typed in B');
    await b.waitFor('/typed in B/.test(document.querySelector(".kb-form .cm-content").textContent)', 10000).catch(async (e) => {
      const seen = await b.eval('[document.activeElement?.className, document.hasFocus(), document.querySelector(".kb-form .cm-content").textContent]');
      throw new Error(`${e.message}: ${JSON.stringify(seen)}`);
    });
    // At once, while the text is still unsaved.
    await b.driver.executeScript('document.querySelector(".kb-header button[title=\\"Sync now\\"]").click();');
    await waitUntil(() => readFileSync(join(kbB, 'beta.md'), 'utf8').includes('typed in B'), 'the save', 30000);
    await openSyncSettings(b);
    await b.waitFor('/1 in use, next time/.test(document.querySelector(".sync-status")?.textContent ?? "")', 60000);
    await closeSettings(b);
    assert.match(await b.eval('document.querySelector(".kb-form .cm-content").textContent'), /typed in B/);
    assert.doesNotMatch(readFileSync(join(kbB, 'beta.md'), 'utf8'), /changed in A/);

    // The next run keeps both versions, the copy named after B's device.
    await b.waitFor('!document.querySelector(".kb-header button[title=\\"Sync now\\"]").disabled', 30000);
    await b.driver.executeScript('document.querySelector(".kb-header button[title=\\"Sync now\\"]").click();');
    await waitUntil(() => filesIn(kbB).some((f) => f.startsWith('beta') && f.includes('Beta') && f !== 'beta.md'), 'the conflict copy', 60000);
    const copy = filesIn(kbB).find((f) => f.startsWith('beta') && f !== 'beta.md');
    const versions = [readFileSync(join(kbB, 'beta.md'), 'utf8'), readFileSync(join(kbB, copy), 'utf8')].join('\n');
    assert.match(versions, /typed in B/);
    assert.match(versions, /changed in A/);

    // A receives everything; rclone finds the three folders equal.
    await openSyncSettings(a);
    await recordSyncStatus(a);
    await clickText(a, '.sync-now-row button', 'Sync now');
    await a.waitFor('window.__syncTexts.some((t) => t.startsWith("↓"))', 60000);
    await closeSettings(a);
    await b.waitFor('!document.querySelector(".kb-header button[title=\\"Sync now\\"]").disabled', 30000);
    await b.driver.executeScript('document.querySelector(".kb-header button[title=\\"Sync now\\"]").click();');
    await sleep(3000);
    for (const [x, y] of [
      [kbA, hubKb],
      [kbB, hubKb],
    ]) {
      execFileSync('rclone', ['check', x, y, '--exclude', '.penrik-*', '--one-way=false'], { stdio: 'pipe' });
    }
    assert.deepEqual(filesIn(kbA), filesIn(hubKb));
    assert.deepEqual(filesIn(kbB), filesIn(hubKb));

    // "Remove them" sends the files to the trash.
    const before = filesIn(hubKb).length;
    const gone = ['alpha.md', 'gamma.md', 'delta.md', 'ก ข.md'];
    for (const n of gone) rmSync(join(kbA, n));
    await openSyncSettings(a);
    await clickText(a, '.sync-now-row button', 'Sync now');
    await a.waitFor('!!document.querySelector(".sync-guard")', 60000);
    assert.match(await a.eval('document.querySelector(".sync-guard").textContent'), new RegExp(`remove 4 of ${before} files in the sync folder`));
    await clickText(a, '.sync-guard button', 'Remove them');
    await waitUntil(() => gone.every((n) => !existsSync(join(hubKb, n))), 'the hub files removed', 60000);
    const trash = join(a.dataHome, 'Trash', 'files');
    const trashed = readdirSync(trash);
    for (const n of gone) assert.ok(trashed.some((t) => t.startsWith(n.replace(/\.md$/, ''))), `${n} in the trash: ${trashed}`);
  });
});
