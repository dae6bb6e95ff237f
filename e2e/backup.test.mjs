// Backups in the real program: a password-protected backup saved and restored into a
// fresh profile (and opened by an independent unsealer), a wrong password, the
// automatic backups with their rotation and chip, the automatic-backup password in
// the keyring (gnome-keyring on a private session bus) and on a bus without one,
// and a close while an automatic backup runs.
import { after, describe, it } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync, spawn } from 'node:child_process';
import { randomBytes } from 'node:crypto';
import { existsSync, mkdirSync, readdirSync, readFileSync, statSync, utimesSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { tempDir, trackApps } from './support/app.mjs';
import { answerFileDialog, answerFolderDialog, processAlive, processesOf, sessionText, sleep, waitUntil } from './support/desktop.mjs';

const XCHECK = new URL('../tests/backup/xcheck.py', import.meta.url).pathname;
const KEYRING_PASSWORD = 'e2e-login';

// The programs end before the buses and keyrings they use.
const apps = trackApps();
const children = [];
after(() => {
  for (const c of children) if (c.exitCode === null) c.kill('SIGTERM');
});

/** A session bus of its own (no services started on demand), with an unlocked keyring when asked. */
async function privateBus(withKeyring) {
  const dir = tempDir('penrik-bus-');
  const run = join(dir, 'run');
  mkdirSync(run, { mode: 0o700 });
  mkdirSync(join(dir, 'home'));
  writeFileSync(
    join(dir, 'bus.conf'),
    `<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig><type>session</type><listen>unix:dir=${run}</listen><auth>EXTERNAL</auth>
<policy context="default"><allow send_destination="*" eavesdrop="true"/><allow eavesdrop="true"/><allow own="*"/></policy>
</busconfig>\n`,
  );
  const bus = spawn('dbus-daemon', [`--config-file=${join(dir, 'bus.conf')}`, '--nofork', '--print-address'], {
    stdio: ['ignore', 'pipe', 'ignore'],
  });
  children.push(bus);
  const address = await new Promise((resolve, reject) => {
    let out = '';
    bus.stdout.on('data', (d) => {
      out += d;
      if (out.includes('\n')) resolve(out.split('\n')[0]);
    });
    bus.once('exit', () => reject(new Error('dbus-daemon ended')));
  });
  const env = { ...process.env, DBUS_SESSION_BUS_ADDRESS: address, HOME: join(dir, 'home'), XDG_DATA_HOME: join(dir, 'keyring-data'), XDG_RUNTIME_DIR: run };
  if (withKeyring) {
    const keyring = spawn('gnome-keyring-daemon', ['--foreground', '--unlock', '--components=secrets'], {
      env,
      stdio: ['pipe', 'ignore', 'ignore'],
    });
    children.push(keyring);
    keyring.stdin.end(KEYRING_PASSWORD);
    await waitUntil(() => {
      try {
        return execFileSync(
          'dbus-send',
          ['--session', '--print-reply', '--dest=org.freedesktop.DBus', '/org/freedesktop/DBus', 'org.freedesktop.DBus.NameHasOwner', 'string:org.freedesktop.secrets'],
          { env, encoding: 'utf8' },
        ).includes('boolean true');
      } catch {
        return false;
      }
    }, 'the keyring on the bus');
  }
  return { address, env };
}

async function start(bus, options = {}) {
  const app = await apps.start({ ...options, env: { DBUS_SESSION_BUS_ADDRESS: bus.address, ...(options.env ?? {}) } });
  await app.waitFor('document.querySelector(".app-shell")?.dataset.ready === "true"', 20000);
  // Every text the status line shows, so a short one is never missed between two looks.
  await app.driver.executeScript(`
    window.__statuses = [];
    const el = document.querySelector('.status-message');
    new MutationObserver(() => window.__statuses.push(el.textContent)).observe(el, { childList: true, characterData: true, subtree: true });`);
  return app;
}

const frames = (app) =>
  app.driver.executeAsyncScript(
    'const done = arguments[0]; requestAnimationFrame(() => requestAnimationFrame(() => setTimeout(done, 50)));',
  );

async function waitForStatus(app, text, timeoutMs = 30000) {
  await app.waitFor(`window.__statuses.includes(${JSON.stringify(text)}) || document.querySelector('.status-message').textContent === ${JSON.stringify(text)}`, timeoutMs);
}

/** Clicks the button with exactly this text (or accessible label) inside `within`. */
async function click(app, name, within = 'body') {
  const find = `[...document.querySelectorAll(${JSON.stringify(within)} + ' button')].find((b) => !b.disabled && (b.getAttribute('aria-label') ?? b.textContent.trim()) === ${JSON.stringify(name)})`;
  await app.waitFor(`!!(${find})`);
  await (await app.driver.executeScript(`return ${find};`)).click();
  await frames(app);
}

async function switchOn(app, label) {
  const find = `[...document.querySelectorAll('.settings-modal label.settings-switch')].find((l) => l.textContent.trim() === ${JSON.stringify(label)})?.querySelector('input')`;
  await app.waitFor(`!!(${find})`);
  if (!(await app.eval(`${find}.checked`))) await (await app.driver.executeScript(`return ${find};`)).click();
  await frames(app);
}

async function openBackupSection(app) {
  await click(app, 'Settings', 'aside.ribbon');
  await app.waitFor('document.querySelector(".settings-modal")');
  await click(app, 'Backup & Restore', '.settings-nav');
  await app.waitFor('document.querySelector(".backup-section")');
}

/** Sets page storage and loads the page again (the folder chooser cannot be scripted here). */
async function storeAndReload(app, prefs) {
  await app.driver.executeScript(
    'for (const [k, v] of Object.entries(arguments[0])) localStorage.setItem(k, v); setTimeout(() => location.reload(), 0);',
    prefs,
  );
  await sleep(1500);
  await app.waitFor('document.querySelector(".app-shell")?.dataset.ready === "true"', 20000);
  await app.driver.executeScript(`
    window.__statuses = [];
    const el = document.querySelector('.status-message');
    new MutationObserver(() => window.__statuses.push(el.textContent)).observe(el, { childList: true, characterData: true, subtree: true });`);
}

const backupNames = (dir) => readdirSync(dir).filter((f) => f.startsWith('penrik-backup-')).sort();

/** Files below a folder with their bytes and modification times in ms. */
function tree(dir, base = dir, out = {}) {
  for (const name of readdirSync(dir)) {
    const p = join(dir, name);
    const st = statSync(p);
    if (st.isDirectory()) tree(p, base, out);
    else out[p.slice(base.length + 1)] = { bytes: readFileSync(p).toString('base64'), mtimeMs: Math.floor(st.mtimeMs) };
  }
  return out;
}

function knowledgeBase() {
  const kb = tempDir('penrik-kb-');
  mkdirSync(join(kb, 'ไทย sub'), { recursive: true });
  const files = {
    'a.md': '---\ntitle: A\n---\nfirst\n',
    'ไทย sub/บันทึก.md': 'ภาษาไทย\n',
    'picture.png': randomBytes(3000),
  };
  let t = 1_700_000_000_123;
  for (const [rel, data] of Object.entries(files)) {
    writeFileSync(join(kb, rel), data);
    t += 1111;
    utimesSync(join(kb, rel), new Date(t), new Date(t));
  }
  return kb;
}

describe('a password-protected backup file', () => {
  it('saves, opens with the unsealer, and restores into a fresh profile', async () => {
    const bus = await privateBus(true);
    const kb = knowledgeBase();
    const folder = tempDir('penrik-folder-');
    writeFileSync(join(folder, 'saved.md'), 'saved text\n');
    const dataHome = tempDir('penrik-data-');
    // A build run from its build folder keeps its session beside the installed one's.
    const appDir = join(dataHome, 'com.brackenfieldco.penrik.dev');
    mkdirSync(appDir, { recursive: true });
    const session = {
      version: 2,
      tabs: [
        { id: 't1', name: 'saved.md', path: join(folder, 'saved.md'), content: 'saved text\nand unsaved words', savedContent: 'saved text\n' },
        { id: 't2', name: 'Untitled.md', path: null, content: 'a draft never saved', savedContent: '' },
      ],
      activeTabId: 't2',
      vaults: [{ id: 'v1', name: 'folder', path: folder, colorHue: 10, addedAt: 1 }],
      activeVaultId: 'v1',
      recentFiles: [],
      untitledCounter: 3,
    };
    writeFileSync(join(appDir, 'session.json'), JSON.stringify(session));
    let app = await start(bus, { dataHome });
    await storeAndReload(app, { 'penrik.kb.root': kb, 'penrik.theme': 'nord' });

    await openBackupSection(app);
    await switchOn(app, 'Protect it with a password');
    await click(app, 'Random', '.backup-section');
    await app.waitFor('document.querySelector(".backup-section .backup-password-input").value.length >= 16');
    const password = await app.eval('document.querySelector(".backup-section .backup-password-input").value');
    const out = tempDir('penrik-out-');
    const file = join(out, 'mine.penrik');
    await click(app, 'Save backup…', '.backup-section');
    await answerFileDialog('Save File', file);
    await waitForStatus(app, 'Backup saved, with 3 Knowledge Base files');
    await app.stop();

    // The independent unsealer opens it: the manifest and the files with their times.
    const zip = join(out, 'mine.zip');
    execFileSync('python3', [XCHECK, 'unseal', file, password, zip]);
    const inside = JSON.parse(
      execFileSync('python3', ['-c', `import zipfile,json,sys
z=zipfile.ZipFile(sys.argv[1]); print(json.dumps({n: z.read(n).decode('latin-1') for n in z.namelist()}))`, zip], { encoding: 'utf8' }),
    );
    const manifest = JSON.parse(Buffer.from(inside['penrik-backup.json'], 'latin1').toString('utf8'));
    assert.equal(manifest.scope, 'full');
    assert.equal(manifest.prefs['penrik.theme'], 'nord');
    assert.match(manifest.exportedAt, /^\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{3}Z$/);
    assert.equal(manifest.session.tabs[0].content, 'saved text\nand unsaved words');
    const times = JSON.parse(Buffer.from(inside['kb-times.json'], 'latin1').toString('utf8'));
    const before = tree(kb);
    for (const [rel, f] of Object.entries(before)) assert.equal(times[rel], f.mtimeMs, rel);

    // A fresh profile: restore it all.
    const fresh = tempDir('penrik-data-');
    app = await start(bus, { dataHome: fresh });
    await openBackupSection(app);
    await click(app, 'Restore from a file…', '.backup-section');
    await answerFileDialog('Open File', file);
    await app.waitFor('document.querySelector("#penrik-prompt-input")');
    await app.driver.findElement({ css: '#penrik-prompt-input' }).sendKeys(password);
    await click(app, 'Open', '.prompt-modal');
    await app.waitFor('document.querySelector(".prompt-choices")');
    assert.deepEqual(await app.eval('[...document.querySelectorAll(".prompt-choice span")].map((s) => s.textContent)'), [
      'Settings',
      'Open tabs and unsaved notes',
      'Knowledge Base, 3 files',
    ]);
    const target = join(tempDir('penrik-restore-'), 'kb');
    mkdirSync(target);
    await click(app, 'Restore', '.prompt-modal');
    await answerFolderDialog('Choose an empty folder for the Knowledge Base', target);
    await app.waitFor('document.querySelector(".prompt-modal") || window.__statuses.includes("Restore failed")', 30000);
    assert.ok(!(await app.eval('window.__statuses.includes("Restore failed")')), await app.eval('document.querySelector(".export-error-modal")?.textContent ?? "Restore failed"'));
    await click(app, 'Use it', '.prompt-modal');
    await app.waitFor('document.querySelector(".restore-summary")');
    const lines = await app.eval('[...document.querySelectorAll(".restore-summary li")].map((l) => l.textContent)');
    assert.equal(lines[1], '1 folders in the sidebar');
    assert.equal(lines[2], '1 tabs with saved files');
    assert.equal(lines[3], '1 unsaved notes');
    assert.equal(lines[4], `3 Knowledge Base files, in ${target} (now your Knowledge Base)`);
    // The page reloads at once, so no frame is waited for after this click.
    const reloadNow = `[...document.querySelectorAll('.restore-summary button')].find((b) => b.textContent.trim() === 'Reload now')`;
    await app.waitFor(`!!(${reloadNow})`);
    await (await app.driver.executeScript(`return ${reloadNow};`)).click();
    await sleep(1500);
    await app.waitFor('document.querySelector(".app-shell")?.dataset.ready === "true"', 20000);
    assert.equal(await app.eval('localStorage.getItem("penrik.theme")'), 'nord');
    assert.equal(await app.eval('localStorage.getItem("penrik.kb.root")'), target);
    assert.deepEqual(await app.eval('[...document.querySelectorAll(".tab .tab-name")].map((e) => e.textContent)'), ['saved.md', 'Untitled.md']);
    const restoredSession = JSON.parse(sessionText(fresh));
    assert.equal(restoredSession.tabs[0].content, 'saved text\nand unsaved words');
    assert.equal(restoredSession.tabs[1].content, 'a draft never saved');
    assert.deepEqual(restoredSession.vaults.map((v) => v.path), [folder]);
    assert.deepEqual(tree(target), before);
  });

  it('a wrong password changes nothing', async () => {
    const bus = await privateBus(true);
    const out = tempDir('penrik-out-');
    const file = join(out, 'locked.penrik');
    let app = await start(bus);
    await openBackupSection(app);
    await switchOn(app, 'Protect it with a password');
    await app.driver.findElement({ css: '.backup-section .backup-password-input' }).sendKeys('right password');
    await click(app, 'Save backup…', '.backup-section');
    await answerFileDialog('Save File', file);
    await waitForStatus(app, 'Backup saved');
    await app.stop();

    const dataHome = tempDir('penrik-data-');
    app = await start(bus, { dataHome });
    await frames(app);
    // The page writes its session 1.5 s after a change at start: let that settle first.
    await sleep(2500);
    const prefsBefore = await app.eval('JSON.stringify(Object.entries(localStorage).sort())');
    const sessionBefore = sessionText(dataHome);
    const listing = readdirSync(out);
    await openBackupSection(app);
    await click(app, 'Restore from a file…', '.backup-section');
    await answerFileDialog('Open File', file);
    await app.waitFor('document.querySelector("#penrik-prompt-input")');
    await app.driver.findElement({ css: '#penrik-prompt-input' }).sendKeys('wrong password');
    await click(app, 'Open', '.prompt-modal');
    await waitForStatus(app, 'Wrong password, or the backup file has been altered.');
    assert.equal(await app.eval('document.querySelector(".prompt-choices")'), null);
    assert.equal(await app.eval('JSON.stringify(Object.entries(localStorage).sort())'), prefsBefore);
    assert.equal(sessionText(dataHome), sessionBefore);
    assert.deepEqual(readdirSync(out), listing);
  });
});

describe('automatic backups', () => {
  it('one a day with rotation, "Back up now", the list, the chip, and the password in the keyring', async () => {
    const bus = await privateBus(true);
    const folder = tempDir('penrik-auto-');
    for (let d = 1; d <= 5; d++) writeFileSync(join(folder, `penrik-backup-2020010${d}-000000.zip`), 'old');
    writeFileSync(join(folder, 'penrik-autobackup-20200101-000000.json'), '{}');
    const dataHome = tempDir('penrik-data-');
    let app = await start(bus, { dataHome });
    await storeAndReload(app, {
      'penrik.autobackup.enabled': 'true',
      'penrik.autobackup.folder': folder,
      'penrik.autobackup.keep': '3',
    });
    // The run after the start-up load: one new file, three kept, the older kind untouched.
    await waitUntil(() => backupNames(folder).some((n) => n.startsWith('penrik-backup-20') && !n.startsWith('penrik-backup-2020')), 'the first automatic backup');
    await waitUntil(() => backupNames(folder).length === 3, 'the rotation to three');
    assert.ok(existsSync(join(folder, 'penrik-autobackup-20200101-000000.json')));
    await app.waitFor('document.querySelector(".backup-chip")?.textContent.startsWith("☁ Backed up ")', 10000);
    assert.match(await app.eval('document.querySelector(".backup-chip").textContent'), /^☁ Backed up \d\d:\d\d$/);
    const afterFirst = backupNames(folder);
    await app.stop();

    // A second start the same day writes none.
    app = await start(bus, { dataHome });
    await sleep(3000);
    assert.deepEqual(backupNames(folder), afterFirst);

    // The card's password goes into the keyring, and nowhere in the profile.
    await openBackupSection(app);
    await switchOn(app, 'Protect them with a password');
    const secret = `kept-in-keyring-${randomBytes(6).toString('hex')}`;
    await app.driver.findElement({ css: '.backup-section .backup-group .backup-password-input' }).sendKeys(secret);
    await waitUntil(() => {
      try {
        return execFileSync('secret-tool', ['lookup', 'name', 'autobackup-password'], { env: bus.env, encoding: 'utf8' }) === secret;
      } catch {
        return false;
      }
    }, 'the password in the keyring');
    await sleep(1100); // "Back up now" makes a name of its own second
    await click(app, 'Back up now', '.backup-section');
    await app.waitFor('document.querySelector(".backup-chip")?.textContent === "✓ Backed up"', 20000);
    await waitForStatus(app, 'Backed up');
    const sealed = backupNames(folder).filter((n) => n.endsWith('.penrik'));
    assert.equal(sealed.length, 1);
    assert.equal(backupNames(folder).length, 3);
    execFileSync('python3', [XCHECK, 'unseal', join(folder, sealed[0]), secret, join(tempDir('penrik-out-'), 'x.zip')]);
    // The three kept backups and the older kind beside them, newest first. The list held
    // four rows before the run as well, so wait for the sealed one to show.
    await app.waitFor(
      '[...document.querySelectorAll(".backup-row .backup-tag")].some((t) => t.textContent === "password")',
      5000,
    );
    assert.equal(await app.eval('document.querySelectorAll(".backup-row").length'), 4);
    const row = await app.eval(
      `[...document.querySelectorAll(".backup-row")].map((r) => [r.querySelector(".backup-label").textContent, r.querySelector(".backup-tag")?.textContent ?? "", r.querySelector(".backup-size").textContent, r.querySelector("button").textContent]).find((r) => r[1] === "password")`,
    );
    assert.ok(row, 'a row with the tag "password"');
    assert.match(row[0], /^\d{4}-\d\d-\d\d \d\d:\d\d$/);
    assert.equal(row[1], 'password');
    assert.match(row[2], /^\d+ KB$/);
    assert.equal(row[3], 'Restore…');
    await app.stop();
    // grep answers 1 when it finds nothing.
    let found = '';
    try {
      found = execFileSync('grep', ['-rl', '--binary-files=text', secret, dataHome], { encoding: 'utf8' }).trim();
    } catch (e) {
      assert.equal(e.status, 1, String(e.stderr));
    }
    assert.equal(found, '');
  });

  it('without a keyring an encrypted run fails with its text and writes nothing', async () => {
    const bus = await privateBus(false);
    const folder = tempDir('penrik-auto-');
    const app = await start(bus);
    await storeAndReload(app, {
      'penrik.autobackup.enabled': 'true',
      'penrik.autobackup.folder': folder,
      'penrik.autobackup.encrypt': 'true',
    });
    await waitForStatus(
      app,
      'Auto-backup failed: Could not read the backup password from the keyring: The name org.freedesktop.secrets was not provided by any .service files',
    );
    assert.equal(await app.eval('document.querySelector(".backup-chip").textContent'), '⚠ Backup failed');
    assert.deepEqual(readdirSync(folder), []);
    assert.equal(await app.eval('localStorage.getItem("penrik.autobackup.lastDate")'), null);
  });

  it('a close during a run ends after it, with a complete file', async () => {
    const bus = await privateBus(true);
    const folder = tempDir('penrik-auto-');
    const kb = tempDir('penrik-kb-');
    const FILES = 40;
    for (let i = 0; i < FILES; i++) writeFileSync(join(kb, `big-${i}.bin`), randomBytes(2 * 1024 * 1024));
    const dataHome = tempDir('penrik-data-');
    const app = await start(bus, { dataHome });
    // The run starts with the reloaded page; look for it at once (a quick machine
    // finishes it in a few seconds).
    await app.driver.executeScript(
      'for (const [k, v] of Object.entries(arguments[0])) localStorage.setItem(k, v); setTimeout(() => location.reload(), 0);',
      {
        'penrik.autobackup.enabled': 'true',
        'penrik.autobackup.folder': folder,
        'penrik.autobackup.lastDate': '2000-01-01',
        'penrik.kb.root': kb,
      },
    );
    await app.waitFor('document.querySelector(".backup-chip")?.textContent.includes("Backing up")', 20000);
    const [pid] = processesOf(dataHome, 'penrik');
    await app.call('plugin:window|close').catch(() => {});
    await waitUntil(() => !processAlive(pid), 'the program to end', 20000);
    const names = readdirSync(folder);
    assert.equal(names.length, 1, names.join(', '));
    assert.match(names[0], /^penrik-backup-\d{8}-\d{6}\.zip$/);
    const entries = execFileSync('unzip', ['-Z1', join(folder, names[0])], { encoding: 'utf8' }).trim().split('\n');
    assert.equal(entries.filter((e) => e.startsWith("kb/")).length, FILES);
    execFileSync('unzip', ['-tq', join(folder, names[0])]);
  });
});
