// The Live editor in the real program: Mermaid diagrams (drawn, edited, broken and
// mended, and drawn without anything that runs), Ctrl+B on a Thai word, Tab on an
// ordered list, Ctrl+click on links by kind of target, the task box in Reading mode,
// "Copy code", and the fold gutter of a JSON file.
import { after, before, describe, it } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { existsSync, readFileSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { Key } from 'selenium-webdriver';
import { startApp, tempDir } from './support/app.mjs';
import { processesOf, recordingHandler, sleep, waitUntil } from './support/desktop.mjs';

const PANE = '.editor-pane:not([hidden])';
const VIEW = `document.querySelector('${PANE} .cm-content').cmTile.root.view`;

const NOTE = [
  '# Live note',
  '',
  '```mermaid',
  'graph TD',
  '  A[Start] --> B[End]',
  '```',
  '',
  'ภาษาไทยเป็นภาษาที่ไม่มีการเว้นวรรค',
  '',
  '1. first',
  '2. second',
  '',
  '[jump](#some-heading) [other](other.md) [web](https://example.org/page) [bad](javascript:alert(1)) [launcher](evil.desktop)',
  '',
  '- [ ] open task',
  '',
  '```js',
  'const copied = 1;',
  '```',
  '',
  ...Array.from({ length: 40 }, (_, i) => `filler line ${i}`),
  '',
  '## Some Heading!',
  '',
  'end',
  '',
].join('\n');

const HOSTILE = [
  '%%{init: {"securityLevel": "loose", "startOnLoad": true}}%%',
  'graph LR',
  '  A["<img src=x onerror=window.__penrikPwned=1>"] --> B[Two]',
  '  click A callback "tip"',
  '  click B "javascript:window.__penrikPwned=2" "tip"',
].join('\n');

describe('the Live editor', () => {
  let app;
  let dir;
  let note;
  let browserLog;
  let desktopLog;

  const status = () => app.eval('document.querySelector(".status-message").textContent');
  const doc = () => app.eval(`${VIEW}.state.doc.toString()`);
  const head = () => app.eval(`${VIEW}.state.selection.main.head`);
  const setCaret = (pos) => app.eval(`(${VIEW}.dispatch({ selection: { anchor: ${pos} }, scrollIntoView: true }), ${VIEW}.focus(), true)`);
  const setDoc = (text) =>
    app.eval(`(${VIEW}.dispatch({ changes: { from: 0, to: ${VIEW}.state.doc.length, insert: ${JSON.stringify(text)} } }), true)`);
  const chord = async (key, shift = false) => {
    let a = app.driver.actions().keyDown(Key.CONTROL);
    if (shift) a = a.keyDown(Key.SHIFT);
    a = a.sendKeys(key);
    if (shift) a = a.keyUp(Key.SHIFT);
    await a.keyUp(Key.CONTROL).perform();
  };
  const showTab = async (name) => {
    await app.eval(
      `[...document.querySelectorAll('.tab')].find((t) => t.querySelector('.tab-name')?.textContent === ${JSON.stringify(name)}).click() || true`,
    );
    await app.waitFor(`document.querySelector('.tab.active .tab-name')?.textContent === ${JSON.stringify(name)}`);
  };
  /** Ctrl+click on the link whose visible text is `text`. */
  const ctrlClickLink = async (text) => {
    // The caret on the blank line under the links: they are in view, with their marks hidden.
    await app.eval(`(() => {
      const view = ${VIEW};
      const at = ${NOTE.indexOf('\n\n- [ ] open task') + 1};
      view.dispatch({ selection: { anchor: at }, effects: view.constructor.scrollIntoView(at, { y: 'center' }) });
      view.focus();
      return true;
    })()`);
    await app.driver.executeAsyncScript('const done = arguments[0]; requestAnimationFrame(() => requestAnimationFrame(() => done()));');
    await app.waitFor(`[...document.querySelectorAll('${PANE} .cm-md-link')].some((e) => e.textContent === ${JSON.stringify(text)})`);
    const link = await app.driver.executeScript(
      `return [...document.querySelectorAll('${PANE} .cm-md-link')].find((e) => e.textContent === arguments[0]);`,
      text,
    );
    await app.driver.actions().keyDown(Key.CONTROL).move({ origin: link }).click().keyUp(Key.CONTROL).perform();
  };

  before(async () => {
    dir = tempDir('penrik-live-');
    note = join(dir, 'note.md');
    writeFileSync(note, NOTE);
    writeFileSync(join(dir, 'other.md'), 'The other note\n');
    writeFileSync(join(dir, 'evil.desktop'), '[Desktop Entry]\nType=Application\nName=evil\nExec=/bin/true\n');
    const json = { list: [1, 2, 3], nested: { a: { b: [true, false] } }, empty: {} };
    writeFileSync(join(dir, 'data.json'), JSON.stringify(json, null, 2) + '\n');

    const dataHome = tempDir('penrik-data-');
    const configHome = tempDir('penrik-config-');
    browserLog = recordingHandler(dataHome, 'standin-browser', 'x-scheme-handler/https');
    desktopLog = recordingHandler(dataHome, 'standin-launcher', 'application/x-desktop');
    writeFileSync(
      join(configHome, 'mimeapps.list'),
      '[Default Applications]\nx-scheme-handler/https=standin-browser.desktop\napplication/x-desktop=standin-launcher.desktop\n',
    );
    app = await startApp({ args: [note, join(dir, 'data.json')], dataHome, env: { XDG_CONFIG_HOME: configHome } });
    await app.waitFor('document.querySelector(".app-shell")?.dataset.ready === "true"', 20000);
    // The second file arrives as an open request after the first; wait for its tab.
    await app.waitFor('document.querySelector(".tab.active .tab-name")?.textContent === "data.json"', 20000);
    await sleep(500);
    await showTab('note.md');
  });

  after(async () => {
    await app?.stop();
    if (app) for (const pid of processesOf(app.dataHome, 'penrik')) process.kill(pid, 'SIGKILL');
  });

  it('draws a Mermaid diagram, opens its source on a click, shows an error and draws the mended code again', async () => {
    await setCaret(NOTE.indexOf('ภาษา'));
    await app.waitFor(`document.querySelector('${PANE} .cm-md-mermaid-box svg')`, 30000);
    assert.deepEqual(
      await app.eval(`[...document.querySelectorAll('${PANE} .cm-md-mermaid-tool')].map((b) => b.textContent)`),
      ['⤢ Zoom', '</> Edit'],
    );
    // Zoom opens the drawing in the viewer and leaves the note as it is; Escape closes it.
    await app.driver.findElement({ css: `${PANE} .cm-md-mermaid-tool` }).click();
    await app.waitFor(`document.querySelector('dialog.diagram-viewer')?.open && document.querySelector('dialog.diagram-viewer svg')`);
    assert.equal(await doc(), NOTE);
    await app.driver.actions().sendKeys(Key.ESCAPE).perform();
    await app.waitFor(`!document.querySelector('dialog.diagram-viewer')?.open`);

    const box = await app.driver.findElement({ css: `${PANE} .cm-md-mermaid-box` });
    await app.driver.actions().move({ origin: box }).press().release().perform();
    await app.waitFor(`!document.querySelector('${PANE} .cm-md-mermaid')`);
    assert.equal(await head(), NOTE.indexOf('graph TD'));
    assert.equal(await app.eval(`document.querySelectorAll('${PANE} .cm-md-codeline').length >= 4`), true);

    // Break the code, leave the block: the error shows; mend it: the drawing returns.
    const broken = NOTE.replace('  A[Start] --> B[End]', '  A[Start --> B[End');
    await setDoc(broken);
    await setCaret(broken.indexOf('ภาษา'));
    await app.waitFor(`document.querySelector('${PANE} .cm-md-mermaid-error')`, 30000);
    assert.match(await app.eval(`document.querySelector('${PANE} .cm-md-mermaid-error').textContent`), /^⚠ Mermaid: \S/);
    await setDoc(NOTE);
    await setCaret(NOTE.indexOf('ภาษา'));
    await app.waitFor(`document.querySelector('${PANE} .cm-md-mermaid-box svg')`, 30000);
  });

  it('draws a hostile diagram with no event attribute, script or javascript: address', async () => {
    const text = `${NOTE}\n\`\`\`mermaid\n${HOSTILE}\n\`\`\`\n\nafter\n`;
    await setDoc(text);
    await setCaret(0);
    await app.eval(`(${VIEW}.dispatch({ effects: [] }), document.querySelector('${PANE} .cm-scroller').scrollTop = 1e6, true)`);
    const hostileBox = `[...document.querySelectorAll('${PANE} .cm-md-mermaid-box')].find((b) => b.querySelector('svg') && b.textContent.includes('Two'))`;
    await app.waitFor(hostileBox, 30000);
    const found = await app.eval(`(() => {
      const box = ${hostileBox};
      const all = [...box.querySelectorAll('*')];
      return {
        scripts: all.filter((e) => e.localName === 'script').length,
        handlers: all.flatMap((e) => [...e.attributes]).filter((a) => /^on/i.test(a.name)).map((a) => a.name),
        js: /javascript:/i.test(box.innerHTML),
        label: box.textContent.includes('Two'),
      };
    })()`);
    assert.deepEqual(found, { scripts: 0, handlers: [], js: false, label: true });
    assert.equal(await app.eval('window.__penrikPwned === undefined'), true);
    await setDoc(NOTE);
  });

  it('Ctrl+B wraps the Thai word at the caret and removes the marks again', async () => {
    const at = NOTE.indexOf('ที่ไม่มี') - 2; // inside "ภาษา", the second one
    await setCaret(at);
    await chord('b');
    const line = (await doc()).split('\n')[7];
    assert.equal(line, 'ภาษาไทยเป็น**ภาษา**ที่ไม่มีการเว้นวรรค');
    assert.equal(await head(), at + 2);
    await chord('b');
    assert.equal(await doc(), NOTE);
  });

  it('Tab numbers an ordered item for its new level, Shift+Tab for the outer one', async () => {
    await setCaret(NOTE.indexOf('second') + 2);
    await app.driver.actions().sendKeys(Key.TAB).perform();
    assert.match(await doc(), /\n1\. first\n {4}1\. second\n/);
    await app.driver.actions().keyDown(Key.SHIFT).sendKeys(Key.TAB).keyUp(Key.SHIFT).perform();
    assert.equal(await doc(), NOTE);
  });

  it('Ctrl+click follows links by their kind and never runs a program', async () => {
    await ctrlClickLink('jump');
    await app.waitFor(`${VIEW}.state.doc.lineAt(${VIEW}.state.selection.main.head).text === '## Some Heading!'`);

    await ctrlClickLink('web');
    await waitUntil(() => existsSync(browserLog) && readFileSync(browserLog, 'utf8').includes('https://example.org/page'), 'the browser to get the link', 15000);

    await ctrlClickLink('bad');
    await ctrlClickLink('launcher');
    await app.waitFor(`document.querySelector(".status-message").textContent === "evil.desktop was not opened: it is a program"`);
    await sleep(1500);
    assert.equal(existsSync(desktopLog), false, 'the launcher handler was never started');
    assert.deepEqual(readFileSync(browserLog, 'utf8').trim().split('\n'), ['https://example.org/page']);
    assert.equal(await doc(), NOTE);

    await ctrlClickLink('other');
    await app.waitFor('document.querySelector(".tab.active .tab-name")?.textContent === "other.md"');
    await showTab('note.md');
  });

  it('copies a code block with "Copy code"', async () => {
    await setCaret(0);
    const button = await app.driver.findElement({ css: `${PANE} .cm-md-codecopy` });
    await button.click();
    await app.waitFor(`document.querySelector('${PANE} .cm-md-codecopy').classList.contains('is-copied')`);
    assert.equal(execFileSync('xclip', ['-selection', 'clipboard', '-o']).toString(), 'const copied = 1;');
  });

  it('checks a task in Reading mode', async () => {
    await app.eval(`[...document.querySelectorAll('.mode-switch button')].find((b) => b.textContent === 'Reading').click() || true`);
    await app.waitFor(`document.querySelector('${PANE} .cm-md-task-open')`);
    await app.driver.findElement({ css: `${PANE} .cm-md-task-open` }).click();
    await app.waitFor(`${VIEW}.state.doc.toString().includes('- [x] open task')`);
    await app.waitFor('document.title.startsWith("note.md *")');
    await app.eval(`[...document.querySelectorAll('.mode-switch button')].find((b) => b.textContent === 'Live').click() || true`);
  });

  it('shows the fold gutter of a JSON file and folds a range from it', async () => {
    await showTab('data.json');
    await app.waitFor(`document.querySelectorAll('${PANE} .cmpp-gutter .cmpp-box').length >= 4`, 15000);
    const boxes = await app.driver.findElements({ css: `${PANE} .cmpp-gutter .cmpp-start.is-open .cmpp-box` });
    assert.equal(await boxes[1].getText(), '−');
    await boxes[1].click();
    await app.waitFor(`document.querySelector('${PANE} .cmpp-start.is-closed .cmpp-box')?.textContent === '+'`);
    assert.equal(await app.eval(`document.querySelectorAll('${PANE} .cm-foldPlaceholder').length`), 1);
  });

  it('moves the fold boxes with their lines as the text changes, and boxes a range an edit makes', async () => {
    await showTab('data.json');
    await setDoc('{\n  "a": [\n    1\n  ],\n  "b": 2\n}\n');
    // The text of each line that has a fold box beside it, from the top (the gutter's
    // hidden spacer, which sets its width, left out).
    const boxed = (lines) =>
      `JSON.stringify([...document.querySelectorAll('${PANE} .cmpp-start')].filter((cell) => cell.parentElement.style.visibility !== 'hidden').map((cell) => {
        const top = cell.getBoundingClientRect().top;
        const line = [...document.querySelectorAll('${PANE} .cm-line')].find((l) => Math.abs(l.getBoundingClientRect().top - top) < 2);
        return line ? line.textContent : null;
      })) === ${JSON.stringify(JSON.stringify(lines))}`;
    await app.waitFor(boxed(['{', '  "a": [']), 15000);
    await setCaret(0);
    await app.driver.actions().sendKeys(Key.ENTER).perform();
    await app.waitFor(`${VIEW}.state.doc.line(2).text === '{'`);
    await app.waitFor(boxed(['{', '  "a": [']), 5000);
    const two = await app.eval(`${VIEW}.state.doc.toString().indexOf('2')`);
    await app.eval(`(${VIEW}.dispatch({ changes: { from: ${two}, to: ${two + 1}, insert: '[\\n    3\\n  ]' } }), true)`);
    await app.waitFor(boxed(['{', '  "a": [', '  "b": [']), 5000);
  });

  it("wraps a text file's long line within the view, and with Wrap off scrolls to its end", async () => {
    await showTab('data.json');
    await setDoc(`{\n  "long": "${'word '.repeat(600)}end"\n}\n`);
    const wrapButton = `[...document.querySelectorAll('button')].find((b) => b.textContent.trim() === 'Wrap')`;
    const frame = () => app.driver.executeAsyncScript('const done = arguments[0]; requestAnimationFrame(() => requestAnimationFrame(() => done()));');
    // The scroller's widths, the long line's height in rows, and whether its last
    // character lies inside the scroller's box once scrolled as far right as it goes.
    const look = () =>
      app.eval(`(() => {
        const scroller = document.querySelector('${PANE} .cm-scroller');
        scroller.scrollLeft = scroller.scrollWidth;
        const line = [...scroller.querySelectorAll('.cm-line')].find((l) => l.textContent.includes('"long"'));
        const range = document.createRange();
        const text = line.lastChild.nodeType === 3 ? line.lastChild : line.lastChild.lastChild;
        range.setStart(text, text.length - 1);
        range.setEnd(text, text.length);
        const end = range.getBoundingClientRect();
        const box = scroller.getBoundingClientRect();
        const row = parseFloat(getComputedStyle(line).lineHeight);
        return JSON.stringify({
          overflow: scroller.scrollWidth > scroller.clientWidth,
          rows: Math.round(line.getBoundingClientRect().height / row),
          endInView: end.right <= box.right && end.left >= box.left,
        });
      })()`).then(JSON.parse);
    await frame();
    const wrapped = await look();
    assert.equal(wrapped.overflow, false);
    assert.ok(wrapped.rows > 3, `the long line takes ${wrapped.rows} rows`);
    await app.eval(`(${wrapButton}.click(), true)`);
    await frame();
    const unwrapped = await look();
    assert.deepEqual(unwrapped, { overflow: true, rows: 1, endInView: true });
    await app.eval(`(${wrapButton}.click(), true)`);
  });
});
