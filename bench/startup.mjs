// Start-up of the real program: median time from process start to the page
// collecting its first requests, beside a bare WebKitGTK window loading a static page
// (the floor), each with its native steps from process start (its start-up marks),
// then where the page's share goes: the page and bundle loaded, the
// bundle parsed and run, the first render, the start calls over the bridge (read from
// the page's own marks in runs under the driver). The bridge's figures are
// bench/bridge.mjs's.
// Run: PENRIK_BIN=target/release/penrik scripts/with-display node bench/startup.mjs
// (RUNS= rounds, 9 by default; PAGE_SHARE=0 leaves out the runs under the driver.)
// PENRIK_BIN_B=<other program> compares two programs start by start instead: each round
// starts both (which goes first alternates) and the floor, so load drift falls on both.
import { spawn } from 'node:child_process';
import { existsSync, readFileSync, statSync } from 'node:fs';
import { join, resolve } from 'node:path';
import { loadavg } from 'node:os';
import { startApp, tempDir, BIN } from '../e2e/support/app.mjs';

const RUNS = Number(process.env.RUNS ?? 9);
// PAGE_SHARE=0 leaves out the runs under the driver (the page's own marks).
const PAGE_SHARE = process.env.PAGE_SHARE !== '0';
const FLOOR = process.env.PENRIK_FLOOR_BIN ?? resolve('target/release/bench_bare_webview');

// Resolves with the time to `marker` and the times of the program's own start-up marks
// ("<who>: at NAME NS" lines, NS on the monotonic clock, the one hrtime reads).
function timeToLine(binary, marker, env = {}) {
  return new Promise((res, rej) => {
    const t0 = process.hrtime.bigint();
    const child = spawn(binary, [], {
      env: { ...process.env, XDG_DATA_HOME: tempDir('penrik-bench-'), XDG_RUNTIME_DIR: tempDir('penrik-run-'), PENRIK_TRACE_READY: '1', ...env },
      stdio: ['ignore', 'pipe', 'ignore'],
    });
    let out = '';
    const timer = setTimeout(() => { child.kill('SIGKILL'); rej(new Error(`${binary}: no ready line`)); }, 30000);
    child.stdout.on('data', (d) => {
      out += d;
      if (out.includes(marker)) {
        const ms = Number(process.hrtime.bigint() - t0) / 1e6;
        clearTimeout(timer);
        child.kill('SIGKILL');
        const marks = {};
        for (const m of out.matchAll(/^\w+: at (.+) (\d+)$/gm)) {
          if (!(m[1] in marks)) marks[m[1]] = Number(BigInt(m[2]) - t0) / 1e6;
        }
        child.once('exit', () => res({ ms, marks }));
      }
    });
  });
}

const median = (xs) => [...xs].sort((a, b) => a - b)[Math.floor(xs.length / 2)];
const fmt = (ms) => `${ms.toFixed(1)} ms`;
// The first of the program's marks whose name matches.
const firstMark = (r, re) => Object.entries(r.marks).filter(([n]) => re.test(n)).map(([, t]) => t).sort((x, y) => x - y)[0];

