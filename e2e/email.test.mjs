// E-mail files in the real program: an .eml and a .msg open read-only with their
// facts; attachments save their exact bytes through the save dialog, a program asks
// first; a hostile message runs nothing and loads nothing from the web until the
// reader shows its web pictures, and then only pictures.
import { after, before, describe, it } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { existsSync, readFileSync, readdirSync, writeFileSync } from 'node:fs';
import { createServer } from 'node:http';
import { join } from 'node:path';
import { startApp, tempDir } from './support/app.mjs';
import { answerFileDialog, processesOf, sleep, waitUntil } from './support/desktop.mjs';

const FIXTURES = new URL('./fixtures/email/', import.meta.url);
const fixture = (name) => readFileSync(new URL(name, FIXTURES));

function dialogShown(title) {
  try {
    execFileSync('xdotool', ['search', '--onlyvisible', '--name', `^${title}$`], { encoding: 'utf8' });
    return true;
  } catch {
    return false;
  }
}

const text = (app, css) => app.eval(`document.querySelector(${JSON.stringify(css)})?.textContent ?? null`);
const texts = (app, css) => app.eval(`[...document.querySelectorAll(${JSON.stringify(css)})].map((e) => e.textContent)`);
const waitForStatus = (app, t) =>
  app.waitFor(`document.querySelector(".status-message")?.textContent === ${JSON.stringify(t)}`, 20000);

async function clickButton(app, label, within = '.email-view') {
  const el = await app.driver.findElement({
    xpath: `//*[contains(concat(' ', @class, ' '), ' ${within.slice(1)} ')]//button[normalize-space(.)=${JSON.stringify(label)}]`,
  });
  await el.click();
}

async function saveButtonOf(app, filename) {
  return app.driver.findElement({
    xpath: `//li[contains(@class,'email-attachment')][.//span[@class='email-file-name' and text()=${JSON.stringify(filename)}]]//button[normalize-space(.)='Save…']`,
  });
}

/** A web server on 127.0.0.1 that records every path asked of it. */
function recordingServer() {
  const paths = [];
  const png = Buffer.from(
    'iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mP8z8DwHwAFBQIAX8jx0gAAAABJRU5ErkJggg==',
    'base64',
  );
  const server = createServer((req, res) => {
    paths.push(req.url);
    res.writeHead(200, { 'Content-Type': req.url.endsWith('.png') ? 'image/png' : 'text/plain' });
    res.end(req.url.endsWith('.png') ? png : 'x');
  });
  return new Promise((resolve) => {
    server.listen(0, '127.0.0.1', () => resolve({ server, paths, host: `127.0.0.1:${server.address().port}` }));
  });
}

