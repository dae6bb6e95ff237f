// Where a page stall comes from: records every timer, frame callback, editor update and
// editor layout pass that runs for 20 ms or more, with what it was. The wrapping adds a
// little work of its own, so a run with it is for finding stalls, not for the figures.
import { TIME_CALLBACKS, TIME_EDITOR } from './editorTiming.mjs';

/** Starts recording; the editor under `editorSelector` has its updates and layout passes timed too. */
export async function installLongTasks(app, editorSelector) {
  await app.driver.executeScript(
    `const [selector] = arguments;
     const L = (window.__longTasks = []);
     const MIN = 20;
     const keep = (kind, name, start) => {
       const ms = performance.now() - start;
       if (ms >= MIN) L.push({ kind, name, start, ms });
     };
     const view = document.querySelector(selector + ' .cm-content').cmTile.root.view;
     const describe = (trs) => trs.map((tr) => [
       tr.docChanged ? 'doc' : '',
       tr.selection ? 'sel' : '',
       tr.annotation?.(tr.constructor.userEvent) ?? '',
       tr.effects.length ? tr.effects.length + ' effects' : '',
     ].filter(Boolean).join(' ')).join('; ');
     // An update's parts: the view plugins (the slowest named), the redraw of the content.
     ${TIME_EDITOR}
     timeEditor(
       view,
       (trs, s, p) => keep('editor update', describe(trs) + ': plugins ' + p.plugins.toFixed(0) + ' ms (slowest ' + p.slowest.ms.toFixed(0) + ' ms: ' + p.slowest.name + '), redraw ' + p.redraw.toFixed(0) + ' ms', s),
       (s) => keep('editor layout', '', s),
     );
     // Every call to the shell, however short its own part: what the page asked for then.
     const bridge = window.penrik;
     const invoke = bridge.invoke.bind(bridge);
     const wrapped = (cmd, args) => {
       const s = performance.now();
       try { return invoke(cmd, args); } finally {
         const size = args instanceof Uint8Array ? ' (' + args.length + ' bytes)' : '';
         L.push({ kind: 'shell call', name: cmd + size, start: s, ms: performance.now() - s });
       }
     };
     try { bridge.invoke = wrapped; } catch {}
     const seesCalls = bridge.invoke === wrapped;
     ${TIME_CALLBACKS}
     timeCallbacks(keep, 'frame', 100);
     // Gaps between frames that no recorded callback explains show up as such.
     let lastFrame = performance.now();
     const beat = () => {
       const now = performance.now();
       if (now - lastFrame >= 50) L.push({ kind: 'frame gap', name: '', start: lastFrame, ms: now - lastFrame });
       lastFrame = now;
       window.__longTasksOn && requestAnimationFrame(beat);
     };
     window.__longTasksOn = true;
     requestAnimationFrame(beat);
     return 'requestIdleCallback: ' + typeof requestIdleCallback + (seesCalls ? '' : '; the shell calls cannot be seen');`,
    editorSelector,
  );
}

/** The recorded stalls that overlap the span from `from` to `to` (page clock). */
export async function longTasksBetween(app, from, to) {
  return app.driver.executeScript(
    `const [from, to] = arguments;
     return window.__longTasks.filter((t) => t.start < to && t.start + t.ms > from).map((t) => ({ ...t, start: t.start - from }));`,
    from,
    to,
  );
}
