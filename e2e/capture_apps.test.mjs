// Connecting an app in Settings ▸ Links from apps, and its picture links: written
// only inside "assets" under plain names; without a key or readable pictures, nothing.
import { after, describe, it } from 'node:test';
import assert from 'node:assert/strict';
import { mkdirSync, readdirSync, readFileSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { tempDir } from './support/app.mjs';
import { waitUntil } from './support/desktop.mjs';
import {
  capLink,
  click,
  filesBelow,
  readClipboard,
  RED,
  saidOnce,
  secondStart,
  sessionTabs,
  STAMP,
  start,
  stopAll,
} from './capture_support.mjs';

after(() => stopAll());

describe('connected apps', () => {
  it('connect an app in Settings; its picture links write only inside "assets", others add nothing', async () => {
    const dir = tempDir('penrik-capture-');
    const notes = join(dir, 'notes');
    mkdirSync(notes);
    writeFileSync(join(notes, 'saved.md'), '# Saved\n');
    const shots = join(dir, 'shots');
    mkdirSync(shots);
    writeFileSync(join(shots, 'shot.png'), RED);
    const app = await start({ args: [join(notes, 'saved.md')] });

    // Without a key: nothing, and the reason.
    await secondStart(app, [capLink('append', { image: join(shots, 'shot.png'), source: 'Snap' })]);
    await saidOnce(app, 'Pictures from Snap were not added: connect the app in Settings > Capture first');
    assert.deepEqual(filesBelow(dir), ['notes/saved.md', 'shots/shot.png']);

    // Settings ▸ Links from apps ▸ Connect an app.
    await click(app, 'Settings', 'aside.ribbon');
    await click(app, 'Links from apps', '.settings-nav');
    await click(app, 'Connect an app');
    const field = await app.driver.findElement({ css: 'input[aria-label="App name"]' });
    await field.sendKeys('Snap');
    await click(app, 'Connect', '.capture-app-add');
    await app.waitFor('!!document.querySelector(".capture-key")');
    const shown = await app.eval('document.querySelector(".capture-key").textContent');
    assert.match(shown, /^pn1-[a-km-np-z2-9]{26}$/);
    const key = await waitUntil(() => {
      const c = readClipboard();
      return c === shown ? c : null;
    }, 'the key on the clipboard');
    await click(app, 'Close');

    await secondStart(app, [capLink('append', { image: join(shots, 'shot.png'), source: 'Snap', key: ` ${key} ` })]);
    await saidOnce(app, 'Added 1 picture from Snap to saved.md');
    const assets = join(notes, 'assets');
    const [made] = readdirSync(assets);
    assert.match(made, new RegExp(`^capture-snap-${STAMP}\\.png$`));
    assert.deepEqual(readFileSync(join(assets, made)), RED);
    await sessionTabs(app, (tabs) => tabs.some((t) => t.name === 'saved.md' && t.content === `# Saved\n\n![](assets/${made})\n`), 'the reference');

    // Sources that look like paths: every file lands inside "assets" under a plain name.
    for (const source of ['../../x', '/etc', 'a/b', 'ภาพหน้าจอ']) {
      await secondStart(app, [capLink('append', { image: join(shots, 'shot.png'), source, key })]);
      await saidOnce(app, `Added 1 picture from ${source} to saved.md`);
    }
    const names = filesBelow(dir).filter((f) => f !== 'notes/saved.md' && f !== 'shots/shot.png');
    assert.equal(names.length, 5, names.join(', '));
    for (const n of names) assert.match(n, new RegExp(`^notes/assets/capture-([a-z0-9-]+-)?${STAMP}(-\\d+)?\\.png$`));
    for (const slug of ['x', 'etc', 'a-b']) assert.ok(names.some((n) => n.includes(`/capture-${slug}-`)), slug);
    assert.ok(names.some((n) => new RegExp(`/capture-${STAMP}`).test(n)), 'the Thai source');

    // Unreadable pictures: a relative path and a file that is no picture.
    writeFileSync(join(shots, 'fake.png'), 'not a picture');
    await secondStart(app, [capLink('append', { image: ['shots/shot.png', join(shots, 'fake.png')], source: 'Snap', key })]);
    await saidOnce(app, 'Nothing from Snap was added: its pictures could not be read');
  });
});

