// The phone layout's Knowledge Base sync in the real program against the stand-in
// Google server: "Connect Google Drive" gets as far as the browser, a sign-in made in
// the desktop layout is shared, the list's "Sync" uploads a new entry, and a mass
// delete stops the run with the guard, whose "Put them back" restores the files.
import { after, before, describe, it } from 'node:test';
import assert from 'node:assert/strict';
import { existsSync, readFileSync, readdirSync, rmSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { startApp, tempDir, trackApps } from './support/app.mjs';
import { sleep, waitUntil } from './support/desktop.mjs';
import { driveFiles, standInBrowser, startFakeGoogle } from './support/google.mjs';

const TABS = 'nav[aria-label="Sections"]';
const DESKTOP_CLIENT = 'desktop-client.apps.example';
const MOBILE_CLIENT = 'phone-client.apps.example';
const ULID_FILE = /^[0-9A-HJKMNP-TV-Z]{26}\.md$/;
const SEEDS = ['seed-1.md', 'seed-2.md', 'seed-3.md', 'seed-4.md'];

function seed(title) {
  return `---\ntitle: ${title}\ntags: [ทดสอบ]\ntype: personal\ncreated: "2025-01-01T08:00:00+07:00"\nupdated: "2025-01-01T08:00:00+07:00"\nstatus: curated\n---\nbody of ${title}\n`;
}

async function tab(app, name) {
  await app.waitFor(`!!document.querySelector('${TABS}')`);
  await app.driver.executeScript(
    `[...document.querySelectorAll('${TABS} button')].find((b) => b.textContent.trim() === arguments[0]).click();`,
    name,
  );
}

const buttonFind = (label) =>
  `[...document.querySelectorAll('button')].find((b) => (b.getAttribute('aria-label') ?? b.textContent.trim()) === ${JSON.stringify(label)} && !b.disabled)`;

async function click(app, label, timeout = 20000) {
  await app.waitFor(`!!(${buttonFind(label)})`, timeout);
  await app.driver.executeScript(`${buttonFind(label)}.click();`);
}

async function layout(app, phone, extra = {}) {
  await app.driver.executeScript(
    `localStorage.setItem("penrik.forceMobile", arguments[0]);
     for (const [k, v] of Object.entries(arguments[1])) localStorage.setItem(k, v);`,
    phone ? 'true' : 'false',
    extra,
  );
  await app.driver.navigate().refresh();
  if (phone) await app.waitFor(`!!document.querySelector('${TABS}')`, 30000);
  else await app.waitFor('document.querySelector(".app-shell")?.dataset.ready === "true"', 30000);
}

/** The Knowledge Base files on the Drive, by name. */
async function driveKb(fake) {
  const out = new Map();
  for (const f of await driveFiles(fake)) if (f.path.startsWith('penrik/kb/')) out.set(f.path.slice('penrik/kb/'.length), f.text);
  return out;
}

describe('the phone Knowledge Base sync', () => {
  const apps = trackApps();
  let fake;
  let app;
  let roots;
  let browser;
  let entry;

  before(async () => {
    fake = await startFakeGoogle();
    await fake.control('/_control/oauth', { clients: { [DESKTOP_CLIENT]: 'desktop-secret', [MOBILE_CLIENT]: null } });
    const dataHome = tempDir('penrik-data-');
    const configHome = tempDir('penrik-config-');
    browser = standInBrowser(dataHome, configHome);
    app = await startApp({
      dataHome,
      env: {
        XDG_CONFIG_HOME: configHome,
        PENRIK_GOOGLE_ORIGIN: fake.origin,
        PENRIK_GOOGLE_DESKTOP_CLIENT_ID: DESKTOP_CLIENT,
        PENRIK_GOOGLE_DESKTOP_CLIENT_SECRET: 'desktop-secret',
        PENRIK_GOOGLE_MOBILE_CLIENT_ID: MOBILE_CLIENT,
      },
    });
    apps.track(app);
    await app.driver.manage().window().setRect({ width: 1000, height: 760 });
    roots = await app.invoke('mobile_roots');
    for (const name of SEEDS) writeFileSync(join(roots.kbRoot, name), seed(name.replace(/\.md$/, '')));
  });
  after(() => fake?.stop());

  it('"Connect Google Drive" opens Google\'s sign-in for the phone client and waits there', async () => {
    await layout(app, true);
    await tab(app, 'Settings');
    await click(app, 'Connect Google Drive');
    await waitUntil(() => existsSync(browser.urls) && readFileSync(browser.urls, 'utf8').trim() !== '', 'the browser to be opened', 20000);
    const url = new URL(readFileSync(browser.urls, 'utf8').trim().split('\n')[0]);
    assert.equal(`${url.origin}${url.pathname}`, `${fake.origin}/o/oauth2/v2/auth`);
    assert.equal(url.searchParams.get('client_id'), MOBILE_CLIENT);
    assert.equal(url.searchParams.get('code_challenge_method'), 'S256');
    await sleep(1000);
    assert.equal(await app.eval('document.querySelector(".m-sync-message")?.textContent'), 'Opening Google sign-in…');
    assert.equal(await app.eval('document.querySelector(".m-sync-section .m-primary").disabled'), true);
    assert.deepEqual([...(await driveKb(fake)).keys()], []);
  });

  it('syncs with the desktop sign-in: the list\'s "Sync" uploads a new entry', async () => {
    // The desktop layout signs in through the browser; its automatic runs stay off.
    await layout(app, false, { 'penrik.sync.autoSync': 'false' });
    await app.driver.findElement({ css: 'aside.ribbon button[aria-label="Settings"]' }).click();
    await app.waitFor('[...document.querySelectorAll(".settings-nav-item")].some((e) => e.textContent.trim() === "Sync")');
    await app.driver.executeScript('[...document.querySelectorAll(".settings-nav-item")].find((e) => e.textContent.trim() === "Sync").click();');
    await app.waitFor('!!document.querySelector("input[aria-label=\\"Google Drive\\"]")');
    await app.driver.findElement({ css: 'input[aria-label="Google Drive"]' }).click();
    await click(app, 'Connect…');
    await app.waitFor('!!document.querySelector(".sync-account b")', 60000);

    // The phone layout shares it; its start run takes the folder up.
    await layout(app, true, { 'penrik.sync.kbSync': 'true' });
    await app.waitFor('Number(localStorage.getItem("penrik.sync.kbLastSyncMs")) > 0', 60000);
    const afterStart = await driveKb(fake);
    assert.deepEqual([...afterStart.keys()].sort(), SEEDS);
    await tab(app, 'Settings');
    await app.waitFor('document.querySelector(".m-sync-title")?.textContent === "Google Drive (connected)"');

    // A new entry, then another one opened, so the new one is neither open nor held.
    await tab(app, 'KB');
    await click(app, 'New entry');
    await app.waitFor('!!document.querySelector(".m-editor input[aria-label=Title]")');
    await app.driver.findElement({ css: '.m-editor input[aria-label=Title]' }).sendKeys('Written on the phone');
    await waitUntil(() => readdirSync(roots.kbRoot).some((n) => ULID_FILE.test(n)), 'the new entry\'s file', 20000);
    entry = readdirSync(roots.kbRoot).find((n) => ULID_FILE.test(n));
    await app.waitFor('document.querySelector(".m-save-state")?.textContent === "Saved"');
    const row = `[...document.querySelectorAll('.kb-row')].find((r) => r.querySelector('.kb-title')?.textContent === 'seed-1')`;
    await app.waitFor(`!!(${row})`);
    await app.driver.executeScript(`${row}.click();`);
    await app.waitFor('document.querySelector(".m-editor")?.textContent.includes("body of seed-1")');
    assert.equal((await driveKb(fake)).has(entry), false);

    await app.driver.executeScript(`document.querySelector('.kb-header button[title="Sync now"]').click();`);
    await waitUntil(async () => (await driveKb(fake)).has(entry), 'the entry on the Drive', 60000);
    await app.waitFor('document.querySelector(".kb-header button[title=\\"Sync now\\"]")?.textContent === "Sync"', 30000);
    const drive = await driveKb(fake);
    assert.equal(drive.get(entry), readFileSync(join(roots.kbRoot, entry), 'utf8'));
    assert.match(drive.get(entry), /^title: .*Written on the phone$/m);
    assert.equal(await app.eval('document.querySelector(".m-toast")?.textContent ?? ""'), '');
  });

  it('stops a mass delete with the guard, and "Put them back" restores the files', async () => {
    const gone = SEEDS.slice(1);
    const bytes = new Map(gone.map((n) => [n, readFileSync(join(roots.kbRoot, n), 'utf8')]));
    // Another program removes three of the five entries.
    for (const n of gone) rmSync(join(roots.kbRoot, n));
    await app.driver.executeScript(`document.querySelector('.kb-header button[title="Sync now"]').click();`);
    await app.waitFor('document.querySelector(".sync-guard h1")?.textContent === "Sync stopped to ask you first"', 60000);
    assert.match(await app.eval('document.querySelector(".sync-guard").textContent'), /It was about to remove/);
    // Nothing was removed from the Drive.
    assert.deepEqual([...(await driveKb(fake)).keys()].sort(), [...SEEDS, entry].sort());

    await click(app, 'Put them back');
    await app.waitFor('!document.querySelector(".sync-guard")');
    await waitUntil(() => gone.every((n) => existsSync(join(roots.kbRoot, n))), 'the files put back', 60000);
    for (const n of gone) assert.equal(readFileSync(join(roots.kbRoot, n), 'utf8'), bytes.get(n), n);
    assert.deepEqual([...(await driveKb(fake)).keys()].sort(), [...SEEDS, entry].sort());
    assert.ok(readdirSync(roots.kbRoot).includes(entry));
  });
});
