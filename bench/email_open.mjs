// Opening a large e-mail in the real program: a generated 30 MB .eml (an HTML body,
// three inline pictures, 25 MB of attachments) is handed to the running program by a
// second start. Printed: the time from the tab's appearance to the painted view (the
// body frame drawn at its full height), and the longest gap between the page's frames
// meanwhile (its longest stall), beside the floor from the same run: reading the same
// bytes through the asset URL and hashing them in the page, with the longest stall
// while doing only that.
// Goals: the view within floor + 1 s; no stall over 100 ms.
// Run: PENRIK_BIN=target/release/penrik scripts/with-display node bench/email_open.mjs
// TRACE=1 also prints, for each run, every gap between frames over 40 ms and the steps
// that touched it: the worker's answer, each object address made, each DOMParser parse
// (the cleaning's: one of the whole body, then one small one per step), each
// serialisation of a body, the body frame's insertion and its load, each forced
// layout (a size read), the tree's insertion, the date formatters, and each frame's
// update (style, layout and drawing) over 5 ms.
// SPLIT=1 (with TRACE=1) also forces, right after the body frame's height is set, the
// page's layout and then the frame's own, timing each (and the frame's width before
// and after), so that the update that follows is left with the drawing; and it notes
// the frame's first paint on the page's clock.
import { spawn } from 'node:child_process';
import { randomBytes } from 'node:crypto';
import { writeFileSync } from 'node:fs';
import { loadavg } from 'node:os';
import { join } from 'node:path';
import { BIN, startApp, tempDir } from '../e2e/support/app.mjs';

const RUNS = Number(process.env.RUNS ?? 3);
const TRACE = process.env.TRACE === '1';

// Timing wrappers around the page's platform calls, so a long task can be named from
// the steps that ran inside it. Nothing of the program is changed.
const TRACE_SCRIPT = `(() => {
  const SPLIT = ${process.env.SPLIT === '1'};
  const steps = (window.__emailSteps = []);
  const timed = (name, fn) => function (...args) {
    const t = performance.now();
    try { return fn.apply(this, args); } finally { steps.push([name, t, performance.now()]); }
  };
  DOMParser.prototype.parseFromString = timed('DOMParser.parseFromString', DOMParser.prototype.parseFromString);
  const inner = Object.getOwnPropertyDescriptor(Element.prototype, 'innerHTML');
  Object.defineProperty(Element.prototype, 'innerHTML', { ...inner, get: timed('innerHTML get', inner.get) });
  URL.createObjectURL = timed('URL.createObjectURL', URL.createObjectURL);
  // Reading a size forces the frame's style and layout when they are out of date.
  for (const name of ['scrollHeight', 'offsetHeight']) {
    const owner = Object.getOwnPropertyDescriptor(Element.prototype, name) ? Element.prototype : HTMLElement.prototype;
    const d = Object.getOwnPropertyDescriptor(owner, name);
    Object.defineProperty(owner, name, { ...d, get: timed(name + ' get', d.get) });
  }
  // React's commit adds the built tree in one call; only calls over 2 ms are kept.
  for (const name of ['appendChild', 'insertBefore']) {
    const fn = Node.prototype[name];
    Node.prototype[name] = function (...args) {
      const t = performance.now();
      try { return fn.apply(this, args); } finally { const e = performance.now(); if (e - t > 2) steps.push([name, t, e]); }
    };
  }
  for (const name of ['DateTimeFormat', 'RelativeTimeFormat']) {
    const C = Intl[name];
    Intl[name] = function (...args) { const t = performance.now(); try { return new C(...args); } finally { steps.push(['new Intl.' + name, t, performance.now()]); } };
    Intl[name].prototype = C.prototype;
  }
  // Between a frame's callbacks and the next task the engine styles, lays out and
  // draws: that time, when over 5 ms, is shown as the frame's update. A task queued
  // before it (a cleaning step waiting on the frame) is counted in it too.
  const channel = new MessageChannel();
  let rafEnd = 0;
  channel.port1.onmessage = () => { const now = performance.now(); if (now - rafEnd > 5) steps.push(['frame update (style, layout, paint; or a task queued first)', rafEnd, now]); };
  const frames = () => { requestAnimationFrame(() => { rafEnd = performance.now(); channel.port2.postMessage(0); frames(); }); };
  frames();
  const W = window.Worker;
  window.Worker = function (...args) {
    const w = new W(...args);
    w.addEventListener('message', () => steps.push(['worker answer handled', performance.now(), performance.now()]));
    return w;
  };
  window.Worker.prototype = W.prototype;
  new MutationObserver((records) => {
    for (const r of records) for (const n of r.addedNodes) {
      if (n instanceof HTMLIFrameElement && n.classList.contains('email-body')) {
        steps.push(['body frame added', performance.now(), performance.now()]);
        n.addEventListener('load', () => {
          steps.push(['body frame load', performance.now(), performance.now()]);
          // The frame's first paint, on the page's clock: from the insertion to it runs
          // the frame's parse, style and first layout, with no script of ours between.
          const fp = n.contentWindow?.performance;
          if (fp) {
            const shift = fp.timeOrigin - performance.timeOrigin;
            for (const p of fp.getEntriesByType('paint')) steps.push(['frame: ' + p.name, shift + p.startTime, shift + p.startTime]);
          }
          // The view reads the body's height when the frame loads: time that forced layout too.
          const proto = n.contentWindow?.Element.prototype;
          const d = proto && Object.getOwnPropertyDescriptor(proto, 'scrollHeight');
          if (d) Object.defineProperty(proto, 'scrollHeight', { ...d, get: timed('frame scrollHeight get', d.get) });
        });
        new MutationObserver(() => {
          steps.push(['body frame height set to ' + n.style.height, performance.now(), performance.now()]);
          if (!SPLIT) return;
          // Split the resize's cost: the page's layout, then the frame's own, forced one
          // after the other here; what is left in the next frame update is the drawing.
          const doc = n.contentDocument;
          const before = doc?.documentElement.clientWidth;
          let t = performance.now();
          void n.offsetHeight;
          steps.push(['page layout after resize', t, performance.now()]);
          t = performance.now();
          void doc?.documentElement.scrollHeight;
          steps.push(['frame layout after resize (width ' + before + ' -> ' + doc?.documentElement.clientWidth + ')', t, performance.now()]);
        }).observe(n, { attributes: true, attributeFilter: ['style'] });
      }
    }
  }).observe(document.body, { childList: true, subtree: true });
  return true;
})()`;

