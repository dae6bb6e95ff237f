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

/** What a driver error says, for a report: its name and message, or that it had none. */
function said(e) {
  return `${e?.name ?? 'Error'}: ${e?.message || '(no message)'}`;
}

// A page busy for a moment (a large answer being read) can fail one script call of the
// driver; such a call is made again, a session that is gone is not.
async function script(app, what, source, ...args) {
  for (let attempt = 1; ; attempt++) {
    try {
      return await app.driver.executeScript(source, ...args);
    } catch (e) {
      if (e?.name === 'NoSuchSessionError' || attempt === 3) throw new Error(`${what}: ${said(e)}`);
      console.log(`  (${what}: the driver failed once, ${said(e)}; made again)`);
      await sleep(200);
    }
  }
}

/**
 * Focuses the field `css` and types `keys` into it (characters or `Key` values), each
 * after a pause of `gap()` ms; answers each key's time to paint, in order. When the
 * driver fails while sending the keys, the field is cleared and the same keys are
 * typed again (once), with the failure printed.
 */
export async function typeInto(app, css, keys, gap) {
  const pauses = keys.map(() => gap());
  for (let attempt = 1; ; attempt++) {
    await script(app, `${css}: focus`, 'document.querySelector(arguments[0]).focus(); window.__benchKeys = [];', css);
    let actions = app.driver.actions();
    keys.forEach((k, i) => (actions = actions.pause(pauses[i]).keyDown(k).keyUp(k)));
    try {
      await actions.perform();
    } catch (e) {
      if (e?.name === 'NoSuchSessionError' || attempt === 2) throw new Error(`${css}: sending the keys: ${said(e)}`);
      console.log(`  (${css}: the driver failed while sending the keys, ${said(e)}; typed again)`);
      await app.driver.actions().clear().catch(() => {});
      await sleep(500);
      await script(
        app,
        `${css}: clear`,
        `const f = document.querySelector(arguments[0]);
         Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, 'value').set.call(f, '');
         f.dispatchEvent(new Event('input', { bubbles: true }));`,
        css,
      );
      await sleep(500);
      continue;
    }
    await sleep(300);
    const times = await script(app, `${css}: reading the times`, 'return window.__benchKeys;');
    if (times.length !== keys.length) throw new Error(`${css}: ${times.length} of ${keys.length} keys were seen`);
    return times;
  }
}

/** Types the same keys with the same pauses into the bare field: the floor. */
export async function typeBare(app, keys, gap) {
  const times = await typeInto(app, '#bench-bare-input', keys, gap);
  await script(app, 'clearing the bare field', 'const i = document.getElementById("bench-bare-input"); i.value = ""; i.blur();');
  return times;
}

export const BACKSPACE = Key.BACK_SPACE;

/** "median M ms, slowest S ms". */
export function spread(xs) {
  return `median ${median(xs).toFixed(1).padStart(5)} ms, slowest ${Math.max(...xs).toFixed(1).padStart(5)} ms`;
}