describe('e-mail files', () => {
  const apps = [];
  const dataHomes = new Set();
  let web;
  const start = async (options) => {
    const app = await startApp(options);
    apps.push(app);
    dataHomes.add(app.dataHome);
    await app.waitFor('document.querySelector(".app-shell")?.dataset.ready === "true"', 20000);
    return app;
  };
  before(async () => {
    web = await recordingServer();
  });
  after(async () => {
    for (const app of apps) await app.stop();
    for (const dataHome of dataHomes) {
      for (const pid of processesOf(dataHome, 'penrik')) process.kill(pid, 'SIGKILL');
    }
    web?.server.close();
  });

  it('opens an .eml read-only with its facts, saves attachments exactly and asks before a program', async () => {
    const dir = tempDir('penrik-mail-');
    const file = join(dir, 'mail.eml');
    writeFileSync(file, fixture('mail.eml').toString('latin1').replaceAll('SERVER', web.host), 'latin1');
    const app = await start({ args: ['mail.eml'], cwd: dir });
    await app.waitFor('document.querySelector(".email-subject")', 20000);

    assert.equal(await text(app, '.email-subject'), 'Quarterly report | draft ![](https://tracker.example/s.png)');
    assert.equal(await text(app, '.email-badge-readonly'), 'Read-only · .eml');
    assert.equal(await text(app, '.email-initials'), 'JD');
    assert.equal(await text(app, '.email-sender-name'), 'Jane Doe');
    assert.equal(await text(app, '.email-sender-address'), 'jane.doe@example.com');
    assert.equal(
      await app.eval('document.querySelector(".email-date").title'),
      'Tue, 02 Jan 2024 09:30:00 +0900',
    );
    assert.match(await text(app, '.email-date-extra'), /^UTC[+-]\d\d:\d\d · /);

    // Seven To addresses and one Cc: three To chips, the Cc chip, "+4 more".
    assert.equal((await texts(app, '.email-chip')).length, 4);
    assert.equal(await text(app, '.email-more'), '+4 more');
    await clickButton(app, '+4 more');
    assert.equal((await texts(app, '.email-chip')).length, 8);
    assert.equal(await text(app, '.email-more'), 'Show less');

    assert.deepEqual(await texts(app, '.email-pill'), ['✗ SPF', '✓ DKIM', '– DMARC']);
    assert.equal(await text(app, '.email-failed'), '1 check failed');
    const sha = execFileSync('sha256sum', [file], { encoding: 'utf8' }).split(' ')[0];
    assert.equal(await app.eval('document.querySelector(".email-sha").dataset.sha256'), sha);
    assert.equal(await text(app, '.email-sha'), `SHA-256 ${sha.slice(0, 8)}…${sha.slice(-8)}`);

    // The pictures the body shows are not listed; img1 (the body shows img10) is.
    assert.deepEqual(await texts(app, '.email-file-name'), ['img1.png', 'report.pdf', 'setup.exe', 'forwarded.eml']);
    assert.equal(await text(app, '.email-show-images'), 'Show 2 web images');
    await app.waitFor(
      '[...(document.querySelector("iframe.email-body")?.contentDocument?.querySelectorAll("img[src^=\'blob:\']") ?? [])].filter((i) => i.complete && i.naturalWidth > 0).length === 2',
    );
    assert.equal(await app.eval('document.querySelector("iframe.email-body").getAttribute("sandbox")'), 'allow-same-origin');

    // A link whose text names another domain asks with a warning; declining opens nothing.
    await app.waitFor('document.querySelector("iframe.email-body")?.dataset.ready === "true"');
    await app.driver.switchTo().frame(await app.driver.findElement({ css: 'iframe.email-body' }));
    await (await app.driver.findElement({ xpath: "//a[text()='https://bank.example.com/login']" })).click();
    await app.driver.switchTo().defaultContent();
    await app.waitFor('document.querySelector(".prompt-label")?.textContent === "This link does not go where it says"');
    assert.equal(
      await text(app, '.prompt-detail'),
      'The text says “https://bank.example.com/login”, but the link goes to evil.example.net:\nhttps://evil.example.net/login',
    );
    assert.equal(await text(app, '.modal-primary.modal-danger'), 'Open in browser');
    await clickButton(app, 'Cancel', '.prompt-actions');
    await app.waitFor('!document.querySelector(".prompt-label")');

    // A program asks first; declining saves nothing.
    const before = readdirSync(dir).sort();
    await (await saveButtonOf(app, 'setup.exe')).click();
    await app.waitFor('document.querySelector(".prompt-label")?.textContent === "setup.exe can run programs on this computer"');
    assert.equal(await text(app, '.modal-primary.modal-danger'), 'Save anyway');
    await clickButton(app, 'Cancel', '.prompt-actions');
    await sleep(1500);
    assert.equal(dialogShown('Save File'), false);
    assert.deepEqual(readdirSync(dir).sort(), before);

    // A PDF goes through the save dialog and keeps its exact bytes.
    await (await saveButtonOf(app, 'report.pdf')).click();
    const target = join(dir, 'copy of report.pdf');
    await answerFileDialog('Save File', target);
    await waitForStatus(app, 'Saved copy of report.pdf');
    const want = JSON.parse(readFileSync(new URL('reference.json', FIXTURES), 'utf8'))['mail.eml'].attachments.find(
      (a) => a.filename === 'report.pdf',
    );
    const got = execFileSync('sha256sum', [target], { encoding: 'utf8' }).split(' ')[0];
    assert.equal(got, want.sha256);
    assert.equal(readFileSync(file).length > 0, true);

    // Saving the tab never writes to the e-mail file.
    const original = readFileSync(file);
    await app.driver.actions().keyDown('\uE009').sendKeys('s').keyUp('\uE009').perform();
    await waitForStatus(app, 'Emails open read-only. Use Convert to note to make a copy you can edit');
    assert.deepEqual(readFileSync(file), original);
  });

  // The hostile content at the start of the body, and after a long lead, so that it
  // reaches the frame in the parts added after the frame's first showing.
  for (const [where, lead] of [['', ''], [' after a long lead', '<p>lead</p>'.repeat(300)]]) {
    it(`runs nothing and loads nothing from the web in a hostile message${where} until its web pictures are shown`, async () => {
      const dir = tempDir('penrik-mail-');
      const victim = join(dir, 'victim.txt');
      writeFileSync(victim, 'keep me');
      writeFileSync(
        join(dir, 'hostile.eml'),
        fixture('hostile.eml').toString('latin1').replaceAll('SERVER', web.host).replaceAll('VICTIM', victim).replace('<body>', `<body>${lead}`),
        'latin1',
      );
      web.paths.length = 0;
      const app = await start({ args: ['hostile.eml'], cwd: dir });
      await app.waitFor(
        'document.querySelector("iframe.email-body")?.dataset.ready === "true" && document.querySelector("iframe.email-body").contentDocument.body.textContent.includes("Click me")',
        20000,
      );
      await sleep(2000);
      const frameHtml = await app.eval('document.querySelector("iframe.email-body").contentDocument.documentElement.outerHTML');
      assert.doesNotMatch(frameHtml, /<script|<form|<iframe|<object|<embed|<base|<link|onerror|onclick|javascript:/i);
      assert.deepEqual(web.paths, [], 'no request before the web pictures are shown');
      assert.equal(await text(app, '.email-show-images'), 'Show 2 web images');

      // Clicking inside the frame runs no handler; a relative link only says why not.
      await app.driver.switchTo().frame(await app.driver.findElement({ css: 'iframe.email-body' }));
      await (await app.driver.findElement({ css: '#first' })).click();
      await (await app.driver.findElement({ xpath: "//a[text()='relative']" })).click();
      await app.driver.switchTo().defaultContent();
      await waitForStatus(app, 'This link cannot be opened from an email (only web and mail links can)');
      assert.notEqual(await app.eval('document.title'), 'PWNED');
      assert.equal(readFileSync(victim, 'utf8'), 'keep me');
      assert.deepEqual(web.paths, []);

      await clickButton(app, 'Show 2 web images');
      await waitUntil(() => web.paths.includes('/pic1.png') && web.paths.includes('/pic2.png'), 'the web pictures', 15000);
      await sleep(2000);
      // Pictures only: what the message names as pictures (its img elements, and the
      // pictures of its styles and SVG), never fonts, style sheets, frames or media.
      const pictures = new Set(['/pic1.png', '/pic2.png', '/bg.png', '/inline-bg.png', '/svgimage.png', '/poster.png']);
      assert.deepEqual(
        web.paths.filter((p) => !pictures.has(p)),
        [],
        `requests: ${web.paths.join(', ')}`,
      );
      assert.equal(await app.eval('document.querySelector(".email-show-images")'), null);
      assert.match(await text(app, '.email-safety-note'), /web images on for this email/);
      assert.equal(readFileSync(victim, 'utf8'), 'keep me');
      assert.notEqual(await app.eval('document.title'), 'PWNED');
    });
  }

  it('opens an Outlook message with its code page, recipients and hidden pictures', async () => {
    const dir = tempDir('penrik-mail-');
    writeFileSync(join(dir, 'outlook.msg'), fixture('outlook.msg'));
    const app = await start({ args: ['outlook.msg'], cwd: dir });
    await app.waitFor('document.querySelector(".email-subject")', 20000);
    assert.equal(await text(app, '.email-subject'), 'รายงาน | Thai report');
    assert.equal(await text(app, '.email-badge-readonly'), 'Read-only · Outlook .msg');
    assert.deepEqual(await texts(app, '.email-pill'), ['✓ SPF', '✗ DKIM', '✓ DMARC']);
    assert.deepEqual(await texts(app, '.email-file-name'), ['report.pdf', 'message-3.msg']);
    await app.waitFor(
      'document.querySelector("iframe.email-body")?.contentDocument?.body?.textContent.includes("สวัสดีครับ ทุกคน")',
    );
    assert.equal(
      await app.eval('document.querySelector("iframe.email-body").contentDocument.querySelectorAll("img[src^=\'blob:\']").length'),
      1,
    );
  });

  // The note's body and pictures come from the page's picture helpers; until they
  // convert and save, this check waits for them.
  it('converts a message to a note beside it, pictures in assets, nothing loading from the web', async () => {
    const { marked } = await import('marked');
    const dir = tempDir('penrik-mail-');
    const file = join(dir, 'mail.eml');
    writeFileSync(file, fixture('mail.eml').toString('latin1').replaceAll('SERVER', web.host), 'latin1');
    const original = readFileSync(file);
    const app = await start({ args: ['mail.eml'], cwd: dir });
    await app.waitFor('document.querySelector(".email-convert")', 20000);
    await clickButton(app, 'Convert to note');
    await answerFileDialog('Save File', join(dir, 'mail.md'));
    await waitForStatus(app, 'Saved mail.md. The email file is unchanged');
    await app.waitFor('document.querySelector(".tab.active .tab-name")?.textContent === "mail.md"');
    const note = readFileSync(join(dir, 'mail.md'), 'utf8');
    assert.match(note, /^# Quarterly report \| draft /);
    assert.match(note, /\n\| Original \| \[mail\.eml\]\(<mail\.eml>\) \|\n/);
    assert.match(note, new RegExp(`\\| SHA-256 \\| \`${execFileSync('sha256sum', [file], { encoding: 'utf8' }).split(' ')[0]}\` \\|`));
    assert.match(note, /- report\.pdf \(\d+ B, in the original email\)/);
    assert.doesNotMatch(note, /\n\n\n/);
    assert.equal(readdirSync(join(dir, 'assets')).length, 3);
    const sources = [];
    marked.walkTokens(marked.lexer(note), (t) => t.type === 'image' && sources.push(t.href));
    assert.equal(sources.filter((s) => /^(https?:)?\/\//i.test(s)).length, 0);
    assert.equal(sources.filter((s) => s.startsWith('assets/')).length, 3);
    assert.deepEqual(readFileSync(file), original);
  });

  it('shows why a .msg that is no Outlook message cannot be read', async () => {
    const dir = tempDir('penrik-mail-');
    writeFileSync(join(dir, 'fake.msg'), fixture('thai.eml'));
    const app = await start({ args: ['fake.msg'], cwd: dir });
    await app.waitFor('document.querySelector(".email-error")', 20000);
    assert.equal(await text(app, '.email-error h2'), 'Could not open this email');
    assert.equal(await text(app, '.email-error-message'), 'This .msg file is not an Outlook message.');
    assert.equal(existsSync(join(dir, 'fake.msg')), true);
  });
});
