// The editor's update and layout passes timed from inside the page. TIME_EDITOR is
// script text to put into a page script; it defines
//   timeEditor(view, onUpdate(transactions, start, parts), onMeasure(start))
// where parts is { plugins, redraw, slowest: { ms, name } }: the view plugins' time with
// the slowest one named, and the redraw of the content.
export const TIME_EDITOR = String.raw`
function timeEditor(view, onUpdate, onMeasure) {
  const timedMark = Symbol('timed');
  let parts = null;
  const updatePlugins = view.updatePlugins.bind(view);
  view.updatePlugins = (u) => {
    const s = performance.now();
    for (const p of view.plugins) {
      const v = p.value;
      if (!v || typeof v.update !== 'function' || v[timedMark]) continue;
      const orig = v.update;
      const name = String(v.constructor).slice(0, 60).replace(/\s+/g, ' ');
      v.update = function (...args) {
        const t = performance.now();
        try { return orig.apply(this, args); } finally {
          const ms = performance.now() - t;
          if (parts && ms > parts.slowest.ms) parts.slowest = { ms, name };
        }
      };
      v[timedMark] = true;
    }
    try { updatePlugins(u); } finally { if (parts) parts.plugins += performance.now() - s; }
  };
  const docUpdate = view.docView.update.bind(view.docView);
  view.docView.update = (u) => {
    const s = performance.now();
    try { return docUpdate(u); } finally { if (parts) parts.redraw += performance.now() - s; }
  };
  const update = view.update.bind(view);
  view.update = (trs) => {
    const s = performance.now();
    parts = { plugins: 0, redraw: 0, slowest: { ms: 0, name: '' } };
    try { update(trs); } finally { const p = parts; parts = null; onUpdate(trs, s, p); }
  };
  const measure = view.measure.bind(view);
  view.measure = (flush) => { const s = performance.now(); try { measure(flush); } finally { onMeasure(s); } };
}
`;

// Script text to put into a page script; it defines
//   timeCallbacks(onRan(kind, name, start), frameKind, nameLength)
// which wraps setTimeout and requestAnimationFrame so that every callback's run is
// handed to onRan, kind 'timer' or frameKind, named by the start of its source.
export const TIME_CALLBACKS = String.raw`
function timeCallbacks(onRan, frameKind, nameLength) {
  const timed = (orig, kind) => function (fn, ...rest) {
    if (typeof fn !== 'function') return orig.call(this, fn, ...rest);
    const name = String(fn).slice(0, nameLength).replace(/\s+/g, ' ');
    return orig.call(this, function (...args) {
      const s = performance.now();
      try { return fn.apply(this, args); } finally { onRan(kind, name, s); }
    }, ...rest);
  };
  window.setTimeout = timed(window.setTimeout, 'timer');
  window.requestAnimationFrame = timed(window.requestAnimationFrame, frameKind);
}
`;
