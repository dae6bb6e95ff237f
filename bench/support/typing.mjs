// Keystroke-to-paint timing shared by the benchmarks that type into the real program.
import { cpus, loadavg } from 'node:os';

export const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

export const median = (xs) => {
  const s = [...xs].sort((a, b) => a - b);
  return s.length % 2 ? s[(s.length - 1) / 2] : (s[s.length / 2 - 1] + s[s.length / 2]) / 2;
};

export const fmt = (ms) => `${ms.toFixed(1)} ms`;

/** Records, for every key press, the time from the key event to the paint that follows it. */
export async function installKeyTimer(app) {
  await app.driver.executeScript(`
    window.__benchKeys = [];
    window.addEventListener('keydown', (e) => {
      const t = e.timeStamp;
      requestAnimationFrame(() => setTimeout(() => window.__benchKeys.push(performance.now() - t), 0));
    }, true);`);
}

/** Types `keys` characters of `text` (repeated) with `gapMs` between them; answers each key's time to paint. */
export async function typeKeys(app, text, keys, gapMs) {
  await app.eval('(window.__benchKeys = []).length === 0');
  let actions = app.driver.actions();
  for (let i = 0; i < keys; i++) {
    const ch = text[i % text.length];
    actions = actions.keyDown(ch).keyUp(ch).pause(gapMs);
  }
  await actions.perform();
  await sleep(300);
  return app.eval('window.__benchKeys');
}

/** One line: median and worst beside the goals of 16 and 50 ms, the worst key's place (the first is key 0) and the first key's figure. */
export function reportKeys(label, xs) {
  const worst = Math.max(...xs);
  console.log(`${label}: median ${fmt(median(xs))} (goal < 16 ms), worst ${fmt(worst)} (goal < 50 ms; key ${xs.indexOf(worst)}), first key ${fmt(xs[0])}, keys ${xs.length}`);
}

/** The machine's load average, printed beside the figures (they mean little on a busy machine). */
export function reportLoad() {
  const [one, five, fifteen] = loadavg();
  console.log(`load average: ${one.toFixed(2)}, ${five.toFixed(2)}, ${fifteen.toFixed(2)} (${cpus().length} processors)`);
}

/**
 * Where each key's time goes (opt in with BREAKDOWN=1; the wrapping adds a little work
 * of its own, so the key-to-paint figures of such a run are not the ones to report):
 * the wait before the key's event runs (the page was busy), the editor's update for
 * it, the editor's layout reading, and script run from timers and frames until the
 * next key (the text handed to the workspace, the word count, the session...). The
 * editor is found under `editorSelector` (none: attach one later with
 * attachBreakdownView); its view is read from its DOM.
 */
