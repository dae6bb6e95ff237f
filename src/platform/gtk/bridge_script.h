#pragma once
// The script given to the program's own page, in its top frame only, before any of
// the page's scripts run. It holds this run's secrets in a closure: a call without
// the token (from any other frame) is refused natively. Values cross as JSON text;
// large ones through the page's own scheme, which carries them faster than a message.
#include <string>

#include "platform/gtk/headless/bridge_wire.h"

namespace penrik::platform {

inline std::string bridge_script(const std::string& token, const std::string& asset_key) {
  return R"JS((() => {
  const handler = window.webkit && window.webkit.messageHandlers && window.webkit.messageHandlers.penrik;
  if (!handler) return;
  const post = handler.postMessage.bind(handler);
  const netFetch = window.fetch.bind(window);
  const parse = JSON.parse, stringify = JSON.stringify;
  const token = ")JS" + token + R"JS(";
  const assetKey = ")JS" + asset_key + R"JS(";
  const INLINE_MAX = )JS" + std::to_string(kInlineAnswerMax) + R"JS(;
  const BASE = 'penrik-app://localhost';
  const handlers = new Map();
  const lost = 'The call could not be delivered';
  const asText = (err) => String(err && err.message ? err.message : err);
  // A call or an answer too large for a message: a POST of the page's own scheme.
  async function through_scheme(path, headers, body) {
    let response;
    try {
      response = await netFetch(BASE + path, {
        method: 'POST', cache: 'no-store', body,
        headers: { ...headers, ')JS" + kBridgeTokenHeader + R"JS(': token },
      });
    } catch (err) { throw asText(err); }
    const text = await response.text();
    if (response.headers.get(')JS" + kBridgeOkHeader + R"JS(') === '1') return parse(text);
    throw text || lost;
  }
  function settle(packet) {
    if (typeof packet !== 'string' || packet.length === 0) throw lost;
    const kind = packet.charCodeAt(0), rest = packet.substring(1);
    if (kind === 118) return parse(rest);  // "v"
    if (kind === 116) return through_scheme(')JS" + kBridgeAnswerPath + R"JS(' + rest, {});  // "t"
    throw rest;  // "e"
  }
  function invoke(cmd, args) {
    const name = String(cmd);
    if (args instanceof Uint8Array || args instanceof ArrayBuffer) {
      return through_scheme(')JS" + kBridgeCallPath + R"JS(',
        { 'X-Penrik-Command': name, 'Content-Type': 'application/octet-stream' }, args);
    }
    let text;
    try { text = stringify(args === undefined ? {} : args); } catch (err) { return Promise.reject(asText(err)); }
    if (text.length > INLINE_MAX) {
      return through_scheme(')JS" + kBridgeCallPath + R"JS(',
        { 'X-Penrik-Command': name, 'Content-Type': 'application/json' }, text);
    }
    return post({ t: token, c: name, a: text }).then(settle, (err) => { throw asText(err); });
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
