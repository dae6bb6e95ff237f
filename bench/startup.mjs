// Start-up of the real program: median time from process start to the page
// collecting its first requests, beside a bare WebKitGTK window loading a static page
// (the floor). The bridge's figures are bench/bridge.mjs's.
// Run: PENRIK_BIN=target/release/penrik scripts/with-display node bench/startup.mjs
import { spawn } from 'node:child_process';
import { resolve } from 'node:path';
import { tempDir, BIN } from '../e2e/support/app.mjs';

const RUNS = Number(process.env.RUNS ?? 9);
const FLOOR = process.env.PENRIK_FLOOR_BIN ?? resolve('target/release/bench_bare_webview');

function timeToLine(binary, marker, env = {}) {
  return new Promise((res, rej) => {
    const t0 = process.hrtime.bigint();
    const child = spawn(binary, [], {
      env: { ...process.env, XDG_DATA_HOME: tempDir('penrik-bench-'), XDG_RUNTIME_DIR: tempDir('penrik-run-'), ...env },
      stdio: ['ignore', 'pipe', 'ignore'],
    });
    let out = '';
    const timer = setTimeout(() => { child.kill('SIGKILL'); rej(new Error(`${binary}: no ready line`)); }, 30000);
    child.stdout.on('data', (d) => {
      out += d;
      if (out.includes(marker)) {
        const ms = Number(process.hrtime.bigint() - t0) / 1e6;
        clearTimeout(timer);
        child.kill('SIGKILL');
        child.once('exit', () => res(ms));
      }
    });
  });
}

const median = (xs) => [...xs].sort((a, b) => a - b)[Math.floor(xs.length / 2)];
const fmt = (ms) => `${ms.toFixed(1)} ms`;

const program = [], floor = [];
for (let i = 0; i < RUNS; i++) {
  program.push(await timeToLine(BIN, 'penrik: page ready', { PENRIK_TRACE_READY: '1' }));
  floor.push(await timeToLine(FLOOR, 'bare: page ready'));
}
const p = median(program), f = median(floor);
console.log(`start to page ready:   program ${fmt(p)}   bare web view ${fmt(f)}   ratio ${(p / f).toFixed(2)} (goal <= 1.5)`);
