// Where the body frame's first showing spends its time, part by part, in the real
// program's page: a frame like the e-mail view's (sandboxed "allow-same-origin", the
// body's policy and style sheet) is loaded empty, then given a body of many short
// paragraphs; printed for each round are the parse (setting the body's HTML), the style
// (a computed style read), the first layout (a size read), the drawing of the next frame,
// and the drawing after the frame grows to its full height. The first round in a fresh
// program is the first open's; later rounds show what the engine keeps warm.
// Run: PENRIK_BIN=target/release/penrik scripts/with-display node bench/email_frame_split.mjs
// ROUNDS= sets the rounds (default 3), PARAS= the paragraphs (default 2000).
import { readFileSync } from 'node:fs';
import { loadavg } from 'node:os';
import { startApp } from '../e2e/support/app.mjs';

const ROUNDS = Number(process.env.ROUNDS ?? 3);
const PARAS = Number(process.env.PARAS ?? 2000);
// The body's style sheet as the view writes it, read from its source.
const STYLE = JSON.parse(
  /EMAIL_BODY_STYLE =\s*("(?:[^"\\]|\\.)*")/.exec(readFileSync(new URL('../ui/email/render.ts', import.meta.url), 'utf8'))[1],
);
const POLICY = "default-src 'none'; img-src data: blob:; style-src 'unsafe-inline'; font-src data:";
const head = `<!doctype html><html><head><meta http-equiv="Content-Security-Policy" content="${POLICY}"><meta charset="utf-8"><style>${STYLE}</style></head><body></body></html>`;
const body = '<p>Numbers for the quarter.</p>'.repeat(PARAS) + '<img><img><img>';

const app = await startApp();
try {
  await app.driver.manage().setTimeouts({ script: 60000 });
  await app.waitFor('document.querySelector(".app-shell")?.dataset.ready === "true"', 20000);
  for (let round = 1; round <= ROUNDS; round++) {
    const p = await app.driver.executeAsyncScript(
      `const [head, body, done] = arguments;
       const p = {};
       const f = document.createElement('iframe');
       f.sandbox = 'allow-same-origin';
       f.style.cssText = 'position:fixed;left:0;top:0;width:752px;height:120px;border:0;z-index:99;background:#fff';
       let t = performance.now();
       f.srcdoc = head;
       f.addEventListener('load', () => {
         let u = performance.now(); p['empty load'] = u - t; t = u;
         const d = f.contentDocument;
         d.body.innerHTML = body; u = performance.now(); p.parse = u - t; t = u;
         getComputedStyle(d.body.lastElementChild).color; u = performance.now(); p.style = u - t; t = u;
         void d.documentElement.scrollHeight; u = performance.now(); p.layout = u - t;
         requestAnimationFrame(() => { const r = performance.now(); setTimeout(() => {
           p.drawing = performance.now() - r;
           f.style.height = d.documentElement.scrollHeight + 'px';
           requestAnimationFrame(() => { const r2 = performance.now(); setTimeout(() => {
             p['full-height drawing'] = performance.now() - r2;
             f.remove();
             done(p);
           }, 0); });
         }, 0); });
       }, { once: true });
       document.body.appendChild(f);`,
      head,
      body,
    );
    // The answer's keys come back in no set order: print them in the order of the steps.
    const parts = ['empty load', 'parse', 'style', 'layout', 'drawing', 'full-height drawing'];
    console.log(`round ${round}: ${parts.map((k) => `${k} ${p[k].toFixed(0)} ms`).join(', ')}`);
  }
} finally {
  await app.stop();
}
console.log(`load average: ${loadavg().map((l) => l.toFixed(1)).join(' ')}`);
