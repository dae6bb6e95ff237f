// The phone editor in the real program: a new note written 600 ms after the last
// key, a new Knowledge Base entry written as "<id>.md", an outside change kept as a
// second version, and Export ending in the share sheet's answer without a file.
import { after, before, describe, it } from 'node:test';
import assert from 'node:assert/strict';
import { readFileSync, readdirSync, statSync, utimesSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { startApp } from './support/app.mjs';
import { sleep } from './support/desktop.mjs';

const TABS = 'nav[aria-label="Sections"]';

async function tab(app, name) {
  await app.driver.executeScript(
    `[...document.querySelectorAll('${TABS} button')].find((b) => b.textContent.trim() === arguments[0]).click();`,
    name,
  );
}

async function click(app, label) {
  const find = `[...document.querySelectorAll('button')].find((b) => (b.getAttribute('aria-label') ?? b.textContent.trim()) === ${JSON.stringify(label)})`;
  await app.waitFor(`!!(${find})`);
  await app.driver.executeScript(`${find}.click();`);
}

async function waitForFile(test, tries = 120) {
  for (let i = 0; i < tries; i++) {
    const v = test();
    if (v) return v;
    await sleep(50);
  }
  return test();
}

describe('the phone editor', () => {
  let app;
  let roots;

  before(async () => {
    app = await startApp();
    await app.driver.manage().window().setRect({ width: 900, height: 700 });
    roots = await app.invoke('mobile_roots');
    await app.driver.executeScript('localStorage.setItem("penrik.forceMobile", "true");');
    await app.driver.navigate().refresh();
    await app.waitFor(`document.querySelector('${TABS}')`);
  });
  after(async () => {
    await app?.stop();
  });

  it('writes a new note 600 ms after the last key', async () => {
    await tab(app, 'Files');
    await click(app, 'New');
    await app.driver.executeScript(`[...document.querySelectorAll('[role="menuitem"]')].find((b) => b.textContent.trim() === 'Note').click();`);
    const name = await waitForFile(() => readdirSync(roots.notesRoot).find((n) => /^note-\d{8}-\d{6}\.md$/.test(n)));
    assert.ok(name);
    await app.waitFor('!!document.querySelector(".m-editor .cm-content")');
    await app.driver.findElement({ css: '.m-editor .cm-content' }).sendKeys('typed on the phone');
    await app.waitFor('document.querySelector(".m-save-state")?.textContent === "Saving…"');
    await app.waitFor('document.querySelector(".m-save-state")?.textContent === "Saved"');
    assert.match(readFileSync(join(roots.notesRoot, name), 'utf8'), /typed on the phone/);
  });

  it('Export ▸ PDF builds the document, then says the share sheet is not here, and writes nothing', async () => {
    const before = readdirSync(roots.notesRoot).sort();
    await click(app, 'More actions');
    await app.driver.executeScript(`[...document.querySelectorAll('[role="menuitem"]')].find((b) => b.textContent.trim() === 'Export…').click();`);
    await click(app, 'PDF');
    await app.waitFor('document.querySelector(".m-editor .m-toast")?.textContent === "Export failed: Share-sheet export is only available on iOS/iPadOS."', 60_000);
    assert.deepEqual(readdirSync(roots.notesRoot).sort(), before);
    await click(app, 'Back');
  });

  it('writes a new entry as <id>.md and keeps both versions when another program changed it', async () => {
    await tab(app, 'KB');
    await click(app, 'New entry');
    await app.waitFor('!!document.querySelector(".m-editor input[aria-label=Title]")');
    await app.driver.findElement({ css: '.m-editor input[aria-label=Title]' }).sendKeys('Phone entry');
    const file = await waitForFile(() => readdirSync(roots.kbRoot).find((n) => /^[0-9A-HJKMNP-TV-Z]{26}\.md$/.test(n)));
    assert.ok(file, readdirSync(roots.kbRoot).join(', '));
    const path = join(roots.kbRoot, file);
    await app.waitFor('document.querySelector(".m-save-state")?.textContent === "Saved"');
    await sleep(300);
    // Another program rewrites it, keeping its size and time so no watcher notices.
    const st = statSync(path);
    const text = readFileSync(path, 'utf8');
    const other = text.replace('Phone entry', 'Other entry');
    assert.equal(other.length, text.length);
    writeFileSync(path, other);
    utimesSync(path, st.atime, st.mtime);
    await app.driver.findElement({ css: '.m-editor input[aria-label=Title]' }).sendKeys(' 2');
    await app.waitFor(
      'document.querySelector(".m-editor .m-toast")?.textContent === "This entry was also changed on another device. Both versions were kept."',
      20_000,
    );
    assert.match(readFileSync(path, 'utf8'), /Phone entry 2/);
    assert.equal(readdirSync(roots.kbRoot).filter((n) => n.endsWith('.md')).length, 2);
    await click(app, 'Back');
    await app.waitFor('[...document.querySelectorAll(".kb-versions-badge")].some((b) => b.textContent === "+1")');
  });
  it('docks a pinned outline at an editor body of 850 px and floats it at 849', async () => {
    writeFileSync(join(roots.notesRoot, 'outlined.md'), '# One\n\ntext\n\n## Two\n\nmore\n');
    await app.driver.executeScript('localStorage.setItem("penrik.outline.pinned", "true");');
    await app.driver.navigate().refresh();
    await app.waitFor(`document.querySelector('${TABS}')`);
    await tab(app, 'Files');
    const row = `[...document.querySelectorAll('.m-swipe-front')].find((r) => r.querySelector('.m-row-name')?.textContent === 'outlined')`;
    await app.waitFor(`!!(${row})`);
    await app.driver.executeScript(`${row}.click();`);
    await click(app, 'Outline');
    await app.waitFor('!!document.querySelector(".m-outline")');
    const body = () => app.eval('document.querySelector(".mobile-editor-body").getBoundingClientRect().width');
    // The window's width that gives the editor body a given width: the body follows
    // the window one to one in the wide layout.
    const bodyOf = async (want) => {
      for (let i = 0; i < 4; i++) {
        const rect = await app.driver.manage().window().getRect();
        const now = await body();
        if (now === want) return now;
        await app.driver.manage().window().setRect({ width: rect.width + (want - now), height: 760 });
        await sleep(200);
      }
      return body();
    };
    const docked = () => app.eval('document.querySelector(".m-outline")?.dataset.docked');
    assert.equal(await bodyOf(850), 850);
    await app.waitFor('document.querySelector(".m-outline")?.dataset.docked === "true"');
    assert.ok(await app.eval('document.querySelector(".mobile-editor-body").classList.contains("m-docked")'));
    assert.equal(await app.eval('document.querySelector(".m-outline").getBoundingClientRect().width'), 290);
    assert.equal(await bodyOf(849), 849);
    await app.waitFor('document.querySelector(".m-outline")?.dataset.docked === "false"');
    assert.equal(await docked(), 'false');
    assert.equal(await app.eval('document.querySelector(".mobile-editor-body").classList.contains("m-docked")'), false);
    // Back across the line, docked again; the headings were there all along.
    assert.equal(await bodyOf(850), 850);
    await app.waitFor('document.querySelector(".m-outline")?.dataset.docked === "true"');
    assert.match(await app.eval('document.querySelector(".m-outline").textContent'), /One[\s\S]*Two/);
    await app.driver.manage().window().setRect({ width: 900, height: 700 });
    await click(app, 'Back');
  });
});
