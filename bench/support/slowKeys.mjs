// What coincided with the slowest keys (opt in with SLOW_KEYS=1 in the typing benchmarks).
// The page records each key's phases and every callback of its own that ran for 1 ms or
// more (timers, frames, idle callbacks, message ports, mutation observers and event listeners, named by the
// start of their source); the program runs under a small wrapper that turns on
// JavaScriptCore's collector log and stamps each of its lines with the wall clock, so
// collections can be set beside the keys. For each key over the threshold the report
// prints its phases, the callbacks that ran from one frame before its event to its paint
// and the collections that overlapped that span. Work that runs as a promise's
// continuation (after an await) is not seen as a callback of its own, and neither is
// the engine's own work (style, layout, input and messages from the shell): a long wait
// with nothing listed is one of those, or the machine being busy. Each step's line gives
// its first key's time on the wall clock and each slow key its time from that first key,
// so that a key can be set beside what tools outside the page saw (perf); and its time
// since the web process started, since the engine's own periodic work (such as its
// memory measurement every 30 s) counts from there.
import { chmodSync, existsSync, readFileSync, writeFileSync } from 'node:fs';
import { join, resolve } from 'node:path';
import { processesOf } from '../../e2e/support/app.mjs';
import { procStatFields } from './cpuTime.mjs';

/**
 * Writes the wrapper into `dir` and answers the startApp options that run the program
 * under it (the real binary is PENRIK_BIN, as for every benchmark).
 */
export function slowKeyAppOptions(dir) {
  const bin = resolve(process.env.PENRIK_BIN ?? 'target/release/penrik');
  const log = process.env.SLOW_KEYS_LOG ?? join(dir, 'collector.log');
  const wrapper = join(dir, 'penrik-with-gc-log');
  writeFileSync(
    wrapper,
    `#!/bin/bash\nexport JSC_logGC=1\nexec ${JSON.stringify(bin)} "$@" 2> >(perl -MTime::HiRes=time -ne 'BEGIN{$|=1} printf "%.1f %s", time*1000, $_' >> ${JSON.stringify(log)})\n`,
  );
  chmodSync(wrapper, 0o755);
  return { options: { binary: wrapper }, log };
}

/** Installs the page's recorder; call it before the editors to watch are made, so that their listeners are seen. */
export async function installSlowKeys(app) {
  await app.driver.executeScript(`
    if (window.__benchSlow) return;
    const S = (window.__benchSlow = { keys: [], runs: [], origin: performance.timeOrigin });
    const now = () => performance.now();
    const label = (kind, fn) => kind + ' ' + String(fn).slice(0, 90).replace(/\\s+/g, ' ');
    const rec = (name, s) => {
      const e = now();
      if (e - s >= 1) { S.runs.push({ name, s, e }); if (S.runs.length > 20000) S.runs.splice(0, 10000); }
    };
    const timed = (kind, fn, name = label(kind, fn)) => function (...args) {
      const s = now();
      try { return fn.apply(this, args); } finally { rec(name, s); }
    };
    const frame = window.requestAnimationFrame.bind(window);
    const timer = window.setTimeout.bind(window);
    for (const [key, kind] of [['setTimeout', 'timer'], ['setInterval', 'interval'], ['requestAnimationFrame', 'frame'], ['requestIdleCallback', 'idle']]) {
      const orig = window[key];
      if (typeof orig !== 'function') continue;
      window[key] = function (fn, ...rest) { return orig.call(this, typeof fn === 'function' ? timed(kind, fn) : fn, ...rest); };
    }
    const Observer = window.MutationObserver;
    window.MutationObserver = class extends Observer { constructor(fn) { super(timed('mutations', fn)); } };
    const port = Object.getOwnPropertyDescriptor(MessagePort.prototype, 'onmessage');
    Object.defineProperty(MessagePort.prototype, 'onmessage', {
      ...port,
      set(fn) { port.set.call(this, typeof fn === 'function' ? timed('message', fn) : fn); },
    });
    // Listeners: the same wrapped copy for adding and removing.
    const copies = new WeakMap();
    const add = EventTarget.prototype.addEventListener;
    const remove = EventTarget.prototype.removeEventListener;
    EventTarget.prototype.addEventListener = function (type, fn, ...rest) {
      if (typeof fn !== 'function') return add.call(this, type, fn, ...rest);
      let w = copies.get(fn);
      if (!w) { w = timed('event', fn, 'event ' + type + ' ' + String(fn).slice(0, 80).replace(/\\s+/g, ' ')); copies.set(fn, w); }
      return add.call(this, type, w, ...rest);
    };
    EventTarget.prototype.removeEventListener = function (type, fn, ...rest) {
      return remove.call(this, type, (typeof fn === 'function' && copies.get(fn)) || fn, ...rest);
    };
    const cur = () => S.keys[S.keys.length - 1];
    add.call(window, 'keydown', (e) => {
      const k = { at: e.timeStamp, run: now() };
      S.keys.push(k);
      frame(() => { k.frame = now(); timer(() => { k.paint = now(); }, 0); });
    }, true);
    add.call(window, 'keydown', () => { const k = cur(); if (k) k.keyEnd = now(); });
    add.call(window, 'input', () => { const k = cur(); if (k) k.inputEnd = now(); });`);
}

