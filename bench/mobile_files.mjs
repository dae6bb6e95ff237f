// The phone layout's Files tab in the real program, on the phone listing's
// benchmark folder (10,000 notes of about 5 KB, one in ten a plan), beside its
// floors from the same run:
//   - the Files tab's notes folder, entered from an empty folder inside it, to its
//     rows painted, beside the bare mobile_list_dir
//     round trip from the page (goal: within that plus 100 ms);
//   - a filter keystroke to its rows painted, real keys at varied moments within a
//     frame, beside a bare <input> typed alike in the same page (goal: under 16 ms).
// Run: PENRIK_BIN=target/release/penrik scripts/with-display node bench/mobile_files.mjs
// (needs target/release/bench_mobile_bench).
import { execFileSync } from 'node:child_process';
import { mkdirSync } from 'node:fs';
import { loadavg } from 'node:os';
import { dirname, join } from 'node:path';
import { startApp, BIN } from '../e2e/support/app.mjs';
import { BACKSPACE, installKeystrokes, pauses, spread, typeBare, typeInto } from './support/keystrokes.mjs';

const RUNS = Number(process.env.RUNS ?? 7);
const BENCH = process.env.PENRIK_MOBILE_BENCH_BIN ?? join(dirname(BIN), 'bench_mobile_bench');

const app = await startApp();
try {
  await app.driver.manage().setTimeouts({ script: 300000 });
  await app.driver.manage().window().setRect({ width: 1000, height: 800 });
  // The notes go straight into this profile's own notes folder.
  const { notesRoot } = await app.invoke('mobile_roots');
  const native = execFileSync(BENCH, [dirname(notesRoot)], { encoding: 'utf8', maxBuffer: 1 << 24 });
  process.stdout.write(native);
  mkdirSync(join(notesRoot, 'an empty folder'));

  await app.driver.executeScript('localStorage.setItem("penrik.forceMobile", "true");');
  await app.driver.navigate().refresh();
  await app.waitFor('document.querySelector(".m-swipe-front")', 60000);

  const r = await app.driver.executeAsyncScript(
    `const [dir, runs] = arguments;
     const done = arguments[arguments.length - 1];
     const median = (xs) => [...xs].sort((a, b) => a - b)[xs.length >> 1];
     // Painted: the frame that draws the change has run, and its paint with it.
     const painted = () => new Promise((r) => requestAnimationFrame(() => setTimeout(r, 0)));
     const until = async (check) => { while (!check()) await new Promise((r) => requestAnimationFrame(r)); };
     const rows = () => document.querySelectorAll('.m-swipe-front').length;
     (async () => {
       const floor = [], open = [], idle = [];
       let count = 0;
       for (let i = 0; i < runs; i++) {
         const t = performance.now();
         count = (await window.penrik.invoke('mobile_list_dir', { dir })).length;
         floor.push(performance.now() - t);
       }
       // From an empty folder up to the notes folder: the rows can only come from a
       // fresh listing, so the time counts the whole road to its painted rows.
       let shown = 0;
       for (let i = 0; i < runs; i++) {
         document.querySelector('.m-folder-row').click();
         await until(() => document.querySelector('.m-empty'));
         await painted();
         const t = performance.now();
         document.querySelector('button[aria-label="Up one folder"]').click();
         await until(() => rows() > 0);
         await painted();
         open.push(performance.now() - t);
         shown = rows();
       }
       const input = document.querySelector('input[aria-label="Filter files"]');
       const setValue = Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, 'value').set;
       const type = (v) => { setValue.call(input, v); input.dispatchEvent(new Event('input', { bubbles: true })); };
       // Typed forward to a single row and back to all of them, as a user would.
       const words = ['n', 'no', 'not', 'note', 'note-', 'note-0', 'note-01', 'note-012', 'note-0123',
         'note-012', 'note-01', 'note-0', 'note-', 'note', 'not', 'no', 'n', ''];
       for (let i = 0; i < 2 * runs; i++) {
         await painted();
         const t = performance.now();
         await painted();
         idle.push(performance.now() - t);
       }
       // The keystroke's own work in the page, apart from waiting for the frame: the
       // handler, the rendering and the style and layout it leaves to the next frame.
       const work = [];
       for (let round = 0; round < runs; round++) {
         for (const w of words) {
           await painted();
           const t = performance.now();
           type(w);
           await Promise.resolve();
           void document.documentElement.offsetHeight;
           work.push(performance.now() - t);
         }
       }
       // The filter's rows: from the keystroke to the frame that draws the rows it picks
       // (the list says which filter it shows).
       const rowsPainted = [];
       const drawn = (w) => document.querySelector('.m-card')?.dataset.filter === w || (w !== '' && document.querySelector('.m-empty'));
       for (let round = 0; round < runs; round++) {
         for (const w of words) {
           await painted();
           const t = performance.now();
           type(w);
           await until(() => drawn(w));
           await painted();
           rowsPainted.push(performance.now() - t);
         }
       }
       type('');
       return { rows: median(rowsPainted), rowsMax: Math.max(...rowsPainted), floor: median(floor), open: median(open), idle: median(idle), work: median(work), workMax: Math.max(...work), count, shown };
     })().then(done, (e) => done({ error: String(e && e.stack || e) }));`,
    notesRoot,
    RUNS,
  );
  if (r.error) throw new Error(r.error);
  const load = loadavg().map((n) => n.toFixed(1)).join(' ');
  console.log(`Files tab over ${r.count} entries (${r.shown} rows drawn), median of ${RUNS} runs; load average ${load}`);
  console.log(`  folder to painted rows:        ${r.open.toFixed(1)} ms   (floor: mobile_list_dir round trip ${r.floor.toFixed(1)} ms; goal under ${(r.floor + 100).toFixed(1)} ms)`);
  console.log(`  filter keystroke to its rows painted: median ${r.rows.toFixed(1)} ms, slowest ${r.rowsMax.toFixed(1)} ms   (sent right after a frame)`);
  console.log(`  its work before the frame:  ${r.work.toFixed(1)} ms   (median; slowest ${r.workMax.toFixed(1)} ms: the handler, rendering, style and layout)`);

  // Real keys at varied moments within a frame, beside a bare <input> typed with the
  // same keys and pauses in the same page.
  const FIELD = 'input[aria-label="Filter files"]';
  await installKeystrokes(app);
  const word = [...'note-0123'];
  const keys = [...word, ...word.map(() => BACKSPACE)];
  const field = [], bare = [];
  for (let round = 0; round < RUNS; round++) {
    let gap = pauses(round + 1);
    field.push(...(await typeInto(app, FIELD, keys, () => gap(20, 70))));
    gap = pauses(round + 1);
    bare.push(...(await typeBare(app, keys, () => gap(20, 70))));
  }
  console.log(`  filter keystroke to paint (key event to the frame that shows it; ${field.length} keys, pauses 20-70 ms; goal < 16 ms):`);
  console.log(`    filter field ${spread(field)}   bare <input> ${spread(bare)}   (an idle frame ${r.idle.toFixed(1)} ms)`);
} finally {
  await app.stop();
}