export async function installKeyBreakdown(app, editorSelector) {
  await app.driver.executeScript(
    `const [selector] = arguments;
     const B = (window.__benchBreakdown = { keys: [], timers: new Map(), ran: [] });
     const cur = () => B.keys[B.keys.length - 1];
     const add = (field, ms) => { const k = cur(); if (k) k[field] += ms; };
     // The editor's parts are timed on the view under the selector; another view can
     // be timed later through window.__benchAttachView (see attachBreakdownView).
     const attach = (selector) => {
     const view = document.querySelector(selector + ' .cm-content').cmTile.root.view;
     if (view.__benchTimed) return;
     view.__benchTimed = true;
     const update = view.update.bind(view);
     view.update = (trs) => {
       const s = performance.now();
       try {
         // The new state is made when first read: read it here, so that its state
         // fields are timed apart from the rest of the update.
         for (const tr of trs) tr.state;
         part('the transaction (state fields)', performance.now() - s);
         update(trs);
       } finally { add('update', performance.now() - s); }
     };
     // The editor update split by part: each view plugin's update, the drawing of the
     // document, the DOM selection, the view state, and (in the report) the rest.
     const part = (name, ms) => { const k = cur(); if (!k) return; k.parts ??= {}; k.parts[name] = (k.parts[name] ?? 0) + ms; };
     const wrapPart = (obj, key, name) => {
       const orig = obj[key];
       if (typeof orig !== 'function') return;
       obj[key] = function (...args) { const s = performance.now(); try { return orig.apply(this, args); } finally { part(name, performance.now() - s); } };
     };
     view.plugins.forEach((p, i) => {
       if (p.value && p.value.update) wrapPart(p.value, 'update', 'plugin ' + i + ' ' + String(p.value.update).slice(0, 50).replace(/\\s+/g, ' '));
     });
     // The state's computed values (its fields first, then computed facets), named by
     // what each holds.
     const describe = (v) => v === null || typeof v !== 'object' ? typeof v : (v.constructor?.name || 'object') + ' {' + Object.keys(v).slice(0, 4).join(', ') + '}';
     view.state.config.dynamicSlots.forEach((slot, i) => wrapPart(slot, 'update', 'state value ' + i + ' ' + describe(view.state.values[i])));
     wrapPart(view.docView, 'update', 'draw the document');
     wrapPart(view.docView, 'updateSelection', 'the DOM selection');
     wrapPart(view.viewState, 'update', 'the view state (heights, viewport)');
     const measure = view.measure.bind(view);
     view.measure = (flush) => { const s = performance.now(); try { measure(flush); } finally { add('measure', performance.now() - s); } };
     };
     window.__benchAttachView = attach;
     const timed = (orig, kind) => function (fn, ...rest) {
       if (typeof fn !== 'function') return orig.call(this, fn, ...rest);
       const name = kind + ' ' + String(fn).slice(0, 80).replace(/\\s+/g, ' ');
       return orig.call(this, function (...args) {
         const s = performance.now();
         try { return fn.apply(this, args); } finally {
           const e = performance.now();
           const ms = e - s;
           add('timers', ms);
           // What ran, kept for the slow keys' waits (short runs are left out).
           if (ms >= 2) {
             B.ran.push({ name, s, e });
             if (B.ran.length > 2000) B.ran.splice(0, 1000);
           }
           const t = B.timers.get(name) ?? { n: 0, ms: 0 };
           t.n++; t.ms += ms; B.timers.set(name, t);
         }
       }, ...rest);
     };
     const frame = window.requestAnimationFrame;
     const timer = window.setTimeout;
     window.setTimeout = timed(window.setTimeout, 'timer');
     window.requestAnimationFrame = timed(window.requestAnimationFrame, 'frame');
     if (selector) attach(selector);
     window.addEventListener('keydown', (e) => {
       const k = { at: e.timeStamp, wait: performance.now() - e.timeStamp, update: 0, measure: 0, timers: 0, render: 0, changed: 0 };
       B.keys.push(k);
       // From the next frame's callbacks to the task after its paint: the editor's
       // layout reads, then the engine's style, layout and paint.
       frame.call(window, () => { const s = performance.now(); timer.call(window, () => { k.render = performance.now() - s; }, 0); });
     }, true);
     // What the page changes in its DOM until the next key: how many changes, and
     // where (the class of each changed node's element, counted over all keys).
     B.changedAt = new Map();
     new MutationObserver((records) => {
       const k = cur();
       if (!k) return;
       k.changed += records.length;
       for (const r of records) {
         const el = r.target.nodeType === 1 ? r.target : r.target.parentElement;
         const name = r.type + (r.attributeName ? ' ' + r.attributeName : '') + ' ' + (el ? el.tagName.toLowerCase() + (el.className && typeof el.className === 'string' ? '.' + el.className.trim().split(/\s+/).slice(0, 2).join('.') : '') : '?');
         B.changedAt.set(name, (B.changedAt.get(name) ?? 0) + 1);
       }
     }).observe(document.body, { subtree: true, childList: true, attributes: true, characterData: true });`,
    editorSelector,
  );
}

/** Times the editor parts of another view too (after installKeyBreakdown). */
export async function attachBreakdownView(app, editorSelector) {
  await app.driver.executeScript('window.__benchAttachView(arguments[0]);', editorSelector);
}

