// Converting an older Knowledge Base folder in the real program through Settings ▸
// Plugins ▸ Knowledge Base: the card counts the notes that need it, "Convert" gives
// each its id file (the ids checked by Python's own SHA-256 and date reading), the
// headers are repaired, the links in the same folder follow, the old files go to the
// trash, and every note's text is still there afterwards.
import { describe, it } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { existsSync, mkdirSync, readdirSync, readFileSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { startApp, tempDir, trackApps } from './support/app.mjs';
import { sleep } from './support/desktop.mjs';

const NAMED = '01HZX3J5Q8R7T6Y5W4V3S2P1N0';
const COPY = 'Older note (conflict Phone 1700000000).md';

// The folder before: relative path → text.
const BEFORE = {
  'Older note.md':
    '---\ntitle: Older note\ntags: [ไทย, notes]\ntype: reference\nidea: keep this line\ncreated: "2024-03-05T10:20:30+07:00"\nupdated: "2024-03-06T11:00:00+07:00"\nstatus: curated\n---\nข้อความเดิม, the body\n',
  'linker.md':
    '---\ntitle: linker\ncreated: 2024-01-02T03:04:05Z\n---\nSee [the older one](Older%20note.md#part), [again](<Older note.md>), [myself](./linker.md) and [a site](https://example.com/Older%20note.md).\n',
  'crlf note.md': '---\r\nID: 01ABC\r\nSchema : 1\r\ntitle: CRLF note\r\ncreated: 2024-07-08T09:10:11\r\n---\r\nline one\r\nline two\r\n',
  'no header.md': 'just text, no header\n',
  [`${NAMED}.md`]: '---\ntitle: Already named\ncreated: "2024-02-02T02:02:02Z"\n---\nbody of the named one\n',
  [COPY]: '---\ntitle: Older note\ncreated: "2024-03-05T10:20:30+07:00"\n---\nthe other version\n',
  'sub/Deep note.md': '---\ntitle: Deep\ncreated: 2023-12-31\n---\n[up](../Older%20note.md) and [not here](Older%20note.md)\n',
};
const CONVERTED = ['Older note.md', 'linker.md', 'crlf note.md', 'no header.md', 'sub/Deep note.md'];

/** The ids as an independent reader makes them: the created time (UTC without an offset) and SHA-256 of the path. */
function pythonIds(items) {
  const script = `
import hashlib, json, sys
from datetime import datetime, timezone
A = '0123456789ABCDEFGHJKMNPQRSTVWXYZ'
def created_ms(text):
    if text.startswith('\\ufeff'): text = text[1:]
    lines = text.replace('\\r\\n', '\\n').split('\\n')
    if not lines or lines[0].rstrip(' \\t') != '---': return 0
    for line in lines[1:]:
        if line.rstrip(' \\t') == '---': return 0
        if line.startswith('created:'):
            v = line[len('created:'):].strip().strip('"')
            try:
                d = datetime.fromisoformat(v.replace('Z', '+00:00'))
            except ValueError:
                return 0
            if d.tzinfo is None: d = d.replace(tzinfo=timezone.utc)
            return int(d.timestamp() * 1000)
    return 0
out = {}
for rel, text in json.loads(sys.argv[1]):
    t = created_ms(text); s = ''
    for _ in range(10):
        s = A[t % 32] + s; t //= 32
    n = int.from_bytes(hashlib.sha256(rel.encode('utf-8')).digest()[:10], 'big'); r = ''
    for _ in range(16):
        r = A[n % 32] + r; n //= 32
    out[rel] = s + r
print(json.dumps(out))`;
  return JSON.parse(execFileSync('python3', ['-c', script, JSON.stringify(items)], { encoding: 'utf8' }));
}

const ids = pythonIds(CONVERTED.map((rel) => [rel, BEFORE[rel]]));
const newRel = (rel) => (rel.includes('/') ? `${rel.slice(0, rel.lastIndexOf('/'))}/` : '') + `${ids[rel]}.md`;

// What each file must hold afterwards.
const AFTER = {
  [newRel('Older note.md')]: BEFORE['Older note.md'].replace(/^---\n/, `---\nid: ${ids['Older note.md']}\nschema: 2\n`),
  [newRel('linker.md')]:
    `---\nid: ${ids['linker.md']}\nschema: 2\ntitle: linker\ncreated: 2024-01-02T03:04:05Z\n---\n` +
    `See [the older one](${ids['Older note.md']}.md#part), [again](${ids['Older note.md']}.md), [myself](./${ids['linker.md']}.md) and [a site](https://example.com/Older%20note.md).\n`,
  [newRel('crlf note.md')]: `---\r\nid: ${ids['crlf note.md']}\r\nschema: 2\r\ntitle: CRLF note\r\ncreated: 2024-07-08T09:10:11\r\n---\r\nline one\r\nline two\r\n`,
  [newRel('no header.md')]: `---\nid: ${ids['no header.md']}\nschema: 2\ntitle: no header\n---\njust text, no header\n`,
  [`${NAMED}.md`]: `---\nid: ${NAMED}\nschema: 2\ntitle: Already named\ncreated: "2024-02-02T02:02:02Z"\n---\nbody of the named one\n`,
  [COPY]: BEFORE[COPY],
  [newRel('sub/Deep note.md')]: BEFORE['sub/Deep note.md'].replace(/^---\n/, `---\nid: ${ids['sub/Deep note.md']}\nschema: 2\n`),
};

function filesUnder(dir, prefix = '') {
  const out = {};
  for (const e of readdirSync(dir, { withFileTypes: true })) {
    const rel = prefix + e.name;
    if (e.isDirectory()) Object.assign(out, filesUnder(join(dir, e.name), `${rel}/`));
    else out[rel] = readFileSync(join(dir, e.name), 'utf8');
  }
  return out;
}

const buttonFind = (text) => `[...document.querySelectorAll('button')].find((b) => b.textContent.trim() === ${JSON.stringify(text)} && !b.disabled)`;

async function click(app, text, timeout = 20000) {
  await app.waitFor(`!!(${buttonFind(text)})`, timeout);
  await app.driver.executeScript(`${buttonFind(text)}.click();`);
}

async function openKbSettings(app) {
  await app.driver.findElement({ css: 'aside.ribbon button[aria-label="Settings"]' }).click();
  await app.waitFor('[...document.querySelectorAll(".settings-nav-item")].some((e) => e.textContent.trim() === "Plugins")');
  await app.driver.executeScript('[...document.querySelectorAll(".settings-nav-item")].find((e) => e.textContent.trim() === "Plugins").click();');
  const card = `[...document.querySelectorAll('.settings-plugin')].find((c) => c.querySelector('.settings-plugin-name')?.textContent === 'Knowledge Base')`;
  await app.waitFor(`!!(${card})`);
  await app.driver.executeScript(`${card}.querySelector('button').click();`);
  await app.waitFor('[...document.querySelectorAll(".settings-section h2")].some((h) => h.textContent === "Knowledge Base")');
}

describe('converting an older Knowledge Base', () => {
  const apps = trackApps();

  it('lists the older notes, converts them in place, and loses nothing', async () => {
    assert.deepEqual(Object.keys(ids).sort(), [...CONVERTED].sort());
    // No header and an unreadable created value give ten zeros of time.
    assert.match(ids['no header.md'], /^0{10}/);
    const kb = join(tempDir('penrik-kb-convert-'), 'kb');
    mkdirSync(join(kb, 'sub'), { recursive: true });
    for (const [rel, text] of Object.entries(BEFORE)) writeFileSync(join(kb, rel), text);

    const app = apps.track(await startApp());
    await app.waitFor('document.querySelector(".app-shell")?.dataset.ready === "true"', 20000);
    await app.driver.executeScript("localStorage.setItem('penrik.kb.root', arguments[0]); setTimeout(() => location.reload(), 0);", kb);
    await sleep(1500);
    await app.waitFor('document.querySelector(".app-shell")?.dataset.ready === "true"', 20000);

    await openKbSettings(app);
    await app.waitFor('[...document.querySelectorAll(".settings-card-title")].some((t) => t.textContent === "Older entries")');
    assert.match(await app.eval('document.querySelector(".settings-section").textContent'), /6 entries use the older file format\./);
    await click(app, 'Convert 6 entries');
    await app.waitFor('[...document.querySelectorAll(".settings-hint")].some((p) => p.textContent.startsWith("Converted "))', 60000);
    const summary = await app.eval('[...document.querySelectorAll(".settings-hint")].find((p) => p.textContent.startsWith("Converted ")).textContent');
    assert.equal(
      summary,
      'Converted 6 entries. 1 with two versions were left as they are: choose a version (the +1 badge in the list), then convert again.',
    );

    // The folder holds exactly the converted files, byte for byte.
    assert.deepEqual(filesUnder(kb), AFTER);
    // The old files went to the trash, each with its body (links already pointing at
    // the new names, so a second run finds them matching).
    const trash = join(app.dataHome, 'Trash', 'files');
    for (const rel of CONVERTED) {
      const name = rel.slice(rel.lastIndexOf('/') + 1);
      assert.ok(existsSync(join(trash, name)), `${name} in the trash`);
    }
    for (const rel of ['Older note.md', 'crlf note.md', 'no header.md', 'sub/Deep note.md']) {
      assert.equal(readFileSync(join(trash, rel.slice(rel.lastIndexOf('/') + 1)), 'utf8'), BEFORE[rel], rel);
    }
    assert.equal(
      readFileSync(join(trash, 'linker.md'), 'utf8'),
      BEFORE['linker.md'].replace('(Older%20note.md#part)', `(${ids['Older note.md']}.md#part)`).replace('(<Older note.md>)', `(${ids['Older note.md']}.md)`).replace('(./linker.md)', `(./${ids['linker.md']}.md)`),
    );

    // Nothing is left to convert but the copy, which the count leaves out.
    await app.waitFor('![...document.querySelectorAll("button")].some((b) => /^Convert \\d/.test(b.textContent.trim()))');
  });
});
