// The ways into the diagram editor from a note (its picture bar, its toolbar), and what
// the real editor hands out: its PNG export and its print as a PDF through the save
// dialog, and a web link given to the system browser.
import { describe, it } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { existsSync, mkdirSync, readdirSync, readFileSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { tempDir, trackApps } from './support/app.mjs';
import { answerFileDialog, recordingHandler, waitUntil } from './support/desktop.mjs';
import { BLANK_SVG, cellsOf, SAVESTATE, clickEdit, editorStarted, addShape, editorMenu, editorDialogButton, ONE_SHAPE, ctrlS } from './diagram_editor_support.mjs';

describe('the diagram editor from a note, and what it hands out', () => {
  const apps = trackApps();
  const start = (options) => apps.start(options);

  it('opens a note picture in the editor from its picture bar, saves it, and the note shows the new look', async () => {
    const dir = tempDir('penrik-diagram-');
    mkdirSync(join(dir, 'assets'));
    const picture = join(dir, 'assets', 'flow.drawio.svg');
    writeFileSync(picture, BLANK_SVG);
    const note = join(dir, 'note.md');
    writeFileSync(note, '# Flow\n\n![Flow](assets/flow.drawio.svg)\n');
    const app = await start({ args: [note] });
    await app.waitFor('document.querySelector(".cm-md-image img[alt=\'Flow\']")?.complete', 20000);
    const before = await app.eval('document.querySelector(".cm-md-image img[alt=\'Flow\']").src');
    await app.driver.findElement({ css: '.cm-md-image img[alt="Flow"]' }).click();
    const edit = await app.waitFor(
      '[...document.querySelectorAll(".cm-md-image-bar button")].find((b) => b.textContent === "Edit diagram")',
      15000,
    );
    await edit.click();
    await app.waitFor('document.querySelector(".tab.active .tab-name")?.textContent === "flow.drawio.svg"', 15000);
    await editorStarted(app);

    await addShape(app);
    await app.waitFor(`document.querySelector(${JSON.stringify(SAVESTATE)})?.textContent === "Unsaved changes"`, 10000);
    await ctrlS(app);
    await app.waitFor(`document.querySelector(${JSON.stringify(SAVESTATE)})?.textContent === "Saved"`, 30000);
    assert.equal(cellsOf(picture), 'svg 1');

    // Back in the note, its picture is the saved drawing, not the blank one it showed.
    await app.driver.findElement({ xpath: '//div[contains(@class,"tab")]//*[contains(@class,"tab-name") and text()="note.md"]' }).click();
    await app.waitFor(
      `(() => { const img = document.querySelector(".cm-md-image img[alt='Flow']"); return img && img.complete && img.src !== ${JSON.stringify(before)}; })()`,
      15000,
    );
    const shown = await app.driver.executeAsyncScript(`
      const done = arguments[arguments.length - 1];
      fetch(document.querySelector(".cm-md-image img[alt='Flow']").src).then((r) => r.text()).then(done, (e) => done(String(e)));`);
    assert.match(shown, /<svg/);
    assert.doesNotMatch(shown, /stroke="#9aa3ad"/, 'the blank picture is gone');
  });

  it('creates a blank diagram from a saved note\'s toolbar and opens it in the editor', async () => {
    const dir = tempDir('penrik-diagram-');
    const note = join(dir, 'plan.md');
    writeFileSync(note, '# Plan\n\n');
    const app = await start({ args: [note] });
    await app.waitFor('document.querySelector(".cm-content")', 20000);
    const button = await app.waitFor('document.querySelector(\'button[title="Diagram"]\')', 15000);
    await button.click();
    // The name it asks for, kept as proposed.
    const create = await app.waitFor('[...document.querySelectorAll("button")].find((b) => b.textContent === "Create")', 10000);
    await create.click();
    await app.waitFor('document.querySelector(".tab.active .tab-name")?.textContent?.endsWith(".drawio.svg")', 15000);
    await editorStarted(app);
    const made = readdirSync(join(dir, 'assets')).filter((n) => n.endsWith('.drawio.svg'));
    assert.equal(made.length, 1);
    assert.equal(cellsOf(join(dir, 'assets', made[0])), 'svg 0');
    // The note refers to it (saved with the note's next save; the tab holds it now).
    await app.driver.findElement({ xpath: '//div[contains(@class,"tab")]//*[contains(@class,"tab-name") and text()="plan.md"]' }).click();
    await app.waitFor(`document.querySelector(".cm-content")?.textContent.includes(${JSON.stringify(`assets/${made[0]}`)}) || !!document.querySelector(".cm-md-image img")`, 10000);
  });

  it('saves the editor\'s PNG export and its print as a PDF through the save dialog, and hands web links to the browser', async () => {
    const dir = tempDir('penrik-diagram-');
    const file = join(dir, 'Flow.drawio');
    writeFileSync(file, `${ONE_SHAPE}\n`);
    const dataHome = tempDir('penrik-data-');
    const configHome = tempDir('penrik-config-');
    const browserLog = recordingHandler(dataHome, 'standin-browser', 'x-scheme-handler/https');
    writeFileSync(join(configHome, 'mimeapps.list'), '[Default Applications]\nx-scheme-handler/https=standin-browser.desktop\n');
    const app = await start({ args: [file], dataHome, env: { XDG_CONFIG_HOME: configHome } });
    await clickEdit(app);
    await editorStarted(app);

    const png = join(dir, 'out.png');
    await editorMenu(app, 'File', 'Export as', 'PNG...');
    await editorDialogButton(app, 'Export');
    // The editor asks where the file goes; its download reaches the program's save dialog.
    await editorDialogButton(app, 'Download');
    await answerFileDialog('Save File', png);
    // The status line says so only for a moment; the file is what counts.
    await waitUntil(() => existsSync(png) && readFileSync(png).length > 8, 'the PNG to be written', 20000);
    const bytes = readFileSync(png);
    assert.deepEqual([...bytes.subarray(0, 8)], [0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a]);

    const pdf = join(dir, 'out.pdf');
    await editorMenu(app, 'File', 'Print...');
    await editorDialogButton(app, 'Print');
    await answerFileDialog('Save File', pdf);
    await waitUntil(() => existsSync(pdf) && readFileSync(pdf).subarray(-6).toString().includes('%%EOF'), 'the PDF to be written', 60000);
    assert.match(execFileSync('pdfinfo', [pdf], { encoding: 'utf8' }), /Pages:\s+[1-9]/);

    await editorMenu(app, 'Help', 'Quick Start Video...');
    await waitUntil(() => existsSync(browserLog) && /^https:\/\//m.test(readFileSync(browserLog, 'utf8')), 'the browser to get the link', 15000);
    // The diagram itself was not touched by any of it.
    assert.equal(readFileSync(file, 'utf8'), `${ONE_SHAPE}\n`);
  });

});