/** Prints the medians of the breakdown and the timer and frame callbacks that cost most, then starts over. */
export async function reportBreakdown(app, label) {
  const { keys, timers, ran, changedAt } = JSON.parse(
    await app.eval(
      `JSON.stringify({ keys: window.__benchBreakdown.keys, timers: [...window.__benchBreakdown.timers].sort((a, b) => b[1].ms - a[1].ms).slice(0, 6), ran: window.__benchBreakdown.ran, changedAt: [...window.__benchBreakdown.changedAt].sort((a, b) => b[1] - a[1]).slice(0, 8) })`,
    ),
  );
  await app.eval('(window.__benchBreakdown.keys = [], window.__benchBreakdown.timers = new Map(), window.__benchBreakdown.ran = [], window.__benchBreakdown.changedAt = new Map(), true)');
  if (keys.length === 0) return;
  const m = (field) => fmt(median(keys.map((k) => k[field])));
  console.log(`${label}, per key (medians): wait before the key runs ${m('wait')}, editor update ${m('update')}, layout reads ${m('measure')}, timers and frames until the next key ${m('timers')}, from the next frame to its paint ${m('render')} (layout reads included)`);
  for (const [name, t] of timers) console.log(`  ${fmt(t.ms)} in ${t.n} calls: ${name}`);
  console.log(`  DOM changes per key (median) ${median(keys.map((k) => k.changed))}; the most changed, over all keys:`);
  for (const [name, n] of changedAt) console.log(`    ${n}: ${name}`);
  // The editor update's parts, by their mean per key (the costliest first): the page's
  // clock counts whole milliseconds, so a part under one shows only in the mean.
  for (const k of keys) {
    k.parts ??= {};
    // The state values are timed within the transaction: they are not counted twice.
    const timed = Object.entries(k.parts).filter(([name]) => !name.startsWith('state value '));
    k.parts['the rest (update listeners, attributes...)'] = k.update - timed.reduce((a, [, ms]) => a + ms, 0);
  }
  const names = [...new Set(keys.flatMap((k) => Object.keys(k.parts)))];
  const parts = names
    .map((name) => {
      const xs = keys.map((k) => k.parts[name] ?? 0);
      return { name, ms: median(xs), mean: xs.reduce((a, b) => a + b, 0) / xs.length, worst: Math.max(...xs) };
    })
    .sort((a, b) => b.mean - a.mean || b.worst - a.worst)
    .slice(0, 16);
  for (const p of parts) console.log(`  update part, mean ${p.mean.toFixed(2)} ms, median ${fmt(p.ms)}, worst ${fmt(p.worst)}: ${p.name}`);
  // The step's first key is often its slowest: its own figures and its costliest parts.
  const first = keys[0];
  const firstParts = Object.entries(first.parts)
    .filter(([, ms]) => ms >= 1)
    .sort((a, b) => b[1] - a[1])
    .slice(0, 8);
  console.log(`  the first key: wait ${fmt(first.wait)}, editor update ${fmt(first.update)}, layout reads ${fmt(first.measure)}, timers and frames ${fmt(first.timers)}, frame to paint ${fmt(first.render)}`);
  for (const [name, ms] of firstParts) console.log(`    ${fmt(ms)}: ${name}`);
  // The three longest waits, and the timer and frame callbacks that ran within each
  // (the rest of such a wait is work the wrapping does not see: the engine's own
  // tasks, messages, promise steps, painting and garbage collection).
  for (const k of [...keys].sort((a, b) => b.wait - a.wait).slice(0, 3)) {
    const within = ran.filter((r) => r.e > k.at && r.s < k.at + k.wait);
    const seen = within.reduce((sum, r) => sum + Math.min(r.e, k.at + k.wait) - Math.max(r.s, k.at), 0);
    console.log(`  a wait of ${fmt(k.wait)}: ${fmt(seen)} in callbacks seen${within.length ? ':' : ''}`);
    for (const r of within) console.log(`    ${fmt(r.e - r.s)}: ${r.name}`);
  }
}

