// PDF and Word exports of a large generated note in the real program, from the
// menu click to the status line, beside their floors in the same run: a bare
// WebKitGTK view printing the same final document with the same page setup, and
// LibreOffice headless converting that document to .docx. Memory: the peak of the
// program's processes over an export, for PICTURES and four times as many, and
// after five exports in a row.
// Run: PENRIK_BIN=target/release/penrik scripts/with-display node bench/export.mjs
// (PAGES, PICTURES and DIAGRAMS change the note's size; PDF_ONLY=1 runs only the
// first PDF export and its bare print, for short runs while working on the PDF;
// STEPS=1 runs only PDF, Word, PDF, PDF in a note without diagrams and in one with
// them, printing each process's memory after every step, to see which first export
// keeps memory and in which process; STEP_LIST=docx,pdf,... runs those exports in
// that order instead, in the note with diagrams only; SHOWN_DIAGRAM=1 starts the note
// with one more diagram, on the first screen, so that the editor has drawn it before
// the exports.)
import { execFileSync, spawn } from 'node:child_process';
import { copyFileSync, mkdirSync, readdirSync, readFileSync, statSync, writeFileSync } from 'node:fs';
import { loadavg } from 'node:os';
import { join, resolve } from 'node:path';
import { startApp, tempDir } from '../e2e/support/app.mjs';
import { answerFileDialog, sleep } from '../e2e/support/desktop.mjs';
import { png } from '../e2e/support/png.mjs';
import { procStatFields } from './support/cpuTime.mjs';

const PAGES = Number(process.env.PAGES ?? 200);
const PICTURES = Number(process.env.PICTURES ?? 100);
const DIAGRAMS = Number(process.env.DIAGRAMS ?? 10);
const FLOOR = process.env.PENRIK_FLOOR_BIN ?? resolve('target/release/bench_bare_webview');
const PDF_ONLY = Boolean(process.env.PDF_ONLY);
const STEP_LIST = process.env.STEP_LIST?.split(',').map((k) => (k.trim() === 'docx' ? ['Word (.docx)', 'docx'] : ['PDF', 'pdf']));
const STEPS = Boolean(process.env.STEPS) || Boolean(STEP_LIST);
const SHOWN_DIAGRAM = Boolean(process.env.SHOWN_DIAGRAM);

function note(dir, pictures, diagrams = DIAGRAMS) {
  mkdirSync(join(dir, 'img'), { recursive: true });
  // About 150 KB each: noisy pixels do not compress.
  for (let i = 0; i < pictures; i++) {
    let seed = i + 1;
    const rnd = () => ((seed = (seed * 1103515245 + 12345) & 0x7fffffff) >> 16) & 255;
    writeFileSync(join(dir, 'img', `p${i}.png`), png(220, 170, () => [rnd(), rnd(), rnd(), 255]));
  }
  const parts = SHOWN_DIAGRAM ? ['# Shown first', '', '```mermaid', 'graph LR', '  S[Shown first] --> T{Top}', '```', ''] : [];
  for (let p = 0; p < PAGES; p++) {
    parts.push(`## ส่วนที่ ${p + 1} Section ${p + 1}`, '');
    parts.push('ข้อความภาษาไทยสำหรับทดสอบการส่งออก และ English text for the export benchmark. '.repeat(4), '');
    if (p % 4 === 0) parts.push('| # | ชื่อ | Value |', '|---|---|---|', ...Array.from({ length: 6 }, (_, r) => `| ${r} | แถว ${r} | ${r * p} |`), '');
    if (p % 5 === 1) parts.push('```js', ...Array.from({ length: 8 }, (_, l) => `const v${l} = ${l} * ${p}; // บรรทัด`), '```', '');
    if (diagrams > 0 && p % Math.max(1, Math.floor(PAGES / diagrams)) === 2) parts.push('```mermaid', `graph TD`, `  A${p}[Start ${p}] --> B${p}{Check}`, `  B${p} --> C${p}[Done]`, '```', '');
    const pic = Math.floor((p * pictures) / PAGES);
    const next = Math.floor(((p + 1) * pictures) / PAGES);
    for (let i = pic; i < next; i++) parts.push(`![p${i}](./img/p${i}.png)`, '');
    parts.push('1. ข้อหนึ่ง one', '2. ข้อสอง two', '   1. ย่อย sub', '');
  }
  const file = join(dir, 'big.md');
  writeFileSync(file, parts.join('\n'));
  return file;
}

