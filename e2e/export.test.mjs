// Exports in the real program: PDF, Word, Markdown with pictures embedded and Print
// from the Export menu, read back with poppler, Python and LibreOffice; a hostile
// note whose traps never run by either road.
import { after, before, describe, it } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { mkdirSync, readFileSync, writeFileSync } from 'node:fs';
import { createServer } from 'node:http';
import { basename, join } from 'node:path';
import { startApp, tempDir } from './support/app.mjs';
import { answerFileDialog, sleep } from './support/desktop.mjs';
import { png } from './support/png.mjs';

const run = (cmd, ...args) => execFileSync(cmd, args, { encoding: 'utf8', timeout: 120000 });
const status = (app) => app.eval('document.querySelector(".status-message")?.textContent ?? ""');
const waitForStatus = (app, text, ms = 60000) =>
  app.waitFor(`document.querySelector(".status-message")?.textContent === ${JSON.stringify(text)}`, ms);

const NOTE = [
  '# รายงาน Report',
  '',
  'ประโยคภาษาไทย 2567 and an English sentence.',
  '',
  '![a](./img/a.png)',
  '',
  '```mermaid',
  'graph TD',
  '  Alpha --> Omega',
  '```',
  '',
  '3. third item',
  '4. fourth item',
  '   1. nested one',
  '   2. nested two',
  '',
  '| Name | ค่า |',
  '|---|---|',
  '| x | หนึ่ง |',
  '',
].join('\n');

const HOSTILE = [
  '# Hostile',
  '',
  'Plain words stay.',
  '',
  '<script>window.top.__pwned = "script"; document.write("MARKSCRIPT")</script>',
  '',
  '<img src="nowhere.png" onerror="window.top.__pwned = \'onerror\'; document.body.append(\'MARKERROR\')">',
  '',
  '<svg onload="window.top.__pwned = \'svg\'"><circle r="2"/></svg>',
  '',
  '[click](javascript:window.top.__pwned=1)',
  '',
  '<meta http-equiv="refresh" content="0;url=data:text/html,MARKREFRESH">',
  '',
].join('\n');

/** Opens the Export menu and picks an entry; false when the menu is not there. */
async function exportVia(app, label) {
  const has = await app.eval('Boolean(document.querySelector(".file-actions button[title=\\"Export\\"]"))');
  if (!has) return false;
  await app.driver.findElement({ css: '.file-actions button[title="Export"]' }).click();
  await app.waitFor('document.querySelector(".file-actions [role=menu]")');
  const item = await app.driver.findElement({
    xpath: `//*[contains(@class,'file-actions')]//*[@role='menu']//button[normalize-space(.)=${JSON.stringify(label)}]`,
  });
  await item.click();
  return true;
}

/**
 * Exports through the menu entry `label` to `file`, answering the save dialog, and waits
 * for the status that says so; false when the menu is not there.
 */
async function exportTo(app, label, file) {
  if (!(await exportVia(app, label))) return false;
  await answerFileDialog('Save File', file);
  await waitForStatus(app, `Exported ${basename(file)}`, 90000);
  return true;
}

async function openApp(file) {
  const app = await startApp({ args: [file] });
  await app.waitFor('document.querySelector(".app-shell")?.dataset.ready === "true"', 30000);
  await app.waitFor('document.querySelector(".cm-content")', 20000);
  return app;
}

function pdfText(file, ...flags) {
  return run('pdftotext', ...flags, file, '-');
}