const OTHER = process.env.PENRIK_BIN_B;
if (OTHER) {
  // The entry script asked to the first bridge message: the page's parse and run.
  const toMessage = (r) => {
    const asked = firstMark(r, /^asked \/assets\/main-.*\.js$/), message = firstMark(r, /^message /);
    return asked === undefined || message === undefined ? NaN : message - asked;
  };
  const a = [], b = [], fl = [];
  for (let i = 0; i < RUNS; i++) {
    if (i % 2 === 0) {
      a.push(await timeToLine(BIN, 'penrik: page ready'));
      b.push(await timeToLine(OTHER, 'penrik: page ready'));
    } else {
      b.push(await timeToLine(OTHER, 'penrik: page ready'));
      a.push(await timeToLine(BIN, 'penrik: page ready'));
    }
    fl.push(await timeToLine(FLOOR, 'bare: page ready'));
  }
  const q = (xs, at) => [...xs].sort((x, y) => x - y)[Math.min(xs.length - 1, Math.floor(xs.length * at))];
  const f = median(fl.map((r) => r.ms));
  console.log(`${RUNS} rounds, floor median ${fmt(f)}`);
  for (const [label, runs] of [[`A ${BIN}`, a], [`B ${OTHER}`, b]]) {
    const ms = runs.map((r) => r.ms), msg = runs.map(toMessage).filter((x) => !Number.isNaN(x));
    const ratios = runs.map((r, i) => r.ms / fl[i].ms);
    console.log(`${label}\n  ready median ${fmt(median(ms))} p90 ${fmt(q(ms, 0.9))}   ratio to the floor median ${(median(ms) / f).toFixed(3)}` +
      `, per round median ${median(ratios).toFixed(3)} p90 ${q(ratios, 0.9).toFixed(3)}` +
      `\n  entry asked to first message median ${fmt(median(msg))} p90 ${fmt(q(msg, 0.9))}, then to ready median ${fmt(median(runs.map((r) => r.ms - (firstMark(r, /^message /) ?? NaN)).filter((x) => !Number.isNaN(x))))}`);
  }
  const dReady = a.map((r, i) => r.ms - b[i].ms), dMsg = a.map((r, i) => toMessage(r) - toMessage(b[i])).filter((x) => !Number.isNaN(x));
  console.log(`A - B, same round: ready median ${fmt(median(dReady))} (A lower in ${dReady.filter((x) => x < 0).length} of ${dReady.length}),` +
    ` first message median ${fmt(median(dMsg))} (A lower in ${dMsg.filter((x) => x < 0).length} of ${dMsg.length})`);
  console.log(`load average ${loadavg().map((x) => x.toFixed(1)).join(' ')}`);
  process.exit(0);
}

const program = [], floor = [];
for (let i = 0; i < RUNS; i++) {
  program.push(await timeToLine(BIN, 'penrik: page ready'));
  floor.push(await timeToLine(FLOOR, 'bare: page ready'));
}
const p = median(program.map((r) => r.ms)), f = median(floor.map((r) => r.ms));
console.log(`start to page ready:   program ${fmt(p)}   bare web view ${fmt(f)}   ratio ${(p / f).toFixed(2)} (goal <= 1.5)`);
// The native start, step by step from process start (medians of each mark's time;
// a mark the binary does not print is left out).
const markTable = (label, runs) => {
  const names = [...new Set(runs.flatMap((r) => Object.keys(r.marks)))];
  const rows = names
    .map((n) => [n, runs.map((r) => r.marks[n]).filter((x) => x !== undefined)])
    .map(([n, xs]) => [n, median(xs)])
    .sort((a, b) => a[1] - b[1]);
  if (rows.length === 0) return;
  console.log(`${label}, from process start:`);
  for (const [n, at] of rows) console.log(`  ${n.padEnd(50)} at ${fmt(at).padStart(10)}`);
};
markTable('program', program);
markTable('bare web view', floor);
// The page's own share in the program's marks (per run, then the median): from the
// entry script asked to the page's first bridge message (the first-load files moved
// through the scheme, parsed and run, the frame started), then on to ready (the start's
// answers and the first render). On this machine each 100 KB more of script code in
// the first load added 11-18 ms to the first of these; the same bytes as one string
// literal added -6 to +9 ms (noisy): most of the cost is the parse, not the move
// through the scheme.
const pageShare = program
  .map((r) => ({ asked: firstMark(r, /^asked \/assets\/main-.*\.js$/), message: firstMark(r, /^message /), ready: r.ms }))
  .filter((x) => x.asked !== undefined && x.message !== undefined);
if (pageShare.length) {
  const toMessage = median(pageShare.map((x) => x.message - x.asked));
  const toReady = median(pageShare.map((x) => x.ready - x.message));
  console.log(`program: entry script asked to the first bridge message ${fmt(toMessage)}, then to ready ${fmt(toReady)}`);
}

console.log(`load average ${loadavg().map((x) => x.toFixed(1)).join(' ')}`);

if (!PAGE_SHARE) process.exit(0);

