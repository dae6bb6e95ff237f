// Keystroke-to-paint timing shared by the benchmarks that type into the real program.
import { cpus, loadavg } from 'node:os';

export const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

export const median = (xs) => {
  const s = [...xs].sort((a, b) => a - b);
  return s.length % 2 ? s[(s.length - 1) / 2] : (s[s.length / 2 - 1] + s[s.length / 2]) / 2;
};

export const fmt = (ms) => `${ms.toFixed(1)} ms`;

/** Records, for every key press, the time from the key event to the paint that follows it. */
export async function installKeyTimer(app) {
  await app.driver.executeScript(`
    window.__benchKeys = [];
    window.addEventListener('keydown', (e) => {
      const t = e.timeStamp;
      requestAnimationFrame(() => setTimeout(() => window.__benchKeys.push(performance.now() - t), 0));
    }, true);`);
}

/** Types `keys` characters of `text` (repeated) with `gapMs` between them; answers each key's time to paint. */
export async function typeKeys(app, text, keys, gapMs) {
  await app.eval('(window.__benchKeys = []).length === 0');
  let actions = app.driver.actions();
  for (let i = 0; i < keys; i++) {
    const ch = text[i % text.length];
    actions = actions.keyDown(ch).keyUp(ch).pause(gapMs);
  }
  await actions.perform();
  await sleep(300);
  return app.eval('window.__benchKeys');
}

/** One line: median and worst beside the goals of 16 and 50 ms. */
export function reportKeys(label, xs) {
  console.log(`${label}: median ${fmt(median(xs))} (goal < 16 ms), worst ${fmt(Math.max(...xs))} (goal < 50 ms), keys ${xs.length}`);
}

/** The machine's load average, printed beside the figures (they mean little on a busy machine). */
export function reportLoad() {
  const [one, five, fifteen] = loadavg();
  console.log(`load average: ${one.toFixed(2)}, ${five.toFixed(2)}, ${fifteen.toFixed(2)} (${cpus().length} processors)`);
}