/** Forgets what was recorded so far. */
export async function clearSlowKeys(app) {
  await app.eval('(window.__benchSlow.keys = [], window.__benchSlow.runs = [], true)');
}

/**
 * The collections in the wrapper's log: wall-clock start and end, the heap, the kind,
 * the heap's size before and after, and its pauses (the log gives each increment's).
 */
function collections(log) {
  if (!log || !existsSync(log)) return [];
  const open = new Map();
  const out = [];
  for (const line of readFileSync(log, 'utf8').split('\n')) {
    const m = /^([\d.]+) \[GC<(0x[0-9a-f]+)>: (.*)$/.exec(line);
    if (!m) continue;
    const [, t, heap, rest] = m;
    const start = /^START \S+ (\d+)kb => (\w+)/.exec(rest);
    if (start) open.set(heap, { heap, s: Number(t), kind: start[2].replace('Collection', ''), kb: Number(start[1]), pauses: [] });
    const g = open.get(heap);
    if (!g) continue;
    for (const p of rest.matchAll(/ p=([\d.]+)ms/g)) g.pauses.push(Number(p[1]));
    const end = /=> (\d+)kb, p=[\d.]+ms \(max [\d.]+\), cycle ([\d.]+)ms END/.exec(rest);
    if (end) {
      open.delete(heap);
      out.push({ ...g, e: Number(t), after: Number(end[1]), cycle: Number(end[2]), maxPause: Math.max(...g.pauses), pause: g.pauses.reduce((a, b) => a + b, 0) });
    }
  }
  return out;
}

/** When the program's web process started, in wall-clock ms (null when it is not found). */
function webProcessStart(app) {
  const [pid] = processesOf(app.dataHome, 'WebKitWebProces');
  if (pid === undefined) return null;
  try {
    // Field 22 of the process's stat is its start in clock ticks (100 a second) since
    // boot; the uptime says how long ago.
    const ticks = Number(procStatFields(`/proc/${pid}/stat`)[19]);
    const uptime = Number(readFileSync('/proc/uptime', 'utf8').split(' ')[0]);
    return Date.now() - (uptime - ticks / 100) * 1000;
  } catch {
    return null;
  }
}

/** Prints, for every key of at least `threshold` ms, its phases and what coincided with it, then starts over. */
export async function reportSlowKeys(app, label, log, threshold = 30) {
  const { keys, runs, origin } = JSON.parse(await app.eval('JSON.stringify(window.__benchSlow)'));
  await clearSlowKeys(app);
  const gcs = collections(log);
  const all = keys.filter((k) => k.paint !== undefined);
  const slow = all.map((k, i) => ({ ...k, i, ms: k.paint - k.at })).filter((k) => k.ms >= threshold);
  const inSpan = gcs.filter((g) => all.length && g.e >= origin + all[0].at - 100 && g.s <= origin + all[all.length - 1].paint);
  const t0 = all.length ? origin + all[0].at : 0;
  const web = webProcessStart(app);
  const sinceWeb = (t) => (web === null ? '' : `, ${((t - web) / 1000).toFixed(2)} s after the web process started`);
  console.log(
    `${label}: ${slow.length} of ${all.length} keys at ${threshold} ms or more; ${inSpan.length} collections while typing` +
      ` (first key at ${t0.toFixed(1)} ms of the wall clock${sinceWeb(t0)})`,
  );
  for (const g of inSpan) {
    console.log(
      `  collection at ${((g.s - t0) / 1000).toFixed(2)} s: ${g.kind} ${g.heap.slice(-6)}, ${(g.kb / 1024).toFixed(0)} → ${(g.after / 1024).toFixed(0)} MB, ` +
        `cycle ${g.cycle.toFixed(1)} ms, pauses ${g.pauses.map((p) => p.toFixed(1)).join('+')} ms`,
    );
  }
  for (const k of slow) {
    const from = k.at - 16;
    const phases = [
      `wait ${(k.run - k.at).toFixed(0)}`,
      `handlers+input ${((k.inputEnd ?? k.keyEnd ?? k.run) - k.run).toFixed(0)}`,
      `to frame ${(k.frame - (k.inputEnd ?? k.keyEnd ?? k.run)).toFixed(0)}`,
      `frame to paint ${(k.paint - k.frame).toFixed(0)}`,
    ].join(', ');
    const within = runs.filter((r) => r.e > from && r.s < k.paint);
    const seen = within.map((r) => `${(r.e - r.s).toFixed(0)} ms ${r.s < k.at ? '(before) ' : ''}${r.name}`);
    const coll = gcs
      .filter((g) => g.e > origin + from && g.s < origin + k.paint)
      .map((g) => `GC ${g.kind} ${g.heap.slice(-6)} cycle ${g.cycle.toFixed(1)} ms, longest pause ${g.maxPause.toFixed(1)}, starts ${(g.s - origin - k.at).toFixed(0)} ms from the key`);
    console.log(`  key ${k.i}: ${k.ms.toFixed(0)} ms (${phases}) at ${((origin + k.at - t0) / 1000).toFixed(3)} s${sinceWeb(origin + k.at)}`);
    for (const line of [...coll, ...seen]) console.log(`    ${line}`);
    if (!coll.length && !seen.length) console.log('    nothing of the page and no collection');
  }
}
