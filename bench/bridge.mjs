// The command bridge in the real program, each figure beside its floor from the same run:
//  - kb_list and kb_search (a common word) of 10,000 notes of about 5 KB, called in the
//    page through window.penrik.invoke, beside the same calls through the dispatcher
//    natively (bench_kb_bench over the same folder);
//  - where the page's time goes beyond the native call: the answer's size, JSON.parse
//    of the same text in the page, and the road alone (an answer of the same size whose
//    command does no work);
//  - where each large call's time goes, as the bridge notes it (window.penrik.timing):
//    the native side's arguments, body, JSON writing and wait for the main thread (its
//    Server-Timing header), then in the page the wait for the response, the reading of
//    its body (a large answer held natively is taken by a message), and JSON.parse (a
//    call answered by message, its
//    large answer carried as the reply's text, has only the page's figures: the wait
//    and JSON.parse; bench_kb_bench prints the native writing of those answers);
//  - mobile_list_dir of one level of 10,000 notes of about 5 KB (one in ten a plan),
//    called in the page beside the same listing natively (bench_mobile_bench over the
//    same folder);
//  - the same three calls again in pairs within this run: each page call beside the same
//    call through the program's dispatcher in a process kept up beside it
//    (bench_native_calls, bench/support/paired_calls.mjs), in turn, over the same files;
//    the figures above take their native side from separate processes run before the
//    page starts, and swing with the machine's state between runs;
//  - 10 MB of text there and back: note prose from the generated notes (Thai and Latin
//    mixed), not repeated filler; each of its five trips with where its time went (the
//    first, on memory not used before in either process, is the slow one);
//  - a command that does no work;
//  - the session record holding a 5 MB note, sent as one buffer and written;
//  - beside each large answer, its size (and what it packs to with gzip level 1, with
//    node's zlib, for the roads below that pack);
//  - the roads a large value can take in a bare view (bench/roads/bridge_roads.cpp),
//    each split into its pieces, with the floor of what the engine carries: a 10 MB
//    static resource fetched from a custom scheme.
// Run: PENRIK_BIN=target/release/penrik scripts/with-display node bench/bridge.mjs
// (needs target/release/bench_kb_bench, bench_mobile_bench and bench_native_calls:
// `cmake --build target/release --target bench_kb_bench bench_mobile_bench bench_native_calls`;
// PENRIK_MOBILE_BENCH_BIN and PENRIK_NATIVE_CALLS_BIN name others).
import { execFileSync } from 'node:child_process';
import { existsSync, readdirSync, readFileSync, rmSync, statSync } from 'node:fs';
import { gzipSync } from 'node:zlib';
import { loadavg } from 'node:os';
import { dirname, join } from 'node:path';
import { startApp, tempDir, BIN } from '../e2e/support/app.mjs';
import { nativeCalls, pairedCalls, pairedLine } from './support/paired_calls.mjs';

const RUNS = Number(process.env.RUNS ?? 9);
const KB_BENCH = process.env.PENRIK_KB_BENCH_BIN ?? join(dirname(BIN), 'bench_kb_bench');
const MOBILE_BENCH = process.env.PENRIK_MOBILE_BENCH_BIN ?? join(dirname(BIN), 'bench_mobile_bench');
const ROADS = process.env.PENRIK_ROADS_BIN ?? join(dirname(BIN), 'bench_bridge_roads');
// ROADS=0 leaves out the roads in a bare view (and with them the floor of the 10 MB line).
const WITH_ROADS = process.env.ROADS !== '0';
const COMMON = 'project';
const load = () => loadavg().map((x) => x.toFixed(1)).join(' ');