/** The program's processes (its process group): id, name and /proc status text of each. */
function groupProcesses(pgid) {
  const out = [];
  for (const pid of readdirSync('/proc').filter((d) => /^\d+$/.test(d))) {
    try {
      if (Number(procStatFields(`/proc/${pid}/stat`)[2]) !== pgid) continue;
      const name = readFileSync(`/proc/${pid}/comm`, 'utf8').trim();
      out.push({ pid, name, status: readFileSync(`/proc/${pid}/status`, 'utf8') });
    } catch {
      /* gone */
    }
  }
  return out;
}

/** A /proc status figure in MB (0 when absent). */
const statusMb = (status, key) => Number(new RegExp(`${key}:\\s+(\\d+)`).exec(status)?.[1] ?? 0) / 1024;

/** Resident memory of the program's processes (its process group) by process name, in MB. */
function groupRssByName(pgid) {
  const byName = new Map();
  for (const { name, status } of groupProcesses(pgid)) {
    if (!/VmRSS:/.test(status)) continue;
    const [mb, count] = byName.get(name) ?? [0, 0];
    byName.set(name, [mb + statusMb(status, 'VmRSS'), count + 1]);
  }
  return byName;
}

/** Resident memory of the program's processes (its process group), in MB. */
function groupRss(pgid) {
  let mb = 0;
  for (const [part] of groupRssByName(pgid).values()) mb += part;
  return mb;
}

/** Each of the program's own processes by name and id: resident MB, of which anonymous (the heaps). */
function groupMemoryText(pgid) {
  return groupProcesses(pgid)
    .filter(({ name }) => name !== 'WebKitWebDriver' && name !== 'sh')
    .map(({ pid, name, status }) => `${name}[${pid}] ${statusMb(status, 'VmRSS').toFixed(0)} (anon ${statusMb(status, 'RssAnon').toFixed(0)})`)
    .join(', ');
}

const byNameText = (m) => [...m].map(([name, [mb, n]]) => `${name}${n > 1 ? ` x${n}` : ''} ${mb.toFixed(0)}`).join(', ');

/** The process group of this run's program: its driver's group, found by the driver's own runtime folder. */
function pgidOfDriver(app) {
  const mark = `XDG_RUNTIME_DIR=${app.runtimeDir}\0`;
  for (const pid of readdirSync('/proc').filter((d) => /^\d+$/.test(d))) {
    try {
      if (readFileSync(`/proc/${pid}/comm`, 'utf8').trim() !== 'WebKitWebDriver') continue;
      if (!readFileSync(`/proc/${pid}/environ`, 'latin1').includes(mark)) continue;
      return Number(procStatFields(`/proc/${pid}/stat`)[2]);
    } catch {
      /* gone */
    }
  }
  throw new Error('the program of this run was not found');
}

async function clickExport(app, label) {
  await app.driver.findElement({ css: '.file-actions button[title="Export"]' }).click();
  await app.waitFor('document.querySelector(".file-actions [role=menu]")');
  await app.driver
    .findElement({ xpath: `//*[@role='menu']//button[normalize-space(.)=${JSON.stringify(label)}]` })
    .click();
}

/** The page's measures of the parts of the exports since `since` (page time), by name. */
async function exportParts(app, since) {
  const list = await app.eval(
    `performance.getEntriesByType('measure').filter((e) => e.name.startsWith('penrik-export-') && e.startTime >= ${since}).map((e) => [e.name.slice(14), e.duration])`,
  );
  const sums = new Map();
  for (const [name, ms] of list) sums.set(name, (sums.get(name) ?? 0) + ms);
  return [...sums].map(([name, ms]) => `${name} ${(ms / 1000).toFixed(2)} s`).join(', ');
}

