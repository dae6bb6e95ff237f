// When the page was busy, and with what: a chain of zero-delay timers (each about 4 ms
// apart once nested) notes every stretch in which none could run, and the work found
// inside each stretch is named: timer and frame callbacks of 2 ms or more, the editor's
// updates and layout passes, calls to the shell, the word count's segmenter and the
// session's UTF-8 encoding (called within the stretch), and the keys pressed. Work that
// runs after a timer resolves a promise, and garbage collection, show only as the
// stretch itself. The recording costs a little itself: a run with it is for finding
// stalls, not for the figures.
import { TIME_CALLBACKS, TIME_EDITOR } from './editorTiming.mjs';

/** Starts recording; the editor under `editorSelector` has its updates and layout passes named. */
export async function installBusyTimeline(app, editorSelector) {
  await app.driver.executeScript(
    `const [selector] = arguments;
     const B = (window.__busy = { from: performance.now(), gaps: [], named: [], calls: [], keys: [], on: true });
     const rawTimeout = window.setTimeout;
     let last = performance.now();
     const beat = () => {
       const now = performance.now();
       if (now - last >= 10) B.gaps.push({ start: last, ms: now - last });
       last = now;
       if (B.on) rawTimeout(beat, 0);
     };
     rawTimeout(beat, 0);
     const span = (kind, name, start) => {
       const ms = performance.now() - start;
       if (ms >= 2) B.named.push({ kind, name, start, ms });
     };
     const view = document.querySelector(selector + ' .cm-content').cmTile.root.view;
     ${TIME_EDITOR}
     timeEditor(
       view,
       (trs, s, p) => span('update', 'plugins ' + p.plugins.toFixed(0) + ' + redraw ' + p.redraw.toFixed(0) + (p.slowest.ms >= 2 ? ' (' + p.slowest.ms.toFixed(0) + ' in ' + p.slowest.name.slice(0, 40) + ')' : ''), s),
       (s) => span('measure', '', s),
     );
     ${TIME_CALLBACKS}
     timeCallbacks(span, 'rAF', 60);
     const tag = (obj, method, name) => {
       const orig = obj[method];
       obj[method] = function (...args) { B.calls.push({ name, at: performance.now() }); return orig.apply(this, args); };
     };
     tag(Intl.Segmenter.prototype, 'segment', 'word count');
     tag(TextEncoder.prototype, 'encodeInto', 'utf-8 encode');
     const bridge = window.penrik;
     for (const m of ['invoke', 'invokeBytes']) {
       if (typeof bridge?.[m] !== 'function') continue;
       const orig = bridge[m].bind(bridge);
       try { bridge[m] = (cmd, ...rest) => { const s = performance.now(); try { return orig(cmd, ...rest); } finally { B.named.push({ kind: 'shell', name: String(cmd), start: s, ms: performance.now() - s }); } }; } catch {}
     }
     window.addEventListener('keydown', (e) => B.keys.push({ key: (e.ctrlKey ? 'Ctrl+' : '') + e.key, at: e.timeStamp, ran: performance.now() }), true);
     return true;`,
    editorSelector,
  );
}

/** Prints the timeline since the recording began, in ms from its start. */
export async function reportBusyTimeline(app, label) {
  const B = await app.eval(`(window.__busy.on = false, window.__busy)`);
  const at = (t) => (t - B.from).toFixed(0);
  const rows = [
    ...B.gaps.map((g) => ({ t: g.start, text: `busy ${g.ms.toFixed(0)} ms`, g })),
    ...B.keys.map((k) => ({ t: k.at, text: `key ${k.key} (its event ran ${(k.ran - k.at).toFixed(0)} ms later)` })),
  ].sort((a, b) => a.t - b.t);
  console.log(`${label}: the page busy 10 ms or more, and keys, in ms from the recording's start`);
  let busyTotal = 0;
  for (const r of rows) {
    let extra = '';
    if (r.g) {
      busyTotal += r.g.ms;
      const end = r.g.start + r.g.ms;
      const inside = B.named.filter((n) => n.start < end && n.start + n.ms > r.g.start);
      const tags = new Map();
      for (const c of B.calls) if (c.at >= r.g.start && c.at <= end) tags.set(c.name, (tags.get(c.name) ?? 0) + 1);
      extra =
        inside.map((n) => ` | ${n.kind} ${n.ms.toFixed(0)}${n.name ? ` ${n.name}` : ''}`).join('') +
        [...tags].map(([name, n]) => ` | ${name} x${n}`).join('');
    }
    console.log(`  +${at(r.t)} ${r.text}${extra}`);
  }
  console.log(`  busy in all: ${busyTotal.toFixed(0)} ms over ${B.gaps.length} stretches`);
}
