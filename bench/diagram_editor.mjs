// Opening the diagram editor in the real program: from Edit in a diagram tab to the
// editor's "init" (its files served from the archive by the program's scheme, the
// bridge injected, configure answered), the first and the second time in one run of
// the program. Beside it the floor from the same run: a bare WebKitGTK view
// (bench/bare_webview.c) framing the same files unpacked on disk, read whole from a
// scheme of its own, with the same query, answering configure and load alike (no
// archive, no bridge, no sandbox, no command table). Not file:// addresses: the editor
// takes their status 0 for a failed read and never starts.
// Goal: within 1.25x the floor.
// Run: PENRIK_BIN=target/release/penrik scripts/with-display node bench/diagram_editor.mjs
import { execFileSync, spawn } from 'node:child_process';
import { existsSync, writeFileSync } from 'node:fs';
import { dirname, join } from 'node:path';
import { BIN, startApp, tempDir } from '../e2e/support/app.mjs';
import { bareWebview } from './support/bare_webview.mjs';

const RUNS = Number(process.env.RUNS ?? 3);
const ARCHIVE = join(dirname(BIN), 'drawio-editor.zip');
const QUERY = 'embed=1&proto=json&spin=1&configure=1&lang=en&ui=simple&noSaveBtn=1&noExitBtn=1&saveAndExit=0';
const BLANK =
  '<mxfile><diagram id="d1" name="Page-1"><mxGraphModel><root><mxCell id="0"/><mxCell id="1" parent="0"/></root></mxGraphModel></diagram></mxfile>';

const median = (xs) => [...xs].sort((a, b) => a - b)[Math.floor(xs.length / 2)];
const fmt = (ms) => `${ms.toFixed(0)} ms`;

function hostPage() {
  const editor = 'bench://localhost/index.html';
  return `<!doctype html><html><body><script>
const config = { css: 'a[href*="github.com"], img[src*="github-logo.svg"] { display: none !important; }' };
function run() {
  const frame = document.createElement('iframe');
  frame.style.cssText = 'width:1000px;height:700px;border:0';
  let configured = false, loaded = false;
  const t0 = performance.now();
  window.onmessage = (e) => {
    if (e.source !== frame.contentWindow || typeof e.data !== 'string') return;
    let m; try { m = JSON.parse(e.data); } catch { return; }
    if (m.event === 'configure' && !configured) {
      configured = true;
      frame.contentWindow.postMessage(JSON.stringify({ action: 'configure', config }), '*');
    } else if (m.event === 'init' && !loaded) {
      loaded = true;
      frame.contentWindow.postMessage(JSON.stringify({ action: 'load', xml: ${JSON.stringify(BLANK)}, autosave: 1, exportProtocol: true }), '*');
      window.webkit.messageHandlers.bench.postMessage('init ' + (performance.now() - t0).toFixed(1));
      setTimeout(() => { frame.remove(); setTimeout(run, 300); }, 300);
    }
  };
  frame.src = ${JSON.stringify(editor)} + '?' + ${JSON.stringify(QUERY)};
  document.body.appendChild(frame);
}
run();
</script></body></html>`;
}

function floorRun(folder) {
  return new Promise((resolve, reject) => {
    const child = spawn(FLOOR_BIN, ['--serve', folder, 'bench-host.html', '2'], { stdio: ['ignore', 'pipe', 'ignore'] });
    let out = '';
    child.stdout.on('data', (d) => (out += d));
    const timer = setTimeout(() => child.kill('SIGKILL'), 120000);
    child.on('error', reject);
    child.on('exit', () => {
      clearTimeout(timer);
      const times = [...out.matchAll(/^init ([\d.]+)$/gm)].map((m) => Number(m[1]));
      if (times.length < 2) reject(new Error(`the floor did not report two starts: ${out}`));
      else resolve(times);
    });
  });
}

async function programRun() {
  const dir = tempDir('penrik-bench-diagram-');
  const file = join(dir, 'bench.drawio');
  writeFileSync(file, `${BLANK}\n`);
  const app = await startApp({ args: [file] });
  try {
    await app.eval(`(() => {
      window.__initAt = null;
      window.addEventListener('message', (e) => {
        try { if (typeof e.data === 'string' && JSON.parse(e.data).event === 'init') window.__initAt ??= performance.now(); } catch {}
      });
      return true; })()`);
    const times = [];
    for (let i = 0; i < 2; i++) {
      await app.waitFor('document.querySelector(\'button[title="Edit the diagram"]\')', 20000);
      const t0 = await app.eval(`(() => {
        window.__initAt = null;
        const t = performance.now();
        document.querySelector('button[title="Edit the diagram"]').click();
        return t; })()`);
      const t1 = await app.waitFor('window.__initAt', 60000);
      times.push(t1 - t0);
      await app.waitFor('!document.querySelector(".diagram-editor-cover")', 10000);
      await app.eval('document.querySelector(\'button[title="View the diagram"]\').click() || true');
    }
    return times;
  } finally {
    await app.stop();
  }
}

if (!existsSync(ARCHIVE)) throw new Error(`no ${ARCHIVE}: build first`);
const FLOOR_BIN = bareWebview();
const editorDir = tempDir('penrik-bench-unpacked-');
execFileSync('python3', ['-c', 'import sys, zipfile; zipfile.ZipFile(sys.argv[1]).extractall(sys.argv[2])', ARCHIVE, editorDir]);
writeFileSync(join(editorDir, 'bench-host.html'), hostPage());

const program = { first: [], second: [] };
const floor = { first: [], second: [] };
for (let r = 0; r < RUNS; r++) {
  const [f1, f2] = await floorRun(editorDir);
  floor.first.push(f1);
  floor.second.push(f2);
  const [p1, p2] = await programRun();
  program.first.push(p1);
  program.second.push(p2);
  console.log(`run ${r + 1}: program ${fmt(p1)} / ${fmt(p2)}; floor ${fmt(f1)} / ${fmt(f2)}`);
}
for (const which of ['first', 'second']) {
  const p = median(program[which]);
  const f = median(floor[which]);
  console.log(
    `Edit to init, ${which} time: ${fmt(p)} (floor ${fmt(f)}, ${(p / f).toFixed(2)}x; goal within 1.25x) median of ${RUNS}`,
  );
}
