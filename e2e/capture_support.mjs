// What the capture tests share: one program at a time (the capture shortcuts are
// grabbed by the first that runs), the status line's texts, second starts and the
// session file's tabs.
import { execFileSync, spawn } from 'node:child_process';
import { readdirSync, statSync } from 'node:fs';
import { join } from 'node:path';
import { BIN, startApp } from './support/app.mjs';
import { sessionText, sleep, waitUntil } from './support/desktop.mjs';
import { png } from './support/png.mjs';

const apps = [];

// One program at a time: the capture shortcuts are grabbed by the first that runs.
export async function stopAll() {
  for (const a of apps.splice(0)) await a.stop();
}

export async function start(options) {
  await stopAll();
  const app = await startApp(options);
  apps.push(app);
  await app.waitFor('document.querySelector(".app-shell")?.dataset.ready === "true"', 20000);
  await recordStatus(app);
  return app;
}

/** Every text the status line shows from now on (a message stays only a few seconds). */
export async function recordStatus(app) {
  await app.driver.executeScript(`
    window.__statusTexts = [];
    const note = () => {
      const text = document.querySelector('.status-message')?.textContent;
      if (text && window.__statusTexts.at(-1) !== text) window.__statusTexts.push(text);
    };
    note();
    new MutationObserver(note).observe(document.body, { subtree: true, childList: true, characterData: true });`);
}

export const statuses = (app) => app.eval('window.__statusTexts ?? []');
export const saidOnce = (app, text) => waitUntil(async () => (await statuses(app)).includes(text), `"${text}"`, 15000);

/** Starts the program a second time beside the running one with `args`; waits for it to hand them over. */
export function secondStart(app, args) {
  return new Promise((resolve, reject) => {
    const child = spawn(BIN, args, {
      env: { ...process.env, XDG_RUNTIME_DIR: app.runtimeDir, XDG_DATA_HOME: app.dataHome },
      stdio: ['ignore', 'ignore', 'pipe'],
    });
    let stderr = '';
    child.stderr.on('data', (d) => (stderr += d));
    child.on('error', reject);
    child.on('exit', (code) => (code === 0 ? resolve() : reject(new Error(`second start ended with ${code}: ${stderr}`))));
  });
}

/** The tabs of the session file, once `check` holds for them. */
export async function sessionTabs(app, check, what) {
  return waitUntil(
    () => {
      try {
        const tabs = JSON.parse(sessionText(app.dataHome) ?? 'null')?.tabs;
        return Array.isArray(tabs) && check(tabs) ? tabs : null;
      } catch {
        return null;
      }
    },
    what,
    15000,
  );
}

/** Reloads the page after changing stored settings (the record is read at start). */
export async function reloadWith(app, prefs) {
  await app.driver.executeScript(
    'for (const [k, v] of Object.entries(arguments[0])) localStorage.setItem(k, v); setTimeout(() => location.reload(), 0);',
    prefs,
  );
  await sleep(1500);
  await app.waitFor('document.querySelector(".app-shell")?.dataset.ready === "true"', 20000);
  await recordStatus(app);
}

export const frames = (app) =>
  app.driver.executeAsyncScript(
    'const done = arguments[0]; requestAnimationFrame(() => requestAnimationFrame(() => setTimeout(done, 50)));',
  );

/** Clicks the button with exactly this accessible text (aria-label, else its text). */
export async function click(app, name, within = 'body') {
  const find = `[...document.querySelectorAll(${JSON.stringify(within)} + ' button')].find((b) => (b.getAttribute('aria-label') ?? b.textContent.trim()) === ${JSON.stringify(name)})`;
  await app.waitFor(find);
  await (await app.driver.executeScript(`return ${find};`)).click();
  await frames(app);
}

export const readClipboard = () =>
  execFileSync('xclip', ['-selection', 'clipboard', '-o'], { encoding: 'utf8', timeout: 5000 });

// xclip stays behind to serve the selection: hold none of its pipes.
export const setClipboard = (input, type) =>
  execFileSync('xclip', ['-selection', 'clipboard', ...(type ? ['-t', type] : [])], {
    input,
    stdio: ['pipe', 'ignore', 'ignore'],
  });

export const capLink = (action, params) => {
  const q = Object.entries(params)
    .flatMap(([k, v]) => [v].flat().map((x) => `${k}=${encodeURIComponent(x)}`))
    .join('&');
  return `penrik://${action}?${q}`;
};

/** Every file below a folder, relative to it. */
export function filesBelow(dir, prefix = '') {
  const out = [];
  for (const name of readdirSync(dir)) {
    const rel = prefix ? `${prefix}/${name}` : name;
    if (statSync(join(dir, name)).isDirectory()) out.push(...filesBelow(join(dir, name), rel));
    else out.push(rel);
  }
  return out.sort();
}

export const RED = png(3, 2, () => [200, 30, 30, 255]);
export const STAMP = '\\d{8}-\\d{6}';