/** One export from the click to its status; the final document is copied on the way. */
async function timedExport(app, label, target, done, capture) {
  const privateDir = join(app.runtimeDir, `penrik-${process.getuid()}`);
  const since = await app.eval('performance.now()');
  await clickExport(app, label);
  await answerFileDialog('Save File', target);
  const t0 = performance.now();
  let copied = false;
  const pg = pgidOfDriver(app);
  let peak = 0;
  for (;;) {
    peak = Math.max(peak, groupRss(pg));
    if (capture && !copied) {
      try {
        const page = readdirSync(privateDir).find((f) => f.startsWith('penrik-export-') && f.endsWith('.html'));
        if (page && statSync(join(privateDir, page)).size > 0) {
          copyFileSync(join(privateDir, page), capture);
          // A page still being written is copied again on the next look.
          copied = readFileSync(capture, 'utf8').trimEnd().endsWith('</html>');
        }
      } catch {
        /* not yet */
      }
    }
    const s = await app.eval('document.querySelector(".status-message")?.textContent ?? ""');
    if (s === done) break;
    if (s === 'Export failed') throw new Error(`${label} failed`);
    if (performance.now() - t0 > 600000) throw new Error(`${label} timed out`);
    await sleep(25);
  }
  return { ms: performance.now() - t0, peak, parts: await exportParts(app, since) };
}

function timeProcess(cmd, args, marker) {
  return new Promise((res, rej) => {
    const t0 = performance.now();
    const child = spawn(cmd, args, { stdio: ['ignore', 'pipe', 'inherit'] });
    let out = '';
    child.stdout.on('data', (d) => (out += d));
    child.on('exit', (code) => {
      if (marker && !out.includes(marker)) rej(new Error(`${cmd}: ${out}`));
      else if (code !== 0 && !marker) rej(new Error(`${cmd} exited ${code}`));
      else res(performance.now() - t0);
    });
  });
}

/** Whether the editor shows a drawn diagram (so the page itself has the diagram library). */
async function libraryText(app) {
  const drawn = await app.eval(`Boolean(document.querySelector('.cm-md-mermaid-box svg'))`);
  return `a diagram drawn in the editor: ${drawn ? 'yes' : 'no'}`;
}

const fmt = (ms) => `${(ms / 1000).toFixed(2)} s`;

async function runOnce(pictures) {
  const dir = tempDir('penrik-bench-export-');
  const file = note(dir, pictures);
  const app = await startApp({ args: [file] });
  try {
    await app.waitFor('document.querySelector(".app-shell")?.dataset.ready === "true"', 30000);
    await app.waitFor('document.querySelector(".cm-content")', 30000);
    if (SHOWN_DIAGRAM) await app.waitFor('document.querySelector(".cm-md-mermaid-box svg")', 30000);
    await sleep(1500);
    const library = await libraryText(app);
    const baseByName = groupRssByName(pgidOfDriver(app));
    const base = groupRss(pgidOfDriver(app));
    const page = join(dir, 'final.html');
    const pdf = await timedExport(app, 'PDF', join(dir, 'big.pdf'), 'Exported big.pdf', page);
    // Read at once, so that the Word export still follows the PDF as a person would.
    const afterPdfByName = groupRssByName(pgidOfDriver(app));
    const word = PDF_ONLY ? null : await timedExport(app, 'Word (.docx)', join(dir, 'big.docx'), 'Exported big.docx');
    return { dir, app, base, baseByName, afterPdfByName, pdf, word, page, library };
  } catch (e) {
    await app.stop();
    throw e;
  }
}

if (STEPS) {
  console.log(`load average: ${loadavg().map((l) => l.toFixed(1)).join(' ')}`);
  for (const diagrams of STEP_LIST ? [DIAGRAMS] : [0, DIAGRAMS]) {
    const dir = tempDir('penrik-bench-export-');
    const app = await startApp({ args: [note(dir, PICTURES, diagrams)] });
    try {
      await app.waitFor('document.querySelector(".app-shell")?.dataset.ready === "true"', 30000);
      await app.waitFor('document.querySelector(".cm-content")', 30000);
      if (SHOWN_DIAGRAM) await app.waitFor('document.querySelector(".cm-md-mermaid-box svg")', 30000);
      await sleep(3000);
      const pg = pgidOfDriver(app);
      console.log(`${diagrams} diagrams, memory by process (MB): before: ${groupMemoryText(pg)}; ${await libraryText(app)}`);
      const steps = STEP_LIST ?? [['PDF', 'pdf'], ['Word (.docx)', 'docx'], ['PDF', 'pdf'], ['PDF', 'pdf']];
      for (const [i, [label, ext]] of steps.entries()) {
        const { ms } = await timedExport(app, label, join(dir, `step-${i}.${ext}`), `Exported big.${ext}`);
        // Time for the collector, as a person would take before the next export.
        await sleep(3000);
        console.log(`  after ${label} (${fmt(ms)}): ${groupMemoryText(pg)}; ${await libraryText(app)}`);
      }
    } finally {
      await app.stop();
    }
  }
  console.log(`load average: ${loadavg().map((l) => l.toFixed(1)).join(' ')}`);
  process.exit(0);
}

