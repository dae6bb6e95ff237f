// Keystrokes as a typist makes them: real key events sent through the driver at varied
// moments within a frame, each timed from its key event to the painted frame that
// shows it (bench/support/typing.mjs's timer), and the same measure for a bare
// <input> in the same page and run (the floor: what any field costs here).
import { Key } from 'selenium-webdriver';
import { installKeyTimer, median, sleep } from './typing.mjs';

export { Key, median };

/** A small seeded generator, so every run and every field gets the same pauses. */
export function pauses(seed = 7) {
  let s = seed >>> 0;
  return (min, max) => {
    s = (Math.imul(s, 1664525) + 1013904223) >>> 0;
    return Math.round(min + ((max - min) * s) / 2 ** 32);
  };
}

/** Installs the key timer (again after a reload) and the bare field beside the page. */
export async function installKeystrokes(app) {
  await installKeyTimer(app);
  await app.driver.executeScript(`
    if (!document.getElementById('bench-bare-input')) {
      const input = document.createElement('input');
      input.id = 'bench-bare-input';
      input.setAttribute('aria-label', 'bench floor');
      input.style.cssText = 'position:fixed;right:8px;bottom:8px;width:160px;z-index:2147483647';
      input.addEventListener('input', () => {});
      document.body.appendChild(input);
    }`);
}

/**
 * Focuses the field `css` and types `keys` into it (characters or `Key` values), each
 * after a pause of `gap()` ms; answers each key's time to paint, in order.
 */
export async function typeInto(app, css, keys, gap) {
  await app.driver.executeScript('document.querySelector(arguments[0]).focus(); window.__benchKeys = [];', css);
  let actions = app.driver.actions();
  for (const k of keys) actions = actions.pause(gap()).keyDown(k).keyUp(k);
  await actions.perform();
  await sleep(300);
  const times = await app.eval('window.__benchKeys');
  if (times.length !== keys.length) throw new Error(`${css}: ${times.length} of ${keys.length} keys were seen`);
  return times;
}

/** Types the same keys with the same pauses into the bare field: the floor. */
export async function typeBare(app, keys, gap) {
  const times = await typeInto(app, '#bench-bare-input', keys, gap);
  await app.driver.executeScript('const i = document.getElementById("bench-bare-input"); i.value = ""; i.blur();');
  return times;
}

export const BACKSPACE = Key.BACK_SPACE;

/** "median M ms, slowest S ms". */
export function spread(xs) {
  return `median ${median(xs).toFixed(1).padStart(5)} ms, slowest ${Math.max(...xs).toFixed(1).padStart(5)} ms`;
}