/**
 * The phases of each key, in order (opt in with PHASES=1): the page's key handlers
 * (from the key's time stamp to the end of the keydown's handling at the window),
 * from there to the end of the text's input (the engine's edit of the text, from its
 * beforeinput to its input event, then the page's input handlers: the editor reads the
 * changed DOM and updates), from there to the next frame's callbacks, those callbacks
 * (the editor's layout reads), the engine's style, layout and paint, and then the
 * work the key leaves after its paint (the text handed over, the workspace's
 * render...) until the page is idle again: "key to settled" is the whole of it.
 */
export async function installKeyPhases(app, editorSelector) {
  await app.driver.executeScript(
    `const [selector] = arguments;
     const P = (window.__benchPhases = []);
     const now = () => performance.now();
     const cur = () => P[P.length - 1];
     const frame = window.requestAnimationFrame.bind(window);
     const timer = window.setTimeout.bind(window);
     if (selector) {
       const view = document.querySelector(selector + ' .cm-content').cmTile.root.view;
       const update = view.update.bind(view);
       view.update = (trs) => { const k = cur(); const s = now(); try { update(trs); } finally { if (k && k.updateEnd === undefined && trs.some((t) => t.docChanged)) { k.updateStart = s; k.updateEnd = now(); } } };
     }
     window.addEventListener('keydown', (e) => {
       const k = { at: e.timeStamp };
       P.push(k);
       frame(() => {
         k.frame = now();
         timer(() => {
           k.paint = now();
           // Three hops: behind the tasks the frame queued (the text handed over) and
           // the work they set off.
           const hop = (n) => timer(() => { if (n > 0) hop(n - 1); else k.settled = now(); }, 0);
           hop(2);
         }, 0);
       });
     }, true);
     window.addEventListener('keydown', () => { const k = cur(); if (k) k.keyEnd = now(); });
     window.addEventListener('beforeinput', () => { const k = cur(); if (k) k.before = now(); }, true);
     window.addEventListener('input', () => { const k = cur(); if (k) k.edited = now(); }, true);
     window.addEventListener('input', () => { const k = cur(); if (k) k.inputEnd = now(); });
    `,
    editorSelector,
  );
}

/** Forgets the keys recorded so far (those of an earlier step). */
export async function clearKeyPhases(app) {
  await app.eval('window.__benchPhases.splice(0).length >= 0');
}

/** Prints the medians (and 90th percentiles) of the phases, then starts over. */
export async function reportKeyPhases(app, label) {
  const keys = JSON.parse(await app.eval('JSON.stringify(window.__benchPhases.splice(0))'));
  const done = keys.filter((k) => k.settled !== undefined);
  if (done.length === 0) return;
  const pct = (xs, p) => { const s = [...xs].sort((a, b) => a - b); return s[Math.min(s.length - 1, Math.floor(p * s.length))]; };
  const phase = (name, f) => {
    const xs = done.map(f).filter((x) => Number.isFinite(x));
    if (xs.length === 0) return `${name} -`;
    return `${name} ${fmt(median(xs))} (p90 ${fmt(pct(xs, 0.9))})`;
  };
  const inputDone = (k) => Math.max(k.inputEnd ?? 0, k.updateEnd ?? 0, k.keyEnd);
  console.log(
    `${label}, phases per key, median: ` +
      [
        phase('key handlers', (k) => k.keyEnd - k.at),
        phase('input and editor update', (k) => inputDone(k) - k.keyEnd),
        phase("of which the engine's edit", (k) => (k.edited ?? NaN) - (k.before ?? NaN)),
        phase('the input handlers', (k) => (k.inputEnd ?? NaN) - (k.edited ?? NaN)),
        phase('the editor update', (k) => (k.updateEnd ?? NaN) - (k.updateStart ?? NaN)),
        phase('to the frame', (k) => k.frame - inputDone(k)),
        phase('frame callbacks to paint', (k) => k.paint - k.frame),
        phase('after the paint until settled', (k) => k.settled - k.paint),
        phase('key to paint', (k) => k.paint - k.at),
        phase('key to settled', (k) => k.settled - k.at),
      ].join(', '),
  );
}
