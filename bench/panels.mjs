// The panels on the editor benchmark's 5 MB note, in the real program:
//  (a) the outline: open to the complete list (goal < 1.5 s); the page time of the
//      heading refresh after a keystroke (goal <= 5 ms) beside a whole-text heading
//      scan; keystroke to paint with the panel open and closed (goal: within 10%);
//  (b) each keystroke of "section" in the Find box to its count (goal: median <= 40 ms,
//      worst <= 80 ms) beside a plain indexOf count of the whole text;
//  (c) "Replace all" of "section" (over 20,000 matches) to paint (goal <= 500 ms and
//      within 2x of one whole-document replace with the same result in the same
//      editor), and its undo likewise (undone, redone and undone again a few times).
// Run: PENRIK_BIN=target/release/penrik scripts/with-display node bench/panels.mjs
// PARTS=find (or outline,find,replace) runs only those parts: "outline" is (a), "find" is (b), "replace" is (c), which runs only after (b).
// (a) types with the outline open right after the note opens (the heading refreshes),
// then compares typing with it closed and open in alternating rounds (TYPING_ROUNDS),
// each phase from the note's complete tree.
// AFTER_JUMP_MS=n: the first batch of keys comes n ms after the jump to the middle of
// the note (right after the outline is complete, without the waits), while the
// background parse is still on its way to the end: the case where a key takes over
// everything the parse reached since the view's tree was last handed over. The bench
// prints how far the parse had got past the view's tree just before that batch.
// AFTER_JUMP_MS=500 is the value to use: at 500 to 800 the parse was 16 to 1318 KB past
// the view's tree at the first batch in 13 of 16 runs tried (load 1 to 12; in the other
// three the whole note was parsed already); at 1500, in quiet runs, the view's tree had
// mostly caught up. Take figures from several runs: the gap differs from run to run.
// FIND_PROBE=1 also times, after the Find keys, each change a key makes on its own.
// BREAKDOWN=1 prints where each key's time goes while typing with the outline open and
// closed, and for each key typed into the Find box (the recording costs a little itself:
// take the key-to-paint figures from a run without it).
import { rmSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { Key } from 'selenium-webdriver';
import { startApp, tempDir } from '../e2e/support/app.mjs';
import { generateNote } from './large_note.mjs';
import { TIME_EDITOR } from './support/editorTiming.mjs';
import { installBusyTimeline, reportBusyTimeline } from './support/busyTimeline.mjs';
import { installLongTasks, longTasksBetween } from './support/longTasks.mjs';
import {
  fmt,
  installKeyBreakdown,
  installKeyTimer,
  median,
  sleep,
  reportBreakdown,
  reportLoad,
  typeKeys as typeKeysInto,
} from './support/typing.mjs';

const KEYS = Number(process.env.KEYS ?? 40);
// FIND_TASKS=1 lists what ran during each slow Find key (the recording costs a little itself).
const FIND_TASKS = process.env.FIND_TASKS === '1';
const FIND_PROBE = process.env.FIND_PROBE === '1';
// FIND_STEPS=1 prints, for every Find key, the page's steps from the key to the paint of its
// count: the input handling (of it the search, and of that the editor's update), the
// frame callbacks with the editor's layout reading, and the wait for the paint.
const FIND_STEPS = process.env.FIND_STEPS === '1';
// FIND_AFTER_MS=n waits n ms before the Find part, for the work the typing before it left behind (default none).
const FIND_AFTER_MS = Number(process.env.FIND_AFTER_MS ?? 0);
// FIND_BUSY=1 prints when the page was busy, and with what, from the end of the typing before the Find to its last key.
const FIND_BUSY = process.env.FIND_BUSY === '1';
// FIND_ROUNDS=n types "section" into the Find box n times (emptied between), for more keys to take the figures from.
const FIND_ROUNDS = Number(process.env.FIND_ROUNDS ?? 1);
// FIND_OUTLINE=open (or closed), with the outline part: the panel so during Find, from the note's complete tree.
const FIND_OUTLINE = process.env.FIND_OUTLINE;
const BREAKDOWN = process.env.BREAKDOWN === '1';
const AFTER_JUMP_MS = process.env.AFTER_JUMP_MS === undefined ? null : Number(process.env.AFTER_JUMP_MS);
const PARTS = new Set((process.env.PARTS ?? 'outline,find,replace').split(','));
const UNDO_ROUNDS = 3;
// Rounds of the typing comparison: each types KEYS / 2 keys with the outline closed and KEYS / 2 with it open.
const TYPING_ROUNDS = Number(process.env.TYPING_ROUNDS ?? 4);
const TITLE = 'Penrik benchmark note';
const ACTIVE = '.editor-pane:not([hidden])';

const dir = tempDir('penrik-bench-panels-');
const file = join(dir, 'large-note.md');
const note = generateNote(TITLE, 5 * 1024 * 1024);
writeFileSync(file, note);
const headingCount = (note.match(/^#{1,6} /gm) ?? []).length;
console.log(`note: ${(Buffer.byteLength(note) / 1048576).toFixed(2)} MB, ${headingCount} headings`);

const app = await startApp();
try {
  await app.waitFor('document.querySelector(".app-shell")?.dataset.ready === "true"', 20000);
  // The page-side timers below wait up to 60 s themselves.
  await app.driver.manage().setTimeouts({ script: 120000 });
  await sleep(800);
  if (PARTS.has('outline')) {
    // The outline open and pinned on the empty note, so it stays for the next tab.
    await app.driver.findElement({ css: '.cm-content' }).click();
    await app.driver.actions().keyDown(Key.CONTROL).keyDown(Key.SHIFT).sendKeys('i').keyUp(Key.SHIFT).keyUp(Key.CONTROL).perform();
    await app.waitFor('document.querySelector(".outline-panel")');
    await app.driver.findElement({ css: '.outline-pin' }).click();

    // (a) open to the complete outline. Beside it, when the note's text was first on
    // screen and when the first list (and how many headings it held) was drawn.
    const open = await app.driver.executeAsyncScript(
      `const [path, count, title, done] = arguments;
       const t0 = performance.now();
       let shown = null;
       let first = null;
       const check = () => {
         const now = performance.now() - t0;
         const pane = document.querySelector('${ACTIVE} .cm-content');
         if (shown === null && pane && pane.textContent.includes(title)) shown = now;
         const foot = document.querySelector('.outline-foot');
         const n = foot ? parseInt(foot.textContent, 10) : NaN;
         if (first === null && shown !== null && n > 0) first = { ms: now, n };
         if (n === count) done({ ms: now, shown, first });
         else if (now > 60000) done({ error: 'the outline was not complete within 60 s: ' + (foot && foot.textContent) });
         else requestAnimationFrame(check);
       };
       window.penrik.invoke('plugin:event|emit', { event: 'open-file-request', payload: path }).then(check, (e) => done({ error: String(e) }));`,
      file,
      headingCount,
      TITLE,
    );
    if (open.error) throw new Error(open.error);
    console.log(`open to the complete outline (${headingCount} headings): ${fmt(open.ms)} (goal < 1500 ms)`);
    console.log(
      `  the note's text on screen at ${open.shown === null ? '?' : fmt(open.shown)}; the first list drawn at ${open.first ? `${fmt(open.first.ms)} with ${open.first.n} headings` : '?'}`,
    );
  } else {
    await app.driver.executeAsyncScript(
      `const [path, title, done] = arguments;
       const t0 = performance.now();
       const check = () => {
         const pane = document.querySelector('${ACTIVE} .cm-content');
         if (pane && pane.textContent.includes(title)) done(true);
         else if (performance.now() - t0 > 60000) done(false);
         else requestAnimationFrame(check);
       };
       window.penrik.invoke('plugin:event|emit', { event: 'open-file-request', payload: path }).then(check, () => done(false));`,
      file,
      TITLE,
    );
    // The background parse of the note, done before the keys.
    await sleep(3000);
    await app.driver.findElement({ css: `${ACTIVE} .cm-content` }).click();
  }
  if (PARTS.has('outline')) {
    // The middle of the note, on a line of plain prose. Under load the lines of the new
    // place can take a while to be drawn, and a diagram may fill the view: look again
    // until one is there, a little further down after every few looks.
    if (AFTER_JUMP_MS === null) await sleep(1000);
    const jumpedAt = Date.now();
    const findPlainLine = `
      const scroller = document.querySelector('${ACTIVE} .cm-scroller');
      const box = scroller.getBoundingClientRect();
      const line = [...scroller.querySelectorAll('.cm-line')].find((l) => {
        const r = l.getBoundingClientRect();
        return r.top > box.top + 60 && r.bottom < box.bottom - 60 && /^Line \\d/.test(l.textContent);
      });
      if (!line) return null;
      const r = line.getBoundingClientRect();
      return { x: Math.round(r.left + 40), y: Math.round(r.top + r.height / 2) };`;
    let target = null;
    for (let look = 0; look < 120 && !target; look++) {
      if (look % 10 === 0) {
        await app.driver.executeScript(
          `const s = document.querySelector('${ACTIVE} .cm-scroller'); s.scrollTop = s.scrollHeight / 2 + arguments[0] * s.clientHeight / 3;`,
          look / 10,
        );
      }
      await sleep(AFTER_JUMP_MS !== null ? 50 : look === 0 ? 1500 : 250);
      target = await app.driver.executeScript(findPlainLine);
    }
    if (!target) throw new Error('no plain line in view after 30 s');
    await app.driver.actions().move({ x: target.x, y: target.y, origin: 'viewport' }).click().perform();
    await installKeyTimer(app);
    if (BREAKDOWN) await installKeyBreakdown(app, ACTIVE);
    const typeKeys = (n) => typeKeysInto(app, 'x', n, 60);
    // Every list the outline makes is timed by the page, the last one of each name kept:
    // another list (for the tree grown in the background) can follow a key's within the
    // wait, so every entry is collected as it comes, and the key's refresh is the first
    // list made after the batch's last key.
    await app.driver.executeScript(`
      window.__outlineTimes = [];
      window.__lastKeyAt = 0;
      window.addEventListener('keydown', () => (window.__lastKeyAt = performance.now()), true);
      const names = ['penrik-outline-headings', 'penrik-outline-tree', 'penrik-outline-rest'];
      new PerformanceObserver((list) => {
        for (const e of list.getEntries()) if (names.includes(e.name)) window.__outlineTimes.push({ name: e.name, start: e.startTime, ms: e.duration, detail: e.detail ?? null });
      }).observe({ type: 'measure' });`);
    // How far the parse has got past the tree the view holds (what the next key takes over).
    const parseHeld = `const v = document.querySelector('${ACTIVE} .cm-content')?.cmTile?.root?.view;
      const field = v && v.state.values.find((x) => x && typeof x === 'object' && 'context' in x && 'tree' in x);
      if (!field) return null;
      const cx = field.context;
      return { tree: field.tree.length, reached: Math.max(field.tree.length, cx.parse ? cx.parse.parsedPos : cx.treeLen), doc: v.state.doc.length };`;
    let held = null;
    if (AFTER_JUMP_MS !== null) {
      await sleep(Math.max(0, AFTER_JUMP_MS - (Date.now() - jumpedAt)));
      held = await app.driver.executeScript(parseHeld);
    }
    const refreshes = [];
    const refreshParts = [];
    const withOutline = [];
    for (let i = 0; i < 8; i++) {
      withOutline.push(...(await typeKeys(KEYS / 8)));
      await sleep(300);
      // The refresh, and its two parts: the headings read from the syntax tree, and those
      // past its end; and what the tree's reading read afresh (pieces no list had read).
      const [all, tree, rest, fresh] = await app.driver.executeScript(
        `const first = (n) => window.__outlineTimes.find((e) => e.name === n && e.start >= window.__lastKeyAt);
         return [...['penrik-outline-headings', 'penrik-outline-tree', 'penrik-outline-rest'].map((n) => first(n)?.ms ?? -1), first('penrik-outline-tree')?.detail ?? null];`,
      );
      refreshes.push(all);
      refreshParts.push({ all, tree, rest, fresh });
    }
    if (BREAKDOWN) await reportBreakdown(app, 'typing with the outline open');
    const scan = await app.driver.executeScript(
      `const text = arguments[0]; const t0 = performance.now(); const list = [];
       for (const m of text.matchAll(/^(#{1,6}) (.*)$/gm)) list.push([m[1].length, m[2].trim(), m.index]);
       return { ms: performance.now() - t0, n: list.length };`,
      note,
    );
    console.log(
      `heading refresh after a keystroke: median ${fmt(median(refreshes))}, worst ${fmt(Math.max(...refreshes))} of page time (goal <= 5 ms); whole-text heading scan: ${fmt(scan.ms)} for ${scan.n}`,
    );
    if (held) {
      const kb = (n) => `${(n / 1024).toFixed(0)} KB`;
      console.log(
        `  the first batch, ${AFTER_JUMP_MS} ms after the jump: its refresh ${fmt(refreshes[0])}; just before it the view's tree reached ${kb(held.tree)}, the parse ${kb(held.reached)} (${kb(held.reached - held.tree)} ahead) of ${kb(held.doc)}`,
      );
    }
    const worstRefresh = refreshParts.reduce((a, b) => (b.all > a.all ? b : a), refreshParts[0]);
    const freshRead = (p) => (p.fresh ? `, ${p.fresh.pieces} fresh ${(p.fresh.chars / 1024).toFixed(0)} KB` : '');
    console.log(
      `  the worst refresh: ${fmt(worstRefresh.tree)} reading the syntax tree, ${fmt(worstRefresh.rest)} for the headings past its end; all: ${refreshParts.map((p) => `${p.all.toFixed(0)} (${p.tree.toFixed(0)} + ${p.rest.toFixed(0)}${freshRead(p)})`).join(', ')}`,
    );
    // Typing with the panel closed and open, like for like: every phase starts from the
    // same state, the note's tree complete and the keys of the phase before settled, and
    // the order alternates (closed first in even rounds, open first in odd ones). The
    // phase above is left out: its first keys came while the note just opened was still
    // being set up and handed over, which no later phase shares.
    const treeComplete = `const v = document.querySelector('${ACTIVE} .cm-content')?.cmTile?.root?.view;
      const parse = v && v.state.values.find((x) => x && typeof x === 'object' && 'context' in x && 'tree' in x);
      return Boolean(parse && parse.tree.length >= v.state.doc.length);`;
    const outlineOpen = () => app.eval(`Boolean(document.querySelector('.outline-panel'))`);
    const setOutline = async (open) => {
      if ((await outlineOpen()) === open) return;
      await app.driver.findElement({ css: open ? '.status-outline-toggle' : '.outline-close' }).click();
      if (open) await app.waitFor(`parseInt(document.querySelector('.outline-foot')?.textContent ?? '', 10) > 0`, 60000);
    };
    // The outline's background parse completes the tree once typing pauses: with the
    // panel open until then, whichever way the phase types.
    const settle = async (open) => {
      await setOutline(true);
      let complete = false;
      for (let t = 0; t < 120 && !complete; t++) {
        await sleep(250);
        complete = await app.driver.executeScript(treeComplete);
      }
      await setOutline(open);
      await sleep(1500);
      // Opening or closing the panel changes the editor's width and so where its lines
      // fall: look for a line of plain prose again rather than clicking where one was,
      // so that both ways type into the same kind of line.
      const here = (await app.driver.executeScript(findPlainLine)) ?? target;
      await app.driver.actions().move({ x: here.x, y: here.y, origin: 'viewport' }).click().perform();
      return complete;
    };
    const byWay = { open: [], closed: [] };
    const roundMedians = { open: [], closed: [] };
    let incomplete = 0;
    for (let round = 0; round < TYPING_ROUNDS; round++) {
      for (const way of round % 2 ? ['open', 'closed'] : ['closed', 'open']) {
        if (!(await settle(way === 'open'))) incomplete++;
        const keys = await typeKeys(KEYS / 2);
        byWay[way].push(...keys);
        roundMedians[way].push(median(keys));
        if (BREAKDOWN) await reportBreakdown(app, `typing with the outline ${way}, round ${round + 1}`);
      }
    }
    const medOpen = median(byWay.open);
    const medClosed = median(byWay.closed);
    const rel = (ms) => `${(((ms - medClosed) / medClosed) * 100).toFixed(0)}%`;
    console.log(
      `keystroke to paint, ${TYPING_ROUNDS} rounds of ${KEYS / 2} keys each way, alternating, each from the complete tree: outline open median ${fmt(medOpen)}, closed ${fmt(medClosed)} (${rel(medOpen)}, goal within 10%); worst ${fmt(Math.max(...byWay.open))} open, ${fmt(Math.max(...byWay.closed))} closed${incomplete ? `; the tree was not complete before ${incomplete} phases` : ''}`,
    );
    // How far one round's median strays from another's of the same way: the noise the gap above is read against.
    const list = (xs) => xs.map((x) => x.toFixed(1)).join(', ');
    console.log(`  each round's median: open ${list(roundMedians.open)}; closed ${list(roundMedians.closed)}`);
    console.log(`  right after opening the note, with the outline open: median ${fmt(median(withOutline))} (${rel(median(withOutline))})`);
    // The Find part below runs with the panel as the last phase left it, or as FIND_OUTLINE says.
    if (FIND_OUTLINE) await settle(FIND_OUTLINE === 'open');
  }

  if (PARTS.has('find') || PARTS.has('replace')) {
    // (b) each key of "section" in the Find box to its count.
    if (FIND_BUSY) await installBusyTimeline(app, ACTIVE);
    if (FIND_AFTER_MS > 0) await sleep(FIND_AFTER_MS);
    await app.driver.actions().keyDown(Key.CONTROL).sendKeys(Key.HOME).keyUp(Key.CONTROL).perform();
    await app.driver.actions().keyDown(Key.CONTROL).sendKeys('f').keyUp(Key.CONTROL).perform();
    await app.waitFor('document.activeElement?.id === "pf-find-input"');
    if (FIND_TASKS) console.log(`recording long tasks (${await installLongTasks(app, ACTIVE)})`);
    if (FIND_STEPS) {
      await app.driver.executeScript(
        `const view = document.querySelector(arguments[0] + ' .cm-content').cmTile.root.view;
         const S = (window.__findSteps = []);
         const span = (kind, start, extra) => S.push({ kind, start, ms: performance.now() - start, ...extra });
         ${TIME_EDITOR}
         timeEditor(
           view,
           (trs, s, p) => span('update', s, { plugins: p.plugins, redraw: p.redraw, slowMs: p.slowest.ms, slow: p.slowest.name }),
           (s) => span('measure', s),
         );
         const input = document.getElementById('pf-find-input');
         let inputAt = 0;
         window.addEventListener('input', (e) => { if (e.target === input) inputAt = performance.now(); }, true);
         window.addEventListener('input', (e) => { if (e.target === input) span('input', inputAt); });
         // Timer and frame callbacks of 2 ms or more, by the start of their text: what
         // held the page when a key's event had to wait.
         const timed = (orig, kind) => function (fn, ...rest) {
           if (typeof fn !== 'function') return orig.call(this, fn, ...rest);
           const name = String(fn).slice(0, 50).replace(/\\s+/g, ' ');
           return orig.call(this, function (...args) {
             const s = performance.now();
             try { return fn.apply(this, args); } finally { if (performance.now() - s >= 2) span(kind, s, { name }); }
           }, ...rest);
         };
         const frame = () => { S.push({ kind: 'frame', start: performance.now(), ms: 0 }); requestAnimationFrame(frame); };
         requestAnimationFrame(frame);
         window.setTimeout = timed(window.setTimeout, 'timer');
         window.requestAnimationFrame = timed(window.requestAnimationFrame, 'rAF');`,
        ACTIVE,
      );
    }
    await app.driver.executeScript(`
      window.__find = [];
      window.__findParts = [];
      const input = document.getElementById('pf-find-input');
      const count = document.querySelector('.pf-count');
      // When the count of each query first reached the page, for the breakdown below: when
      // no frame comes for a while, the frame that ends a key may show a later key's count.
      const countedAt = (window.__countedAt = new Map());
      new MutationObserver(() => {
        if (!countedAt.has(count.dataset.query)) countedAt.set(count.dataset.query, performance.now());
      }).observe(count, { attributes: true, childList: true, characterData: true, subtree: true });
      // The count shows the query it answers in data-query: a key is done when the
      // count of the box's new text is on screen (the same total can follow a key):
      // the frame that first holds it is painted after its animation-frame callbacks,
      // and a task queued there runs after that paint.
      input.addEventListener('keydown', (e) => {
        const t = e.timeStamp; const before = input.value;
        // When the key's event runs: what the page was busy with before it is no part of the search.
        const toEvent = performance.now() - t;
        let toInput = NaN;
        let typed = null;
        input.addEventListener('input', () => { toInput = performance.now() - t; typed = input.value; }, { capture: true, once: true });
        const wait = () => {
          if (input.value !== before && count.dataset.query === input.value) {
            const frame = performance.now();
            // Read now: by the time the timer runs, the next key may have been handled.
            // The key's own search is the first one after its event.
            const search = performance.getEntriesByName('penrik-find-query').find((m) => m.startTime >= t);
            const countAt = countedAt.get(typed) ?? NaN;
            // A later key's text in the frame: the page handled that key before this one was painted.
            const shows = input.value === typed ? '' : input.value;
            setTimeout(() => {
              const end = performance.now();
              window.__find.push(end - t);
              window.__findParts.push({
                key: e.key,
                at: t,
                toEvent,
                toInput,
                toSearch: search ? search.startTime - t : NaN,
                search: search ? search.duration : NaN,
                toCount: countAt - t,
                shows,
                toFrame: frame - t,
                toPaint: end - t,
              });
            }, 0);
          }
          else if (performance.now() - t > 30000) window.__find.push(NaN);
          else requestAnimationFrame(wait);
        };
        requestAnimationFrame(wait);
      }, true);`);
    // Each Find key on its own line (the first keys differ from the rest), then the usual medians.
    // With FIND_ROUNDS, the emptying of the box between rounds counts with the round's last key ("n").
    const reportFindKeys = async () => {
      const keys = await app.eval('window.__benchBreakdown.keys');
      console.log('the Find keys, each: wait before it runs, editor update (its costliest parts), layout reads, timers and frames, next frame to paint, DOM changes');
      for (const [i, k] of keys.entries()) {
        const parts = Object.entries(k.parts ?? {})
          .filter(([name, ms]) => ms >= 1 && !name.startsWith('state value '))
          .sort((a, b) => b[1] - a[1])
          .slice(0, 4)
          .map(([name, ms]) => `${ms.toFixed(0)} ${name.slice(0, 40)}`);
        console.log(
          `  "${'section'[i % 7]}": wait ${fmt(k.wait)}, update ${fmt(k.update)}${parts.length ? ` (${parts.join('; ')})` : ''}, layout reads ${fmt(k.measure)}, timers ${fmt(k.timers)}, to paint ${fmt(k.render)}, ${k.changed} DOM changes`,
        );
      }
      await reportBreakdown(app, 'the Find keys');
    };
    const typeWord = () => {
      let keys = app.driver.actions();
      for (const ch of 'section') keys = keys.keyDown(ch).keyUp(ch).pause(250);
      return keys.perform();
    };
    await app.eval(`performance.clearMeasures('penrik-find-query'), true`);
    if (BREAKDOWN) {
      // The Find keys alone: what came before (Ctrl+Home, Ctrl+F, the typing) is dropped.
      if (!PARTS.has('outline')) await installKeyBreakdown(app, ACTIVE);
      await app.eval('(window.__benchBreakdown.keys = [], window.__benchBreakdown.timers = new Map(), window.__benchBreakdown.ran = [], window.__benchBreakdown.changedAt = new Map(), true)');
    }
    await typeWord();
    for (let round = 1; round < FIND_ROUNDS; round++) {
      // The box emptied as a paste would (no key of its own), then the word typed again.
      await sleep(400);
      await app.driver.executeScript(`const input = document.getElementById('pf-find-input');
        Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, 'value').set.call(input, '');
        input.dispatchEvent(new Event('input', { bubbles: true }));
        window.__countedAt.clear();`);
      await sleep(400);
      await typeWord();
    }
    await sleep(500);
    if (BREAKDOWN) await reportFindKeys();
    const findTimes = await app.eval('window.__find');
    const parts = await app.eval('window.__findParts');
    // Each key's own search (not that of the emptied box between rounds).
    const findPage = parts.map((p) => p.search);
    const total = await app.eval('document.querySelector(".pf-count").textContent');
    const plain = await app.driver.executeScript(
      `const text = arguments[0].toLowerCase(); const t0 = performance.now(); let n = 0;
       for (let i = text.indexOf('section'); i >= 0; i = text.indexOf('section', i + 1)) n++;
       return { ms: performance.now() - t0, n };`,
      note,
    );
    // Every match on screen must be marked; the marks drawn in all show how far past the screen they reach.
    const onScreen = await app.driver.executeScript(
      `const scroller = document.querySelector(arguments[0] + ' .cm-scroller').getBoundingClientRect();
       let matches = 0, marked = 0;
       for (const line of document.querySelectorAll(arguments[0] + ' .cm-line')) {
         const r = line.getBoundingClientRect();
         if (r.bottom <= scroller.top || r.top >= scroller.bottom) continue;
         matches += (line.textContent.toLowerCase().match(/section/g) ?? []).length;
         marked += line.querySelectorAll('.cm-searchMatch').length;
       }
       return { matches, marked, drawn: document.querySelectorAll(arguments[0] + ' .cm-searchMatch').length };`,
      ACTIVE,
    );
    console.log(`  on screen: ${onScreen.matches} matches, ${onScreen.marked} marked; ${onScreen.drawn} marks drawn in all`);
    const findWithOutline = await app.eval(`Boolean(document.querySelector('.outline-panel'))`);
    console.log(
      `find, key to count (${findTimes.length} keys, count ${total}; the outline ${findWithOutline ? 'open' : 'closed'}): median ${fmt(median(findTimes))} (goal <= 40 ms), worst ${fmt(Math.max(...findTimes))} (goal <= 80 ms); the search's page time median ${fmt(median(findPage))}, worst ${fmt(Math.max(...findPage))}; plain indexOf count: ${fmt(plain.ms)} for ${plain.n}`,
    );
    const part = (k) => fmt(median(parts.map((p) => p[k])));
    console.log(
      `  medians from the key: its event runs at ${part('toEvent')}, the search starts ${part('toSearch')}, takes ${part('search')}; the count is in the page at ${part('toCount')}, in a frame at ${part('toFrame')}, painted at ${part('toPaint')}`,
    );
    const worst = parts.reduce((a, b) => (b.toPaint > a.toPaint ? b : a), parts[0]);
    if (worst) {
      console.log(
        `  the worst key ("${worst.key}"): its event runs at ${fmt(worst.toEvent)}, the search starts ${fmt(worst.toSearch)}, takes ${fmt(worst.search)}; the count is in the page at ${fmt(worst.toCount)}, in a frame at ${fmt(worst.toFrame)}, painted at ${fmt(worst.toPaint)}`,
      );
    }

    if (FIND_BUSY) await reportBusyTimeline(app, 'from the end of the typing to the last Find key');

    if (FIND_STEPS) {
      const steps = await app.eval('window.__findSteps');
      const searches = await app.eval(`performance.getEntriesByName('penrik-find-query').map((e) => ({ start: e.startTime, ms: e.duration }))`);
      console.log('find steps per key, ms from the key (update: plugins + redraw; frame: when a frame began):');
      for (const p of parts) {
        const end = p.at + p.toPaint;
        // From 40 ms before the key: a task still running when it came delayed its event.
        const inKey = (x) => x.start + x.ms >= p.at - 40 && x.start < end && (x.kind !== 'frame' || x.start >= p.at - 1);
        const items = [
          ...steps.filter(inKey).map((x) => ({ ...x })),
          ...searches.filter(inKey).map((x) => ({ kind: 'search', ...x })),
        ].sort((a, b) => a.start - b.start);
        const say = (x) =>
          `${x.kind}@${(x.start - p.at).toFixed(0)}` +
          (x.kind === 'frame' ? '' : `:${x.ms.toFixed(1)}`) +
          (x.kind === 'update' ? `(${x.plugins.toFixed(1)}+${x.redraw.toFixed(1)}${x.slowMs >= 1 ? `; ${x.slowMs.toFixed(0)} in ${x.slow}` : ''})` : '') +
          (x.name ? `[${x.name}]` : '');
        console.log(`  "${p.key}" ${fmt(p.toPaint)}: event@${p.toEvent.toFixed(0)} ${items.map(say).join(' ')} count-in-frame@${p.toFrame.toFixed(0)}`);
      }
    }

    for (const p of FIND_TASKS ? parts.filter((p) => p.toPaint > 80) : []) {
      console.log(
        `  key "${p.key}" (${fmt(p.toPaint)} to paint; event at ${fmt(p.toEvent)}, input at ${fmt(p.toInput)}, search at ${fmt(p.toSearch)}, its count in the page at ${fmt(p.toCount)}, first frame after it at ${fmt(p.toFrame)}${p.shows ? `, which already shows the count of "${p.shows}"` : ''}):`,
      );
      for (const t of await longTasksBetween(app, p.at - 20, p.at + p.toPaint)) {
        console.log(`    at ${fmt(t.start - 20)} for ${fmt(t.ms)}: ${t.kind} ${t.name}`);
      }
    }

    // Each change a Find key makes, alone, from its dispatch to its paint: the query
    // (the marks), the selection moved between two matches in view, the same with the
    // scroll that centres the match, and a whole key through the box.
    if (FIND_PROBE) {
      const probe = await app.driver.executeAsyncScript(
        `const [selector, done] = arguments;
         const view = document.querySelector(selector + ' .cm-content').cmTile.root.view;
         const input = document.getElementById('pf-find-input');
         const setValue = Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, 'value').set;
         const typeInto = (box, text) => { setValue.call(box, text); box.dispatchEvent(new Event('input', { bubbles: true })); };
         const type = (text) => typeInto(input, text);
         // The effects a key dispatches, caught from one key typed through the box.
         let caught = null;
         const update = view.update;
         view.update = function (trs) { for (const tr of trs) if (tr.effects.length >= 2 && !caught) caught = tr.effects; return update.call(this, trs); };
         (async () => {
         const pause = (ms) => new Promise((r) => setTimeout(r, ms));
         type('sectio');
         await pause(100);
         type('section');
         await pause(100);
         view.update = update;
         if (!caught) return done({ error: 'no key effects caught' });
         const [queryEffect, scrollEffect] = caught;
         const Query = queryEffect.value.constructor;
         const Sel = view.state.selection.constructor;
         const text = view.state.doc.toString().toLowerCase();
         const { from: vFrom, to: vTo } = view.viewport;
         const a = text.indexOf('section', view.state.selection.main.from);
         let b = text.indexOf('section', a + 7);
         while (b >= 0 && view.state.doc.lineAt(b).number === view.state.doc.lineAt(a).number) b = text.indexOf('section', b + 7);
         const frame = () => new Promise((r) => requestAnimationFrame(() => setTimeout(r, 0)));
         const cases = {
           nothing: () => {},
           'query only (marks)': (i) => view.dispatch({ effects: queryEffect.type.of(new Query({ search: i % 2 ? 'sectio' : 'section' })) }),
           'selection only': (i) => view.dispatch({ selection: Sel.single(i % 2 ? b : a, (i % 2 ? b : a) + 7) }),
           'selection grown on its line': (i) => view.dispatch({ selection: Sel.single(a, a + (i % 2 ? 6 : 7)) }),
           'caret only, between the lines': (i) => view.dispatch({ selection: Sel.single(i % 2 ? b : a) }),
           'selection and centring scroll': (i) => {
             const at = i % 2 ? b : a;
             view.dispatch({ selection: Sel.single(at, at + 7), effects: scrollEffect.type.of(new scrollEffect.value.constructor(Sel.cursor(at), 'center', 'nearest', 5, 5)) });
           },
           'count text only': (i) => { document.querySelector('.pf-count').firstChild.data = i % 2 ? '1 / 2' : '2 / 2'; },
           'whole key': (i) => type(i % 2 ? 'sectio' : 'section'),
           'key in the Replace box': (i) => typeInto(document.getElementById('pf-replace-input'), i % 2 ? 'par' : 'part'),
         };
           const out = {};
           for (const [name, run] of Object.entries(cases)) {
             const ms = [];
             for (let i = 0; i < 10; i++) {
               await new Promise((r) => setTimeout(r, 150));
               const t0 = performance.now();
               run(i);
               await frame();
               ms.push(performance.now() - t0);
             }
             out[name] = ms;
           }
           type('section');
           typeInto(document.getElementById('pf-replace-input'), '');
           done({ out, a, b, inView: a >= vFrom && b <= vTo });
         })();`,
        ACTIVE,
      );
      if (probe.error) throw new Error(probe.error);
      // Real keys into a bare input laid over the page, which nothing listens to: what a
      // key costs to paint in this page without any work of its own.
      await app.driver.executeScript(`
        const bare = document.createElement('input');
        bare.id = 'probe-bare-input';
        bare.style.cssText = 'position: fixed; left: 8px; bottom: 8px; width: 120px; z-index: 99';
        document.body.append(bare);
        window.__bareKeys = [];
        bare.addEventListener('keydown', (e) => {
          const t = e.timeStamp;
          requestAnimationFrame(() => setTimeout(() => window.__bareKeys.push(performance.now() - t), 0));
        });
        bare.focus();`);
      let bareKeys = app.driver.actions();
      for (const ch of 'section') bareKeys = bareKeys.keyDown(ch).keyUp(ch).pause(250);
      await bareKeys.perform();
      await sleep(300);
      probe.out['real keys into a bare input'] = await app.eval(`(document.getElementById('probe-bare-input').remove(), window.__bareKeys)`);
      await app.driver.findElement({ css: '#pf-find-input' }).click();
      console.log(`probe: each change alone, dispatch to paint (matches at ${probe.a} and ${probe.b}, both in the viewport: ${probe.inView}):`);
      for (const [name, ms] of Object.entries(probe.out)) {
        console.log(`  ${name}: median ${fmt(median(ms))}, worst ${fmt(Math.max(...ms))} (${ms.map((x) => x.toFixed(0)).join(', ')})`);
      }
    }

    if (PARTS.has('replace')) {
      // (c) Replace all, to paint; beside one whole-document replace in the same editor.
      await app.driver.findElement({ css: '#pf-replace-input' }).sendKeys('part');
      await sleep(300);
      await app.driver.findElement({ css: '.pf-btn.primary' }).click();
      await app.waitFor('document.querySelector(".pf-confirm-go")');
      const timeClick = (css) =>
        app.driver.executeAsyncScript(
          `const [css, done] = arguments; const t0 = performance.now();
           document.querySelector(css).click();
           requestAnimationFrame(() => setTimeout(() => done(performance.now() - t0), 0));`,
          css,
        );
      const replaceAll = await timeClick('.pf-confirm-go');
      const after = await app.eval(`document.querySelector(".pf-count").textContent`);
      // Undo of the replace, from the editor.
      const view = `document.querySelector('${ACTIVE} .cm-content').cmTile?.root?.view`;
      const hasView = await app.eval(`Boolean(${view})`);
      // A history key pressed in the editor, to paint.
      const timeHistoryKey = (key) =>
        app.driver.executeAsyncScript(
          `const [key, done] = arguments; const t0 = performance.now();
           document.querySelector('${ACTIVE} .cm-content').focus();
           document.querySelector('${ACTIVE} .cm-content').dispatchEvent(new KeyboardEvent('keydown', { key, code: 'Key' + key.toUpperCase(), ctrlKey: true, bubbles: true }));
           requestAnimationFrame(() => setTimeout(() => done(performance.now() - t0), 0));`,
          key,
        );
      // One undo is a single figure on a busy machine: the replace is done again (redo)
      // and undone, a few times, and so is the whole-document replace beside it.
      const undoMs = [await timeHistoryKey('z')];
      for (let i = 1; i < UNDO_ROUNDS; i++) {
        await sleep(300);
        await timeHistoryKey('y');
        await sleep(300);
        undoMs.push(await timeHistoryKey('z'));
      }
      const wholeMs = [];
      const wholeUndo = [];
      for (let i = 0; hasView && i < UNDO_ROUNDS; i++) {
        await sleep(300);
        wholeMs.push(
          await app.driver.executeAsyncScript(
            `const done = arguments[0]; const v = ${view};
             const text = v.state.doc.toString().replace(/section/gi, 'part');
             const t0 = performance.now();
             v.dispatch({ changes: { from: 0, to: v.state.doc.length, insert: text }, userEvent: 'input.replace.all' });
             requestAnimationFrame(() => setTimeout(() => done(performance.now() - t0), 0));`,
          ),
        );
        await sleep(300);
        wholeUndo.push(await timeHistoryKey('z'));
      }
      const list = (xs) => xs.map((x) => x.toFixed(0)).join(', ');
      console.log(
        `replace all "section" -> "part" (count after: ${after}): ${fmt(replaceAll)} to paint (goal <= 500 ms${wholeMs.length ? ` and <= 2x of ${fmt(median(wholeMs))}, the median of ${wholeMs.length} whole-document replaces (${list(wholeMs)})` : '; the editor view was not reachable for the whole-document figure'})`,
      );
      console.log(
        `its undo: median ${fmt(median(undoMs))} of ${undoMs.length} (${list(undoMs)})${wholeUndo.length ? ` beside the whole-document replace's undo: median ${fmt(median(wholeUndo))} (${list(wholeUndo)}); goal <= 2x` : ''}`,
      );
    }
  }

  reportLoad();
} finally {
  await app.stop();
  rmSync(dir, { recursive: true, force: true });
}
