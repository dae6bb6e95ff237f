// The bare WebKitGTK view the benchmarks measure their floors with (bench/bare_webview.c),
// built beside the program when it is not there yet.
import { execFileSync } from 'node:child_process';
import { existsSync } from 'node:fs';
import { dirname, join } from 'node:path';
import { BIN } from '../../e2e/support/app.mjs';

export function bareWebview() {
  const bin = process.env.PENRIK_FLOOR_BIN ?? join(dirname(BIN), 'bench_bare_webview');
  if (!existsSync(bin)) execFileSync('cmake', ['--build', dirname(bin), '--target', 'bench_bare_webview'], { stdio: 'inherit' });
  return bin;
}
