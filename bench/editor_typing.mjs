// Editor figures on a large note, in the real program:
//  - time from the open request to the first paint of a 5 MB Markdown note
//    (about 100,000 lines of headings, lists, tables, code and Thai text) in Live mode;
//  - median and worst time from a keystroke to its paint while typing in the middle;
//  - the same when typing resumes after a 2 s pause, in which the session (with the
//    whole note in it) is written;
//  - the floor: the same keys typed into a bare text area in the same web view;
//  - typing in the middle of a 5 MB JSON file, with its fold gutter.
// The note holds a Mermaid diagram and a picture in every section, so diagrams are
// drawn and in view while typing.
// Goals: open under 1 s; keystroke to paint under 16 ms median and 50 ms worst.
// Run: PENRIK_BIN=target/release/penrik scripts/with-display node bench/editor_typing.mjs
// KEYS sets the number of keystrokes (default 80), KEY_GAP_MS the pause between them;
// PHASES=1 prints each key's phases, up to the end of the work it leaves after its paint;
// SCREENSHOT=file.png keeps a picture of the window after typing; BREAKDOWN=1 prints
// where each key's time goes in the note and in the JSON file, the language's parse
// state split into its steps, the view's decoration comparisons, the engine's style and
// layout at the key's frame and the editor's layout reads by part (that run's figures
// carry the measuring's cost);
// SLOW_KEYS=1 prints, for each key of 30 ms or more (SLOW_KEY_MS), its phases and what
// coincided with it: the page's callbacks and the engine's garbage collections, and
// each step's collections (SLOW_KEYS_LOG=file keeps the collector's log);
// JSON_ONLY=1 skips the note and types in the floor and the JSON file alone;
// TYPE_BACK=1 adds a step on the JSON file before its typing: each key is taken back
// by a Backspace, so every other key leaves the text as it was read (the unsaved mark
// has to compare texts of the same length);
// JSON_SETTLE_MS (default 1000) is the pause between the JSON file's fold boxes showing
// in its middle and the first key (0: type while its parse still catches up with the
// view).
import { readFileSync, rmSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { startApp, tempDir } from '../e2e/support/app.mjs';
import { generateNote as generateLargeNote } from './large_note.mjs';
import {
  attachBreakdownView,
  fmt,
  installKeyBreakdown,
  installKeyPhases,
  installKeyTimer,
  reportBreakdown,
  reportKeyPhases,
  reportKeys,
  sleep,
  reportLoad,
  typeKeys as typeKeysInto,
} from './support/typing.mjs';
import { clearSlowKeys, installSlowKeys, reportSlowKeys, slowKeyAppOptions } from './support/slowKeys.mjs';

const KEYS = Number(process.env.KEYS ?? 80);
const KEY_GAP_MS = Number(process.env.KEY_GAP_MS ?? 60);
const BREAKDOWN = process.env.BREAKDOWN === '1';
const PHASES = process.env.PHASES === '1';
const JSON_ONLY = process.env.JSON_ONLY === '1';
const TYPE_BACK = process.env.TYPE_BACK === '1';
const JSON_SETTLE_MS = Number(process.env.JSON_SETTLE_MS ?? 1000);
const SLOW_KEYS = process.env.SLOW_KEYS === '1';
const SLOW_KEY_MS = Number(process.env.SLOW_KEY_MS ?? 30);
const TARGET_BYTES = 5 * 1024 * 1024;
const TITLE = 'Penrik benchmark note';


const dir = tempDir('penrik-bench-editor-');
const file = join(dir, 'large-note.md');
const note = generateLargeNote(TITLE, TARGET_BYTES);
writeFileSync(file, note);
const lineCount = note.split('\n').length;
console.log(`note: ${(Buffer.byteLength(note) / 1048576).toFixed(2)} MB, ${lineCount} lines`);

const slowKeys = SLOW_KEYS ? slowKeyAppOptions(dir) : null;
const app = await startApp(slowKeys?.options);
/** With SLOW_KEYS=1: the slow keys of the step just typed, and what coincided with them. */
const slowKeysReport = async (label) => {
  if (slowKeys) await reportSlowKeys(app, label, slowKeys.log, SLOW_KEY_MS);
};

/**
 * Times the steps of the language's parse state on the editor under `selector`, split
 * into those run from a key's event to its paint (its editor update) and those run
 * between keys (the parse slices after the paint): the parse context made for the
 * edit (its fragments cut), the work up to the end of the view or the tree's old end,
 * the tree taken from an unfinished parse, a parse started, the fragments made from a
 * finished tree, the parse's steps (calls of advance) and, in a note, the Markdown
 * parse of the pieces an edit touched and the piece parse's own steps. The library
 * keeps these on objects reachable from the state; nothing of the product is changed.
 */
async function installParseParts(selector) {
  await app.driver.executeScript(
    `const [selector] = arguments;
     const view = document.querySelector(selector + ' .cm-content').cmTile.root.view;
     const P = (window.__benchParse ??= { keys: [], between: {}, wrapped: new Set() });
     const lang = view.state.values.find((v) => v && typeof v === 'object' && v.context && 'tree' in v && v.context.parser);
     if (!lang) throw new Error('no parse state in the editor');
     let inUpdate = 0;
     const update = view.update.bind(view);
     view.update = (trs) => { inUpdate++; try { update(trs); } finally { inUpdate--; } };
     const sink = () => (inUpdate > 0 || P.open ? P.keys[P.keys.length - 1] : P.between);
     const add = (name, ms) => { const k = sink(); if (k) k[name] = (k[name] ?? 0) + ms; };
     const wrap = (obj, key, name) => {
       if (P.wrapped.has(obj[key])) return;
       const orig = obj[key];
       const timed = function (...args) { const s = performance.now(); try { return orig.apply(this, args); } finally { add(name, performance.now() - s); } };
       P.wrapped.add(timed);
       obj[key] = timed;
     };
     const cx = Object.getPrototypeOf(lang.context);
     const inner = lang.context.parser.inner;
     wrap(Object.getPrototypeOf(lang), 'apply', 'the parse state, whole');
     wrap(cx, 'changes', 'a context for the edit (fragments cut)');
     wrap(cx, 'work', 'work to the view or the old end');
     wrap(cx, 'takeTree', 'tree taken from an unfinished parse');
     const Fragment = lang.context.fragments[0]?.constructor;
     if (Fragment) wrap(Fragment, 'addTree', 'fragments made from a tree');
     if (!P.wrapped.has(cx.startParse)) {
       const start = cx.startParse;
       const timed = function () {
         const s = performance.now();
         const parse = start.call(this);
         add('a parse started', performance.now() - s);
         const advance = parse.advance.bind(parse);
         parse.advance = () => { add('parse steps (count)', 1); return advance(); };
         // The note's piece parse, by its steps (each time includes the steps it calls).
         const piece = Object.getPrototypeOf(parse);
         if (inner && !P.pieceWrapped) {
           P.pieceWrapped = true;
           for (const name of ['reuse', 'oldAt', 'parseFrom', 'nextCut', 'parsePiece', 'innerFragments', 'keepEarlierPieces', 'finish']) {
             if (typeof piece[name] === 'function') wrap(piece, name, 'pieces: ' + name);
           }
         }
         return parse;
       };
       P.wrapped.add(timed);
       cx.startParse = timed;
     }
     // The note's parser cuts it into pieces and parses a piece an edit touched with
     // the Markdown parser: that parse is timed apart from the pieces taken as they were.
     if (inner && !P.wrapped.has(inner.startParse)) {
       const start = inner.startParse;
       const timed = function (...args) {
         const parse = start.apply(this, args);
         const advance = parse.advance.bind(parse);
         parse.advance = () => { const s = performance.now(); try { return advance(); } finally { add('the Markdown parse of touched pieces', performance.now() - s); } };
         return parse;
       };
       P.wrapped.add(timed);
       inner.startParse = timed;
     }
     // The view's comparisons of the old and new decorations (it walks every block
     // widget of the note in them), and the engine's style and layout of the key's
     // changes, forced at the start of its frame before the editor reads the layout.
     const RangeSet = view.state.values.find((v) => v && v.decorations && v.decorations.chunkPos)?.decorations.constructor;
     if (RangeSet && !P.wrapped.has(RangeSet.compare)) {
       const compare = RangeSet.compare;
       const timed = function (...args) { add('decoration comparisons (count)', 1); const s = performance.now(); try { return compare.apply(this, args); } finally { add('decoration comparisons', performance.now() - s); } };
       P.wrapped.add(timed);
       RangeSet.compare = timed;
     }
     // The editor's layout reads by part: the view state's (line heights, viewport)
     // and each measuring request's read and write, named by its function.
     if (!view.__benchMeasureParts) {
       view.__benchMeasureParts = true;
       const vs = view.viewState;
       const measureState = vs.measure.bind(vs);
       vs.measure = (...args) => {
         const s = performance.now();
         let flags = 0;
         try { return (flags = measureState(...args)); } finally {
           add('layout reads: the view state', performance.now() - s);
           // UpdateFlag.Height: the heights measured differ from those the view had.
           if (flags & 2) add('layout reads: heights changed (count)', 1);
         }
       };
       // The height map is made anew by updates: time the top of each one's walk.
       let heightMap = vs.heightMap;
       const timeHeights = (map) => {
         if (!map || map.__benchTimed) return map;
         const updateHeight = map.updateHeight.bind(map);
         map.updateHeight = (...args) => { const s = performance.now(); try { return updateHeight(...args); } finally { add('view state: heightMap.updateHeight', performance.now() - s); } };
         map.__benchTimed = true;
         return map;
       };
       Object.defineProperty(vs, 'heightMap', { get: () => heightMap, set: (map) => { heightMap = timeHeights(map); }, configurable: true });
       timeHeights(heightMap);
       // The engine's style and layout queries, wherever they are made.
       const computed = window.getComputedStyle;
       window.getComputedStyle = function (...args) { add('getComputedStyle (count)', 1); const s = performance.now(); try { return computed.apply(this, args); } finally { add('getComputedStyle', performance.now() - s); } };
       const rect = Element.prototype.getBoundingClientRect;
       Element.prototype.getBoundingClientRect = function () { add('getBoundingClientRect (count)', 1); const s = performance.now(); try { return rect.call(this); } finally { add('getBoundingClientRect', performance.now() - s); } };
       for (const name of ['updateViewportLines', 'computeVisibleRanges', 'getViewport', 'updateForViewport', 'viewportIsAppropriate', 'ensureLineGaps', 'updateLineGaps', 'getScrollOffset']) {
         const fn = vs[name]?.bind(vs);
         if (fn) vs[name] = (...args) => { const s = performance.now(); try { return fn(...args); } finally { add('view state: ' + name, performance.now() - s); } };
       }
       const lineHeights = view.docView.measureVisibleLineHeights?.bind(view.docView);
       if (lineHeights) view.docView.measureVisibleLineHeights = (...args) => { const s = performance.now(); try { return lineHeights(...args); } finally { add('layout reads: line heights', performance.now() - s); } };
       const request = view.requestMeasure.bind(view);
       const named = (fn, kind) => function (...args) { const s = performance.now(); try { return fn.apply(this, args); } finally { add('layout reads: ' + kind + ' ' + String(fn).slice(0, 40).replace(/\s+/g, ' '), performance.now() - s); } };
       // The same request object is asked for again and again: keep one timed copy of
       // each, so that the view still sees it as already asked for.
       const copies = new WeakMap();
       view.requestMeasure = (req) => {
         if (!req) return request(req);
         let timed = copies.get(req);
         if (!timed) {
           timed = { ...req, read: named(req.read, 'read'), write: req.write && named(req.write, 'write') };
           copies.set(req, timed);
         }
         return request(timed);
       };
     }
     if (!P.listening) {
       P.listening = true;
       const frame = window.requestAnimationFrame.bind(window);
       const timer = window.setTimeout.bind(window);
       window.addEventListener('keydown', () => {
         P.keys.push({});
         P.open = true;
         frame(() => {
           const s = performance.now();
           void document.documentElement.offsetHeight;
           add('style and layout at the frame', performance.now() - s);
           timer(() => { P.open = false; }, 0);
         });
       }, true);
     }`,
    selector,
  );
}

/** Prints the parse state's steps per key (means; the page's clock counts whole milliseconds) and between keys, then starts over. */
async function reportParseParts(label) {
  const { keys, between } = JSON.parse(
    await app.eval('JSON.stringify({ keys: window.__benchParse.keys.splice(0), between: window.__benchParse.between })'),
  );
  await app.eval('(window.__benchParse.between = {}, true)');
  if (keys.length === 0) return;
  const names = [...new Set(keys.flatMap((k) => Object.keys(k)))];
  const line = names
    .map((name) => {
      const xs = keys.map((k) => k[name] ?? 0);
      return `${name} ${(xs.reduce((a, b) => a + b, 0) / xs.length).toFixed(2)} (worst ${Math.max(...xs).toFixed(1)})`;
    })
    .join(', ');
  console.log(`${label}, the parse state per key (mean ms; steps counted): ${line}`);
  const first = Object.entries(keys[0]).filter(([, v]) => v >= 1).map(([name, v]) => `${name} ${v.toFixed(1)}`).join(', ');
  console.log(`  the first key: ${first || 'nothing of 1 ms or more'}`);
  const idle = Object.entries(between).map(([name, v]) => `${name} ${v.toFixed(name.endsWith('(count)') ? 0 : 1)}`).join(', ');
  console.log(`  between keys (totals over ${keys.length} keys): ${idle || 'nothing'}`);
}

try {
  // Give the workspace time to run its start-up sequence.
  await app.waitFor('document.getElementById("root")?.children.length > 0', 20000);
  await sleep(1000);
  if (SLOW_KEYS) await installSlowKeys(app);

  const text = 'Typing in the middle, ';
  let lastKeyAt = 0;
  /** Types KEYS keys and answers each one's time from key to paint. */
  const typeKeys = async (keys = text) => {
    if (SLOW_KEYS) await clearSlowKeys(app);
    const times = await typeKeysInto(app, keys, KEYS, KEY_GAP_MS);
    // typeKeysInto waits 300 ms after the last key before it reads the times.
    lastKeyAt = Date.now() - 300;
    return times;
  };
  const report = reportKeys;

  if (JSON_ONLY) {
    await installKeyTimer(app);
    if (BREAKDOWN) await installKeyBreakdown(app, null);
    if (PHASES) await installKeyPhases(app, null);
  } else {

    // Open: the same road as a second launch with the file ("open-file-request").
    const open = await app.driver.executeAsyncScript(
      `const [path, title, done] = arguments;
       const t0 = performance.now();
       const painted = () => requestAnimationFrame(() => setTimeout(() => done({ ms: performance.now() - t0 }), 0));
       const shown = () => {
         const content = document.querySelector('.editor-pane:not([hidden]) .cm-content');
         return content && content.textContent.includes(title);
       };
       const obs = new MutationObserver(() => { if (shown()) { obs.disconnect(); painted(); } });
       obs.observe(document.body, { childList: true, subtree: true, characterData: true });
       setTimeout(() => { obs.disconnect(); done({ error: 'the note did not show within 30 s' }); }, 30000);
       window.penrik.invoke('plugin:event|emit', { event: 'open-file-request', payload: path })
         .catch((e) => done({ error: String(e) }));`,
      file,
      TITLE,
    );
    if (open.error) throw new Error(open.error);
    console.log(`open to first paint: ${fmt(open.ms)} (goal < 1000 ms)`);

    // Go to the middle: scroll there and wait until the parse reaches it (its headings
    // get their live style), then click a line of prose.
    // The workspace puts the caret on the first line of a new tab just after it shows.
    await sleep(2000);
    const scrolledAt = Date.now();
    await app.driver.executeScript(`
      const scroller = document.querySelector('.editor-pane:not([hidden]) .cm-scroller');
      scroller.scrollTop = scroller.scrollHeight / 2;`);
    await app.waitFor(
      `document.querySelector('.editor-pane:not([hidden]) .cm-line.cm-md-h2, .editor-pane:not([hidden]) .cm-line.cm-md-h3') !== null`,
      60000,
    );
    console.log(`live rendering reaches the middle after scrolling: ${fmt(Date.now() - scrolledAt)}`);
    // The first drawing of a diagram loads the diagram library: a one-time cost, shown
    // here on its own, before typing is timed.
    const drawStart = Date.now();
    await app.waitFor(
      `document.querySelector('.editor-pane:not([hidden]) .cm-md-mermaid-box svg') !== null &&
       document.querySelector('.editor-pane:not([hidden]) .cm-md-mermaid-loading') === null`,
      60000,
    );
    console.log(`diagrams in view drawn (library loaded on first use): ${fmt(Date.now() - drawStart)}`);
    await sleep(1000);
    // Pick a line of prose near the middle of the view and click it by its place on
    // the screen (the editor may redraw the element meanwhile).
    // Diagrams drawn late move the lines; look again (and a little further down) until
    // a line of prose sits in the middle.
    const findTarget = async () => {
      let target = null;
      for (let attempt = 0; attempt < 10 && !target; attempt++) {
        if (attempt > 0) {
          await app.driver.executeScript(`document.querySelector('.editor-pane:not([hidden]) .cm-scroller').scrollTop += 150;`);
          await sleep(500);
        }
        target = await app.driver.executeScript(`
        const scroller = document.querySelector('.editor-pane:not([hidden]) .cm-scroller');
        const box = scroller.getBoundingClientRect();
        const middle = box.top + box.height / 2;
        const lines = [...scroller.querySelectorAll('.cm-line')]
          .filter((l) => {
            const r = l.getBoundingClientRect();
            return r.top > box.top && r.bottom < box.bottom && /^(Line|Paragraph|Step) /.test(l.textContent);
          })
          .sort((a, b) => Math.abs(a.getBoundingClientRect().top - middle) - Math.abs(b.getBoundingClientRect().top - middle));
        if (!lines.length) return null;
        const r = lines[0].getBoundingClientRect();
        return { text: lines[0].textContent.slice(0, 40), x: Math.round(r.left + 40), y: Math.round(r.top + r.height / 2) };`);
      }
      if (!target) {
        const seen = await app.driver.executeScript(
          `return [...document.querySelectorAll('.editor-pane:not([hidden]) .cm-line')].slice(0, 8).map((l) => l.textContent.slice(0, 60));`,
        );
        throw new Error(`no plain line in the middle of the view; lines: ${JSON.stringify(seen)}`);
      }
      return target;
    };
    // A diagram or picture that finishes drawing between the look and the click moves
    // the line away from the click: look and click again.
    let caretLine = null;
    let target = null;
    for (let attempt = 0; attempt < 5 && (target === null || caretLine !== target.text); attempt++) {
      if (attempt > 0) await sleep(1000);
      target = await findTarget();
      await app.driver.actions().move({ x: target.x, y: target.y, origin: 'viewport' }).click().perform();
      await sleep(300);
      caretLine = await app.eval(
        `document.querySelector('.editor-pane:not([hidden]) .cm-activeLine')?.textContent.slice(0, 40)`,
      );
  }
  if (caretLine !== target.text) throw new Error(`the caret is not on the chosen line but on: ${caretLine}`);

  // Keystroke to paint: from the key event's time stamp to the paint that follows it.
  await installKeyTimer(app);
  if (BREAKDOWN) {
    await installKeyBreakdown(app, '.editor-pane:not([hidden])');
    await installParseParts('.editor-pane:not([hidden])');
  }
  if (PHASES) await installKeyPhases(app, '.editor-pane:not([hidden])');
  const times = await typeKeys();
  const typed = await app.eval(
    `document.querySelector('.editor-pane:not([hidden]) .cm-content').textContent.includes('Typing in the middle')`,
  );
  if (!typed || times.length === 0) throw new Error('the typed text did not reach the editor');
  report('keystroke to paint', times);
  if (BREAKDOWN) {
    await reportBreakdown(app, 'keystroke to paint');
    await reportParseParts('keystroke to paint');
  }
  if (PHASES) await reportKeyPhases(app, 'keystroke to paint');
  await slowKeysReport('keystroke to paint');

  // The session is written 1.5 s after the last change: resume typing 2 s after the
  // last key, just after that write began.
  await sleep(Math.max(0, lastKeyAt + 2000 - Date.now()));
  const afterPause = await typeKeys();
  if (afterPause.length === 0) throw new Error('the keys after the pause did not reach the editor');
  report('keystroke to paint after a 2 s pause (session written)', afterPause);
  if (BREAKDOWN) {
    await reportBreakdown(app, 'after the pause');
    await reportParseParts('after the pause');
  }
  if (PHASES) await reportKeyPhases(app, 'after the pause');
  await slowKeysReport('after the pause');
  const diagrams = await app.eval(`document.querySelectorAll('.editor-pane:not([hidden]) .cm-md-mermaid-box svg').length`);
  console.log(`diagrams drawn in view while typing: ${diagrams}`);
  if (process.env.SCREENSHOT) writeFileSync(process.env.SCREENSHOT, Buffer.from(await app.driver.takeScreenshot(), 'base64'));
  }

  // The floor: the same keys into a bare text area of the same page.
  await app.driver.executeScript(`
    const t = document.createElement('textarea');
    t.id = 'bench-floor';
    t.style.cssText = 'position:fixed;left:20px;top:20px;width:400px;height:200px;z-index:100000';
    document.body.appendChild(t);
    t.focus();`);
  const floor = await typeKeys();
  if (floor.length === 0) throw new Error('the keys did not reach the bare text area');
  report('floor: the same keys in a bare text area', floor);
  // The floor's own wait before each key runs, beside the editor's above.
  if (BREAKDOWN) await reportBreakdown(app, 'floor');
  if (PHASES) await reportKeyPhases(app, 'floor');
  await slowKeysReport('floor');
  await app.driver.executeScript(`document.getElementById('bench-floor').remove();`);

  // A 5 MB JSON file: typing in its middle with the fold gutter on.
  const jsonFile = join(dir, 'large.json');
  const records = [];
  let jsonBytes = 0;
  for (let i = 0; jsonBytes < TARGET_BYTES; i++) {
    const rec = { id: i, name: `Record ${i}`, tags: ['alpha', 'beta', 'ภาษาไทย'], nested: { level: i % 7, values: [i, i * 2, i * 3] } };
    records.push(rec);
    // Each line of a record sits two levels (4 spaces) deeper in the file.
    const text = JSON.stringify(rec, null, 2);
    jsonBytes += text.length + 4 * text.split('\n').length + 2;
  }
  writeFileSync(jsonFile, JSON.stringify({ records }, null, 2));
  const jsonOpen = await app.driver.executeAsyncScript(
    `const [path, done] = arguments;
     const t0 = performance.now();
     const check = () => {
       const tab = document.querySelector('.tab.active .tab-name');
       if (tab && tab.textContent === 'large.json' && document.querySelector('.editor-pane:not([hidden]) .cmpp-gutter')) {
         done({ ms: performance.now() - t0 });
       } else if (performance.now() - t0 > 30000) done({ error: 'the JSON file did not show within 30 s' });
       else setTimeout(check, 20);
     };
     window.penrik.invoke('plugin:event|emit', { event: 'open-file-request', payload: path })
       .then(check, (e) => done({ error: String(e) }));`,
    jsonFile,
  );
  if (jsonOpen.error) throw new Error(jsonOpen.error);
  console.log(`JSON: ${(Buffer.byteLength(readFileSync(jsonFile)) / 1048576).toFixed(2)} MB open to gutter: ${fmt(jsonOpen.ms)}`);
  await sleep(2000);
  await app.driver.executeScript(`
    const scroller = document.querySelector('.editor-pane:not([hidden]) .cm-scroller');
    scroller.scrollTop = scroller.scrollHeight / 2;`);
  await app.waitFor(`document.querySelector('.editor-pane:not([hidden]) .cmpp-box') !== null`, 60000);
  await sleep(JSON_SETTLE_MS);
  const jsonTarget = await app.driver.executeScript(`
    const scroller = document.querySelector('.editor-pane:not([hidden]) .cm-scroller');
    const box = scroller.getBoundingClientRect();
    const middle = box.top + box.height / 2;
    const lines = [...scroller.querySelectorAll('.cm-line')]
      .filter((l) => { const r = l.getBoundingClientRect(); return r.top > box.top && r.bottom < box.bottom && /"name"/.test(l.textContent); })
      .sort((a, b) => Math.abs(a.getBoundingClientRect().top - middle) - Math.abs(b.getBoundingClientRect().top - middle));
    if (!lines.length) return null;
    const r = lines[0].getBoundingClientRect();
    return { x: Math.round(r.right - 4), y: Math.round(r.top + r.height / 2) };`);
  if (!jsonTarget) throw new Error('no record line in the middle of the JSON view');
  await app.driver.actions().move({ x: jsonTarget.x, y: jsonTarget.y, origin: 'viewport' }).click().perform();
  await sleep(300);
  if (BREAKDOWN) {
    await attachBreakdownView(app, '.editor-pane:not([hidden])');
    await installParseParts('.editor-pane:not([hidden])');
    await app.eval('(window.__benchParse.keys = [], window.__benchParse.between = {}, true)');
    // What ran while the file opened and the view jumped is printed apart, so that the
    // figures below are the typing's own.
    await reportBreakdown(app, 'JSON open, jump and settle');
  }
  if (TYPE_BACK) {
    const back = await typeKeys('y\uE003');
    if (back.length === 0) throw new Error('the keys did not reach the JSON editor');
    report('JSON 5 MB, each key taken back by Backspace: keystroke to paint', back);
    const marked = await app.eval(`document.querySelector('.tab.active .tab-dirty') !== null`);
    console.log(`  unsaved mark after the last key: ${marked ? 'shown' : 'none'}`);
    await slowKeysReport('JSON typed back');
  }
  const jsonTimes = await typeKeys();
  if (jsonTimes.length === 0) throw new Error('the keys did not reach the JSON editor');
  report('JSON 5 MB with the fold gutter: keystroke to paint', jsonTimes);
  if (BREAKDOWN) {
    await reportBreakdown(app, 'JSON');
    await reportParseParts('JSON');
  }
  if (PHASES) await reportKeyPhases(app, 'JSON');
  await slowKeysReport('JSON');
  reportLoad();
} finally {
  await app.stop();
  rmSync(dir, { recursive: true, force: true });
}
