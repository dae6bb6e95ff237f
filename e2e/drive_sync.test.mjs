// Google Drive sync in the real program against the stand-in Google server (Drive,
// authorization and token endpoints): the browser sign-in through a stand-in browser
// registered as the default for http and https in private XDG folders, the account
// line, a first sync into penrik/kb, a second profile receiving the notes, Cancel,
// Disconnect, and a refresh refused with invalid_grant.
import { after, before, describe, it } from 'node:test';
import assert from 'node:assert/strict';
import { existsSync, readdirSync, readFileSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { startApp, tempDir, trackApps } from './support/app.mjs';
import { startFakeGoogle as startFake, standInBrowser } from './support/google.mjs';
import { sleep, waitUntil } from './support/desktop.mjs';

const RIBBON = (label) => `aside.ribbon button[aria-label="${label}"]`;
const NOTES = ['one.md', 'two.md', 'three.md', 'four.md', 'ห้า.md', 'six.md'];
const EXPIRED = 'Your Google Drive connection has expired. Connect Google Drive again in Settings, Sync.';

function note(title) {
  return `---\ntitle: ${title}\ntags: []\ntype: personal\ncreated: "2025-01-01T08:00:00+07:00"\nupdated: "2025-01-01T08:00:00+07:00"\nstatus: curated\n---\nbody of ${title}\n`;
}

function findFile(dir, name) {
  for (const e of readdirSync(dir, { withFileTypes: true })) {
    const p = join(dir, e.name);
    if (e.isDirectory()) {
      const found = findFile(p, name);
      if (found) return found;
    } else if (e.name === name) return p;
  }
  return null;
}

async function storeAndReload(app, entries) {
  await app.driver.executeScript(
    'for (const [k, v] of Object.entries(arguments[0])) localStorage.setItem(k, v); setTimeout(() => location.reload(), 0);',
    entries,
  );
  await sleep(1500);
  await app.waitFor('document.querySelector(".app-shell")?.dataset.ready === "true"', 20000);
}

async function clickText(app, selector, text) {
  await app.waitFor(
    `[...document.querySelectorAll(${JSON.stringify(selector)})].some((e) => e.textContent.trim() === ${JSON.stringify(text)} && !e.disabled)`,
    30000,
  );
  await app.driver.executeScript(
    '[...document.querySelectorAll(arguments[0])].find((e) => e.textContent.trim() === arguments[1]).click();',
    selector,
    text,
  );
}

async function openSyncSettings(app) {
  await app.driver.findElement({ css: RIBBON('Settings') }).click();
  await clickText(app, '.settings-nav-item', 'Sync');
  await app.waitFor('!!document.querySelector(".sync-step")');
  // The section asks whether this build has Google once it is drawn; the Drive choice
  // is open once the answer is in (every profile here has it).
  await app.waitFor('document.querySelector("input[aria-label=\\"Google Drive\\"]")?.disabled === false');
}

/** Records every text of the section's Google rows and status line from now on. */
async function record(app) {
  await app.driver.executeScript(`
    window.__texts = [];
    const seen = () => {
      for (const sel of ['.sync-google-message', '.sync-status', '.sync-step button']) {
        for (const e of document.querySelectorAll(sel)) {
          const t = e.textContent;
          if (!window.__texts.includes(t)) window.__texts.push(t);
        }
      }
    };
    new MutationObserver(seen).observe(document.body, { subtree: true, childList: true, characterData: true });`);
}

const texts = (app) => app.eval('window.__texts');

async function profile(fake, kb, device) {
  const dataHome = tempDir('penrik-data-');
  const configHome = tempDir('penrik-config-');
  const browser = standInBrowser(dataHome, configHome);
  const app = await startApp({
    dataHome,
    env: {
      XDG_CONFIG_HOME: configHome,
      PENRIK_GOOGLE_ORIGIN: fake.origin,
      PENRIK_GOOGLE_DESKTOP_CLIENT_ID: 'test-client.apps.example',
      PENRIK_GOOGLE_DESKTOP_CLIENT_SECRET: 'test-secret',
    },
  });
  await app.waitFor('document.querySelector(".app-shell")?.dataset.ready === "true"', 20000);
  await storeAndReload(app, { 'penrik.kb.root': kb, 'penrik.sync.device': device, 'penrik.sync.autoSync': 'false' });
  return { app, browser, dataHome };
}

async function connect(app) {
  await app.driver.findElement({ css: 'input[aria-label="Google Drive"]' }).click();
  await record(app);
  await clickText(app, '.sync-step button', 'Connect…');
  await app.waitFor('!!document.querySelector(".sync-account b")', 60000);
  return app.eval('document.querySelector(".sync-account").textContent');
}

describe('Drive sync and the Google sign-in', () => {
  let fake;
  const apps = trackApps();
  before(async () => {
    fake = await startFake();
    await fake.control('/_control/oauth', { clients: { 'test-client.apps.example': 'test-secret' }, expiresIn: 30 });
  });
  after(() => {
    fake?.stop();
  });

  it('connects through the browser, syncs both profiles, cancels, disconnects and expires', async () => {
    const kbA = tempDir('penrik-kbA-');
    const kbB = tempDir('penrik-kbB-');
    for (const n of NOTES) writeFileSync(join(kbA, n), note(n.replace(/\.md$/, '')));

    const A = await profile(fake, kbA, 'Alpha');
    apps.track(A.app);
    await openSyncSettings(A.app);
    const drive = await A.app.eval('document.querySelector("input[aria-label=\\"Google Drive\\"]").closest("label").textContent');
    assert.match(drive, /Your own Drive account/);
    const account = await connect(A.app);
    assert.equal(account, 'Syncing with test.user@example.com');
    assert.equal(await A.app.eval('document.querySelector(".sync-account b").title'), 'Test User');
    const seen = await texts(A.app);
    assert.ok(seen.includes('Connected to Google Drive ✓'), JSON.stringify(seen));
    assert.ok(seen.includes('Waiting…') && seen.includes('Cancel'), JSON.stringify(seen));
    assert.match(readFileSync(A.browser.pages, 'utf8'), /✓ Connected to Penrik/);
    assert.equal(await A.app.eval('document.querySelector(".sync-google-state").textContent'), 'Connected');

    // The switch, then "Sync now": six notes into penrik/kb of the Drive.
    await A.app.driver.findElement({ css: '.sync-step input[role=switch]' }).click();
    await record(A.app);
    await clickText(A.app, '.sync-now-row button', 'Sync now');
    await A.app.waitFor('window.__texts.includes("↑6")', 90000);
    const items = await fake.control('/_control/items');
    const list = Array.isArray(items) ? items : (items.items ?? []);
    const byId = new Map(list.map((i) => [i.id, i]));
    const pathOf = (i) => {
      const parts = [];
      for (let at = i; at; at = byId.get(at.parents?.[0])) parts.unshift(at.name);
      return parts.join('/');
    };
    const files = list.filter((i) => !i.trashed && i.mimeType !== 'application/vnd.google-apps.folder' && !i.name.startsWith('.penrik-'));
    assert.deepEqual(files.map(pathOf).sort(), NOTES.map((n) => `penrik/kb/${n}`).sort());

    // Profile B, connected to the same account, receives them.
    const B = await profile(fake, kbB, 'Beta');
    apps.track(B.app);
    await openSyncSettings(B.app);
    await connect(B.app);
    await B.app.driver.findElement({ css: '.sync-step input[role=switch]' }).click();
    await record(B.app);
    await clickText(B.app, '.sync-now-row button', 'Sync now');
    await B.app.waitFor('window.__texts.includes("↓6")', 90000);
    assert.deepEqual(readdirSync(kbB).sort(), [...NOTES].sort());

    // Disconnect removes the token file and the cached account.
    const tokenB = findFile(B.dataHome, 'google-token.json');
    assert.ok(tokenB);
    await clickText(B.app, '.sync-step button', 'Disconnect');
    await B.app.waitFor('document.querySelector(".sync-google-message")?.textContent === "Disconnected."');
    assert.equal(existsSync(tokenB), false);
    assert.equal(await B.app.eval('localStorage.getItem("penrik.sync.googleAccount")'), null);
    assert.equal(await B.app.eval('!!document.querySelector(".sync-account")'), false);
    assert.equal(await B.app.eval('document.querySelector(".sync-google-state").textContent'), 'Not connected');

    // A browser that never comes back: Cancel.
    writeFileSync(B.browser.hold, '');
    await clickText(B.app, '.sync-step button', 'Connect…');
    await clickText(B.app, '.sync-step button', 'Cancel');
    await B.app.waitFor('document.querySelector(".sync-google-message")?.textContent === "Sign-in cancelled."', 30000);
    assert.equal(await B.app.eval('!!document.querySelector(".sync-step button.modal-primary")'), true);

    // A refresh answered invalid_grant: the next run fails and the section reads "Not connected".
    const tokenA = findFile(A.dataHome, 'google-token.json');
    const refreshToken = JSON.parse(readFileSync(tokenA, 'utf8')).refreshToken;
    assert.ok(refreshToken);
    await fake.control('/_control/oauth', { revoke: [refreshToken] });
    // Tokens live 30 s here, inside the renewal margin: every run renews first.
    await record(A.app);
    await clickText(A.app, '.sync-now-row button', 'Sync now');
    await A.app.waitFor(`window.__texts.includes(${JSON.stringify('Error: ' + EXPIRED)})`, 60000);
    await A.app.waitFor('document.querySelector(".sync-google-state")?.textContent === "Not connected"', 30000);
    assert.equal(await A.app.eval('!!document.querySelector(".sync-account")'), false);
    assert.equal(existsSync(tokenA), false);
  });
});
