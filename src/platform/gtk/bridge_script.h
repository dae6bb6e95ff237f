#pragma once
// The script given to the program's own page, in its top frame only, before any of
// the page's scripts run. It holds this run's secret in a closure: a call without
// it (from any other frame) is refused natively.
#include <string>

namespace penrik::platform {

inline std::string bridge_script(const std::string& token) {
  return R"JS((() => {
  const handler = window.webkit && window.webkit.messageHandlers && window.webkit.messageHandlers.penrik;
  if (!handler) return;
  const post = handler.postMessage.bind(handler);
  const token = ")JS" + token + R"JS(";
  const handlers = new Map();
  function invoke(cmd, args) {
    let message;
    if (args instanceof Uint8Array || args instanceof ArrayBuffer) {
      // Script messages carry no binary values (an ArrayBuffer arrives as an empty
      // object), so raw bytes cross as base64 text.
      const view = args instanceof Uint8Array ? args : new Uint8Array(args);
      let binary = '';
      for (let i = 0; i < view.length; i += 0x8000) {
        binary += String.fromCharCode.apply(null, view.subarray(i, i + 0x8000));
      }
      message = { t: token, c: String(cmd), b: btoa(binary) };
    } else {
      message = { t: token, c: String(cmd), a: args === undefined ? {} : args };
    }
    return post(message).then((answer) => {
      if (answer && answer.ok === true) return answer.v;
      throw answer && typeof answer.e === 'string' ? answer.e : 'The call could not be delivered';
    }, (err) => { throw String(err && err.message ? err.message : err); });
  }
  async function listen(event, handler) {
    const id = await invoke('plugin:event|listen', { event: String(event) });
    handlers.set(id, { event: String(event), handler });
    return () => {
      if (!handlers.delete(id)) return;
      invoke('plugin:event|unlisten', { event: String(event), id }).catch(() => {});
    };
  }
  function dispatch(event, payload) {
    for (const entry of Array.from(handlers.values())) {
      if (entry.event !== event) continue;
      try { entry.handler(payload); } catch (e) { console.error(e); }
    }
  }
  Object.defineProperty(window, 'penrik', {
    value: Object.freeze({ invoke, listen }), writable: false, configurable: false, enumerable: false,
  });
  Object.defineProperty(window, '__penrikDispatch', {
    value: dispatch, writable: false, configurable: false, enumerable: false,
  });
})();)JS";
}

}  // namespace penrik::platform