const first = await runOnce(PICTURES);
const bare = await timeProcess(FLOOR, ['--print', first.page, join(first.dir, 'bare.pdf')], 'bare: printed');
if (PDF_ONLY) {
  await first.app.stop();
  console.log(`load average: ${loadavg().map((l) => l.toFixed(1)).join(' ')}`);
  console.log(`PDF   click to status ${fmt(first.pdf.ms)}   bare print ${fmt(bare)}   ratio ${(first.pdf.ms / bare).toFixed(2)} (goal <= 1.5)`);
  console.log(`PDF parts:  ${first.pdf.parts}`);
  process.exit(0);
}
const lo = tempDir('penrik-bench-lo-');
const office = await timeProcess('soffice', [`-env:UserInstallation=file://${lo}/profile`, '--headless', '--convert-to', 'docx:MS Word 2007 XML', '--outdir', lo, first.page]);
const pages = execFileSync('pdfinfo', [join(first.dir, 'big.pdf')]).toString().match(/Pages:\s+(\d+)/)[1];
console.log(`load average: ${loadavg().map((l) => l.toFixed(1)).join(' ')}`);
console.log(`note: ${pages} PDF pages, ${PICTURES} pictures, ${DIAGRAMS} diagrams`);
console.log(`PDF   click to status ${fmt(first.pdf.ms)}   bare print ${fmt(bare)}   ratio ${(first.pdf.ms / bare).toFixed(2)} (goal <= 1.5)`);
console.log(`Word  click to status ${fmt(first.word.ms)}   LibreOffice ${fmt(office)}   ratio ${(first.word.ms / office).toFixed(2)} (goal <= 1.0)`);
console.log(`PDF parts:  ${first.pdf.parts}`);
console.log(`Word parts: ${first.word.parts}`);

// Five exports in a row: memory comes back. Where it stood just before them is
// shown too: the first exports load the export code and the Word library once.
await sleep(5000);
const warm = groupRss(pgidOfDriver(first.app));
const warmByName = groupRssByName(pgidOfDriver(first.app));
for (let i = 0; i < 5; i++) await timedExport(first.app, 'PDF', join(first.dir, `again-${i}.pdf`), 'Exported big.pdf');
await sleep(5000);
const settled = groupRss(pgidOfDriver(first.app));
const settledByName = groupRssByName(pgidOfDriver(first.app));
await first.app.stop();
console.log(`memory: peak during the PDF export ${first.pdf.peak.toFixed(0)} MB, during the Word export ${first.word.peak.toFixed(0)} MB`);
console.log(`before the exports, ${first.library}`);
console.log(`memory: before ${first.base.toFixed(0)} MB, after five PDF exports ${settled.toFixed(0)} MB (goal within 10%)`);
console.log(`memory: just before the five (after one PDF and one Word export) ${warm.toFixed(0)} MB, after them ${settled.toFixed(0)} MB: ${(((settled - warm) / warm) * 100).toFixed(0)}%`);
console.log(`memory by process (MB): before: ${byNameText(first.baseByName)}; after the first PDF: ${byNameText(first.afterPdfByName)}; just before the five: ${byNameText(warmByName)}; after: ${byNameText(settledByName)}`);

if (!process.env.NO_SCALE) {
  const big = await runOnce(PICTURES * 4);
  await big.app.stop();
  const extra1 = first.pdf.peak - first.base;
  const extra4 = big.pdf.peak - big.base;
  console.log(`memory: extra peak ${extra1.toFixed(0)} MB for ${PICTURES} pictures, ${extra4.toFixed(0)} MB for ${PICTURES * 4}: ${(extra4 / extra1).toFixed(2)}x (goal <= 4.5)`);
}
