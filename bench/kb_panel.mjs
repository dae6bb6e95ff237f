// The Knowledge Base panel in the real program over 10,000 notes, each figure beside
// its floor from the same run (the bare kb_list / kb_search round trips from the page):
//  - where the reading of a large answer goes (a one-letter query most notes match):
//    its round trip, the wait for its reply's text (the native work and the crossing)
//    and JSON.parse, the one step no key typed meanwhile can interrupt (for an answer
//    that comes in pieces: the first reply, and the parse of each piece, its own step);
//  - opening the panel to its first painted rows (goal: floor + 100 ms);
//  - the last keystroke of a query to its painted results, the 200 ms wait included
//    (goal: search floor + 250 ms);
//  - keystroke to paint in the search field, typing and while a search runs, with real
//    keys at varied moments within a frame, beside a bare <input> in the same page
//    (goal < 16 ms): the median and the slowest, and, steadier than one slowest key,
//    the 95th percentile and the share of keys over 16 ms. A program lost while keys
//    are typed is reported with why (its stopping signal and the top of the stopped
//    thread's stack), then started again and the round typed anew, at most twice;
//  - the slowest key of one more round typed during searches, with a recorder in the
//    page: how long its event waited, the search answer's task it waited behind (the
//    time before its JSON.parse, as the answer crosses into the page, and the parse)
//    and the page's own work for the answers drawn meanwhile.
// KB_TIMELINE=N prints what happened around the N slowest keys of a recorded round typed
// without pauses and of one typed during searches; KB_GC=1 notes the page's garbage
// collections (on those timelines, and how many held the page during each kind of round).
// KB_KEYS=1 prints every key typed during searches, round by round, and beside each key
// over 16 ms what fell within it: collections, answers handed to the list, rows drawn.
// KB_LAYOUT=1 (with KB_KEYS=1) also prints, for each time the list puts in new rows,
// the style and layout those rows cost the engine.
// Run: PENRIK_BIN=target/release/penrik scripts/with-display node bench/kb_panel.mjs
// (needs target/release/bench_kb_bench: `cmake --build target/release --target bench_kb_bench`).
import { execFileSync } from 'node:child_process';
import { chmodSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { loadavg } from 'node:os';
import { dirname, join } from 'node:path';
import { startApp, tempDir, BIN } from '../e2e/support/app.mjs';
import { BACKSPACE, installKeystrokes, median, pauses, spread, typeBare, typeInto } from './support/keystrokes.mjs';

const RUNS = Number(process.env.RUNS ?? 5);
const KB_BENCH = process.env.PENRIK_KB_BENCH_BIN ?? join(dirname(BIN), 'bench_kb_bench');
const QUERY = 'quokka';
// A one-letter query most notes match: the large answer whose reading in the page a
// key typed meanwhile may wait for.
const BROAD = 'q';
const RIBBON_KB = 'aside.ribbon button[aria-label="Knowledge Base"]';
// Programs started again after one was lost while keys were typed.
const RESTARTS = 2;
// KB_TIMELINE=N prints what happened around the N slowest keys of each recorded round
// (its frame recorder adds work of its own: that round's figure is not one to report).
const TIMELINE = Number(process.env.KB_TIMELINE ?? 0);
// KB_GC=1 has the page's script engine note each garbage collection (JSC_logGC) and
// puts them on the timelines and in a summary: when each ran, how long it held the page
// and what was collected (the young objects only, or all).
const GC_LOG = process.env.KB_GC === '1';
// KB_RECORDED=N types the recorded round during searches N times (its figures summed).
const RECORDED = Math.max(1, Number(process.env.KB_RECORDED ?? 1));
// KB_KEYS=1 prints each key typed during searches and what fell within the slow ones.
const KEYS = process.env.KB_KEYS === '1';
// KB_LAYOUT=1: the bench has the engine work out the style, then the layout, of the new
// rows as soon as the list has put them in, and times each. That work then runs there
// instead of in the next frame, so those rounds' keys are not figures to report.
const LAYOUT = KEYS && process.env.KB_LAYOUT === '1';

/**
 * Null while the program still answers; else why it was lost: the driver's error with
 * the program's last stderr lines and, where it left a core file, the stack of the
 * thread that stopped it (read by the app support).
 */
async function lostReason(app, error) {
  if (error?.name !== 'NoSuchSessionError' && !/NoSuchSessionError/.test(String(error?.message))) {
    try {
      await app.eval('1');
      return null;
    } catch (e) {
      error = e;
    }
  }
  try {
    await app.waitFor('true', 1000);
  } catch (e) {
    error = e;
  }
  const text = String(error?.message ?? error);
  const lines = text.split('\n');
  // The stopped thread is the first one gdb names, so the last in its list.
  const first = lines.findLastIndex((l) => /^Thread 1 \(/.test(l));
  const frames = first < 0 ? [] : lines.slice(first + 1).filter((l) => /^#[0-3] /.test(l)).slice(0, 4);
  const said = lines.find((l) => l.trim() && !l.startsWith('---')) ?? `${error?.name ?? 'Error'} (no message): the program is gone`;
  return [said, ...frames].join('\n    ');
}

/**
 * Types `keys` once into `field` with pauses past the search's wait, while the page
 * notes each key event (when it was made, when it ran), every stretch of 15 ms or more
 * in which a timer got no turn (the page busy), and when each large search answer was
 * read (the bridge's clock: its JSON.parse). Answers the slowest key's time to paint
 * and its event's wait split into: the page busy reading search answers (an answer's
 * stretch: its crossing into the page, then JSON.parse), the page busy otherwise (its
 * own work: grouping, drawing, collecting garbage), and the page free while the key had
 * not reached it yet (held up in the window's process).
 */
async function slowestKeyParts(app, field, keys, gaps = [150, 450], label = 'during searches') {
  await app.driver.executeScript(`
    const P = (window.__benchKbParts = { keys: [], stretches: [], answers: [], frames: [], on: true, since: performance.now() });
    // With a timeline asked for: every frame, when its callbacks ran and when the page
    // next got a turn after it (its paint done).
    if (arguments[0]) {
      const frame = () => {
        const f = [performance.now(), null];
        P.frames.push(f);
        setTimeout(() => (f[1] = performance.now()), 0);
        if (P.on) requestAnimationFrame(frame);
      };
      requestAnimationFrame(frame);
    }
    const busyFrom = arguments[0] ? 6 : 15;
    let last = performance.now(), seen = window.penrik.timing('kb_search');
    const beat = () => {
      const t = performance.now();
      const before = last;
      if (t - last >= busyFrom) P.stretches.push([last, t]);
      last = t;
      const c = window.penrik.timing('kb_search');
      // An answer ended in the task before this turn; its pieces were read from \`span\`
      // ms before that (its first reply on).
      if (c && c !== seen) {
        seen = c;
        P.answers.push({ seen: t, before, parse: c.longest ?? c.parse, reading: c.parse, span: c.read + c.parse, pieces: c.pieces ?? 1 });
      }
      if (P.on) setTimeout(beat, 0);
    };
    setTimeout(beat, 0);
    P.key = (e) => P.keys.push([e.timeStamp, performance.now()]);
    window.addEventListener('keydown', P.key, true);`, TIMELINE);
  const gap = pauses(201);
  const paints = await typeInto(app, field, keys, () => gap(...gaps));
  await app.waitFor('document.querySelectorAll(".kb-row").length > 0 && !document.querySelector(".kb-row .kb-snippet")', 10000);
  const P = await app.driver.executeScript(`
    const P = window.__benchKbParts;
    P.on = false;
    window.removeEventListener('keydown', P.key, true);
    // The panel's own marks and measures made during the round.
    const marks = performance.getEntries()
      .filter((e) => (e.entryType === 'mark' || e.entryType === 'measure') && e.name.startsWith('penrik:kb') && e.startTime >= P.since)
      .map((e) => [e.name, e.startTime, e.duration]);
    return { keys: P.keys, stretches: P.stretches, answers: P.answers, frames: P.frames, marks, origin: performance.timeOrigin };`);
  if (P.keys.length !== paints.length || !paints.length) return null;
  markStale(P);
  if (TIMELINE) {
    console.log(`the ${TIMELINE} slowest keys of a recorded round ${label}:`);
    printTimelines(P, paints, keys);
  }
  const i = paints.indexOf(Math.max(...paints));
  const [made, ran] = P.keys[i];
  let reading = 0, parse = 0, busy = 0;
  for (const [a, b] of P.stretches) {
    const within = Math.min(b, ran) - Math.max(a, made);
    if (within <= 0) continue;
    busy += within;
    // A stretch a search answer's reading ended: the answer's, as far as it lies
    // within the wait.
    const answer = P.answers.find((x) => x.seen >= b && x.seen - b < 15);
    if (answer) {
      reading += within;
      parse += Math.min(answer.parse, within);
    }
  }
  // The keys over 16 ms by what was crossing while they waited: a stale answer's pieces
  // (one the panel dropped), a wanted one's, or no answer.
  const overOn = { stale: 0, wanted: 0, none: 0 };
  paints.forEach((paint, k) => {
    if (paint <= 16) return;
    const from = P.keys[k][0], to = from + paint;
    const on = P.answers.filter((a) => a.seen - a.span < to && a.seen > from);
    overOn[on.some((a) => a.stale) ? 'stale' : on.length ? 'wanted' : 'none']++;
  });
  const stale = P.answers.filter((a) => a.stale);
  return {
    paint: paints[i], wait: ran - made, reading, parse, own: busy - reading, free: ran - made - busy,
    answers: P.answers.length, stale: stale.length,
    staleReading: stale.reduce((n, a) => n + a.reading, 0), allReading: P.answers.reduce((n, a) => n + a.reading, 0),
    overOn,
  };
}

/**
 * Marks each search answer the panel dropped as stale: one whose reading ended with no
 * answer mark of the panel's in the same task (its search was superseded meanwhile).
 */
function markStale(P) {
  const taken = P.marks.filter(([name]) => name === 'penrik:kb-answer').map(([, t]) => t);
  for (const a of P.answers) a.stale = !taken.some((t) => t > a.before && t <= a.seen);
}

let gcLog = null;

/**
 * With KB_GC=1: the program to start, a script that starts the real one with the script
 * engine's collections noted, each line stamped with the time it was written (the end
 * of the collection, in ms since the epoch).
 */
function programNotingCollections() {
  if (!GC_LOG) return {};
  const dir = tempDir('penrik-kb-gc-');
  gcLog = join(dir, 'gc.log');
  writeFileSync(gcLog, '');
  const wrapper = join(dir, 'penrik');
  const stamp = String.raw`BEGIN { $| = 1 } if (/^\[GC<\w+>: (START|.*END\])/) { printf "%.3f %s", Time::HiRes::time() * 1000, $_ } else { print STDERR $_ }`;
  writeFileSync(
    wrapper,
    `#!/bin/bash\nexec 2> >(exec perl -MTime::HiRes -ne '${stamp}' >> '${gcLog}')\nexec '${BIN}' "$@"\n`,
  );
  chmodSync(wrapper, 0o755);
  return { binary: wrapper, env: { JSC_logGC: '1' } };
}

/**
 * The collections noted so far, on the clock of a page whose time origin is `origin`:
 * each from its start to its end (its whole cycle, much of it beside the page's own
 * work), its kind, and how long it held the page still (all its pauses, the longest).
 */
function collections(origin) {
  if (!gcLog) return [];
  const found = [];
  const kinds = new Map();
  for (const line of readFileSync(gcLog, 'utf8').split('\n')) {
    const start = /^[\d.]+ \[GC<(\w+)>: START \S+ \d+kb => (\w+?)Collection/.exec(line);
    if (start) kinds.set(start[1], start[2]);
    const m = /^([\d.]+) \[GC<(\w+)>: .*p=([\d.]+)ms \(max ([\d.]+)\), cycle ([\d.]+)ms END\]/.exec(line);
    if (!m) continue;
    const end = Number(m[1]) - origin, cycle = Number(m[5]);
    found.push({ start: end - cycle, end, cycle, pause: Number(m[3]), longest: Number(m[4]), kind: kinds.get(m[2]) ?? '?' });
  }
  return found;
}

/**
 * What happened around each of the slowest keys of a recorded round, on the page's
 * clock from the key's event: the page busy (stretches of 6 ms or more without a
 * timer's turn), the panel's marks and measures, the search answers read, and the
 * frames (their callbacks, then the page's next turn: the frame painted).
 */
function printTimelines(P, paints, keys) {
  const order = paints.map((p, i) => i).sort((a, b) => paints[b] - paints[a]).slice(0, TIMELINE);
  const at = (t, made) => `${(t - made).toFixed(0).padStart(5)}`;
  for (const i of order) {
    const [made, ran] = P.keys[i];
    const from = made - 40, to = made + paints[i] + 5;
    const events = [];
    for (const [a, b] of P.stretches) if (b > from && a < to) events.push([a, `busy until ${at(b, made)} (${(b - a).toFixed(0)} ms)`]);
    for (const [name, t, d] of P.marks) if (t + d > from && t < to) events.push([t, `${name}${d ? ` ${d.toFixed(1)} ms` : ''}`]);
    for (const a of P.answers) {
      if (a.seen > from && a.seen - a.span < to) {
        events.push([a.seen - a.span, `${a.stale ? 'a stale' : 'a wanted'} search answer's first reply (${a.pieces} pieces, read until ${at(a.seen, made)})`]);
      }
      if (a.seen > from && a.seen < to) events.push([a.seen, `search answer read (${a.stale ? 'stale, dropped by the panel' : 'wanted'}; parse ${a.reading.toFixed(0)} ms, the longest piece ${a.parse.toFixed(0)})`]);
    }
    for (const [f, p] of P.frames) if (f > from && f < to) events.push([f, `frame, painted ${p === null ? '?' : at(p, made)}`]);
    for (const g of collections(P.origin)) {
      if (g.end > from && g.start < to) {
        events.push([g.start, `garbage collection (${g.kind}) until ${at(g.end, made)}, the page held ${g.pause.toFixed(1)} ms (longest ${g.longest.toFixed(1)})`]);
      }
    }
    events.sort((x, y) => x[0] - y[0]);
    const key = keys[i] === BACKSPACE ? 'Backspace' : JSON.stringify(keys[i]);
    console.log(`  key ${i + 1} ${key}: ${paints[i].toFixed(0)} ms to paint, its event run after ${(ran - made).toFixed(0)} ms`);
    for (const [t, what] of events) console.log(`    ${at(t, made)}  ${what}`);
  }
}

/**
 * Notes when each key typed from now on was made (ms since the epoch) and how long its
 * event waited to run, beside the key timer's times to paint, and where the panel's
 * marks of the round start.
 */
async function noteKeys(app) {
  await app.driver.executeScript(`
    if (arguments[0] && !window.__benchKbLayout) {
      const L = (window.__benchKbLayout = []);
      new MutationObserver((records) => {
        const rows = [];
        for (const r of records) {
          for (const n of r.addedNodes) {
            if (n.nodeType !== 1 || !n.closest('.kb-list')) continue;
            if (n.matches('[role=listitem]')) rows.push(n);
            else rows.push(...n.querySelectorAll('[role=listitem]'));
          }
        }
        if (!rows.length) return;
        const t0 = performance.now();
        void getComputedStyle(rows[0]).color;
        const t1 = performance.now();
        void rows[0].offsetHeight;
        L.push([performance.timeOrigin + t0, rows.length, t1 - t0, performance.now() - t1]);
      }).observe(document.body, { childList: true, subtree: true });
    }
    if (!window.__benchKbKeyAt) {
      window.__benchKbKeyAt = [];
      window.addEventListener('keydown', (e) => window.__benchKbKeyAt.push([performance.timeOrigin + e.timeStamp, performance.now() - e.timeStamp]), true);
    }
    window.__benchKbKeyAt.length = 0;
    window.__benchKbKeysSince = performance.now();
    if (window.__benchKbLayout) window.__benchKbLayout.length = 0;`, LAYOUT);
}

/**
 * The keys of a round noted by noteKeys, one line, then each key over 16 ms with what
 * fell between its event and its paint: the collections (their pauses), the answers
 * handed to the list and the rows drawn (the panel's marks).
 */
async function printKeys(app, label, keys, paints) {
  const { at, marks, drawn } = await app.driver.executeScript(`
    const since = window.__benchKbKeysSince;
    const marks = performance.getEntries()
      .filter((e) => e.entryType === 'mark' && e.name.startsWith('penrik:kb') && e.startTime >= since)
      .map((e) => [e.name.slice('penrik:'.length), performance.timeOrigin + e.startTime]);
    return { at: [...window.__benchKbKeyAt], marks, drawn: [...(window.__benchKbLayout ?? [])] };`);
  const name = (k) => (k === BACKSPACE ? '⌫' : k);
  console.log(`  ${label}: ${paints.map((p, i) => `${name(keys[i])} ${p.toFixed(0)}`).join('  ')}`);
  if (drawn.length) {
    const each = drawn.map(([, n, style, layout]) => `${n} rows ${style.toFixed(1)} + ${layout.toFixed(1)}`);
    console.log(`    new rows put in, their style + layout in ms: ${each.join(', ')}`);
  }
  if (at.length !== paints.length) return;
  const gcs = collections(0);
  paints.forEach((paint, i) => {
    if (paint <= 16) return;
    const [from, wait] = at[i], to = from + paint;
    const within = [`its event run after ${wait.toFixed(0)} ms`];
    for (const g of gcs) if (g.end > from && g.start < to) within.push(`gc ${g.kind} held ${g.pause.toFixed(1)} ms`);
    for (const [m, t] of marks) if (t >= from - 2 && t <= to) within.push(`${m} at ${(t - from).toFixed(0)}`);
    for (const [t, n, style, layout] of drawn) {
      if (t >= from - 2 && t <= to) within.push(`${n} new rows at ${(t - from).toFixed(0)}, style ${style.toFixed(1)} + layout ${layout.toFixed(1)}`);
    }
    console.log(`    key ${i + 1} ${name(keys[i])} ${paint.toFixed(0)} ms: ${within.join(', ')}`);
  });
}

/** "95th percentile P ms, over 16 ms K of N keys". */
function steady(xs) {
  const sorted = [...xs].sort((a, b) => a - b);
  const p95 = sorted[Math.min(sorted.length - 1, Math.ceil(sorted.length * 0.95) - 1)];
  const over = xs.filter((x) => x > 16).length;
  return `95th percentile ${p95.toFixed(1).padStart(5)} ms, over 16 ms ${String(over).padStart(2)} of ${xs.length}`;
}

/** The program started again on the notes folder with the panel open and the key timer in. */
async function restart(notes) {
  const app = await startApp(programNotingCollections());
  await app.waitFor('document.querySelector(".app-shell")?.dataset.ready === "true"', 30000);
  await app.driver.executeScript('localStorage.setItem("penrik.kb.root", arguments[0]); setTimeout(() => location.reload(), 0);', notes);
  await new Promise((r) => setTimeout(r, 1500));
  await app.waitFor('document.querySelector(".app-shell")?.dataset.ready === "true"', 60000);
  if (!(await app.eval('!!document.querySelector(".kb-panel")'))) await app.driver.findElement({ css: RIBBON_KB }).click();
  await app.waitFor('document.querySelectorAll(".kb-row").length > 0 && !document.querySelector(".kb-row .kb-snippet")', 60000);
  await installKeystrokes(app);
  return app;
}

const notes = join(tempDir('penrik-kb-panel-bench-'), 'kb');
try {
  execFileSync(KB_BENCH, [notes], { encoding: 'utf8', maxBuffer: 1 << 24 });
  let app = await startApp(programNotingCollections());
  try {
    await app.driver.manage().setTimeouts({ script: 300000 });
    await app.waitFor('document.querySelector(".app-shell")?.dataset.ready === "true"', 30000);
    const floor = await app.driver.executeAsyncScript(
      `const [root, query, runs, broad] = arguments;
       const done = arguments[arguments.length - 1];
       const median = (xs) => [...xs].sort((a, b) => a - b)[xs.length >> 1];
       (async () => {
         const list = [], search = [], wide = [];
         await window.penrik.invoke('kb_list', { root });
         for (let i = 0; i < runs; i++) {
           let t = performance.now();
           await window.penrik.invoke('kb_list', { root });
           list.push(performance.now() - t);
           t = performance.now();
           await window.penrik.invoke('kb_search', { root, query });
           search.push(performance.now() - t);
         }
         // The broad search's parts, from the bridge's own clock of its last call: the
         // wait for the reply's text and JSON.parse; the first call warms up.
         let entries = (await window.penrik.invoke('kb_search', { root, query: broad })).length;
         for (let i = 0; i < runs; i++) {
           const t = performance.now();
           entries = (await window.penrik.invoke('kb_search', { root, query: broad })).length;
           const trip = performance.now() - t;
           const c = window.penrik.timing('kb_search');
           if (c) wide.push({ trip, answer: c.answer, parse: c.parse, longest: c.longest ?? c.parse, pieces: c.pieces ?? 1 });
         }
         const part = (k) => (wide.length ? median(wide.map((w) => w[k])) : null);
         const broadParts = { entries, calls: wide.length };
         for (const k of ['trip', 'answer', 'parse', 'longest', 'pieces']) broadParts[k] = part(k);
         done({ list: median(list), search: median(search), broad: broadParts });
       })().catch((e) => done({ error: String(e) }));`,
      notes,
      QUERY,
      RUNS,
      BROAD,
    );
    if (floor.error) throw new Error(floor.error);
    const ms = (x) => `${x.toFixed(1).padStart(7)} ms`;
    console.log(`10,000 notes; ${RUNS} runs, medians; load average ${loadavg().map((x) => x.toFixed(1)).join(' ')}`);
    console.log(`floor: kb_list round trip ${ms(floor.list)}   kb_search "${QUERY}" round trip ${ms(floor.search)}`);
    const b = floor.broad;
    const part = (x) => (x === null ? '      -' : ms(x));
    console.log(
      `broad search "${BROAD}" (${b.entries} entries; ${b.calls} calls timed): round trip ${part(b.trip)}\n` +
        (b.pieces > 1
          ? `    the first reply in ${part(b.answer)} (the native work)   JSON.parse ${part(b.parse)} over ${b.pieces} pieces, ` +
            `each its own task: a key waits for one at most (the longest ${part(b.longest)})`
          : `    the reply's text in ${part(b.answer)} (the native work and the crossing)   JSON.parse ${part(b.parse)} (one task: a key waits for all of it)`),
    );

    if (!(await app.eval(`!!document.querySelector(${JSON.stringify(RIBBON_KB)})`))) {
      console.log('panel figures: this build has no Knowledge Base button in the ribbon to open the panel with');
    } else {
      // The page reads the folder from the stored setting when it loads.
      await app.driver.executeScript(
        'localStorage.setItem("penrik.kb.root", arguments[0]); setTimeout(() => location.reload(), 0);',
        notes,
      );
      await new Promise((r) => setTimeout(r, 1500));
      await app.waitFor('document.querySelector(".app-shell")?.dataset.ready === "true"', 60000);
      if (await app.eval('!!document.querySelector(".kb-panel")')) await app.driver.findElement({ css: RIBBON_KB }).click();
      await app.waitFor('!document.querySelector(".kb-panel")', 10000);
      const r = await app.driver.executeAsyncScript(
        `const [ribbon, query] = arguments;
         const done = arguments[arguments.length - 1];
         const paint = () => new Promise((r) => requestAnimationFrame(() => setTimeout(r, 0)));
         const until = async (check) => { while (!check()) await new Promise((r) => setTimeout(r, 1)); };
         // The page's own marks after a moment: the answer handed to the list, and the
         // rows committed (the last of each).
         const marked = (name, since) => {
           const at = performance.getEntriesByName(name).map((e) => e.startTime).filter((t) => t >= since);
           return at.length ? at[at.length - 1] - since : null;
         };
         (async () => {
           const t0 = performance.now();
           document.querySelector(ribbon).click();
           await until(() => document.querySelectorAll('.kb-row').length > 0);
           await paint();
           const rows = performance.now() - t0;
           const openSteps = { answer: marked('penrik:kb-answer', t0), commit: marked('penrik:kb-rows', t0) };
           const rendered = document.querySelectorAll('.kb-row').length;
           const field = document.querySelector('.kb-panel input[type=search]');
           const setter = Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, 'value').set;
           let last = 0;
           for (let i = 1; i <= query.length; i++) {
             last = performance.now();
             setter.call(field, query.slice(0, i));
             field.dispatchEvent(new Event('input', { bubbles: true }));
             await paint();
           }
           await until(() => [...document.querySelectorAll('.kb-row .kb-snippet')].length > 0 || document.querySelector('.kb-list-empty'));
           await paint();
           const results = performance.now() - last;
           const resultSteps = { answer: marked('penrik:kb-answer', last), commit: marked('penrik:kb-rows', last) };
           // The keystroke's own work in the page, apart from waiting for the frame.
           const work = [];
           setter.call(field, '');
           field.dispatchEvent(new Event('input', { bubbles: true }));
           await until(() => document.querySelectorAll('.kb-row').length > 0 && !document.querySelector('.kb-row .kb-snippet'));
           for (let i = 1; i <= query.length; i++) {
             await paint();
             const t = performance.now();
             setter.call(field, query.slice(0, i));
             field.dispatchEvent(new Event('input', { bubbles: true }));
             await Promise.resolve();
             void document.documentElement.offsetHeight;
             work.push(performance.now() - t);
           }
           setter.call(field, '');
           field.dispatchEvent(new Event('input', { bubbles: true }));
           await until(() => document.querySelectorAll('.kb-row').length > 0 && !document.querySelector('.kb-row .kb-snippet'));
           const idle = [];
           for (let i = 0; i < 5; i++) {
             await paint();
             const t = performance.now();
             await paint();
             idle.push(performance.now() - t);
           }
           idle.sort((a, b) => a - b);
           done({ rows, openSteps, rendered, results, resultSteps, work: Math.max(...work), idle: idle[2] });
         })().catch((e) => done({ error: String(e) }));`,
        RIBBON_KB,
        QUERY,
      );
      if (r.error) throw new Error(r.error);
      console.log(`panel opened to painted rows  ${ms(r.rows)}   goal <= ${ms(floor.list + 100)}   (${r.rendered} rows rendered)`);
      const steps = (x) =>
        `    answer in the list ${x.answer === null ? '-' : ms(x.answer)}   rows committed ${x.commit === null ? '-' : ms(x.commit)}`;
      console.log(steps(r.openSteps));
      console.log(`last keystroke to results     ${ms(r.results)}   goal <= ${ms(floor.search + 250)}`);
      console.log(steps(r.resultSteps));
      console.log(`a keystroke's work before the frame, slowest ${ms(r.work)}   (the handler, rendering, style and layout)`);

      // Real keys at varied moments within a frame, beside a bare <input> typed with the
      // same keys and pauses in the same page.
      const FIELD = '.kb-panel input[type=search]';
      await installKeystrokes(app);
      const word = [...QUERY];
      const back = word.map(() => BACKSPACE);
      const keys = [...word, ...back];
      const typing = [], typingFloor = [], during = [], duringFloor = [];
      // When each kind of round was typed (ms since the epoch), for the collections.
      const typed = { typing: [], typingFloor: [], during: [], duringFloor: [] };
      const timed = async (kind, type) => {
        const from = Date.now();
        const times = await type();
        typed[kind].push([from, Date.now()]);
        return times;
      };
      let restarts = 0;
      for (let round = 0; round < RUNS; round++) {
        try {
          // Typed on without a pause: no search starts until the word is done.
          const t = [], tf = [], d = [], df = [];
          let gap = pauses(round + 1);
          t.push(...(await timed('typing', () => typeInto(app, FIELD, keys, () => gap(20, 70)))));
          gap = pauses(round + 1);
          tf.push(...(await timed('typingFloor', () => typeBare(app, keys, () => gap(20, 70)))));
          await app.waitFor('document.querySelectorAll(".kb-row").length > 0 && !document.querySelector(".kb-row .kb-snippet")', 10000);
          // Pauses past the search's wait: each key lands while a search runs or its
          // answer is drawn.
          gap = pauses(round + 101);
          if (KEYS) await noteKeys(app);
          d.push(...(await timed('during', () => typeInto(app, FIELD, keys, () => gap(150, 450)))));
          if (KEYS) await printKeys(app, `round ${round + 1}, search field`, keys, d);
          gap = pauses(round + 101);
          if (KEYS) await noteKeys(app);
          df.push(...(await timed('duringFloor', () => typeBare(app, keys, () => gap(150, 450)))));
          if (KEYS) await printKeys(app, `round ${round + 1}, bare <input>`, keys, df);
          await app.waitFor('document.querySelectorAll(".kb-row").length > 0 && !document.querySelector(".kb-row .kb-snippet")', 10000);
          typing.push(...t);
          typingFloor.push(...tf);
          during.push(...d);
          duringFloor.push(...df);
        } catch (e) {
          // A program lost while keys were typed is reported with why, and the round
          // typed again in a new one.
          const why = await lostReason(app, e);
          if (why === null || restarts === RESTARTS) throw e;
          restarts++;
          console.log(`  round ${round + 1}: the program was lost while keys were typed; started again and the round typed anew:\n    ${why}`);
          await app.stop().catch(() => {});
          app = await restart(notes);
          round--;
        }
      }
      console.log(`keystroke to paint (key event to the frame that shows it; ${typing.length} keys each, pauses 20-70 ms / 150-450 ms; goal < 16 ms):`);
      console.log(`  typing:          search field ${spread(typing)}   bare <input> ${spread(typingFloor)}`);
      console.log(`  during a search: search field ${spread(during)}   bare <input> ${spread(duringFloor)}`);
      console.log(`  steadier than the slowest: the 95th percentile, and the keys over 16 ms`);
      console.log(`    typing:          search field ${steady(typing)}   bare <input> ${steady(typingFloor)}`);
      console.log(`    during a search: search field ${steady(during)}   bare <input> ${steady(duringFloor)}`);
      // The last key of each round empties the field, which asks for the listing at once.
      const emptying = (xs) => xs.filter((_, i) => i % keys.length === keys.length - 1);
      console.log(`  the key that empties the field: typing ${spread(emptying(typing))}   during a search ${spread(emptying(during))}   bare <input> ${spread(emptying(duringFloor))}`);
      console.log(`  an idle frame ${ms(r.idle)}`);

      // One more round typed during searches, with a recorder in the page (so its keys
      // are not among the figures above): where the slowest key's wait went.
      // With a timeline asked for, a recorded round typed without pauses too.
      if (TIMELINE) await slowestKeyParts(app, FIELD, [...word, ...back], [20, 70], 'typing');
      const recorded = [];
      for (let round = 0; round < RECORDED; round++) {
        const slow = await slowestKeyParts(app, FIELD, [...word, ...back]);
        if (slow) recorded.push(slow);
      }
      const slow = recorded[0];
      if (slow) {
        console.log(`the slowest key of a recorded round during searches: ${ms(slow.paint)} to paint, its event run ${ms(slow.wait)} after the key:`);
        console.log(
          `    page reading search answers ${ms(slow.reading)} (JSON.parse ${ms(slow.parse)}, the rest their crossing)   ` +
            `page busy otherwise ${ms(slow.own)}   page free, the key not yet in it ${ms(slow.free)}`,
        );
        const sum = (k) => recorded.reduce((n, r) => n + r[k], 0);
        const over = (k) => recorded.reduce((n, r) => n + r.overOn[k], 0);
        console.log(
          `search answers read in ${recorded.length} recorded round(s): ${sum('answers')}, stale (dropped by the panel) ${sum('stale')}; ` +
            `their parse ${sum('staleReading').toFixed(0)} of ${sum('allReading').toFixed(0)} ms\n` +
            `    keys over 16 ms while a stale answer crossed ${over('stale')}, only a wanted one ${over('wanted')}, none ${over('none')}`,
        );
      }
      if (gcLog) {
        // Every heap's: the page's, and any other the program's processes run.
        const all = collections(0);
        const within = (kind) => all.filter((g) => typed[kind].some(([a, b]) => g.end >= a && g.start <= b));
        const held = (kind) => {
          const of = within(kind);
          return `${String(of.length).padStart(2)} (the page held ${of.reduce((n, g) => n + g.pause, 0).toFixed(0).padStart(3)} ms)`;
        };
        console.log(`garbage collections while the keys above were typed:`);
        console.log(`  typing:          search field ${held('typing')}   bare <input> ${held('typingFloor')}`);
        console.log(`  during a search: search field ${held('during')}   bare <input> ${held('duringFloor')}`);
        for (const kind of new Set(all.map((g) => g.kind))) {
          const of = all.filter((g) => g.kind === kind);
          const held = of.map((g) => g.pause), longest = of.map((g) => g.longest);
          console.log(
            `garbage collections (${kind}): ${of.length}, the page held per collection median ${median(held).toFixed(1)} ms, ` +
              `most ${Math.max(...held).toFixed(1)} ms; the longest single pause ${Math.max(...longest).toFixed(1)} ms`,
          );
        }
      }
    }
  } finally {
    await app.stop();
  }
} finally {
  rmSync(dirname(notes), { recursive: true, force: true });
}
