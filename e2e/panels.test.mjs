// The panels around the editor in the real program: the outline of a long note, find
// and replace with one undo, the list numbering repair, Beautify and Compact of a JSON
// Lines file, and the HTML preview, including a hostile page that tries to reach the
// program from inside it.
import { after, before, describe, it } from 'node:test';
import assert from 'node:assert/strict';
import { writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { Key } from 'selenium-webdriver';
import { spawn } from 'node:child_process';
import { BIN, startApp, tempDir } from './support/app.mjs';
import { processesOf, sleep, waitUntil, xdotool } from './support/desktop.mjs';

const ACTIVE = '.editor-pane:not([hidden])';
const ACTIVE_EDITOR = `${ACTIVE} .cm-content`;

const editorText = (app) =>
  app.eval(`[...document.querySelectorAll(${JSON.stringify(`${ACTIVE_EDITOR} .cm-line`)})].map((l) => l.textContent).join('\\n')`);

async function chord(app, keys, key) {
  let a = app.driver.actions();
  for (const k of keys) a = a.keyDown(k);
  a = a.sendKeys(key);
  for (const k of [...keys].reverse()) a = a.keyUp(k);
  await a.perform();
}

/** Opens a file in the running program the way a second start does. */
function openTab(app, path) {
  return new Promise((resolve, reject) => {
    const child = spawn(BIN, [path], {
      env: { ...process.env, XDG_RUNTIME_DIR: app.runtimeDir, XDG_DATA_HOME: app.dataHome },
      stdio: 'ignore',
    });
    child.on('error', reject);
    child.on('exit', resolve);
  });
}

async function settle(app) {
  await app.driver.executeAsyncScript(
    'const done = arguments[0]; requestAnimationFrame(() => requestAnimationFrame(() => setTimeout(done, 250)));',
  );
}

async function clickEditor(app) {
  await app.waitFor(`document.querySelector(${JSON.stringify(ACTIVE_EDITOR)})`);
  await settle(app);
  await app.driver.findElement({ css: ACTIVE_EDITOR }).click();
}

describe('panels', () => {
  let app;
  let dir;
  before(async () => {
    dir = tempDir('penrik-panels-');
    const sections = [];
    for (let i = 0; i < 300; i++) sections.push(`## Section ${i}\n\n${'Some text here. '.repeat(20)}\n`);
    writeFileSync(join(dir, 'long.md'), `# Long\n\n${sections.join('\n')}`);
    writeFileSync(join(dir, 'find.md'), 'alpha beta alpha beta\n');
    writeFileSync(join(dir, 'lists.md'), 'Steps\n\n1. one\n1. two\n1. three\n');
    writeFileSync(join(dir, 'data.jsonl'), '{"id":1,"n":12345678901234567890}\n{"id":2,"v":[1.0,2]}\n');
    app = await startApp({ args: [join(dir, 'long.md')] });
  });
  after(async () => {
    await app?.stop();
    if (app) for (const pid of processesOf(app.dataHome, 'penrik')) process.kill(pid, 'SIGKILL');
  });

  it('Ctrl+Shift+I lists every heading of a long note and jumps to one', async () => {
    await app.waitFor('document.querySelector(".tab.active .tab-name")?.textContent === "long.md"');
    await clickEditor(app);
    await chord(app, [Key.CONTROL, Key.SHIFT], 'i');
    await app.waitFor('document.querySelector(".outline-foot")?.textContent.startsWith("301 headings")', 15000);
    // The panel took the focus: End, then Enter jumps to the last heading and closes it.
    await app.driver.actions().sendKeys(Key.END).perform();
    await app.waitFor('document.activeElement?.title === "Section 299"');
    await app.driver.actions().sendKeys(Key.ENTER).perform();
    await app.waitFor('!document.querySelector(".outline-panel")');
    await app.waitFor(`document.querySelector(${JSON.stringify(`${ACTIVE} .cm-activeLine`)})?.textContent === "## Section 299"`);
  });

  it('Ctrl+F marks every match on screen, wherever the long note is scrolled to', async () => {
    // Matches and marks on the lines on screen, as [matches, marked].
    const onScreen = () =>
      app.driver.executeScript(
        `const scroller = document.querySelector(arguments[0] + ' .cm-scroller').getBoundingClientRect();
         let matches = 0, marked = 0;
         for (const line of document.querySelectorAll(arguments[0] + ' .cm-line')) {
           const r = line.getBoundingClientRect();
           if (r.bottom <= scroller.top || r.top >= scroller.bottom) continue;
           matches += (line.textContent.match(/text/gi) ?? []).length;
           marked += [...line.querySelectorAll('.cm-searchMatch')].filter((m) => /^text$/i.test(m.textContent)).length;
         }
         return [matches, marked];`,
        ACTIVE,
      );
    await clickEditor(app);
    await chord(app, [Key.CONTROL], 'f');
    await app.waitFor('document.activeElement?.id === "pf-find-input"');
    await app.driver.actions().sendKeys('text').perform();
    await app.waitFor('document.querySelector(".pf-count")?.textContent.endsWith("/ 6000")');
    await settle(app);
    // Short steps (within the rendered range) and long ones.
    for (const to of ['scrollTop - 4000', 'scrollTop + 450', 'scrollTop + 450', 'scrollTop - 450', 'scrollTop - 450', 'scrollTop - 450', '0', 'scrollHeight / 2']) {
      await app.driver.executeScript(`const s = document.querySelector(arguments[0] + ' .cm-scroller'); s.scrollTop = ${to.replace(/scroll/g, 's.scroll')};`, ACTIVE);
      await settle(app);
      const [matches, marked] = await onScreen();
      assert.ok(matches > 20, `${matches} matches on screen after scrolling to ${to}`);
      assert.equal(marked, matches, `after scrolling to ${to}`);
    }
    await app.driver.actions().sendKeys(Key.ESCAPE).perform();
    await app.waitFor('!document.querySelector(".penrik-find")');
  });

  it('Ctrl+F finds the selected word; "Replace all" asks, and one Ctrl+Z undoes it', async () => {
    await openTab(app, join(dir, 'find.md'));
    await app.waitFor('document.querySelector(".tab.active .tab-name")?.textContent === "find.md"');
    await clickEditor(app);
    await chord(app, [Key.CONTROL], Key.HOME);
    await chord(app, [Key.CONTROL, Key.SHIFT], Key.ARROW_RIGHT);
    await chord(app, [Key.CONTROL], 'f');
    await app.waitFor('document.querySelector("#pf-find-input")?.value === "alpha"');
    await app.waitFor('document.querySelector(".pf-count")?.textContent === "1 / 2"');
    await app.driver.findElement({ css: '#pf-replace-input' }).sendKeys('gamma');
    await app.driver.findElement({ css: '.pf-btn.primary' }).click();
    const msg = await app.driver.findElement({ css: '.pf-confirm-msg' }).getText();
    assert.equal(msg, 'Replace all 2 matches with “gamma”?');
    await app.driver.findElement({ css: '.pf-confirm-go' }).click();
    await app.waitFor('document.querySelector(".pf-count")?.textContent === "0 / 0"');
    assert.equal(await editorText(app), 'gamma beta gamma beta\n'.replace(/\n$/, '\n'));
    await app.driver.findElement({ css: '.pf-close' }).click();
    await app.waitFor('!document.querySelector(".penrik-find")');
    await clickEditor(app);
    await chord(app, [Key.CONTROL], 'z');
    await app.waitFor(`(${editorTextExpr()}) === "alpha beta alpha beta\\n"`);
    assert.equal(await app.eval('document.querySelectorAll(".cm-searchMatch").length'), 0);
  });

  it('"Fix list numbering" repairs a list in one undoable step', async () => {
    await openTab(app, join(dir, 'lists.md'));
    await app.waitFor('document.querySelector(".tab.active .tab-name")?.textContent === "lists.md"');
    await clickEditor(app);
    await app.driver.findElement({ css: 'button[title="Fix list numbering (whole file)"]' }).click();
    await app.waitFor(`(${editorTextExpr()}).includes("2. two")`);
    assert.match(await editorText(app), /1\. one\n2\. two\n3\. three/);
    await app.waitFor('document.querySelector(".status-message").textContent.startsWith("List numbering checked")');
  });

  it('a .jsonl file gets Beautify and Compact, and comes back as it was', async () => {
    await openTab(app, join(dir, 'data.jsonl'));
    await app.waitFor('document.querySelector(".tab.active .tab-name")?.textContent === "data.jsonl"');
    await app.waitFor('document.querySelector(".lang-toolbar")');
    await app.driver.findElement({ css: 'button[title="Beautify / format this file (Shift+Alt+F)"]' }).click();
    await app.waitFor(`(${editorTextExpr()}).includes('  "n": 12345678901234567890')`);
    await app.driver
      .findElement({ css: 'button[title="Back to one record per line, as a JSON Lines file should be saved"]' })
      .click();
    await app.waitFor(`(${editorTextExpr()}) === '{"id":1,"n":12345678901234567890}\\n{"id":2,"v":[1.0,2]}\\n'`);
  });

  it('an .html file shows Source, Preview and Split with its scripts running', async () => {
    const file = join(dir, 'page.html');
    writeFileSync(
      file,
      '<!doctype html><html><body><h1>Top</h1><p id="out">static</p><h2>Next</h2>' +
        '<script>document.getElementById("out").textContent = "script ran";</script></body></html>\n',
    );
    await openTab(app, file);
    await app.waitFor('document.querySelector(".tab.active .tab-name")?.textContent === "page.html"');
    await app.waitFor('document.querySelector(".html-toolbar") && document.querySelector(".html-preview-frame")');
    assert.equal(await readFrame(app, 'document.getElementById("out")?.textContent'), 'script ran');
    await app.driver.findElement({ xpath: '//div[@aria-label="HTML view"]/button[text()="Source"]' }).click();
    await app.waitFor('!document.querySelector(".html-preview-frame")');
    await app.driver.findElement({ xpath: '//div[@aria-label="HTML view"]/button[text()="Split"]' }).click();
    await app.waitFor(`document.querySelector(".html-pane.split .html-preview-frame") && document.querySelector(${JSON.stringify(ACTIVE_EDITOR)})?.offsetWidth > 0`);
    await app.driver.findElement({ xpath: '//div[@aria-label="HTML view"]/button[text()="Preview"]' }).click();
  });

  it('keeps a hostile preview away from the program, while its own scripts, alerts and forms work', async () => {
    const key = await app.eval('window.penrik.assetKey');
    const picture = join(dir, 'secret.png');
    writeFileSync(picture, Buffer.from('89504e470d0a1a0a', 'hex'));
    const asset = `penrik-asset://localhost/${encodeURIComponent(picture)}?k=${encodeURIComponent(key)}`;
    const before = await app.eval('JSON.stringify(Object.keys(localStorage).filter((k) => k.startsWith("penrik.")).sort().map((k) => [k, localStorage.getItem(k)]))');
    const hostile = `<!doctype html><html><body>
<h1>Hostile page</h1><h2>Second part</h2>
<form id="f"><input id="name" value="x"><button id="go">Go</button></form>
<button id="alert" onclick="alert('hello from the preview')">Alert</button>
<script>
window.__r = { inline: true, violations: [] };
document.addEventListener('securitypolicyviolation', (e) => window.__r.violations.push(e.violatedDirective.split(' ')[0]));
const r = window.__r;
try { r.parentPenrik = typeof parent.penrik; } catch (e) { r.parentPenrik = 'threw'; }
try { localStorage.setItem('penrik.theme', 'hacked'); r.storage = 'wrote'; } catch (e) { r.storage = 'threw'; }
try { r.idb = typeof indexedDB.open('x'); } catch (e) { r.idb = 'threw'; }
try { document.cookie = 'a=b'; r.cookie = document.cookie; } catch (e) { r.cookie = 'threw'; }
document.getElementById('f').addEventListener('submit', (e) => { e.preventDefault(); r.form = 'handled'; });
const h = window.webkit && window.webkit.messageHandlers && window.webkit.messageHandlers.penrik;
const ask = (message) => h ? h.postMessage(message).then((v) => 'answered ' + v, (e) => 'rejected ' + e) : Promise.resolve('no handler');
Promise.all([
  ask({ c: 'read_text_file', a: JSON.stringify({ path: '/etc/hostname' }) }),
  ask({ t: '${'0'.repeat(64)}', c: 'read_text_file', a: JSON.stringify({ path: '/etc/hostname' }) }),
]).then((v) => { r.bridge = v; });
fetch(${JSON.stringify(asset)}).then((x) => { r.fetch = 'read ' + x.status; }, () => { r.fetch = 'failed'; });
const img = new Image(); img.onload = () => { r.img = 'loaded'; }; img.onerror = () => { r.img = 'failed'; }; img.src = ${JSON.stringify(asset)};
const fr = document.createElement('iframe'); fr.src = ${JSON.stringify(asset)}; document.body.appendChild(fr);
</script></body></html>\n`;
    const file = join(dir, 'hostile.html');
    writeFileSync(file, hostile);
    await openTab(app, file);
    await app.waitFor('document.querySelector(".tab.active .tab-name")?.textContent === "hostile.html"');
    await app.waitFor('document.querySelector(".html-preview-frame")');
    const frame = await app.driver.findElement({ css: '.html-preview-frame' });
    await app.driver.switchTo().frame(frame);
    let r;
    try {
      await waitUntil(
        async () => {
          r = await app.driver.executeScript('return window.__r && window.__r.bridge && window.__r.fetch && window.__r.img ? window.__r : null');
          return r;
        },
        'the fixture to finish',
      );
      await app.driver.findElement({ css: '#go' }).click();
      await waitUntil(async () => (await app.driver.executeScript('return window.__r.form')) === 'handled', 'the form handler');
      await app.driver.findElement({ css: '#alert' }).click();
      const alert = await app.driver.switchTo().alert();
      assert.equal(await alert.getText(), 'hello from the preview');
      await alert.accept();
    } finally {
      await app.driver.switchTo().defaultContent();
    }
    assert.equal(r.inline, true);
    assert.equal(r.parentPenrik, 'threw');
    assert.equal(r.storage, 'threw');
    assert.equal(r.idb, 'threw');
    // WebKit ignores the write in an opaque origin instead of throwing: no cookie either way.
    assert.ok(r.cookie === 'threw' || r.cookie === '', `cookie ${r.cookie}`);
    // A message's answer comes as a rejection whose text is a mark and the packet.
    for (const answer of r.bridge) assert.match(answer, /^rejected (?!Error: \u0001[^e])|^answered e/);
    assert.equal(r.fetch, 'failed');
    assert.equal(r.img, 'failed');
    assert.ok(r.violations.includes('frame-src'), `violations ${r.violations}`);
    const after = await app.eval('JSON.stringify(Object.keys(localStorage).filter((k) => k.startsWith("penrik.")).sort().map((k) => [k, localStorage.getItem(k)]))');
    assert.equal(after, before);

    // Ctrl+wheel over the preview zooms in one step.
    const rect = await app.eval('(() => { const b = document.querySelector(".html-preview-frame").getBoundingClientRect(); return { x: b.x + screenX + b.width / 2, y: b.y + screenY + b.height / 2 }; })()');
    xdotool('mousemove', Math.round(rect.x), Math.round(rect.y));
    await sleep(150);
    xdotool('keydown', 'ctrl', 'click', '4', 'keyup', 'ctrl');
    await app.waitFor('document.querySelector("[aria-label^=\\"Zoom \\"][aria-label$=\\"Click to reset\\"]")?.textContent === "110%"');

    // The outline lists the rendered page's headings (the keys now go to the frame:
    // the status bar's button opens it).
    await app.driver.findElement({ css: '.status-outline-toggle' }).click();
    await app.waitFor('[...document.querySelectorAll(".outline-row .outline-label")].map((e) => e.textContent).join("|") === "Hostile page|Second part"');
    await app.driver.actions().sendKeys(Key.ESCAPE).perform();
  });
});

function editorTextExpr() {
  return `[...document.querySelectorAll(${JSON.stringify(`${ACTIVE_EDITOR} .cm-line`)})].map((l) => l.textContent).join('\\n')`;
}

async function readFrame(app, expression) {
  const frame = await app.driver.findElement({ css: '.html-preview-frame' });
  await app.driver.switchTo().frame(frame);
  try {
    let value;
    await waitUntil(async () => {
      value = await app.driver.executeScript(`try { return ${expression}; } catch (e) { return null; }`);
      return value !== null && value !== 'static';
    }, 'the preview to render');
    return value;
  } finally {
    await app.driver.switchTo().defaultContent();
  }
}