const notes = join(tempDir('penrik-bridge-bench-'), 'kb');
try {
  const loadBefore = load();
  // Writes the notes into the folder and times the native calls over them.
  const native = execFileSync(KB_BENCH, [notes], { encoding: 'utf8', maxBuffer: 1 << 24 });
  const figure = (re) => {
    const m = native.match(re);
    if (!m) throw new Error(`no figure ${re} in:\n${native}`);
    return Number(m[1]);
  };
  const nativeList = figure(/^\s+kb_list\s+([\d.]+)/m);
  const nativeSearch = figure(new RegExp(`^\\s+kb_search "${COMMON}"\\s+([\\d.]+)`, 'm'));
  // Writes one level of notes into "{folder}/notes" and times the native listing of it.
  const mobileRoot = join(dirname(notes), 'mobile');
  const mobileNative = execFileSync(MOBILE_BENCH, [mobileRoot], { encoding: 'utf8', maxBuffer: 1 << 24 });
  const nativeMobileMatch = mobileNative.match(/native listing:\s+([\d.]+)/);
  if (!nativeMobileMatch) throw new Error(`no native listing figure in:\n${mobileNative}`);
  const nativeMobile = Number(nativeMobileMatch[1]);

  let roads = '';
  if (WITH_ROADS) {
    if (!existsSync(ROADS)) execFileSync('cmake', ['--build', dirname(ROADS), '--target', 'bench_bridge_roads'], { stdio: 'inherit' });
    roads = execFileSync(ROADS, { encoding: 'utf8', maxBuffer: 1 << 24, env: { ...process.env, RUNS: String(Math.min(RUNS, 7)) } });
  }
  const floorMatch = roads.match(/^floor: .*?([\d.]+) ms$/m);
  const floor = floorMatch ? Number(floorMatch[1]) : NaN;

  // About 10 MB of the notes' own prose.
  const prose = (() => {
    const parts = [];
    let size = 0;
    const walk = (dir) => {
      for (const name of readdirSync(dir).sort()) {
        if (size >= 10 << 20) return;
        const p = join(dir, name);
        if (statSync(p).isDirectory()) walk(p);
        else if (name.endsWith('.md')) {
          const t = readFileSync(p, 'utf8');
          parts.push(t);
          size += Buffer.byteLength(t);
        }
      }
    };
    walk(notes);
    let text = parts.join('');
    while (Buffer.byteLength(text) > 10 << 20) text = text.slice(0, text.length - 1000);
    return text;
  })();
  const packed = (text) => {
    const bytes = Buffer.byteLength(text);
    const z = gzipSync(text, { level: 1 }).length;
    return `${(bytes / 1e6).toFixed(2)} MB, packed ${(z / 1e6).toFixed(2)} MB (ratio ${(z / bytes).toFixed(3)})`;
  };

  const app = await startApp();
  try {
    await app.driver.manage().setTimeouts({ script: 300000 });
    const r = await app.driver.executeAsyncScript(
      `const [root, common, runs, prose, mobileDir] = arguments;
       const done = arguments[arguments.length - 1];
       const median = (xs) => [...xs].sort((a, b) => a - b)[xs.length >> 1];
       const time = async (fn) => { const t = performance.now(); await fn(); return performance.now() - t; };
       (async () => {
         const call = (cmd, args) => window.penrik.invoke(cmd, args);
         let listed = 0, found = 0, order = '';
         await call('kb_list', { root });
         const list = [], search = [];
         // Where each call's time went, as the bridge noted it (window.penrik.timing).
         const split = { kb_list: [], kb_list_posted: [], kb_search: [], mobile_list_dir: [], filter_supported_paths: [], echo: [] };
         const noted = (key, cmd) => { const t = window.penrik.timing(cmd); if (t) split[key].push(t); };
         for (let i = 0; i < runs; i++) {
           list.push(await time(async () => {
             const v = await call('kb_list', { root });
             listed = v.length;
             order = Object.keys(v[0] ?? {}).join(',');
           }));
           noted('kb_list', 'kb_list');
           search.push(await time(async () => { found = (await call('kb_search', { root, query: common })).length; }));
           noted('kb_search', 'kb_search');
         }
         // The same listing as a posted call (an unread key makes its arguments large), so
         // that the native side's figures of it are noted too.
         const posted = [];
         const pad = 'x'.repeat(70000);
         for (let i = 0; i < runs; i++) {
           posted.push(await time(() => call('kb_list', { root, pad })));
           noted('kb_list_posted', 'kb_list');
         }
         const mobile = [];
         let mobileListed = 0;
         await call('mobile_list_dir', { dir: mobileDir });
         for (let i = 0; i < runs; i++) {
           mobile.push(await time(async () => { mobileListed = (await call('mobile_list_dir', { dir: mobileDir })).length; }));
           noted('mobile_list_dir', 'mobile_list_dir');
         }
         // The page's clock is coarse, so each sample times a batch of 50 calls in a row.
         const noop = [];
         for (let i = 0; i < 20; i++) await call('app_platform');
         for (let batch = 0; batch < 21; batch++) {
           const t = performance.now();
           for (let i = 0; i < 50; i++) await call('app_platform');
           noop.push((performance.now() - t) / 50);
         }
         const big = prose + '.md';
         let same = true;
         const bigRuns = [], bigTrips = [];
         for (let i = 0; i < 5; i++) {
           bigRuns.push(await time(async () => {
             const back = await call('filter_supported_paths', { paths: [big] });
             same = same && back.length === 1 && back[0] === big;
           }));
           noted('filter_supported_paths', 'filter_supported_paths');
           bigTrips.push(window.penrik.timing('filter_supported_paths') ?? null);
         }
         // The floor of the page's own work on the answer: parsing the same JSON text.
         const text = JSON.stringify(await call('kb_list', { root }));
         const parse = [];
         for (let i = 0; i < runs; i++) parse.push(await time(() => JSON.parse(text)));
         // The road alone: an answer of the same size from a command that does no work
         // (the argument travels too, so this is there and back), of note prose.
         const echo = [];
         const sized = prose.slice(0, text.length) + '.md';
         for (let i = 0; i < runs; i++) {
           echo.push(await time(() => call('filter_supported_paths', { paths: [sized] })));
           noted('echo', 'filter_supported_paths');
         }
         // The medians of each piece of the noted calls.
         const pieces = {};
         for (const [key, rows] of Object.entries(split)) {
           if (rows.length === 0) continue;
           const at = (f) => median(rows.map(f));
           const nat = {};
           for (const k of Object.keys(rows[0].native)) nat[k] = at((r) => r.native[k] ?? 0);
           pieces[key] = { taken: rows[rows.length - 1].taken, answer: at((r) => r.answer), read: at((r) => r.read),
                           take: at((r) => r.take), stringify: at((r) => r.stringify ?? 0),
                           parse: at((r) => r.parse), count: at((r) => r.pieces ?? 0), longest: at((r) => r.longest ?? 0),
                           native: nat };
         }
         // The session record with a 5 MB note: encoded into one buffer and written.
         const note = 'ก'.repeat(1024 * 1024) + 'x'.repeat(2 * 1024 * 1024);
         const record = ['{"version":2,"tabs":[', JSON.stringify({ id: 'a', content: note, savedContent: '' }), ']}'];
         const encoder = new TextEncoder();
         const session = [], encode = [];
         for (let i = 0; i < runs; i++) {
           let bytes;
           encode.push(await time(() => {
             const most = record.reduce((n, p) => n + p.length * 3, 0);
             const out = new Uint8Array(most);
             let at = 0;
             for (const p of record) at += encoder.encodeInto(p, out.subarray(at)).written;
             bytes = out.subarray(0, at);
           }));
           session.push(await time(() => window.penrik.invoke('save_session', bytes)));
         }
         done({ list: median(list), posted: median(posted), search: median(search), mobile: median(mobile), mobileListed, bigWorst: Math.max(...bigRuns),
                mobileText: JSON.stringify(await call('mobile_list_dir', { dir: mobileDir })), noop: median(noop), big: median(bigRuns), bigRuns, bigTrips,
                parse: median(parse), echo: median(echo), session: median(session), encode: median(encode),
                sessionBytes: encoder.encode(record.join('')).length,
                listed, found, order, same, kb: text.length, listText: text, pieces,
                searchText: JSON.stringify(await call('kb_search', { root, query: common })),
                echoText: JSON.stringify([sized]) });
       })().catch((e) => done({ error: String(e) }));`,
      notes,
      COMMON,
      RUNS,
      prose,
      join(mobileRoot, 'notes'),
    );
    if (r.error) throw new Error(r.error);
    const timer = nativeCalls();
    let paired;
    try {
      paired = await pairedCalls(app, timer, [
        { cmd: 'kb_list', args: { root: notes } },
        { cmd: 'kb_search', args: { root: notes, query: COMMON } },
        { cmd: 'mobile_list_dir', args: { dir: join(mobileRoot, 'notes') } },
      ], RUNS);
    } finally {
      timer.stop();
    }
    const ms = (x) => `${x.toFixed(1).padStart(7)} ms`;
    console.log(`load average: ${loadBefore} before, ${load()} after`);
    console.log(`10,000 notes; ${RUNS} runs each in the page, medians (native: bench_kb_bench's and bench_mobile_bench's medians, separate processes run before the page starts)`);
    console.log(`kb_list               page ${ms(r.list)}   native ${ms(nativeList)}   ratio ${(r.list / nativeList).toFixed(2)} (goal <= 1.5)   ${r.listed} entries`);
    console.log(`  answer ${packed(r.listText)} of JSON; in the page JSON.parse alone ${ms(r.parse)}; the road alone there and back (same size, no work) ${ms(r.echo)} (its answer ${packed(r.echoText)})`);
    console.log(`  the same as a posted call (its arguments padded to be large): ${ms(r.posted)}`);
    console.log(`kb_search "${COMMON}"  page ${ms(r.search)}   native ${ms(nativeSearch)}   ratio ${(r.search / nativeSearch).toFixed(2)} (goal <= 1.5)   ${r.found} entries`);
    console.log(`  answer ${packed(r.searchText)} of JSON`);
    console.log(`mobile_list_dir       page ${ms(r.mobile)}   native ${ms(nativeMobile)}   ratio ${(r.mobile / nativeMobile).toFixed(2)} (goal <= 1.5)   ${r.mobileListed} entries`);
    console.log(`  answer ${packed(r.mobileText)} of JSON`);
    console.log(`the same calls in pairs in this run, ${RUNS} pairs, medians (native: bench_native_calls, the dispatcher in a process beside the page, one call before or after each page call)`);
    console.log(pairedLine('kb_list', paired[0]));
    console.log(pairedLine(`kb_search "${COMMON}"`, paired[1]));
    console.log(pairedLine('mobile_list_dir', paired[2]));
    console.log(`keys of an entry as the page sees them: ${r.order}`);
    console.log(`10 MB text there and back: ${ms(r.big)}, worst of 5 ${ms(r.bigWorst)} (goal < 150 ms in every run${WITH_ROADS ? `; floor: a 10 MB static fetch alone, one way, ${ms(floor)}` : ''})${r.same ? '' : '  (answer differed!)'}`);
    console.log(`  note prose, answer ${packed(JSON.stringify([prose + '.md']))}; both ways unpacked`);
    // Each trip in the order made, so that a slow one shows where its time went (the
    // parts as in "where the time goes" below).
    const f1 = (x) => (x ?? NaN).toFixed(1).padStart(6);
    r.bigRuns.forEach((total, i) => {
      const t = r.bigTrips[i];
      if (!t) return;
      const n = t.native;
      console.log(`  trip ${i + 1}: ${f1(total)} ms = page: encode ${f1(t.stringify)} until the answer ${f1(t.answer)} (native: args ${f1(n.args)}` +
                  ` [read ${f1(n.read)} decode ${f1(n.decode)}] body ${f1(n.body)} write ${f1(n.write)} main ${f1(n.main)}) take ${f1(t.take)} parse ${f1(t.parse)}`);
    });
    // Where the time went: the native side's figures (Server-Timing) and the page's.
    const nameOf = { kb_list: 'kb_list', kb_list_posted: 'kb_list as a posted call', kb_search: `kb_search "${COMMON}"`, mobile_list_dir: 'mobile_list_dir', filter_supported_paths: '10 MB there and back',
                     echo: 'the road alone (kb_list size)' };
    console.log('\nwhere the time goes (medians, ms): native side: args = reading the arguments (read = the posted body, decode = its JSON), body, write = JSON text,');
    console.log('main = wait for the main thread; page side: until the response began (answer; it holds the native part');
    console.log('and the crossing), reading the body (with, for a large answer held natively, taking it by message: take), JSON.parse;');
    console.log('for a list in pieces, answer = until the first reply, read = the wait for the pieces, parse = their JSON.parse');
    for (const [key, p] of Object.entries(r.pieces)) {
      const n = p.native;
      const nativeSum = ['args', 'body', 'write', 'main'].reduce((a, k) => a + (n[k] ?? 0), 0);
      const f = (x) => (x ?? NaN).toFixed(1).padStart(6);
      // A call by message brings no native timing back (only a posted call's response
      // carries it), so neither its native parts nor its crossing are known.
      const timed = Number.isFinite(n.body);
      const nativeText = timed
        ? `native: args ${f(n.args)} (read ${f(n.read)} decode ${f(n.decode)}) body ${f(n.body)} write ${f(n.write)} main ${f(n.main)}`
        : 'native: not timed (called by message)'.padEnd(84);
      const crossing = timed ? ` (crossing ${f(p.answer - nativeSum)})` : '';
      console.log(`  ${nameOf[key].padEnd(30)} ${nativeText}` +
                  ` | page: stringify ${f(p.stringify)} answer ${f(p.answer)}${crossing} read ${f(p.read)} (take ${f(p.take)}) parse ${f(p.parse)}${p.taken ? '  taken by message' : ''}`);
      // A list that came in pieces: `read` is the page's wait for them, beside their parse.
      if (p.count > 0) {
        console.log(`  ${''.padEnd(30)} in ${p.count} pieces: per piece, wait ${f(p.read / p.count)} parse ${f(p.parse / p.count)} (longest parse ${f(p.longest)})`);
      }
    }
    console.log(`command with no work:      ${r.noop.toFixed(3)} ms (goal < 1 ms)`);
    console.log(`session record of ${(r.sessionBytes / 1e6).toFixed(1)} MB as one buffer: written in ${ms(r.session)} (encoding it in the page ${ms(r.encode)})`);
    if (WITH_ROADS) console.log(`\nThe roads in a bare view (load average ${load()}):`);
    process.stdout.write(roads.split('\n').filter((l) => /^(floor|answer|argument|  )/.test(l)).join('\n') + '\n');
  } finally {
    await app.stop();
  }
} finally {
  rmSync(dirname(notes), { recursive: true, force: true });
}
