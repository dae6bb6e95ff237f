#pragma once
// The script given to the program's own page, in its top frame only, before any of
// the page's scripts run. It holds this run's secrets in a closure: a call without
// the token (from any other frame) is refused natively. Values cross as JSON text
// (see bridge.cpp).
#include <string>

namespace penrik::platform {

inline std::string bridge_script(const std::string& token, const std::string& asset_key) {
  return R"JS((() => {
  const handler = window.webkit && window.webkit.messageHandlers && window.webkit.messageHandlers.penrik;
  if (!handler) return;
  const post = handler.postMessage.bind(handler);
  const parse = JSON.parse, stringify = JSON.stringify;
  const token = ")JS" +
         token + R"JS(";
  const assetKey = ")JS" +
         asset_key + R"JS(";
  const handlers = new Map();
  const lost = 'The call could not be delivered';
  const asText = (err) => String(err && err.message ? err.message : err);
  // An answer: "v" and the value's JSON text, or "e" and the rejection text.
  function settle(packet) {
    if (typeof packet !== 'string' || packet.length === 0) throw lost;
    if (packet.charCodeAt(0) === 118) return parse(packet.substring(1));
    throw packet.substring(1);
  }
  // Raw bytes as base64: a message carries no buffers.
  function base64_of(bytes) {
    const view = bytes instanceof Uint8Array ? bytes : new Uint8Array(bytes);
    let binary = '';
    for (let i = 0; i < view.length; i += 0x8000) {
      binary += String.fromCharCode.apply(null, view.subarray(i, i + 0x8000));
    }
    return btoa(binary);
  }
  function invoke(cmd, args) {
    const message = { t: token, c: String(cmd) };
    try {
      if (args instanceof Uint8Array || args instanceof ArrayBuffer) message.b = base64_of(args);
      else message.a = stringify(args === undefined ? {} : args);
    } catch (err) {
      return Promise.reject(asText(err));
    }
    return post(message).then(settle, (err) => { throw asText(err); });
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
    value: Object.freeze({ invoke, listen, assetKey }), writable: false, configurable: false, enumerable: false,
  });
  Object.defineProperty(window, '__penrikDispatch', {
    value: dispatch, writable: false, configurable: false, enumerable: false,
  });
})();)JS";
}

}  // namespace penrik::platform