function base64Lines(bytes) {
  return bytes.toString('base64').replace(/.{76}/g, '$&\r\n');
}

function bigMessage() {
  const b = 'bench-boundary';
  const r = 'bench-related';
  const parts = [
    'From: Bench <bench@example.com>\r\nTo: you@example.com\r\nSubject: Big message\r\n' +
      'Date: Wed, 03 Jan 2024 10:00:00 +0700\r\nMIME-Version: 1.0\r\n' +
      `Content-Type: multipart/mixed; boundary="${b}"\r\n\r\n`,
    `--${b}\r\nContent-Type: multipart/related; boundary="${r}"\r\n\r\n`,
    `--${r}\r\nContent-Type: text/html; charset=utf-8\r\n\r\n<html><body>` +
      '<p>Numbers for the quarter.</p>'.repeat(2000) +
      '<img src="cid:p1"><img src="cid:p2"><img src="cid:p3"></body></html>\r\n',
  ];
  for (const id of ['p1', 'p2', 'p3']) {
    parts.push(
      `--${r}\r\nContent-Type: image/png\r\nContent-ID: <${id}>\r\nContent-Transfer-Encoding: base64\r\n\r\n` +
        `${base64Lines(randomBytes(300 * 1024))}\r\n`,
    );
  }
  parts.push(`--${r}--\r\n`);
  for (let i = 0; i < 5; i++) {
    parts.push(
      `--${b}\r\nContent-Type: application/pdf\r\nContent-Disposition: attachment; filename="part-${i}.pdf"\r\n` +
        `Content-Transfer-Encoding: base64\r\n\r\n${base64Lines(randomBytes(5 * 1024 * 1024))}\r\n`,
    );
  }
  parts.push(`--${b}--\r\n`);
  return parts.join('');
}

function secondStart(app, args) {
  return new Promise((resolve, reject) => {
    const child = spawn(BIN, args, {
      env: { ...process.env, XDG_RUNTIME_DIR: app.runtimeDir, XDG_DATA_HOME: app.dataHome },
      stdio: 'ignore',
    });
    child.on('error', reject);
    child.on('exit', resolve);
  });
}

