// The sidebar with a folder of 100,000 files in 5,000 folders, in the real program:
// adding the folder (a drop) until its first rows are painted (the whole tree may come
// after them), beside a bare vault_list_files round trip from the page in the same run
// (the floor; each add also over the one taken just before it); "Expand all folders"
// until painted; frames while scrolling the expanded tree from top to
// bottom, beside as many frames with nothing changing (their floor); and the page's
// time after the answer of a focus reload of the unchanged tree.
// Run: PENRIK_BIN=target/release/penrik scripts/with-display node bench/sidebar_tree.mjs
import { mkdirSync, readFileSync, readdirSync, writeFileSync } from 'node:fs';
import { spawn } from 'node:child_process';
import { join } from 'node:path';
import { processesOf, startApp, tempDir } from '../e2e/support/app.mjs';
import { cpuMsOf } from './support/cpuTime.mjs';

const FOLDERS = Number(process.env.FOLDERS ?? 5000);
const FILES_PER_FOLDER = Number(process.env.FILES_PER_FOLDER ?? 20);
const RUNS = Number(process.env.RUNS ?? 5);
// BREAKDOWN=1 also prints where the time of adding the folder (the drop, the first
// rows in the state, rows, paint; the whole listing with its own timing, the whole tree
// in the state), of "Expand all folders"
// and of each scroll frame goes.
const BREAKDOWN = Boolean(process.env.BREAKDOWN);
// FRAMES=1 prints the slowest scroll frames with what ran in each: the scroll
// handlers, the read of the scroll place at the frame's start (the style and layout it
// forces), the assignment, the page's changes (and the nodes added) and the rest; the
// longest the page's thread was held in the frame; and each thread of the window
// process, the web process and the X server that ran or waited for a processor in it
// (sampled every 2 ms), with their processor time over the whole scroll.
// PERF=FILE records a profile of the window and web processes through the scroll (perf
// record; without FRAMES the page is not watched, so none of the profile is the
// watching), and with FRAMES, STRACE=FILE the web process's shared-memory and message
// calls (strace). PERF_ARGS replaces the profile's sampling options (default
// "-F 499 -g"); say "-e page-faults,syscalls:sys_enter_madvise --call-graph dwarf" to
// see who touches fresh memory and who gives it back.
const PER_FRAME = Boolean(process.env.FRAMES);
// SETTLE=MS waits that long before the scroll (the program's own delayed start-up work,
// begun some seconds after the page is ready, then falls before it).
const SETTLE = Number(process.env.SETTLE ?? 0);

const root = join(tempDir('penrik-bench-tree-'), 'big');
mkdirSync(root);
for (let f = 0; f < FOLDERS; f++) {
  const dir = join(root, `folder-${String(f).padStart(4, '0')}`);
  mkdirSync(dir);
  for (let i = 0; i < FILES_PER_FOLDER; i++) writeFileSync(join(dir, `note-${i}.md`), '');
}

// The processor time (ms) each process of the run has used so far: the program's
// window process, its web process and the X server it draws to.
const cpuOf = (pid) => cpuMsOf(`/proc/${pid}/stat`);
// Every thread's time on a processor and waiting for one (ms, from schedstat), keyed
// "process/thread name/tid".
const schedOf = (watched) => {
  const out = {};
  for (const [k, pid] of Object.entries(watched)) {
    if (!pid) continue;
    for (const t of readdirSync(`/proc/${pid}/task`)) {
      try {
        const [run, wait] = readFileSync(`/proc/${pid}/task/${t}/schedstat`, 'utf8').split(' ').map(Number);
        const name = readFileSync(`/proc/${pid}/task/${t}/comm`, 'utf8').trim();
        out[`${k}/${name}/${t}`] = [run / 1e6, wait / 1e6];
      } catch {
        /* gone */
      }
    }
  }
  return out;
};
const xServer = () => {
  for (const e of readdirSync('/proc')) {
    if (!/^\d+$/.test(e)) continue;
    try {
      const cmd = readFileSync(`/proc/${e}/cmdline`, 'utf8').split('\0');
      if (cmd[0] === 'Xvfb' && cmd[1] === process.env.DISPLAY) return Number(e);
    } catch {
      /* gone */
    }
  }
  return null;
};