describe('exports', () => {
  const dir = tempDir('penrik-export-');
  const apps = [];
  before(() => {
    mkdirSync(join(dir, 'img'));
    // Wider than a Word page allows: 1200 px becomes 600.
    writeFileSync(join(dir, 'img', 'a.png'), png(1200, 80, (x) => [x % 256, 90, 160, 255]));
    writeFileSync(join(dir, 'note.md'), NOTE);
    writeFileSync(join(dir, 'hostile.md'), HOSTILE);
    writeFileSync(join(dir, 'plain.txt'), 'first & <line>\n    indented line\n');
  });
  after(async () => {
    for (const a of apps) await a.stop();
  });

  it('a note as PDF, Word and Markdown with pictures', async (t) => {
    const app = await openApp(join(dir, 'note.md'));
    apps.push(app);

    const pdf = join(dir, 'out', 'note.pdf');
    mkdirSync(join(dir, 'out'), { recursive: true });
    if (!(await exportTo(app, 'PDF', pdf))) return t.skip('waits for the file actions group');
    const info = run('pdfinfo', pdf);
    assert.match(info, /Page size:\s+595(\.\d+)? x 84[12](\.\d+)? pts \(A4\)/);
    const text = pdfText(pdf);
    for (const words of ['ประโยคภาษาไทย', 'English sentence', '3.', '4.', '4.1', '4.2', 'Alpha', 'Omega', 'Name']) {
      assert.ok(text.includes(words), `PDF text lacks ${words}:\n${text}`);
    }
    assert.match(run('pdfimages', '-list', pdf), /\n\s*1\s+\d+\s+image\s+1200\s+80/);
    // The left edge of the text is the 18 mm margin (51 pt), not twice that.
    const xs = [...pdfText(pdf, '-bbox').matchAll(/xMin="([\d.]+)"/g)].map((m) => Number(m[1]));
    const left = Math.min(...xs);
    assert.ok(left > 45 && left < 70, `left edge at ${left} pt`);

    const docx = join(dir, 'out', 'note.docx');
    assert.ok(await exportTo(app, 'Word (.docx)', docx));
    const report = JSON.parse(
      run(
        '/usr/bin/python3',
        '-c',
        `
import json, re, sys, zipfile, docx
z = zipfile.ZipFile(sys.argv[1])
doc = z.read('word/document.xml').decode()
num = z.read('word/numbering.xml').decode()
runs = re.findall(r'<w:r>(.*?)</w:r>', doc, re.S)
thai = lambda s: re.search('[\\u0e00-\\u0e7f]', s) is not None
text_of = lambda r: ''.join(re.findall(r'<w:t[^>]*>(.*?)</w:t>', r))
bad = [text_of(r) for r in runs if ('<w:cs/>' in r) != thai(text_of(r)) and text_of(r)]
cs_order = all(re.search(r'<w:cs/>(?!.*<w:rtl)', r) for r in runs if '<w:cs/>' in r)
d = docx.Document(sys.argv[1])
print(json.dumps({
  'bad': bad, 'cs_order': cs_order,
  'a4': '<w:pgSz w:w="11906" w:h="16838"' in doc,
  'start3': '<w:start w:val="3"/>' in num,
  'lvl': [t for t in re.findall(r'<w:lvlText w:val="([^"]*)"/>', num) if '%' in t][:2],
  'picture': 'cx="5715000" cy="381000"' in doc,
  'fonts': 'w:ascii="TH Sarabun New"' in z.read('word/styles.xml').decode(),
  'paragraphs': [p.text for p in d.paragraphs],
}))`,
        docx,
      ),
    );
    assert.deepEqual(report.bad, []);
    assert.ok(report.cs_order && report.a4 && report.start3 && report.picture && report.fonts, JSON.stringify(report));
    assert.deepEqual(report.lvl, ['%1.', '%1.%2']);
    assert.ok(report.paragraphs.includes('fourth item'));
    const lo = tempDir('penrik-lo-');
    run('soffice', `-env:UserInstallation=file://${lo}/profile`, '--headless', '--convert-to', 'txt:Text (encoded):UTF8', '--outdir', lo, docx);
    const loText = readFileSync(join(lo, 'note.txt'), 'utf8');
    assert.ok(loText.includes('ประโยคภาษาไทย 2567 and an English sentence.'), loText);

    // The embedded copy may not replace the note; another name gets the data URI.
    assert.ok(await exportVia(app, 'Markdown (images embedded)'));
    await answerFileDialog('Save File', join(dir, 'note.md'));
    await waitForStatus(app, 'Not exported: that name is the note itself. Pick another name');
    assert.equal(readFileSync(join(dir, 'note.md'), 'utf8'), NOTE);
    const copy = join(dir, 'out', 'copy.md');
    assert.ok(await exportVia(app, 'Markdown (images embedded)'));
    await answerFileDialog('Save File', copy);
    await app.waitFor(`document.querySelector(".status-message")?.textContent.startsWith("Exported with 1 image(s) embedded")`, 30000);
    assert.match(readFileSync(copy, 'utf8'), /!\[a\]\(data:image\/png;base64,iVBORw0KGgo/);

  });

  it('a picture with a Thai, spaced file name is in the PDF', async (t) => {
    const named = join(dir, 'named');
    mkdirSync(join(named, 'img'), { recursive: true });
    writeFileSync(join(named, 'img', 'รูป ภาพ.png'), png(300, 40, (x) => [200, x % 256, 40, 255]));
    writeFileSync(join(named, 'named.md'), '# ชื่อไทย\n\n![ภาพ](<./img/รูป ภาพ.png>)\n');
    const app = await openApp(join(named, 'named.md'));
    apps.push(app);
    const pdf = join(named, 'named.pdf');
    if (!(await exportTo(app, 'PDF', pdf))) return t.skip('waits for the file actions group');
    const images = run('pdfimages', '-list', pdf).split('\n').filter((l) => /^\s*\d+\s+\d+\s+image\s+300\s+40\b/.test(l));
    assert.equal(images.length, 1, run('pdfimages', '-list', pdf));
  });

  it('diagrams come out the same whether the editor drew them first or not', async (t) => {
    const diagrams = [
      '```mermaid',
      'graph LR',
      '  A[เริ่มต้น Start] --> B{ตรวจสอบ Check?}',
      '  B -->|ใช่ yes| C[Done เสร็จ]',
      '```',
      '',
      '```mermaid',
      'sequenceDiagram',
      '  Alice->>Bob: Hello Bob สวัสดี',
      '```',
      '',
    ];
    // On the first screen the editor draws them with the page's library; far below, it does not.
    const shown = join(dir, 'shown.md');
    const below = join(dir, 'below.md');
    writeFileSync(shown, ['# Shown', '', ...diagrams].join('\n'));
    writeFileSync(below, ['# Below', '', ...Array.from({ length: 400 }, (_, i) => `Line ${i}\n`), ...diagrams].join('\n'));
    const media = {};
    for (const [file, drawn] of [[shown, true], [below, false]]) {
      const app = await openApp(file);
      apps.push(app);
      if (drawn) await app.waitFor(`document.querySelectorAll('.cm-md-mermaid-box svg').length === 2`, 30000);
      assert.equal(await app.eval(`Boolean(document.querySelector('.cm-md-mermaid-box'))`), drawn);
      const docx = file.replace(/\.md$/, '.docx');
      if (!(await exportVia(app, 'Word (.docx)'))) return t.skip('waits for the file actions group');
      await answerFileDialog('Save File', docx);
      await waitForStatus(app, `Exported ${docx.split('/').pop()}`, 90000);
      media[file] = run(
        '/usr/bin/python3',
        '-c',
        'import hashlib, sys, zipfile\nz = zipfile.ZipFile(sys.argv[1])\nfor n in sorted(z.namelist()):\n  if n.startswith("word/media/"): print(n, hashlib.sha256(z.read(n)).hexdigest())',
        docx,
      );
    }
    assert.equal(media[shown].trim().split('\n').length, 2, media[shown]);
    assert.equal(media[shown], media[below]);
  });

  it('a text file exports as one monospace block', async (t) => {
    const app = await openApp(join(dir, 'plain.txt'));
    apps.push(app);
    const pdf = join(dir, 'out', 'plain.pdf');
    if (!(await exportTo(app, 'PDF', pdf))) return t.skip('waits for the file actions group');
    const text = pdfText(pdf, '-layout');
    assert.match(text, /first & <line>\n\s{2,}indented line/);
    assert.match(run('pdffonts', pdf), /Mono/);
  });

  it('Print opens the print dialog and its hidden frame goes when it closes', async (t) => {
    if (process.env.PENRIK_TRY_PRINT !== '1') {
      return t.skip('WebKit ignores window.print() in a view driven by WebDriver, so no print dialog can open here (PENRIK_TRY_PRINT=1 runs it)');
    }
    const app = await openApp(join(dir, 'hostile.md'));
    apps.push(app);
    if (!(await exportVia(app, 'Print'))) return t.skip('waits for the file actions group');
    const dialog = await waitForWindow('Print');
    const inFrame = await app.eval(`(() => {
      const d = document.querySelector('iframe.print-frame')?.contentDocument;
      return d ? d.documentElement.outerHTML : '';
    })()`);
    run('xdotool', 'key', '--window', dialog, 'Escape');
    await app.waitFor('!document.querySelector("iframe.print-frame")', 20000);
    assert.doesNotMatch(inFrame, /<script|onerror|onload|javascript:|<meta http-equiv/i);
    await waitForStatus(app, 'Print dialog opened');
    assert.equal(await app.eval('window.__pwned ?? null'), null);
  });

  it('a Word file takes a web picture beside a note picture', async (t) => {
    // A web picture is fetched through the shell's own web request, as the page's are.
    const web = png(40, 30, () => [10, 200, 30, 255]);
    const server = createServer((req, res) => {
      if (req.url !== '/w.png') return res.writeHead(404).end();
      res.writeHead(200, { 'content-type': 'image/png' }).end(web);
    });
    await new Promise((resolve) => server.listen(0, '127.0.0.1', resolve));
    try {
      const note = join(dir, 'web.md');
      writeFileSync(note, `# Web\n\n![w](http://127.0.0.1:${server.address().port}/w.png)\n\n![a](./img/a.png)\n`);
      const app = await openApp(note);
      apps.push(app);
      const docx = join(dir, 'out', 'web.docx');
      mkdirSync(join(dir, 'out'), { recursive: true });
      if (!(await exportTo(app, 'Word (.docx)', docx))) return t.skip('waits for the file actions group');
      const media = JSON.parse(
        run('/usr/bin/python3', '-c', `
import json, sys, zipfile
z = zipfile.ZipFile(sys.argv[1])
print(json.dumps(sorted(len(z.read(n)) for n in z.namelist() if n.startswith('word/media/'))))`, docx),
      );
      assert.deepEqual(media, [web.length, readFileSync(join(dir, 'img', 'a.png')).length].sort((x, y) => x - y));
    } finally {
      server.close();
    }
  });

  it('a hostile note never runs, printed or exported', async (t) => {
    const app = await openApp(join(dir, 'hostile.md'));
    apps.push(app);
    const pdf = join(dir, 'out', 'hostile.pdf');
    if (!(await exportTo(app, 'PDF', pdf))) return t.skip('waits for the file actions group');
    const text = pdfText(pdf);
    assert.ok(text.includes('Plain words stay.'));
    assert.doesNotMatch(text, /MARK/);

    assert.equal(await app.eval('window.__pwned ?? null'), null);
  });
});

async function waitForWindow(name, ms = 30000) {
  const deadline = Date.now() + ms;
  for (;;) {
    try {
      const id = run('xdotool', 'search', '--onlyvisible', '--name', `^${name}$`).trim().split('\n')[0];
      if (id) return id;
    } catch {
      /* not yet */
    }
    if (Date.now() > deadline) throw new Error(`no ${name} window`);
    await sleep(200);
  }
}

