// The phone layout's folder listing in the real program, beside its floors from the
// same run (with the answer's size):
// 10,000 notes of about 5 KB (one in ten a plan) listed through
// window.penrik.invoke, against the same listing natively (bench_mobile_bench over the
// same folder; goal: within 1.5x), then the same listing in pairs within this run, each
// page call beside the same call through the program's dispatcher in a process kept up
// beside it (bench_native_calls, bench/support/paired_calls.mjs), and a command that
// does no work called while a listing runs (goal: median under 2 ms).
// Run: PENRIK_BIN=target/release/penrik scripts/with-display node bench/mobile_list.mjs
// (needs target/release/bench_mobile_bench and bench_native_calls).
import { execFileSync } from 'node:child_process';
import { rmSync } from 'node:fs';
import { loadavg } from 'node:os';
import { dirname, join } from 'node:path';
import { startApp, tempDir, BIN } from '../e2e/support/app.mjs';
import { nativeCalls, pairedCalls, pairedLine } from './support/paired_calls.mjs';

const RUNS = Number(process.env.RUNS ?? 7);
const BENCH = process.env.PENRIK_MOBILE_BENCH_BIN ?? join(dirname(BIN), 'bench_mobile_bench');

const root = tempDir('penrik-mobile-list-bench-');
try {
  const native = execFileSync(BENCH, [root], { encoding: 'utf8', maxBuffer: 1 << 24 });
  process.stdout.write(native);
  const m = native.match(/native listing:\s+([\d.]+)/);
  if (!m) throw new Error(`no native figure in:\n${native}`);
  const nativeMs = Number(m[1]);

  const app = await startApp();
  try {
    await app.driver.manage().setTimeouts({ script: 300000 });
    const r = await app.driver.executeAsyncScript(
      `const [dir, runs] = arguments;
       const done = arguments[arguments.length - 1];
       const median = (xs) => [...xs].sort((a, b) => a - b)[xs.length >> 1];
       (async () => {
         const list = [], pings = [];
         let count = 0;
         // The listing alone, then again with no-op calls made while it runs.
         for (let i = 0; i < runs; i++) {
           const t = performance.now();
           count = (await window.penrik.invoke('mobile_list_dir', { dir })).length;
           list.push(performance.now() - t);
         }
         for (let i = 0; i < runs; i++) {
           const listing = window.penrik.invoke('mobile_list_dir', { dir });
           let running = true;
           listing.then(() => (running = false));
           while (running) {
             const p = performance.now();
             await window.penrik.invoke('app_platform');
             pings.push(performance.now() - p);
           }
           await listing;
         }
         const text = JSON.stringify(await window.penrik.invoke('mobile_list_dir', { dir }));
         return { list: median(list), ping: median(pings), pings: pings.length, count, text };
       })().then(done, (e) => done({ error: String(e) }));`,
      join(root, 'notes'),
      RUNS,
    );
    if (r.error) throw new Error(r.error);
    const timer = nativeCalls();
    let paired;
    try {
      [paired] = await pairedCalls(app, timer, [{ cmd: 'mobile_list_dir', args: { dir: join(root, 'notes') } }], RUNS);
    } finally {
      timer.stop();
    }
    console.log(`load average: ${loadavg().map((x) => x.toFixed(1)).join(' ')}`);
    const bytes = Buffer.byteLength(r.text);
    console.log(`mobile_list_dir in the page (${r.count} entries), median of ${RUNS} runs`);
    console.log(`  answer ${(bytes / 1e6).toFixed(2)} MB of JSON`);
    console.log(`  page listing:         ${r.list.toFixed(1)} ms   (floor: ${(nativeMs * 1.5).toFixed(1)} ms, 1.5x native ${nativeMs.toFixed(1)} ms)`);
    console.log(`  in pairs in this run (native: bench_native_calls, the dispatcher in a process beside the page, one call before or after each page call):`);
    console.log(`  ${pairedLine('mobile_list_dir', paired)}`);
    console.log(`  no-op during listing: ${r.ping.toFixed(2)} ms median of ${r.pings} calls   (floor: 2 ms)`);
  } finally {
    await app.stop();
  }
} finally {
  rmSync(root, { recursive: true, force: true });
}
