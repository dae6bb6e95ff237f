// A command timed in the page and natively in the same run, one call beside the other:
// the native side is the program's own dispatcher in a process kept up beside the page
// (bench/native_calls.cpp), over the same files, warmed alike, each pair taken in turn
// (the order flips every pair) so that what loads the machine falls on both sides.
import { spawn } from 'node:child_process';
import { createInterface } from 'node:readline';
import { dirname, join } from 'node:path';
import { BIN } from '../../e2e/support/app.mjs';

export const median = (xs) => [...xs].sort((a, b) => a - b)[xs.length >> 1];

/** Starts the native timer; `time(cmd, args)` answers its wall time in ms. */
export function nativeCalls() {
  const bin = process.env.PENRIK_NATIVE_CALLS_BIN ?? join(dirname(BIN), 'bench_native_calls');
  const child = spawn(bin, [], { stdio: ['pipe', 'pipe', 'inherit'] });
  const lines = createInterface({ input: child.stdout });
  const waiting = [];
  lines.on('line', (line) => waiting.shift()?.(JSON.parse(line)));
  const failed = new Promise((_, reject) => child.on('error', reject));
  return {
    async time(cmd, args) {
      const reply = new Promise((resolve) => waiting.push(resolve));
      child.stdin.write(JSON.stringify({ cmd, args }) + '\n');
      const r = await Promise.race([reply, failed]);
      if (!r.ok) throw new Error(`native ${cmd}: ${r.error}`);
      return r;
    },
    stop() {
      child.stdin.end();
    },
  };
}

/** One call in the page, timed there: its wall time in ms and the entries of its answer. */
export async function pageCall(app, cmd, args) {
  const r = await app.driver.executeAsyncScript(
    `const [cmd, args] = arguments;
     const done = arguments[arguments.length - 1];
     const t = performance.now();
     window.penrik.invoke(cmd, args).then(
       (v) => done({ ms: performance.now() - t, n: Array.isArray(v) ? v.length : -1 }),
       (e) => done({ error: String(e) }));`,
    cmd,
    args,
  );
  if (r.error) throw new Error(`page ${cmd}: ${r.error}`);
  return r;
}

/**
 * Each command `runs` times in the page and natively, in pairs, after one warming call
 * of each on both sides. Per command: medians of both, the ratio of the medians, and
 * the median and worst of the pairs' own ratios.
 */
export async function pairedCalls(app, native, calls, runs) {
  const rows = calls.map(() => ({ page: [], native: [], ratios: [], n: 0 }));
  for (const { cmd, args } of calls) {
    await native.time(cmd, args);
    await pageCall(app, cmd, args);
  }
  for (let i = 0; i < runs; i++) {
    for (const [k, { cmd, args }] of calls.entries()) {
      let p, n;
      if (i % 2 === 0) {
        n = await native.time(cmd, args);
        p = await pageCall(app, cmd, args);
      } else {
        p = await pageCall(app, cmd, args);
        n = await native.time(cmd, args);
      }
      if (p.n !== (n.n ?? -1)) throw new Error(`${cmd}: ${p.n} entries in the page, ${n.n} natively`);
      rows[k].page.push(p.ms);
      rows[k].native.push(n.ms);
      rows[k].ratios.push(p.ms / n.ms);
      rows[k].n = p.n;
    }
  }
  return rows.map((r) => ({
    page: median(r.page),
    native: median(r.native),
    ratio: median(r.page) / median(r.native),
    pairRatio: median(r.ratios),
    worstRatio: Math.max(...r.ratios),
    n: r.n,
  }));
}

/** One printed line of a paired figure. */
export function pairedLine(name, r) {
  const ms = (x) => `${x.toFixed(1).padStart(7)} ms`;
  return `${name.padEnd(21)} page ${ms(r.page)}   native ${ms(r.native)}   ratio ${r.ratio.toFixed(2)} (goal <= 1.5)   pairs: median ${r.pairRatio.toFixed(2)}, worst ${r.worstRatio.toFixed(2)}   ${r.n} entries`;
}
