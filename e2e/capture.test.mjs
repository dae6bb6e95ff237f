// Capture links in the real program, sent by a second start: appended to a Markdown
// tab, never into a diagram or an e-mail, and every refusal named in the status line.
import { after, describe, it } from 'node:test';
import assert from 'node:assert/strict';
import { mkdirSync, readFileSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { tempDir } from './support/app.mjs';
import { sessionText, sleep } from './support/desktop.mjs';
import {
  saidOnce,
  secondStart,
  sessionTabs,
  reloadWith,
  start,
  stopAll,
} from './capture_support.mjs';

after(() => stopAll());

describe('capture links', () => {
  it('append to a Markdown tab, never to a diagram or an e-mail, and say why a link is refused', async () => {
    const dir = tempDir('penrik-capture-');
    const notes = join(dir, 'notes');
    mkdirSync(notes);
    writeFileSync(join(notes, 'a.md'), 'old');
    const diagram = '<svg xmlns="http://www.w3.org/2000/svg"><rect/></svg>\n';
    writeFileSync(join(notes, 'flow.drawio.svg'), diagram);
    const mail = 'From: a@example.org\nSubject: hi\n\nbody\n';
    writeFileSync(join(notes, 'm.eml'), mail);
    const app = await start({ args: [join(notes, 'a.md')] });

    await secondStart(app, ['penrik://append?content=hi']);
    await sessionTabs(app, (tabs) => tabs.some((t) => t.name === 'a.md' && t.content === 'old\n\nhi'), 'hi appended');
    await saidOnce(app, 'Appended clipboard to a.md');

    // A diagram, then an e-mail in front: each link makes a new note.
    for (const [file, bytes] of [
      ['flow.drawio.svg', diagram],
      ['m.eml', mail],
    ]) {
      await secondStart(app, [join(notes, file)]);
      await app.waitFor(`document.querySelector('.tab.active .tab-name, [aria-selected="true"] .tab-name')?.textContent === ${JSON.stringify(file)}`);
      await secondStart(app, [`penrik://append?content=${encodeURIComponent(`into ${file}`)}`]);
      const tabs = await sessionTabs(
        app,
        (list) => list.some((t) => /^new-\d+\.md$/.test(t.name) && t.content === `into ${file}`),
        `a new note instead of ${file}`,
      );
      assert.equal(tabs.find((t) => t.name === file)?.content ?? '', '');
      assert.equal(readFileSync(join(notes, file), 'utf8'), bytes);
    }

    // Links turned off: the link's reason is in the status line and nothing changes.
    await reloadWith(app, { 'penrik.capture.urlSchemeEnabled': 'false' });
    const before = sessionText(app.dataHome);
    await secondStart(app, ['penrik://new?content=while%20off']);
    await saidOnce(app, 'Links from other apps are turned off: turn them on in Settings > Links from apps');
    await sleep(2000);
    assert.doesNotMatch(sessionText(app.dataHome) ?? '', /while off/);
    assert.ok(before !== null);
    await reloadWith(app, { 'penrik.capture.urlSchemeEnabled': 'true' });
    await secondStart(app, ['penrik://share?content=x']);
    await saidOnce(app, 'A link from another app was ignored: Penrik does not know the action "share"');
  });
});