// Where the page's share goes, from the page's navigation start (medians; the driver's
// own start is not in these).
const marks = [];
for (let i = 0; i < Math.min(RUNS, 5); i++) {
  const app = await startApp();
  try {
    await app.waitFor('performance.getEntriesByName("penrik:ready").length > 0', 30000);
    marks.push(
      await app.eval(`(() => {
        const nav = performance.getEntriesByType('navigation')[0];
        const bundle = performance.getEntriesByType('resource').find((e) => /\\/assets\\/index-[^/]*\\.js$/.test(e.name));
        const mark = (n) => performance.getEntriesByName(n)[0]?.startTime ?? NaN;
        return {
          html: nav ? nav.responseEnd : NaN,
          bundle: bundle ? bundle.responseEnd : NaN,
          main: mark('penrik:main'),
          rendered: mark('penrik:rendered'),
          painted: performance.getEntriesByName('first-contentful-paint')[0]?.startTime ?? NaN,
          ready: mark('penrik:ready'),
        };
      })()`),
    );
    // The same first-load files fetched again once the page is idle, all at once as at
    // the start: what their transfer through the program's scheme alone takes (the
    // bytes come 8 KB a read, so this grows with their size; the page's own parse and
    // run are not in it).
    await new Promise((r) => setTimeout(r, 500));
    marks.at(-1).refetch = await app.driver.executeAsyncScript(`const done = arguments[arguments.length - 1];
      const urls = [...document.querySelectorAll('script[src], link[rel=modulepreload], link[rel=stylesheet]')]
        .map((e) => e.getAttribute('src') ?? e.getAttribute('href'));
      const t0 = performance.now();
      Promise.all(urls.map((u) => fetch(u, { cache: 'no-store' }).then((r) => r.arrayBuffer())))
        .then(() => done(performance.now() - t0), () => done(NaN));`);
  } finally {
    await app.stop();
  }
}
// (The driver answers NaN as null; WebKit gives no resource timing for the program's
// own scheme, so the bundle's load and run may only be told together.)
const at = (key) => {
  const xs = marks.map((m) => m[key]).filter((x) => typeof x === 'number' && !Number.isNaN(x));
  return xs.length ? median(xs) : null;
};
const step = (label, from, to) => console.log(`  ${label.padEnd(50)} ${fmt(to - from).padStart(10)}   (at ${fmt(to)})`);
console.log(`the page's share (${marks.length} runs under the driver, from navigation start):`);
step('page document loaded', 0, at('html'));
if (at('bundle') !== null) {
  step('bundle loaded', at('html'), at('bundle'));
  step('bundle parsed and run (to the entry)', at('bundle'), at('main'));
} else {
  step('bundle loaded, parsed and run (to the entry)', at('html'), at('main'));
}
step('first render committed', at('main'), at('rendered'));
step('start calls answered (session, platform, file)', at('rendered'), at('ready'));
if (at('painted') !== null) console.log(`  (first contentful paint at ${fmt(at('painted'))})`);
if (at('refetch') !== null) console.log(`  (the first-load files fetched again once idle, all at once: ${fmt(at('refetch'))})`);
// What the first load fetches and runs: the entry script, the chunks it preloads and
// the style sheets named in the page (the built page beside the program's sources;
// every other chunk loads when its feature is first used).
const dist = resolve('ui/dist');
if (existsSync(join(dist, 'index.html'))) {
  const html = readFileSync(join(dist, 'index.html'), 'utf8');
  const refs = [...html.matchAll(/(?:src|href)="\/(assets\/[^"]+\.(?:js|css))"/g)].map((m) => m[1]);
  const kb = (f) => statSync(join(dist, f)).size / 1024;
  const scripts = refs.filter((f) => f.endsWith('.js'));
  const sheets = refs.filter((f) => f.endsWith('.css'));
  const sum = (xs) => xs.reduce((n, f) => n + kb(f), 0);
  console.log(`  first load: ${scripts.length} script(s) ${sum(scripts).toFixed(0)} KB, ${sheets.length} style sheet(s) ${sum(sheets).toFixed(0)} KB`);
}
console.log(`  process start to navigation start, about          ${fmt(p - at('ready')).padStart(10)}   (the median above less the page's share)`);
