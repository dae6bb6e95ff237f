// Helpers the end-to-end tests share for the desktop around the program: waiting,
// the second GTK program (test_peer), xdotool, the program's processes and its
// session file.
import { execFileSync, spawn } from 'node:child_process';
import { chmodSync, mkdirSync, readdirSync, readFileSync, statSync, writeFileSync } from 'node:fs';
import { dirname, join } from 'node:path';
import { BIN } from './app.mjs';
export { processesOf } from './app.mjs';

export const PEER = join(dirname(BIN), 'test_peer');

export const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

export const xdotool = (...args) => execFileSync('xdotool', args.map(String)).toString().trim();

/** Waits until `check` (sync or async) answers a truthy value; answers that value. */
export async function waitUntil(check, what, timeoutMs = 10000) {
  const deadline = Date.now() + timeoutMs;
  for (;;) {
    const v = await check();
    if (v) return v;
    if (Date.now() > deadline) throw new Error(`timed out waiting for ${what}`);
    await sleep(50);
  }
}

/** Starts test_peer and waits for its "ready" line. */
export async function startPeer(args) {
  const child = spawn(PEER, args, { stdio: ['ignore', 'pipe', 'inherit'] });
  await new Promise((resolve, reject) => {
    child.stdout.once('data', resolve);
    child.once('exit', (code) => reject(new Error(`test_peer ${args[0]} ended with ${code}`)));
  });
  return child;
}

/** Ends a child process the test started, if it still runs. */
export function stopChild(child) {
  if (child.exitCode === null) child.kill();
}

export function processAlive(pid) {
  try {
    process.kill(pid, 0);
    return true;
  } catch {
    return false;
  }
}


/** The text of session.json under a data folder (its folder depends on the build kind), or null. */
export function sessionText(dataHome) {
  for (const dir of readdirSync(dataHome)) {
    const file = join(dataHome, dir, 'session.json');
    try {
      if (statSync(file).isFile()) return readFileSync(file, 'utf8');
    } catch {
      /* not this folder */
    }
  }
  return null;
}

/**
 * The first visible window titled exactly `title`, waited for. A search fails with
 * BadWindow when some other window goes away while xdotool walks the tree: search again.
 */
async function dialogWindow(title, timeoutMs = 15000) {
  const deadline = Date.now() + timeoutMs;
  for (;;) {
    try {
      const found = execFileSync('xdotool', ['search', '--onlyvisible', '--name', `^${title}$`], { encoding: 'utf8', timeout: 5000, stdio: 'pipe' });
      const win = found.trim().split('\n')[0];
      if (win) return win;
    } catch {
      /* none yet, or the tree changed under the search */
    }
    if (Date.now() > deadline) throw new Error(`no ${title} dialog appeared`);
    await sleep(100);
  }
}

/** Whether no visible window is titled `title` (a search the X server broke off knows nothing). */
function dialogGone(title) {
  try {
    execFileSync('xdotool', ['search', '--onlyvisible', '--name', `^${title}$`], { encoding: 'utf8', timeout: 5000, stdio: 'pipe' });
    return false;
  } catch (e) {
    return !String(e.stderr ?? '').includes('X Error');
  }
}

/** Answers the file dialog titled `title` (on the test's display) with `path`. */
export async function answerFileDialog(title, path) {
  const xdo = (...args) => execFileSync('xdotool', args, { encoding: 'utf8', timeout: 15000 }).trim();
  const win = await dialogWindow(title);
  xdo('windowfocus', '--sync', win);
  await sleep(300);
  // The save dialog's name field has the focus; the open dialog needs its location field.
  if (title !== 'Save File') {
    xdo('key', 'ctrl+l');
    await sleep(300);
  }
  xdo('key', 'ctrl+a');
  xdo('type', '--delay', '5', path);
  // A completion popup may take the first Return; press again until the dialog is gone.
  for (let i = 0; i < 4; i++) {
    await sleep(300);
    xdo('key', 'Return');
    const deadline = Date.now() + 1500;
    while (Date.now() < deadline) {
      if (dialogGone(title)) return;
      await sleep(100);
    }
  }
  throw new Error(`the ${title} dialog did not close`);
}

/**
 * Answers a GTK folder chooser: the folder (an absolute path) typed, which opens the
 * location field by itself, Return to go into it, then "Select" for the folder shown. (With
 * Ctrl+L and Ctrl+A before the path, the chooser stayed on the folder it started in.)
 * Throws when the dialog is still open after a few tries.
 */
export async function answerFolderDialog(title, folder) {
  const xdo = (...args) => execFileSync('xdotool', args.map(String), { encoding: 'utf8', timeout: 15000 }).trim();
  const win = await dialogWindow(title);
  xdo('windowfocus', '--sync', win);
  await sleep(1000);
  // The first "/" opens the location field; keys typed before it shows would start a
  // search in the file list instead.
  xdo('type', folder.slice(0, 1));
  await sleep(1000);
  xdo('type', '--delay', '20', `${folder.slice(1)}/`);
  await sleep(1500);
  xdo('key', 'Return');
  for (let i = 0; i < 4; i++) {
    await sleep(600);
    xdo('key', 'alt+s');
    const deadline = Date.now() + 1500;
    while (Date.now() < deadline) {
      if (dialogGone(title)) return;
      await sleep(100);
    }
  }
  throw new Error(`the ${title} dialog did not close`);
}

/** A stand-in program registered in a private XDG data folder that records what it was given. */
export function recordingHandler(dataHome, name, mimeType) {
  const apps = join(dataHome, 'applications');
  mkdirSync(apps, { recursive: true });
  const log = join(dataHome, `${name}.log`);
  const script = join(dataHome, `${name}.sh`);
  writeFileSync(script, `#!/bin/sh\nprintf '%s\\n' "$@" >> '${log}'\n`);
  chmodSync(script, 0o755);
  writeFileSync(
    join(apps, `${name}.desktop`),
    `[Desktop Entry]\nType=Application\nName=${name}\nExec=${script} %u\nMimeType=${mimeType};\nNoDisplay=true\n`,
  );
  return log;
}
