// Plan view figures in the real program, on the generated plan of 5,000 tasks:
//  - open request to the plan view's first paint, beside the same text opened as a
//    note in Source mode;
//  - "Add task" and Ctrl+Z to the next paint (medians), beside a keystroke in a bare
//    input of the same page;
//  - a keystroke in a Task cell to the next paint (median and worst), beside the bare
//    input;
//  - frame times while scrolling both panes top to bottom and while dragging a bar,
//    beside scrolling a plain element of the same height; the scroll also with the
//    view's drawing held back and with the chart pane alone, to show where it goes.
//    Beside each run of frames, the CPU time the page's process spent on its main
//    thread, per frame: frame times are held near the display's pace (16.7 ms at
//    60 Hz) even when a frame holds little work, so they alone do not show how much
//    work a frame holds until it no longer fits.
// Goals: open with both panes under 1 s; "Add task" and Ctrl+Z under 50 ms median; a
// Task cell keystroke under 50 ms median and 100 ms worst; frames under 16 ms median
// and 50 ms worst.
// Run: PENRIK_BIN=target/release/penrik scripts/with-display node bench/plan_view.mjs
// STEPS sets the number of "Add task" and Ctrl+Z presses (default 15). SCROLL_ONLY=1
// opens the plan and times only the scrolls and the drag. BREAKDOWN=1 scrolls the plan
// and the plain element once more each, broken down per frame (see framesSplit), and
// the plan once more with its rows and bars drawn into the page but left out of its
// layout, to part the drawing's script from the page's styling, layout and paint, and
// the panes moved between two offsets whose rows are all drawn, to part the painting
// from the rows that scroll in, and once with the table body's aria-owns left out.
// LATIN_NAMES=1 gives the tasks English names instead of Thai ones. NO_OWNS=n scrolls n
// times more with aria-owns left out, each beside a plain scroll just before.
// CSS_VARIANTS="rule|rule" scrolls four times more for each extra style rule, in the
// order without, with, with, without, and prints the means of the two pairs (e.g.
// ".plan-weekend{display:none}" to see the weekend shading's share): a rule timed only
// after one plain scroll takes the drift between scrolls, and any gain from coming
// second, as its own; this order cancels both while they hold steady.
// PERF=FILE records a profile of the web process's main thread over the plan's first
// scroll (perf record; PERF_ARGS replaces its sampling options, default "-F 999 -g").
import { spawn } from 'node:child_process';
import { rmSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { Key } from 'selenium-webdriver';
import { processesOf, startApp, tempDir } from '../e2e/support/app.mjs';
import { PLAN_TITLE, TASKS, bigPlanText, loadPlanModules } from './plan_fixture.mjs';
import { cpuMsOf } from './support/cpuTime.mjs';

const STEPS = Number(process.env.STEPS ?? 15);
const SCROLL_ONLY = process.env.SCROLL_ONLY === '1';
const BREAKDOWN = process.env.BREAKDOWN === '1';

const median = (xs) => {
  const s = [...xs].sort((a, b) => a - b);
  return s.length % 2 ? s[(s.length - 1) / 2] : (s[s.length / 2 - 1] + s[s.length / 2]) / 2;
};
const fmt = (ms) => `${ms.toFixed(1)} ms`;

const m = await loadPlanModules();
const text = bigPlanText(m);
m.dispose();
const dir = tempDir('penrik-bench-plan-');
const planFile = join(dir, 'big-plan.md');
// The same text with the block's word changed, so it opens as a note.
const noteFile = join(dir, 'big-note.md');
writeFileSync(planFile, text);
writeFileSync(noteFile, text.replace('```penrik-plan\n', '```penrik-table\n'));
console.log(`plan: ${TASKS} tasks, ${(Buffer.byteLength(text) / 1024).toFixed(0)} KiB`);

/**
 * Sends an open request and answers the time until the plan's rows (or, for a note,
 * its title in the editor) show and a frame has painted.
 */
async function openAndTime(app, path, asPlan) {
  const r = await app.driver.executeAsyncScript(
    `const [path, asPlan, title, done] = arguments;
     const shown = () => asPlan
       ? document.querySelector('.plan-trow') !== null && document.querySelector('.plan-gantt-body .plan-bar') !== null
       : Boolean(document.querySelector('.editor-pane:not([hidden]) .cm-content')?.textContent.includes(title));
     const t0 = performance.now();
     const painted = () => requestAnimationFrame(() => setTimeout(() => done({ ms: performance.now() - t0 }), 0));
     const obs = new MutationObserver(() => { if (shown()) { obs.disconnect(); painted(); } });
     obs.observe(document.body, { childList: true, subtree: true, characterData: true });
     setTimeout(() => { obs.disconnect(); done({ error: 'nothing showed within 30 s' }); }, 30000);
     window.penrik.invoke('plugin:event|emit', { event: 'open-file-request', payload: path })
       .catch((e) => done({ error: String(e) }));`,
    path,
    asPlan,
    PLAN_TITLE,
  );
  if (r.error) throw new Error(r.error);
  return r.ms;
}

/**
 * Times from a key press (its event time) to the paint after it, for each press, with
 * where the time went: the event's delivery and the window's handlers with the work
 * they queued, the wait for the frame, style and layout, and the paint.
 */
async function pressAndTime(app, key, count, withCtrl) {
  await app.driver.executeScript(`
    window.__benchKeys = [];
    window.__benchKeyListener ??= (e) => {
      if (e.key === 'Control' || e.key === 'Shift') return;
      const t = e.timeStamp;
      const t1 = performance.now();
      requestAnimationFrame(() => {
        const t3 = performance.now();
        void document.body.offsetHeight;
        const t4 = performance.now();
        setTimeout(() => {
          const t5 = performance.now();
          window.__benchKeys.push({ total: t5 - t, handler: t1 - t, wait: t3 - t1, layout: t4 - t3, paint: t5 - t4 });
        }, 0);
      });
    };
    window.addEventListener('keydown', window.__benchKeyListener, true);`);
  for (let i = 0; i < count; i++) {
    let a = app.driver.actions();
    if (withCtrl) a = a.keyDown(Key.CONTROL);
    a = a.sendKeys(key);
    if (withCtrl) a = a.keyUp(Key.CONTROL);
    await a.perform();
    await new Promise((r) => setTimeout(r, 600));
  }
  await new Promise((r) => setTimeout(r, 300));
  const times = await app.eval('window.__benchKeys');
  await app.driver.executeScript(`window.removeEventListener('keydown', window.__benchKeyListener, true);`);
  return times;
}

/**
 * Ctrl+<key> sent as an event from the page, so that the handlers run apart from the
 * work they queue, each press broken down as by __benchAfter.
 */
async function syntheticPresses(app, key, count) {
  const parts = [];
  for (let i = 0; i < count; i++) {
    parts.push(
      await app.driver.executeAsyncScript(`
        const [key, done] = arguments;
        const t0 = performance.now();
        window.dispatchEvent(new KeyboardEvent('keydown', { key, code: 'Key' + key.toUpperCase(), ctrlKey: true, bubbles: true }));
        window.__benchAfter(t0, performance.now(), done);`, key),
    );
    await new Promise((r) => setTimeout(r, 600));
  }
  return parts;
}

/** The median of each part of a breakdown. */
const breakdown = (parts) =>
  Object.keys(parts[0])
    .filter((k) => k !== 'total')
    .map((k) => `${k} ${fmt(median(parts.map((p) => p[k])))}`)
    .join(', ');

const app = await startApp();
try {
  await app.waitFor('document.querySelector(".app-shell")?.dataset.ready === "true"', 20000);
  await new Promise((r) => setTimeout(r, 1000));

  // Where the time from an action to its paint goes: the handlers (for a key, from the
  // event's creation, so with its delivery), the work queued after them (the view's
  // drawing: reading, scheduling and committing), the wait for the frame, style and
  // layout (forced at the frame's start), and the paint until a task runs after it.
  await app.driver.executeScript(`
    window.__benchAfter = (t0, t1, done) => {
      Promise.resolve().then(() => {
        const t2 = performance.now();
        requestAnimationFrame(() => {
          const t3 = performance.now();
          document.body.getBoundingClientRect();
          void document.body.offsetHeight;
          const t4 = performance.now();
          setTimeout(() => {
            const t5 = performance.now();
            done({ total: t5 - t0, handler: t1 - t0, queued: t2 - t1, wait: t3 - t2, layout: t4 - t3, paint: t5 - t4 });
          }, 0);
        });
      });
    };`);
  /** The figures taken before the scrolls: the opens, "Add task", its undo and redo, and the keys. */
  async function beforeScrolls(planOpen) {
    await new Promise((r) => setTimeout(r, 1500));
    await app.driver.executeScript(`[...document.querySelectorAll('.mode-switch button')].find((b) => b.textContent === 'Source')?.click();`);
    const noteOpen = await openAndTime(app, noteFile, false);
    console.log(`open to first paint: plan view ${fmt(planOpen)} (goal < 1000 ms); the same text in Source mode ${fmt(noteOpen)}`);

    // Back to the plan; each "Add task" from its click to the paint after it.
    await app.driver.findElement({ css: '.tab[title$="big-plan.md"]' }).click();
    await app.waitFor(`document.querySelector('.plan-trow') !== null`);
    await new Promise((r) => setTimeout(r, 1000));
    const adds = [];
    const addParts = [];
    for (let i = 0; i < STEPS; i++) {
      const r = await app.driver.executeAsyncScript(`
          const done = arguments[arguments.length - 1];
          const t0 = performance.now();
          document.querySelector('[title="Add task"]').click();
          window.__benchAfter(t0, performance.now(), done);`);
      adds.push(r.total);
      addParts.push(r);
      // Apart from the grouping time, so that every add is an undo step of its own.
      await new Promise((r) => setTimeout(r, 600));
    }
    const undoParts = await pressAndTime(app, 'z', STEPS, true);
    const undos = undoParts.map((p) => p.total);
    // The same steps redone and undone again from events sent by the page, to see the
    // handlers apart from the drawing.
    const redoSplit = await syntheticPresses(app, 'y', STEPS);
    const undoSplit = await syntheticPresses(app, 'z', STEPS);

    // The floor: a keystroke in a bare input of the same page.
    await app.driver.executeScript(`
      const input = document.createElement('input');
      input.id = 'bench-bare';
      input.style.cssText = 'position:fixed;top:0;left:0;z-index:9999';
      document.body.appendChild(input);
      input.focus();`);
    const bareParts = await pressAndTime(app, 'a', STEPS, false);
    const bare = bareParts.map((p) => p.total);
    console.log(`"Add task" to paint: median ${fmt(median(adds))} (goal < 50 ms)`);
    console.log(`  where it goes (medians): ${breakdown(addParts)}`);
    console.log(`Ctrl+Z to paint: median ${fmt(median(undos))} (goal < 50 ms)`);
    console.log(`  where it goes (medians; handler = delivery, handlers and the drawing they queue): ${breakdown(undoParts)}`);
    console.log(`  Ctrl+Y sent by the page: median ${fmt(median(redoSplit.map((p) => p.total)))}; ${breakdown(redoSplit)}`);
    console.log(`  Ctrl+Z sent by the page: median ${fmt(median(undoSplit.map((p) => p.total)))}; ${breakdown(undoSplit)}`);
    console.log(`keystroke in a bare input to paint: median ${fmt(median(bare))}, worst ${fmt(Math.max(...bare))}`);
    console.log(`  where it goes (medians): ${breakdown(bareParts)}`);
    await app.driver.executeScript(`document.getElementById('bench-bare').remove();`);

    // A keystroke in the first row's Task cell: the whole plan is written and read again.
    await app.driver.executeScript(`document.querySelector('.plan-chart-pane').scrollTop = 0;`);
    await new Promise((r) => setTimeout(r, 300));
    // The cell shows text until clicked (an input in older builds).
    await app.driver.findElement({ css: '.plan-trow[data-pos="0"] .plan-td-task .plan-cell-text, .plan-trow[data-pos="0"] .plan-td-task input' }).click();
    await app.driver.wait(async () => app.driver.executeScript(`return document.activeElement?.matches('.plan-td-task input')`), 10000);
    const typedParts = await pressAndTime(app, 'x', STEPS, false);
    const typed = typedParts.map((p) => p.total);
    console.log(`keystroke in a Task cell to paint: median ${fmt(median(typed))}, worst ${fmt(Math.max(...typed))} (goal < 50 ms median, < 100 ms worst)`);
    console.log(`  where it goes (medians; the cell's own handlers run after "handler"): ${breakdown(typedParts)}`);
  }
  const planOpen = await openAndTime(app, planFile, true);
  if (SCROLL_ONLY) {
    console.log(`open to first paint: plan view ${fmt(planOpen)}`);
    await new Promise((r) => setTimeout(r, 1500));
  } else await beforeScrolls(planOpen);
  // The elements a row brings into each pane as it scrolls in, by the row's kind: what
  // the page styles, lays out and paints for it.
  const perRow = await app.driver.executeScript(`
    const kind = (row) => row.classList.contains('summary') ? 'summary' : row.querySelector('.plan-task-name.milestone') ? 'milestone' : 'task';
    const counts = {};
    const add = (pane, k, n) => { ((counts[k] ??= { table: [], chart: [] })[pane]).push(n); };
    const kinds = new Map();
    for (const row of document.querySelectorAll('.plan-trow')) {
      kinds.set(row.dataset.rowId, kind(row));
      add('table', kind(row), row.querySelectorAll('*').length + 1);
    }
    for (const bar of document.querySelectorAll('.plan-gantt-body [data-row-id]')) {
      const k = kinds.get(bar.dataset.rowId);
      if (k) add('chart', k, bar.querySelectorAll('*').length + 1);
    }
    return counts;`);
  const most = (xs) => (xs.length ? Math.max(...xs) : 0);
  console.log(
    `elements a row brings in (the most among the drawn rows of each kind): ` +
      Object.entries(perRow)
        .map(([k, c]) => `${k} ${most(c.table)} in the table, ${most(c.chart)} in the chart (${c.table.length} drawn)`)
        .join('; '),
  );
  // Scrolling 5,000 rows a frame at a time takes longer than the driver's usual limit
  // for one script when frames are slow.
  await app.driver.manage().setTimeouts({ script: 600000 });
  /**
   * The CPU time, in ms, the main threads of the program's web processes have used
   * (where the page's script, styling, layout and painting run), as the kernel counts
   * it in ticks of 10 ms.
   */
  const pageCpu = () =>
    processesOf(app.dataHome, 'WebKitWebProc').reduce((ms, pid) => {
      try {
        return ms + cpuMsOf(`/proc/${pid}/task/${pid}/stat`);
      } catch {
        return ms;
      }
    }, 0);
  /** Frame gaps while `step` runs once per frame until it answers false. */
  const framesOnly = (setup, step) =>
    app.driver.executeAsyncScript(`
      const done = arguments[arguments.length - 1];
      const ctx = (${setup})();
      const gaps = [];
      let last = performance.now();
      const tick = (now) => {
        gaps.push(now - last);
        last = now;
        if ((${step})(ctx)) requestAnimationFrame(tick);
        else done(gaps.slice(1));
      };
      requestAnimationFrame((now) => { last = now; (${step})(ctx); requestAnimationFrame(tick); });`);
  /**
   * Frame gaps while `step` runs once per frame until it answers false, with the page's
   * main-thread CPU time per frame over them as `cpu`.
   */
  const frames = async (setup, step) => {
    const before = pageCpu();
    const gaps = await framesOnly(setup, step);
    gaps.cpu = (pageCpu() - before) / Math.max(1, gaps.length);
    return gaps;
  };
  /**
   * Frames of a scroll as `frames` does, each broken down: the scroll handlers of the
   * pane `paneSel` (with any drawing they run at once), the forced style and layout at
   * the frame's start, the time from the frame's callbacks to the first task after
   * them ("after": the paint, and any drawing the handlers queued that runs first, as
   * tasks of other message ports may), to the last change seen under `watchSel`
   * ("commit", 0 when nothing changed), the rest of the gap (waiting, and the window's
   * own drawing), and the changes since the frame before.
   */
  const framesSplit = (paneSel, watchSel, setup, step) =>
    app.driver.executeAsyncScript(`
      const done = arguments[arguments.length - 1];
      const ctx = (${setup})();
      const pane = document.querySelector(${JSON.stringify(paneSel)});
      const watch = document.querySelector(${JSON.stringify(watchSel)});
      const fresh = () => ({ handler: 0, layout: 0, after: 0, commit: 0, rest: 0, added: 0, removed: 0, attrs: 0, text: 0 });
      let acc = fresh();
      const parts = [];
      const ch = new MessageChannel();
      let rafEnd = 0, hStart = 0, marked = false;
      ch.port1.onmessage = () => { acc.after = performance.now() - rafEnd; };
      const onStart = (e) => {
        if (e.target !== pane) return;
        hStart = performance.now();
        if (!marked) { marked = true; ch.port2.postMessage(0); }
      };
      const onEnd = () => { acc.handler += performance.now() - hStart; };
      window.addEventListener('scroll', onStart, true);
      pane.addEventListener('scroll', onEnd);
      // Changes are seen right after the task that made them.
      const mo = new MutationObserver((recs) => {
        if (rafEnd) acc.commit = Math.max(acc.commit, performance.now() - rafEnd);
        for (const r of recs) {
          if (r.type === 'childList') { acc.added += r.addedNodes.length; acc.removed += r.removedNodes.length; }
          else if (r.type === 'attributes') acc.attrs++;
          else acc.text++;
        }
      });
      mo.observe(watch, { childList: true, subtree: true, attributes: true, characterData: true });
      let last = 0;
      const frame = (now, first) => {
        const gap = now - last;
        last = now;
        if (!first) parts.push({ ...acc, total: gap, rest: gap - acc.handler - acc.layout - Math.max(acc.after, acc.commit) });
        acc = fresh();
        marked = false;
        const t0 = performance.now();
        void document.body.offsetHeight;
        acc.layout = performance.now() - t0;
        const more = (${step})(ctx);
        rafEnd = performance.now();
        return more;
      };
      const finish = () => {
        window.removeEventListener('scroll', onStart, true);
        pane.removeEventListener('scroll', onEnd);
        mo.disconnect();
        done(parts.slice(1));
      };
      const tick = (now) => { if (frame(now, false)) requestAnimationFrame(tick); else requestAnimationFrame(() => setTimeout(finish, 50)); };
      requestAnimationFrame((now) => { frame(now, true); requestAnimationFrame(tick); });`);
  /** Medians of a per-frame breakdown, with the same parts over the slowest tenth of frames. */
  const splitReport = (label, parts) => {
    const keys = Object.keys(parts[0]).filter((k) => k !== 'total');
    const slow = [...parts].sort((a, b) => b.total - a.total).slice(0, Math.max(1, Math.ceil(parts.length / 10)));
    const line = (ps) => `total ${fmt(median(ps.map((p) => p.total)))}; ` +
      keys.map((k) => `${k} ${['added', 'removed', 'attrs', 'text'].includes(k) ? median(ps.map((p) => p[k])) : fmt(median(ps.map((p) => p[k])))}`).join(', ');
    console.log(`  ${label}, per frame (medians): ${line(parts)}`);
    console.log(`    the slowest ${slow.length} frames (medians): ${line(slow)}`);
  };
  const scrollSetup = `() => { const p = document.querySelector('.plan-chart-pane'); p.scrollTop = 0; return { p, y: 0 }; }`;
  const scrollStep = `(c) => { c.y += 400; c.p.scrollTop = c.y; return c.y < c.p.scrollHeight - c.p.clientHeight; }`;
  const perf = process.env.PERF
    ? spawn('perf', ['record', '-q', ...(process.env.PERF_ARGS ?? '-F 999 -g').split(/\s+/), '-o', process.env.PERF, '-t', String(processesOf(app.dataHome, 'WebKitWebProc')[0])], { stdio: 'ignore' })
    : null;
  if (perf) await new Promise((r) => setTimeout(r, 500));
  const chartScroll = await frames(scrollSetup, scrollStep);
  if (perf) {
    const ended = new Promise((r) => perf.once('exit', r));
    perf.kill('SIGINT');
    await ended;
  }
  // Where a scroll frame goes: the same scroll with the view's drawing held back (its
  // scroll events stopped before they reach it, the task table kept in step here), so
  // that the two panes only move; and with the task table taken out of the page's
  // layout, so that only the chart is drawn.
  const holdBack = (on) =>
    app.driver.executeScript(
      `const on = arguments[0];
       if (window.__benchHold) window.removeEventListener('scroll', window.__benchHold, true);
       window.__benchHold = null;
       if (!on) return;
       window.__benchHold = (e) => {
         e.stopPropagation();
         const table = document.querySelector('.plan-table-pane');
         if (table && e.target !== table) table.scrollTop = e.target.scrollTop;
       };
       window.addEventListener('scroll', window.__benchHold, true);`,
      on,
    );
  await holdBack(true);
  const movedOnly = await frames(scrollSetup, scrollStep);
  await holdBack(false);
  await app.driver.executeScript(`document.querySelector('.plan-table-pane').style.display = 'none';`);
  const chartOnly = await frames(scrollSetup, scrollStep);
  await app.driver.executeScript(`document.querySelector('.plan-table-pane').style.display = '';`);
  await app.driver.executeScript(`
    const pane = document.querySelector('.plan-chart-pane');
    const box = document.createElement('div');
    box.id = 'bench-plain';
    box.style.cssText = 'position:fixed;inset:0;overflow:auto;z-index:9999;background:#fff';
    const inner = document.createElement('div');
    inner.style.height = pane.scrollHeight + 'px';
    inner.style.background = 'linear-gradient(#fff, #ccc)';
    box.appendChild(inner);
    document.body.appendChild(box);`);
  const plainScroll = await frames(
    `() => { const p = document.getElementById('bench-plain'); return { p, y: 0 }; }`,
    scrollStep,
  );
  const plainSplit = BREAKDOWN
    ? await framesSplit('#bench-plain', '#bench-plain', `() => { const p = document.getElementById('bench-plain'); p.scrollTop = 0; return { p, y: 0 }; }`, scrollStep)
    : null;
  await app.driver.executeScript(`document.getElementById('bench-plain').remove();`);
  const planSplit = BREAKDOWN ? await framesSplit('.plan-chart-pane', '.plan-body', scrollSetup, scrollStep) : null;
  // The view drawing its rows and bars into the page as usual, with neither styled, laid
  // out nor painted: what the drawing's script and page changes alone cost.
  let notLaidOut = null;
  if (BREAKDOWN) {
    const hide = (on) =>
      app.driver.executeScript(
        `document.querySelector('.plan-tbody').style.display = arguments[0] ? 'none' : '';
         document.querySelector('.plan-gantt-body').style.display = arguments[0] ? 'none' : '';`,
        on,
      );
    await hide(true);
    notLaidOut = await frames(scrollSetup, scrollStep);
    await hide(false);
  }
  // The panes moved back and forth between the top and eight rows down, all of whose
  // rows are drawn already: each frame repaints both panes and nothing comes into the
  // page, to part the painting from the rows that scroll in.
  const repaintOnly = BREAKDOWN
    ? await frames(
        scrollSetup,
        `(c) => { c.n = (c.n ?? 0) + 1; c.p.scrollTop = c.n % 2 ? 8 * document.querySelector('.plan-trow').offsetHeight : 0; return c.n < 120; }`,
      )
    : null;
  // The same scroll with the table body's reading order (aria-owns, which lists every
  // drawn row and so changes each frame) never set, to see what keeping it costs;
  // NO_OWNS=n runs it n times, each beside a run with it kept.
  const owns = (on) =>
    app.driver.executeScript(
      `const on = arguments[0];
       if (!window.__benchSetAttr) window.__benchSetAttr = Element.prototype.setAttribute;
       const set = window.__benchSetAttr;
       Element.prototype.setAttribute = on ? set : function (n, v) { if (n !== 'aria-owns') set.call(this, n, v); };
       if (!on) document.querySelector('.plan-tbody').removeAttribute('aria-owns');`,
      on,
    );
  const noOwns = [];
  for (let i = 0; i < Number(process.env.NO_OWNS ?? (BREAKDOWN ? 1 : 0)); i++) {
    const base = await frames(scrollSetup, scrollStep);
    await owns(false);
    noOwns.push({ base, without: await frames(scrollSetup, scrollStep) });
    await owns(true);
  }
  // Diagnostic: the same scroll under each extra style rule of CSS_VARIANTS (rules
  // parted by "|"), without, with, with and without again, to see what a part of the
  // page costs.
  const variants = [];
  for (const css of (process.env.CSS_VARIANTS ?? '').split('|').filter(Boolean)) {
    const put = (on) =>
      app.driver.executeScript(
        `document.getElementById('bench-css')?.remove();
         if (arguments[0]) { const st = document.createElement('style'); st.id = 'bench-css'; st.textContent = arguments[0]; document.head.appendChild(st); }`,
        on ? css : '',
      );
    const base = [await frames(scrollSetup, scrollStep)];
    await put(true);
    const with_ = [await frames(scrollSetup, scrollStep), await frames(scrollSetup, scrollStep)];
    await put(false);
    base.push(await frames(scrollSetup, scrollStep));
    variants.push({ css, base, with_ });
  }
  const stats = (xs) =>
    `median ${fmt(median(xs))}, worst ${fmt(Math.max(...xs))} over ${xs.length} frames` +
    (xs.cpu === undefined ? '' : `; the page's main thread ${fmt(xs.cpu)} of CPU a frame`);
  console.log(`scrolling the plan top to bottom: ${stats(chartScroll)} (goal < 16 ms median, < 50 ms worst)`);
  console.log(`scrolling a plain element of the same height: ${stats(plainScroll)}`);
  console.log(`  the two panes moved without the view's drawing: ${stats(movedOnly)}`);
  console.log(`  the chart pane alone, drawn, the task table not shown: ${stats(chartOnly)}`);
  if (notLaidOut) console.log(`  drawn as usual, the rows and bars neither laid out nor painted: ${stats(notLaidOut)}`);
  if (repaintOnly) console.log(`  moved between the top and eight rows down, no rows coming in: ${stats(repaintOnly)}`);
  for (const o of noOwns) console.log(`  with the table body's aria-owns left out: ${stats(o.without)}; with it, just before: ${stats(o.base)}`);
  /** The mean of runs' CPU a frame. */
  const meanCpu = (runs) => runs.reduce((ms, xs) => ms + xs.cpu, 0) / runs.length;
  /** Runs of frames side by side: each one's median and worst, and their mean CPU a frame. */
  const runsStats = (runs) =>
    `${runs.map((xs) => `${fmt(median(xs))} / ${fmt(Math.max(...xs))}`).join(', ')}; the page's main thread ${fmt(meanCpu(runs))} of CPU a frame (${runs.map((xs) => xs.cpu.toFixed(1)).join(', ')})`;
  for (const v of variants) {
    console.log(`  with "${v.css}": ${runsStats(v.with_)}; without, before and after: ${runsStats(v.base)}; with − without ${(meanCpu(v.with_) - meanCpu(v.base)).toFixed(2)} ms of CPU a frame`);
  }
  if (planSplit) splitReport('the plan', planSplit);
  if (plainSplit) splitReport('the plain element', plainSplit);

  // Dragging a task bar's middle 40 days right and back, one pointer move per frame.
  await app.driver.executeScript(`document.querySelector('.plan-chart-pane').scrollTop = 0;`);
  await new Promise((r) => setTimeout(r, 300));
  const drag = await frames(
    `() => {
      const bar = document.querySelector('.plan-gantt-body rect.plan-bar');
      const r = bar.getBoundingClientRect();
      const x = r.left + Math.min(r.width / 2, 20), y = r.top + r.height / 2;
      bar.dispatchEvent(new PointerEvent('pointerdown', { bubbles: true, button: 0, clientX: x, clientY: y }));
      return { x, y, i: 0 };
    }`,
    `(c) => {
      c.i++;
      const dx = (c.i <= 40 ? c.i : 80 - c.i) * 16;
      window.dispatchEvent(new PointerEvent('pointermove', { clientX: c.x + dx, clientY: c.y }));
      if (c.i < 80) return true;
      window.dispatchEvent(new PointerEvent('pointerup', { clientX: c.x, clientY: c.y }));
      return false;
    }`,
  );
  console.log(`dragging a bar: ${stats(drag)} (goal < 16 ms median, < 50 ms worst)`);
} finally {
  await app.stop();
  rmSync(dir, { recursive: true, force: true });
}
