// The stand-in Google server and a stand-in browser for the end-to-end sign-in: the
// server runs on 127.0.0.1 at a port of its choosing; the browser is registered as
// the default for http and https in a private XDG profile.
import { spawn } from 'node:child_process';
import { chmodSync, mkdirSync, writeFileSync } from 'node:fs';
import { join, resolve } from 'node:path';
import { createInterface } from 'node:readline';

/** Starts the server; answers its origin, a control call and the child (its stdin's end stops it). */
export async function startFakeGoogle() {
  const child = spawn(process.execPath, [resolve('tests/fake_google/server.mjs')], { stdio: ['pipe', 'pipe', 'inherit'] });
  const first = await new Promise((res) => createInterface({ input: child.stdout }).once('line', res));
  const origin = `http://127.0.0.1:${JSON.parse(first).port}`;
  const control = async (path, body) => {
    const r = await fetch(origin + path, body ? { method: 'POST', headers: { 'content-type': 'application/json' }, body: JSON.stringify(body) } : {});
    return r.json().catch(() => null);
  };
  return { child, origin, control, stop: () => child.stdin.end() };
}

/** The Drive's files (not folders, not the sync's own records): their path from the Drive's root and their text. */
export async function driveFiles(fake) {
  const items = await fake.control('/_control/items');
  const list = Array.isArray(items) ? items : (items?.items ?? []);
  const byId = new Map(list.map((i) => [i.id, i]));
  const pathOf = (i) => {
    const parts = [];
    for (let at = i; at; at = byId.get(at.parents?.[0])) parts.unshift(at.name);
    return parts.join('/');
  };
  return list
    .filter((i) => !i.trashed && i.mimeType !== 'application/vnd.google-apps.folder' && !i.name.startsWith('.penrik-'))
    .map((i) => ({ path: pathOf(i), id: i.id, text: Buffer.from(i.content ?? '', 'base64').toString('utf8') }));
}

/**
 * A stand-in browser for a private profile: it follows the address (and the redirect
 * to the program's listener) and saves the page it got. While the file `hold` exists
 * beside it, it never follows.
 */
export function standInBrowser(dataHome, configHome) {
  const apps = join(dataHome, 'applications');
  mkdirSync(apps, { recursive: true });
  const dir = join(dataHome, 'standin');
  mkdirSync(dir, { recursive: true });
  const script = join(dir, 'browser.mjs');
  writeFileSync(
    script,
    `#!${process.execPath}
import { appendFileSync, existsSync } from 'node:fs';
const url = process.argv[2];
appendFileSync(${JSON.stringify(join(dir, 'urls.log'))}, url + '\\n');
if (!existsSync(${JSON.stringify(join(dir, 'hold'))})) {
  const r = await fetch(url, { redirect: 'follow' });
  appendFileSync(${JSON.stringify(join(dir, 'pages.log'))}, (await r.text()) + '\\n');
}
`,
  );
  chmodSync(script, 0o755);
  writeFileSync(
    join(apps, 'standin-browser.desktop'),
    `[Desktop Entry]\nType=Application\nName=standin-browser\nExec=${script} %u\nMimeType=x-scheme-handler/http;x-scheme-handler/https;\nNoDisplay=true\n`,
  );
  writeFileSync(
    join(configHome, 'mimeapps.list'),
    '[Default Applications]\nx-scheme-handler/http=standin-browser.desktop\nx-scheme-handler/https=standin-browser.desktop\n',
  );
  return { urls: join(dir, 'urls.log'), pages: join(dir, 'pages.log'), hold: join(dir, 'hold') };
}