const median = (xs) => [...xs].sort((a, b) => a - b)[Math.floor(xs.length / 2)];
const fmt = (ms) => `${ms.toFixed(1)} ms`;

const app = await startApp();
try {
  await app.waitFor('document.querySelector(".app-shell")?.dataset.ready === "true"');
  await app.driver.manage().setTimeouts({ script: 180000 });
  const page = (script, ...args) => app.driver.executeAsyncScript(script, ...args);

  const note = (what) => process.env.BENCH_TRACE && console.log(`.. ${what}`);
  // With a breakdown: where a call's time went, and a listener that notes when the drop
  // reaches the page.
  const spent = (t) =>
    t
      ? `native args ${t.native.args?.toFixed(0)}, body ${t.native.body?.toFixed(0)}, write ${t.native.write?.toFixed(0)}, main ${t.native.main?.toFixed(0)}; ` +
        `answer began ${t.answer.toFixed(0)}, bytes in ${t.bytes.toFixed(0)}, read ${t.read.toFixed(0)}, parse ${t.parse.toFixed(0)}`
      : 'no timing (not posted)';
  if (BREAKDOWN) {
    await page(
      `const done = arguments[arguments.length - 1];
       window.__benchDropAt = 0;
       window.penrik.listen('drag-drop', (e) => { if (e && e.type === 'drop') window.__benchDropAt = performance.now(); }).then(() => done());`,
    );
  }
  // Each run: the sidebar forgets the folder; the floor, one bare round trip of the
  // listing from the page; then adding the folder by a drop, until the first rows are
  // painted. The walk and the reading of the answer swing with the machine's load from
  // one moment to the next, so each add is set beside the bare listing made just before
  // it, as well as the medians of both beside each other.
  const bare = [];
  const bareSpent = [];
  const adds = [];
  for (let i = 0; i < RUNS; i++) {
    await app.eval(`(() => {
      const picker = document.querySelector('.vault-sidebar-picker');
      if (picker && picker.getAttribute('aria-expanded') !== 'true') picker.click();
      document.querySelectorAll('.vault-sidebar-row-close').forEach((x) => x.click());
      return true; })()`);
    await app.waitFor('!document.querySelector(".vault-tree-row")', 60000).catch(async (e) => {
      console.log(await app.eval('document.querySelector(".vault-sidebar")?.outerHTML.slice(0, 400)'));
      throw e;
    });
    bare.push(
      await page(
        `const done = arguments[arguments.length - 1];
         const t0 = performance.now();
         window.penrik.invoke('vault_list_files', { path: arguments[0] }).then(() => done(performance.now() - t0));`,
        root,
      ),
    );
    if (BREAKDOWN) bareSpent.push(spent(await app.eval(`window.penrik.timing('vault_list_files')`)));
    const add = await page(
      `const done = arguments[arguments.length - 1];
       const breakdown = arguments[1];
       const t0 = performance.now();
       window.__benchAddAt = t0;
       const watch = new MutationObserver(() => {
         if (!document.querySelector('.vault-tree-row')) return;
         watch.disconnect();
         const rows = performance.now() - t0;
         const drop = (window.__benchDropAt - t0).toFixed(0);
         requestAnimationFrame(() => done(breakdown ? { total: performance.now() - t0, rows, drop } : performance.now() - t0));
       });
       watch.observe(document.body, { subtree: true, childList: true });
       window.penrik.invoke('plugin:event|emit', {
         event: 'drag-drop',
         payload: { type: 'drop', paths: [arguments[0]], position: { x: 300, y: 300 } },
       });`,
      root,
      BREAKDOWN,
    );
    // The first rows may come before the whole tree: the next run (its bare listing
    // above all) waits until the whole tree is in, which brings the tree's fold buttons.
    await app.waitFor(`document.querySelector("button[aria-label='Collapse all folders']") !== null`, 60000);
    if (BREAKDOWN) {
      add.steps = await app.eval(`(() => {
        const t0 = window.__benchAddAt;
        const mark = (name) => {
          const e = performance.getEntriesByName(name, 'mark').at(-1);
          return e && e.startTime >= t0 ? (e.startTime - t0).toFixed(0) : '-';
        };
        return {
          asked: mark('penrik:tree-asked'),
          head: mark('penrik:tree-head'),
          answer: mark('penrik:tree-answer'),
          state: mark('penrik:tree-state'),
          timing: window.penrik.timing('vault_list_files'),
        };
      })()`);
      add.steps.drop = add.drop;
    }
    adds.push(add);
  }
  note(`bare done ${bare}`);
  if (BREAKDOWN) {
    console.log(`.. add folder: rows in the page at ${adds.map((a) => a.rows.toFixed(0)).join(', ')} ms; painted at ${adds.map((a) => a.total.toFixed(0)).join(', ')} ms`);
    adds.forEach((a, i) => {
      const st = a.steps;
      console.log(`.. bare call ${i + 1}: ${bare[i].toFixed(0)} ms; ${bareSpent[i]}`);
      console.log(
        `.. add folder, ms after the drop was sent: drop in the page ${st.drop}, listing asked ${st.asked}, first rows in the state ${st.head}, rows ${a.rows.toFixed(0)}, painted ${a.total.toFixed(0)}; whole tree answered ${st.answer}, in the state ${st.state}; listing: ${spent(st.timing)}`,
      );
    });
    adds.splice(0, adds.length, ...adds.map((a) => a.total));
  }
  await app.eval('document.querySelector(".vault-sidebar-picker").getAttribute("aria-expanded") === "true" && document.querySelector(".vault-sidebar-picker").click()');

  note(`adds done ${adds}`);
  // "Expand all folders" until the next frame is painted.
  const expands = [];
  for (let i = 0; i < RUNS; i++) {
    await app.eval('document.querySelector("button[aria-label=\'Collapse all folders\']").click()');
    await page('const done = arguments[0]; requestAnimationFrame(() => requestAnimationFrame(() => done()));');
    expands.push(
      await page(
        `const done = arguments[arguments.length - 1];
         const breakdown = arguments[0];
         const t0 = performance.now();
         document.querySelector("button[aria-label='Expand all folders']").click();
         const sync = performance.now() - t0;
         requestAnimationFrame(() => done(breakdown ? { total: performance.now() - t0, sync } : performance.now() - t0));`,
        BREAKDOWN,
      ),
    );
  }
  if (BREAKDOWN) {
    console.log(`.. "Expand all folders": in the click ${expands.map((e) => e.sync.toFixed(1)).join(', ')} ms; to the frame ${expands.map((e) => e.total.toFixed(1)).join(', ')} ms`);
    expands.splice(0, expands.length, ...expands.map((e) => e.total));
  }

  note(`expands done ${expands}`);
  if (SETTLE > 0) await new Promise((r) => setTimeout(r, SETTLE));
  const watched = PER_FRAME || process.env.PERF
    ? { program: processesOf(app.dataHome, 'penrik')[0], web: processesOf(app.dataHome, 'WebKitWebProces')[0], x: xServer() }
    : {};
  const cpuBefore = Object.fromEntries(Object.entries(watched).map(([k, pid]) => [k, pid ? cpuOf(pid) : 0]));
  const schedBefore = schedOf(watched);
  // PERF=FILE: a profile of the window and web processes through the scroll.
  const perf =
    process.env.PERF
      ? spawn('perf', ['record', '-q', ...(process.env.PERF_ARGS ?? '-F 499 -g').split(/\s+/), '-o', process.env.PERF, '-p', `${watched.program},${watched.web}`], { stdio: 'ignore' })
      : null;
  const trace =
    PER_FRAME && process.env.STRACE
      ? spawn('strace', ['-f', '-q', '-e', 'trace=memfd_create,ftruncate,mmap,munmap,sendmsg', '-o', process.env.STRACE, '-p', `${watched.web}`], { stdio: 'ignore' })
      : null;
  if (perf || trace) await new Promise((r) => setTimeout(r, 500));
  const scrollT0 = performance.now();
  // With FRAMES: the threads' schedule sampled every 2 ms through the scroll.
  const samples = [];
  const sampler = PER_FRAME && setInterval(() => samples.push({ at: performance.timeOrigin + performance.now(), s: schedOf(watched) }), 2);
  // Scrolling the expanded tree from top to bottom, one step a frame.
  const scrolled = await page(
    `const done = arguments[arguments.length - 1];
     const breakdown = arguments[0];
     const el = document.querySelector('.vault-tree');
     el.scrollTop = 0;
     const gaps = [];
     // With a breakdown: the time of the scroll handlers (the list's own, capture to
     // target) and of the scroll assignment in the frame callback.
     const handlers = [];
     const assigns = [];
     let began = 0;
     // With FRAMES: per frame, the scroll handlers, the assignment (the style and layout
     // it forces), the page's changes and the rest of the gap (paint, other work).
     const perFrame = arguments[1];
     const record = [];
     let inFrame = { handler: 0, changes: 0, nodes: 0 };
     if (breakdown || perFrame) {
       document.addEventListener('scroll', (e) => { if (e.target === el) began = performance.now(); }, true);
       el.addEventListener('scroll', () => { const h = performance.now() - began; handlers.push(h); inFrame.handler += h; });
     }
     const watch = perFrame && new MutationObserver((m) => {
       inFrame.changes += m.length;
       for (const r of m) inFrame.nodes += r.addedNodes.length;
     });
     if (watch) watch.observe(el, { subtree: true, childList: true, attributes: true, characterData: true });
     // With FRAMES: a chain of zero-delay timers; the longest gap between two of them
     // inside a frame is the longest the page's thread was held in it.
     let beatAt = performance.now();
     let held = 0;
     let beating = perFrame;
     const beat = () => {
       const now = performance.now();
       held = Math.max(held, now - beatAt);
       beatAt = now;
       if (beating) setTimeout(beat, 0);
     };
     if (beating) setTimeout(beat, 0);
     let last = performance.now();
     const step = Math.max(1, Math.floor(el.scrollHeight / 600));
     let stuck = 0;
     const tick = (now) => {
       gaps.push(now - last);
       last = now;
       const r0 = performance.now();
       const before = el.scrollTop;
       const read = performance.now() - r0;
       if (el.scrollTop + el.clientHeight >= el.scrollHeight - 1 || stuck > 3) {
         if (watch) watch.disconnect();
         beating = false;
         return done({ frames: gaps.slice(1), handlers, assigns, record: record.slice(1) });
       }
       const a0 = performance.now();
       el.scrollTop += step;
       assigns.push(performance.now() - a0);
       if (perFrame) {
         // A task posted now runs once this frame's drawing is done.
         const posted = performance.now();
         const entry = { at: performance.timeOrigin + now, gap: gaps.at(-1), late: r0 - now, read, assign: assigns.at(-1), drawn: 0, held: Math.max(held, performance.now() - beatAt), ...inFrame };
         held = 0;
         setTimeout(() => (entry.drawn = performance.now() - posted), 0);
         record.push(entry);
         inFrame = { handler: 0, changes: 0, nodes: 0 };
       }
       stuck = el.scrollTop === before ? stuck + 1 : 0;
       requestAnimationFrame(tick);
     };
     requestAnimationFrame((now) => { last = now; requestAnimationFrame(tick); });`,
    BREAKDOWN,
    PER_FRAME,
  );
  const frames = scrolled.frames;
  const scrollWall = performance.now() - scrollT0;
  if (sampler) clearInterval(sampler);
  if (trace) {
    trace.kill('SIGINT');
    await new Promise((r) => trace.on('exit', r));
  }
  if (perf) {
    perf.kill('SIGINT');
    await new Promise((r) => perf.on('exit', r));
  }
  const cpuUsed = Object.fromEntries(Object.entries(watched).map(([k, pid]) => [k, pid ? cpuOf(pid) - cpuBefore[k] : NaN]));
  // The floor of a frame here: as many frames with nothing on the page changing.
  const idle = await page(
    `const done = arguments[arguments.length - 1];
     const gaps = [];
     let last = 0;
     const tick = (now) => {
       if (last) gaps.push(now - last);
       last = now;
       if (gaps.length >= arguments[0]) done(gaps);
       else requestAnimationFrame(tick);
     };
     requestAnimationFrame(tick);`,
    frames.length,
  );
  if (BREAKDOWN) {
    const worst = (xs) => Math.max(...xs);
    console.log(`.. scrolling: scroll handlers median ${fmt(median(scrolled.handlers))}, worst ${fmt(worst(scrolled.handlers))}; scroll assignment median ${fmt(median(scrolled.assigns))}, worst ${fmt(worst(scrolled.assigns))}`);
  }

  if (PER_FRAME) {
    const rec = scrolled.record.map((r, i) => ({ i, ...r }));
    const slow = [...rec].sort((x, y) => y.gap - x.gap).slice(0, 8);
    const f = (x) => x.toFixed(1);
    // A frame's gap holds the drawing of the frame before it, its own scroll handlers
    // and frame callback, and the rest: waiting for the screen, or work outside the page.
    for (const r of slow) {
      const drawn = rec[r.i - 1]?.drawn ?? 0;
      const rest = r.gap - drawn - r.late - r.read - r.assign;
      // Who ran and who waited for a processor in the frame's gap.
      const from = samples.findLast((x) => x.at <= r.at - r.gap);
      const to = samples.find((x) => x.at >= r.at);
      if (from && to) {
        const moved = Object.keys(to.s)
          .map((key) => [key, to.s[key][0] - (from.s[key]?.[0] ?? 0), to.s[key][1] - (from.s[key]?.[1] ?? 0)])
          .filter(([, run, wait]) => run >= 1 || wait >= 1)
          .map(([key, run, wait]) => `${key.replace(/\/\d+$/, '')} ran ${run.toFixed(0)} waited ${wait.toFixed(0)}`);
        console.log(`.. frame ${r.i} (samples over ${(to.at - from.at).toFixed(0)} ms): ${moved.join('; ')}`);
      }
      console.log(
        `.. frame ${r.i}: ${f(r.gap)} ms = drawing the frame before ${f(drawn)}, frame callback late ${f(r.late)} (scroll handlers ${f(r.handler)}), read ${f(r.read)}, assignment ${f(r.assign)}, rest ${f(rest)}; page's thread held at most ${f(r.held)}; ${r.changes} changes, ${r.nodes} nodes added`,
      );
    }
    const sum = (k) => rec.reduce((a, r) => a + r[k], 0);
    const mid = (k) => fmt(median(rec.map((r) => r[k])));
    console.log(`.. frames' medians: late ${mid('late')}, scroll handlers ${mid('handler')}, read ${mid('read')}, drawing after the frame callback ${mid('drawn')}`);
    console.log(`.. frames' sums: late ${fmt(sum('late'))}, scroll handlers ${fmt(sum('handler'))}, read ${fmt(sum('read'))}, drawing ${fmt(sum('drawn'))}`);
    console.log(`.. all frames: changes ${sum('changes')}, nodes added ${sum('nodes')}; idle frames' worst ${fmt(Math.max(...idle))} at ${idle.indexOf(Math.max(...idle))}`);
  }
  if (watched.web) {
    console.log(
      `.. processor time over the scroll (${fmt(scrollWall)} of wall time): window process ${fmt(cpuUsed.program)}, web process ${fmt(cpuUsed.web)}, X server ${fmt(cpuUsed.x)}`,
    );
    // Each process's threads by name: their time on a processor over the scroll.
    const schedAfter = schedOf(watched);
    for (const [k, pid] of Object.entries(watched)) {
      if (!pid) continue;
      const byName = {};
      for (const [key, [run]] of Object.entries(schedAfter)) {
        if (!key.startsWith(`${k}/`)) continue;
        const name = key.slice(k.length + 1, key.lastIndexOf('/'));
        byName[name] = (byName[name] ?? 0) + run - (schedBefore[key]?.[0] ?? 0);
      }
      const busy = Object.entries(byName)
        .filter(([, t]) => t > 0)
        .sort((x, y) => y[1] - x[1]);
      console.log(`.. ${k} threads: ${busy.map(([name, t]) => `${name} ${t.toFixed(0)}`).join(', ')}`);
    }
  }
  note(`frames done ${frames.length}`);
  // A focus reload of the unchanged tree: the longest stretch the page's thread is
  // held (a zero-delay timer that cannot run) from the focus until well after the
  // answer, and whether any shown row changed.
  const reloads = [];
  let rebuilt = 0;
  const wait = Math.ceil(median(bare) * 3 + 200);
  for (let i = 0; i < RUNS; i++) {
    const r = await page(
      `const done = arguments[arguments.length - 1];
       const list = document.querySelector('.vault-tree-inner');
       let changes = 0;
       const watch = new MutationObserver((m) => (changes += m.length));
       watch.observe(list, { childList: true, subtree: true, attributes: true, characterData: true });
       let last = performance.now();
       let longest = 0;
       const end = last + arguments[0];
       const beat = () => {
         const now = performance.now();
         longest = Math.max(longest, now - last);
         last = now;
         if (now < end) setTimeout(beat, 0);
         else requestAnimationFrame(() => { watch.disconnect(); done({ longest, changes }); });
       };
       setTimeout(beat, 0);
       window.dispatchEvent(new Event('focus'));`,
      wait,
    );
    reloads.push(r.longest);
    rebuilt += r.changes;
  }

  const b = median(bare);
  const a = median(adds);
  const sorted = [...frames].sort((x, y) => x - y);
  console.log(`tree of ${FOLDERS * FILES_PER_FOLDER} files in ${FOLDERS} folders, ${RUNS} runs, medians`);
  console.log(`add folder to first rows: ${fmt(a)}   bare vault_list_files round trip ${fmt(b)}   ratio ${(a / b).toFixed(2)} (goal <= 1.2)`);
  const pairs = adds.map((x, i) => x / bare[i]);
  console.log(
    `add folder over the bare round trip just before it, per run: ${pairs.map((r) => r.toFixed(2)).join(', ')}; median ${median(pairs).toFixed(2)}, worst ${Math.max(...pairs).toFixed(2)} (goal <= 1.2)`,
  );
  console.log(`"Expand all folders" to paint: ${fmt(median(expands))} (goal <= 100 ms)`);
  console.log(
    `scrolling top to bottom: ${frames.length} frames, median ${fmt(median(frames))} (goal <= 16 ms), worst ${fmt(sorted.at(-1))} (goal <= 50 ms)`,
  );
  console.log(`frames with nothing changing (floor): median ${fmt(median(idle))}, worst ${fmt(Math.max(...idle))}`);
  console.log(
    `focus reload of the unchanged tree: longest hold of the page's thread ${fmt(median(reloads))} (goal <= 100 ms, answer parsing included); shown rows changed: ${rebuilt}`,
  );
} finally {
  await app.stop();
}
