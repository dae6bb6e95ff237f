// Pictures in the real program: web content pasted from the X clipboard with its
// pictures downloaded from a local web server, a screenshot pasted into an untitled
// note and moved on its first save, pictures shown in Live mode (with new looks of a
// changed diagram file), the picture bar, the viewer's keys and "Copy image", and
// Save As into another folder copying pictures along.
import { after, before, describe, it } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync, spawn } from 'node:child_process';
import { existsSync, mkdirSync, readdirSync, readFileSync, statSync, writeFileSync } from 'node:fs';
import { createServer } from 'node:http';
import { join } from 'node:path';
import { Key } from 'selenium-webdriver';
import { startApp, tempDir } from './support/app.mjs';
import { answerFileDialog, sleep, stopChild } from './support/desktop.mjs';
import { isPng, png, pngSize } from './support/png.mjs';

const ACTIVE_EDITOR = '.editor-pane:not([hidden]) .cm-content';
const LINE = 'Recognised from a picture 42';


const RED = png(40, 30, () => [200, 30, 30, 255]);
const BLUE = png(16, 16, (x) => [0, 0, 255 - x * 8, 255]);
// Small files with the signatures of their types (served as they are, never drawn).
const JPEG = Buffer.concat([Buffer.from([0xff, 0xd8, 0xff, 0xe0]), Buffer.from('not much of a jpeg')]);
const GIF = Buffer.concat([Buffer.from('GIF89a'), Buffer.from([1, 0, 1, 0, 0, 0, 0, 59])]);

const svg = (w) =>
  `<svg xmlns="http://www.w3.org/2000/svg" width="${w}" height="20" content="&lt;mxfile/&gt;"><rect width="${w}" height="20" fill="#3a6"/></svg>`;

