// The clipboard shortcuts in the real program (xdotool, xclip), a shortcut another
// program holds, and the toolbar's "QR code" read back with zbarimg.
import { after, describe, it } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { tempDir } from './support/app.mjs';
import { startPeer, stopChild, xdotool } from './support/desktop.mjs';
import {
  click,
  frames,
  saidOnce,
  sessionTabs,
  setClipboard,
  RED,
  start,
  stopAll,
} from './capture_support.mjs';

after(() => stopAll());

describe('capture shortcuts', () => {
  it('Ctrl+Alt+N makes a note of the clipboard\'s text, or of its picture', async () => {
    const app = await start();
    setClipboard('captured by a shortcut');
    xdotool('key', 'ctrl+alt+n');
    await sessionTabs(app, (tabs) => tabs.some((t) => /^new-\d+\.md$/.test(t.name) && t.content === 'captured by a shortcut'), 'the text note');
    await saidOnce(app, 'Captured clipboard to new-1.md');

    const dir = tempDir('penrik-capture-');
    writeFileSync(join(dir, 'red.png'), RED);
    execFileSync('xclip', ['-selection', 'clipboard', '-t', 'image/png', '-i', join(dir, 'red.png')], {
      stdio: ['ignore', 'ignore', 'ignore'],
    });
    xdotool('key', 'ctrl+alt+n');
    const tabs = await sessionTabs(
      app,
      (list) => list.some((t) => /^!\[\]\(data:image\/png;base64,[A-Za-z0-9+/=]+\)\n$/.test(t.content ?? '')),
      'the picture note',
    );
    const note = tabs.find((t) => (t.content ?? '').startsWith('![](data:image/png'));
    const bytes = Buffer.from(/base64,([^)]+)\)/.exec(note.content)[1], 'base64');
    assert.deepEqual(bytes.subarray(0, 8), RED.subarray(0, 8));
    await saidOnce(app, `Started ${note.name} with 1 picture from the clipboard`);
  });

  it('a shortcut another program holds is named in the status line and under its field', async () => {
    await stopAll();
    const holder = await startPeer(['grab', '<Ctrl><Alt>N']);
    try {
      const app = await start();
      await click(app, 'Settings', 'aside.ribbon');
      await app.waitFor('document.querySelector(".settings-content")?.textContent.includes("Another app already uses this shortcut. Choose a different one.")');
      const card = await app.eval(
        '[...document.querySelectorAll(".settings-card")].find((c) => c.textContent.includes("Another app already uses"))?.textContent ?? ""',
      );
      assert.match(card, /^Start a new note/);
      // Turned off and on again, the shortcuts are registered again and the status line says it.
      const toggle = await app.driver.findElement({ css: '.settings-modal input[role="switch"]' });
      await toggle.click();
      await frames(app);
      await app.waitFor('!document.querySelector(".settings-content").textContent.includes("Another app already uses")');
      await toggle.click();
      await saidOnce(app, 'Capture hotkey already in use: new');
      await app.waitFor('document.querySelector(".settings-content").textContent.includes("Another app already uses")');
    } finally {
      stopChild(holder);
    }
  });
});

describe('the QR code', () => {
  it('"QR code" in a saved note inserts a PromptPay picture that scans back; "Copy image" copies it', async (t) => {
    const dir = tempDir('penrik-qr-');
    writeFileSync(join(dir, 'pay.md'), 'Pay here:\n');
    const app = await start({ args: [join(dir, 'pay.md')] });
    const hasButton = await app.eval('!!document.querySelector(\'button[title="QR code"], button[aria-label="QR code"]\')');
    if (!hasButton) {
      t.skip('waits for the formatting toolbar\'s "QR code" button');
      return;
    }
    await (await app.driver.findElement({ css: 'button[title="QR code"], button[aria-label="QR code"]' })).click();
    await app.waitFor('document.body.textContent.includes("Create a QR code")');
    await click(app, 'PromptPay');
    const number = await app.driver.findElement({ css: 'input[placeholder="089-999-9999"]' });
    await number.clear();
    await number.sendKeys('089-999-9999');
    await (await app.driver.findElement({ css: 'input[placeholder="e.g. 1250.00"]' })).sendKeys('1,250');
    await click(app, 'Insert into note');
    await saidOnce(app, 'Inserted QR code into ./assets');
    const file = join(dir, 'assets', 'qr-promptpay-0899999999.png');
    const expected = '00020101021229370016A000000677010111011300668999999995802TH530376454071250.0063047FC1';
    const scan = (path) => execFileSync('zbarimg', ['--raw', '-q', path], { encoding: 'utf8', stdio: ['ignore', 'pipe', 'ignore'] }).trim();
    assert.equal(scan(file), expected);

    await (await app.driver.findElement({ css: 'button[title="QR code"], button[aria-label="QR code"]' })).click();
    await app.waitFor('document.body.textContent.includes("Create a QR code")');
    await (await app.driver.findElement({ css: 'input[placeholder="e.g. 1250.00"]' })).sendKeys('1,250');
    await click(app, 'Copy image');
    await saidOnce(app, 'Copied the QR code image');
    const copied = join(dir, 'copied.png');
    writeFileSync(copied, execFileSync('xclip', ['-selection', 'clipboard', '-t', 'image/png', '-o'], { timeout: 5000 }));
    assert.equal(scan(copied), expected);
  });
});