const dir = tempDir('penrik-email-bench-');
const views = [];
const floors = [];
const stalls = [];
const floorStalls = [];
const message = bigMessage();
console.log(`message: ${(message.length / 1048576).toFixed(1)} MB`);
for (let run = 0; run < RUNS; run++) {
  const path = join(dir, `big-${run}.eml`);
  writeFileSync(path, message);
  const app = await startApp();
  try {
    await app.driver.manage().setTimeouts({ script: 120000 });
    await app.waitFor('document.querySelector(".app-shell")?.dataset.ready === "true"', 20000);
    // Watch frames from now on; note when the e-mail tab first shows and when its body is drawn.
    await app.eval(`(() => {
      const w = (window.__emailBench = { last: performance.now(), worst: 0, shown: 0, full: 0, painted: 0, gaps: [] });
      const tick = () => {
        const now = performance.now();
        if (w.shown && !w.painted) w.worst = Math.max(w.worst, now - w.last);
        if (w.shown && !w.painted && now - w.last > 40) w.gaps.push([w.last, now]);
        w.last = now;
        if (!w.shown && document.querySelector('.email-view')) w.shown = now;
        // Painted: the frame after the one that first shows the body frame at its full
        // height, so that drawing the full-height frame (and any stall after the body's
        // load) is inside the measure.
        const frame = w.shown && !w.painted ? document.querySelector('iframe.email-body') : null;
        if (w.full) w.painted = now;
        else if (frame?.dataset.ready === 'true' && frame.offsetHeight >= (frame.contentDocument?.documentElement.scrollHeight ?? Infinity)) w.full = now;
        if (!w.painted) requestAnimationFrame(tick);
      };
      requestAnimationFrame(tick);
      return true;
    })()`);
    if (TRACE) await app.eval(TRACE_SCRIPT);
    await secondStart(app, [path]);
    await app.waitFor('window.__emailBench.painted > 0', 60000);
    const w = await app.eval('window.__emailBench');
    if (TRACE) {
      const steps = await app.eval('window.__emailSteps');
      console.log(`run ${run + 1}: shown at 0, painted at ${(w.painted - w.shown).toFixed(0)} ms`);
      const at = (t) => (t - w.shown).toFixed(0);
      for (const [from, to] of w.gaps) {
        const inside = steps.filter(([, s, e]) => e >= from && s <= to);
        const named = inside.map(([n, s, e]) => `${n} ${(e - s).toFixed(0)} ms`).join('; ');
        console.log(`  gap ${at(from)}..${at(to)}: ${(to - from).toFixed(0)} ms  ${named}`);
      }
      const answered = steps.find(([n, s]) => n === 'worker answer handled' && s >= w.shown)?.[1] ?? w.shown;
      for (const [n, s, e] of steps) if (s >= answered) console.log(`  step ${n} at ${at(s)}: ${(e - s).toFixed(1)} ms`);
    }
    views.push(w.painted - w.shown);
    stalls.push(w.worst);
    const floor = await app.driver.executeAsyncScript(
      `const [path, done] = arguments;
       const url = 'penrik-asset://localhost/' + encodeURIComponent(path) + '?k=' + encodeURIComponent(window.penrik.assetKey);
       const t = performance.now();
       let last = t, worst = 0, busy = true;
       const tick = () => { const now = performance.now(); worst = Math.max(worst, now - last); last = now; if (busy) requestAnimationFrame(tick); };
       requestAnimationFrame(tick);
       fetch(url).then((r) => r.arrayBuffer()).then((b) => crypto.subtle.digest('SHA-256', b))
         .then(() => { busy = false; done({ ms: performance.now() - t, worst }); });`,
      path,
    );
    floors.push(floor.ms);
    floorStalls.push(floor.worst);
    console.log(
      `run ${run + 1}: view ${(w.painted - w.shown).toFixed(0)} ms, floor ${floor.ms.toFixed(0)} ms, ` +
        `over the floor ${(w.painted - w.shown - floor.ms).toFixed(0)} ms, longest stall ${w.worst.toFixed(0)} ms`,
    );
  } finally {
    await app.stop();
  }
}
const median = (xs) => [...xs].sort((a, b) => a - b)[xs.length >> 1];
console.log(`load average: ${loadavg().map((l) => l.toFixed(1)).join(' ')}`);
console.log(`open to painted view  median ${median(views).toFixed(0)} ms  (runs: ${views.map((v) => v.toFixed(0)).join(', ')})`);
console.log(`floor (read + SHA-256) median ${median(floors).toFixed(0)} ms`);
console.log(`longest stall         worst ${Math.max(...stalls).toFixed(0)} ms  (while reading the floor: ${Math.max(...floorStalls).toFixed(0)} ms)`);
console.log(`goals: view <= floor + 1000 ms: ${median(views) <= median(floors) + 1000 ? 'met' : 'MISSED'}; stall <= 100 ms: ${Math.max(...stalls) <= 100 ? 'met' : 'MISSED'}`);