describe('pictures', () => {
  let server;
  let base;
  let app;
  let dir;
  let note;
  before(async () => {
    server = createServer((req, res) => {
      const files = {
        '/a.png': ['image/png', RED],
        '/b.jpg': ['image/jpeg', JPEG],
        '/c.gif': ['image/gif', GIF],
      };
      const f = files[req.url];
      if (f) {
        res.writeHead(200, { 'Content-Type': f[0] });
        res.end(f[1]);
      } else {
        res.writeHead(404, { 'Content-Type': 'text/html' });
        res.end('<html><body>Not found</body></html>');
      }
    });
    await new Promise((r) => server.listen(0, '127.0.0.1', r));
    base = `http://127.0.0.1:${server.address().port}`;

    dir = tempDir('penrik-pictures-');
    note = join(dir, 'note.md');
    mkdirSync(join(dir, 'assets'));
    writeFileSync(join(dir, 'assets', 'blue.png'), BLUE);
    writeFileSync(join(dir, 'd.drawio.svg'), svg(60));
    writeFileSync(
      note,
      `# Note\n\n![Blue square](assets/blue.png)\n\n![Diagram](d.drawio.svg)\n\n![](data:image/png;base64,${RED.toString('base64')})\n\nEnd`,
    );
    app = await startApp({ args: [note], cwd: dir });
    await app.waitFor('document.querySelector(".app-shell")?.dataset.ready === "true"', 30000);
    await app.waitFor(`document.querySelector(${JSON.stringify(ACTIVE_EDITOR)})`, 30000);
  });
  after(async () => {
    await app?.stop();
    server?.close();
  });

  const statusIs = (text) =>
    app.waitFor(`document.querySelector(".status-message")?.textContent === ${JSON.stringify(text)}`, 20000);
  const chord = async (key, shift = false) => {
    let a = app.driver.actions().keyDown(Key.CONTROL);
    if (shift) a = a.keyDown(Key.SHIFT);
    a = a.sendKeys(key);
    if (shift) a = a.keyUp(Key.SHIFT);
    await a.keyUp(Key.CONTROL).perform();
  };
  const toEnd = async () => {
    await app.driver.executeAsyncScript(
      'const done = arguments[0]; requestAnimationFrame(() => requestAnimationFrame(() => setTimeout(done, 250)));',
    );
    await app.driver.executeScript(`document.querySelector(${JSON.stringify(ACTIVE_EDITOR)}).focus()`);
    await chord(Key.END);
  };
  const stamp = () => {
    const s = statSync(note, { bigint: true });
    return `${s.ino}:${s.mtimeNs}`;
  };
  /** Saves the note; the status may still say so from the last save, so the
   *  file itself must change too. */
  const save = async (name) => {
    const before = stamp();
    await chord('s');
    await statusIs(`Saved ${name}`);
    const until = Date.now() + 20000;
    while (stamp() === before) {
      assert.ok(Date.now() < until, `${name} was not written`);
      await sleep(50);
    }
  };
  /** Puts a file on the X clipboard as `type` and keeps xclip serving it. */
  const clip = (type, file) =>
    spawn('xclip', ['-selection', 'clipboard', '-t', type, '-i', file], { stdio: 'ignore' });

  it('pastes web content as Markdown with its pictures saved beside the note', async () => {
    const html = join(dir, 'page.html');
    writeFileSync(
      html,
      '<html><head><title>Page title</title><style>p { color: red }</style></head><body>' +
        `<h1>Web page</h1><p>Some text</p><p><img src="${base}/a.png" alt="alt"></p>` +
        `<p><img src="${base}/b.jpg" alt="b"></p><p><img src="${base}/c.gif" alt="c" onerror="window.__ran = 1"></p>` +
        '</body></html>',
    );
    const xclip = clip('text/html', html);
    try {
      await sleep(300);
      await toEnd();
      await chord('v');
      await statusIs('Pasted web content, 3 image(s) saved');
    } finally {
      stopChild(xclip);
    }
    assert.deepEqual(readdirSync(join(dir, 'assets')).sort(), ['blue.png', 'pasted.gif', 'pasted.jpg', 'pasted.png']);
    assert.ok(readFileSync(join(dir, 'assets', 'pasted.png')).equals(RED));
    assert.ok(readFileSync(join(dir, 'assets', 'pasted.jpg')).equals(JPEG));
    assert.ok(readFileSync(join(dir, 'assets', 'pasted.gif')).equals(GIF));
    assert.equal(await app.eval('window.__ran === undefined'), true);
    await save('note.md');
    const text = readFileSync(note, 'utf8');
    assert.match(
      text,
      /End# Web page\n\nSome text\n\n!\[alt\]\(assets\/pasted\.png\)\n\n!\[b\]\(assets\/pasted\.jpg\)\n\n!\[c\]\(assets\/pasted\.gif\)$/,
    );
    assert.doesNotMatch(text, /color|Page title/);
  });

  it('keeps the address of a picture that could not be fetched', async () => {
    const html = join(dir, 'page2.html');
    writeFileSync(
      html,
      `<p>Again</p><p><img src="${base}/a.png" alt="one"></p><p><img src="${base}/missing.png" alt="gone"></p>` +
        `<p><img src="${base}/c.gif" alt="two"></p>`,
    );
    const xclip = clip('text/html', html);
    try {
      await sleep(300);
      await toEnd();
      await chord('v');
      await statusIs('Pasted web content, 2 image(s) saved, 1 failed');
    } finally {
      stopChild(xclip);
    }
    // The names taken stay untouched: the new files get free variants.
    assert.ok(readFileSync(join(dir, 'assets', 'pasted.png')).equals(RED));
    assert.equal(readdirSync(join(dir, 'assets')).length, 6);
    await save('note.md');
    const text = readFileSync(note, 'utf8');
    assert.ok(text.includes(`![gone](${base}/missing.png)`), text);
    assert.doesNotMatch(text, /!\[one\]\(http/);
  });

  it('shows relative pictures and the new look of a changed diagram file', async () => {
    const src = (alt) =>
      app.eval(`[...document.querySelectorAll('.cm-md-image img')].find((i) => i.alt === ${JSON.stringify(alt)})?.src ?? ''`);
    await app.waitFor(
      `[...document.querySelectorAll('.cm-md-image img')].some((i) => i.alt === 'Blue square' && i.naturalWidth === 16)`,
    );
    assert.match(await src('Blue square'), /^penrik-asset:\/\/localhost\/.*blue\.png/);
    const first = await src('Diagram');
    assert.match(first, /\?v=\d+-\d+&/);

    // Changed by another program: a new stamp from its size after Source, then Live.
    writeFileSync(join(dir, 'd.drawio.svg'), svg(120));
    await app.driver.findElement({ xpath: '//div[@class="mode-switch"]/button[text()="Source"]' }).click();
    await app.driver.findElement({ xpath: '//div[@class="mode-switch"]/button[text()="Live"]' }).click();
    await app.waitFor(`[...document.querySelectorAll('.cm-md-image img')].some((i) => i.alt === 'Diagram' && i.naturalWidth === 120)`);
    const second = await src('Diagram');
    assert.notEqual(second, first);

    // Announced by the page (as the diagram writer does): every shown copy reloads.
    writeFileSync(join(dir, 'd.drawio.svg'), svg(90));
    await app.driver.executeScript(
      `window.dispatchEvent(new CustomEvent('penrik-image-changed', { detail: { path: arguments[0] } }))`,
      join(dir, 'd.drawio.svg'),
    );
    await app.waitFor(`[...document.querySelectorAll('.cm-md-image img')].some((i) => i.alt === 'Diagram' && i.naturalWidth === 90)`);
    assert.notEqual(await src('Diagram'), second);
  });

  it('opens the viewer on a double click and answers its keys; "Copy image" puts a PNG on the clipboard', async () => {
    const blue = await app.driver.findElement({ css: '.cm-md-image img[alt="Blue square"]' });
    await app.driver.actions().doubleClick(blue).perform();
    await app.waitFor('document.querySelector(".diagram-viewer")');
    assert.equal(await app.eval('document.querySelector(".dv-title").textContent'), 'Blue square');
    assert.match(await app.eval('document.querySelector(".dv-counter").textContent'), /^1 \/ \d+$/);
    assert.equal(await app.eval('document.querySelector(".cm-md-image-bar")'), null);
    await app.waitFor('document.querySelector(".dv-pct").textContent === "100%"');
    const press = (key) => app.driver.actions().sendKeys(key).perform();
    await press('+');
    await app.waitFor('document.querySelector(".dv-pct").textContent === "125%"');
    await press('-');
    await press('-');
    await app.waitFor('document.querySelector(".dv-pct").textContent === "80%"');
    await press('0');
    await app.waitFor('document.querySelector(".dv-pct").textContent === "100%"');
    await press(Key.ARROW_RIGHT);
    await app.waitFor('document.querySelector(".dv-counter").textContent.startsWith("2 / ")');
    assert.equal(await app.eval('document.querySelector(".dv-title").textContent'), 'Diagram');
    await press(Key.ARROW_LEFT);
    await app.waitFor('document.querySelector(".dv-title").textContent === "Blue square"');

    await app.driver.findElement({ css: '.diagram-viewer button[title="Copy as image"]' }).click();
    await app.waitFor('document.querySelector(".dv-toast")?.textContent === "Copied as image"');
    const copied = execFileSync('xclip', ['-selection', 'clipboard', '-t', 'image/png', '-o']);
    assert.ok(isPng(copied));
    assert.deepEqual(pngSize(copied), { width: 16, height: 16 });

    await press(Key.ESCAPE);
    await app.waitFor('document.querySelector(".diagram-viewer") === null');
    // The editor has its keys back.
    assert.equal(await app.eval('document.title'), 'note.md - Penrik');
  });

  it('offers the picture bar: Edit alt, Move to ./assets and Remove change the note', async () => {
    const pressPicture = async (css) => {
      await app.driver.findElement({ css }).click();
      await app.waitFor('document.querySelector(".cm-md-image-bar")');
    };
    const link = (text) =>
      app.driver.findElement({ xpath: `//div[@class="cm-md-image-bar"]//button[text()="${text}"]` });

    await pressPicture('.cm-md-image img[alt="Blue square"]');
    assert.equal(await app.eval('document.querySelector(".cm-md-image-bar-name").textContent'), 'blue.png');
    const links = await app.eval(
      '[...document.querySelectorAll(".cm-md-image-bar .cm-md-image-link")].map((b) => b.textContent).join(",")',
    );
    // Text recognition is installed beside the program under test.
    assert.equal(links, 'Zoom,Edit alt,Extract text,Remove');
    await (await link('Edit alt')).click();
    const field = await app.driver.findElement({ css: '.cm-md-image-bar input' });
    await app.waitFor('document.activeElement?.placeholder === "Alt text"');
    await field.sendKeys(Key.chord(Key.CONTROL, 'a'));
    await field.sendKeys('Blue [box]', Key.ENTER);
    await app.waitFor('document.querySelector(".cm-md-image-bar") === null');

    // The embedded picture moves into ./assets.
    await pressPicture('.cm-md-image img[src^="data:"]');
    assert.equal(await app.eval('document.querySelector(".cm-md-image-bar-name").textContent'), '(embedded image)');
    await (await link('Move to ./assets')).click();
    await app.waitFor('![...document.querySelectorAll(".cm-md-image img")].some((i) => i.src.startsWith("data:"))');

    await pressPicture('.cm-md-image img[alt="Diagram"]');
    await (await link('Remove')).click();
    await app.waitFor('document.querySelector(".cm-md-image img[alt=Diagram]") === null');

    await save('note.md');
    const text = readFileSync(note, 'utf8');
    assert.match(text, /!\[Blue box\]\(assets\/blue\.png\)/);
    assert.match(text, /\n!\[\]\(assets\/image\.png\)\n/);
    assert.ok(readFileSync(join(dir, 'assets', 'image.png')).equals(RED));
    assert.doesNotMatch(text, /drawio|data:image/);
  });

  it('extracts the text of a picture into the viewer\'s panel and under the picture', async () => {
    // The page draws a line of text; the test keeps it as a picture beside the note.
    const b64 = await app.driver.executeScript(
      `const canvas = document.createElement('canvas');
       canvas.width = 900; canvas.height = 100;
       const g = canvas.getContext('2d');
       g.fillStyle = '#fff'; g.fillRect(0, 0, 900, 100);
       g.fillStyle = '#111'; g.font = '36px sans-serif'; g.textBaseline = 'middle';
       g.fillText(arguments[0], 30, 50);
       return canvas.toDataURL('image/png').split(',')[1];`,
      LINE,
    );
    writeFileSync(join(dir, 'assets', 'words.png'), Buffer.from(b64, 'base64'));
    await toEnd();
    await app.driver.actions().sendKeys(Key.ENTER, Key.ENTER, '![words](assets/words.png)', Key.ENTER, 'After').perform();
    const words = await app.driver.wait(async () => {
      const found = await app.driver.findElements({ css: '.cm-md-image img[alt="words"]' });
      return found[0];
    }, 10000);

    await app.driver.actions().doubleClick(words).perform();
    await app.waitFor('document.querySelector(".dv-title")?.textContent === "words"');
    const extract = await app.driver.findElement({ css: '.diagram-viewer button[title="Extract the text in this image"]' });
    await app.driver.wait(() => extract.isDisplayed(), 10000);
    await extract.click();
    await app.waitFor(`document.querySelector(".dv-text-body")?.textContent === ${JSON.stringify(LINE)}`, 60000);
    assert.equal(await app.eval('document.querySelector(".dv-text-head .dv-text-label").textContent'), 'Text in this image');
    // Escape closes the panel first, then the viewer.
    await app.driver.actions().sendKeys(Key.ESCAPE).perform();
    await app.waitFor('document.querySelector(".dv-text") === null');
    assert.ok(await app.eval('document.querySelector(".diagram-viewer") !== null'));
    await app.driver.actions().sendKeys(Key.ESCAPE).perform();
    await app.waitFor('document.querySelector(".diagram-viewer") === null');

    await words.click();
    await app.waitFor('document.querySelector(".cm-md-image-bar")');
    await app.driver.findElement({ xpath: '//div[@class="cm-md-image-bar"]//button[text()="Extract text"]' }).click();
    await app.waitFor('document.querySelector(".cm-md-image-bar") === null', 60000);
    await save('note.md');
    assert.match(readFileSync(note, 'utf8'), new RegExp(`!\\[words\\]\\(assets/words\\.png\\)\n\n${LINE}\nAfter$`));
  });

  it('copies pictures along on a Save As into another folder', async () => {
    const other = join(tempDir('penrik-pictures-other-'), 'moved');
    mkdirSync(other);
    await chord('s', true);
    await answerFileDialog('Save File', join(other, 'copy.md'));
    await app.waitFor('document.querySelector(".status-message")?.textContent.startsWith("Saved copy.md")', 20000);
    const status = await app.eval('document.querySelector(".status-message").textContent');
    const copiedNames = readdirSync(join(other, 'assets')).sort();
    assert.equal(status, `Saved copy.md. ${copiedNames.length} image(s) copied to ./assets`);
    assert.ok(copiedNames.includes('blue.png') && copiedNames.includes('pasted.png'));
    assert.ok(readFileSync(join(other, 'assets', 'blue.png')).equals(BLUE));
    const text = readFileSync(join(other, 'copy.md'), 'utf8');
    assert.match(text, /!\[Blue box\]\(assets\/blue\.png\)/);
    // The original note and its pictures stay as they were.
    assert.ok(existsSync(join(dir, 'assets', 'blue.png')));
  });
});

describe('a screenshot pasted into an untitled note', () => {
  let app;
  after(() => app?.stop());

  it('is embedded, and the first save moves it into ./assets', async () => {
    const dir = tempDir('penrik-pictures-new-');
    app = await startApp({ cwd: dir });
    await app.waitFor('document.querySelector(".app-shell")?.dataset.ready === "true"', 30000);
    await app.waitFor(`document.querySelector(${JSON.stringify(ACTIVE_EDITOR)})`, 30000);
    const shot = join(dir, 'shot-source.png');
    writeFileSync(shot, png(24, 12, (x, y) => [x * 10, y * 20, 90, 255]));
    const xclip = spawn('xclip', ['-selection', 'clipboard', '-t', 'image/png', '-i', shot], { stdio: 'ignore' });
    try {
      await sleep(300);
      await app.driver.executeScript(`document.querySelector(${JSON.stringify(ACTIVE_EDITOR)}).focus()`);
      await app.driver.actions().keyDown(Key.CONTROL).sendKeys('v').keyUp(Key.CONTROL).perform();
      await app.waitFor(
        'document.querySelector(".status-message")?.textContent === "Image embedded. It moves to ./assets when you save"',
        20000,
      );
    } finally {
      stopChild(xclip);
    }
    await app.waitFor('document.querySelector(".cm-md-image img")?.src.startsWith("data:image/png;base64,")');
    await app.driver.actions().keyDown(Key.CONTROL).sendKeys('s').keyUp(Key.CONTROL).perform();
    await answerFileDialog('Save File', join(dir, 'shot.md'));
    await app.waitFor(
      'document.querySelector(".status-message")?.textContent === "Saved shot.md. 1 image(s) saved to ./assets"',
      20000,
    );
    assert.equal(readFileSync(join(dir, 'shot.md'), 'utf8'), '![](assets/image.png)');
    const saved = readFileSync(join(dir, 'assets', 'image.png'));
    assert.ok(isPng(saved));
    assert.deepEqual(pngSize(saved), { width: 24, height: 12 });
    await app.waitFor('document.title === "shot.md - Penrik"');
    await app.waitFor('document.querySelector(".cm-md-image img")?.src.startsWith("penrik-asset:")');
  });
});
