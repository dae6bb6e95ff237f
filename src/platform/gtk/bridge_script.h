#pragma once
// The script given to the program's own page, in its top frame only, before any of
// the page's scripts run. It holds this run's secrets in a closure: a call without
// the token (from any other frame) is refused natively. How calls and answers
// travel: bridge_wire.h.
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
  const token = ")JS" +
         token + R"JS(";
  const assetKey = ")JS" +
         asset_key + R"JS(";
  const CALL_URL = 'penrik-app://localhost)JS" +
         std::string(kBridgeCallPath) + R"JS(';
  // Arguments whose JSON text is this long or longer, and raw bytes, go as a POST body.
  const LARGE = 65536;
  const handlers = new Map();
  const lost = 'The call could not be delivered';
  const asText = (err) => String(err && err.message ? err.message : err);
  // Calls in flight, by number (begun at random, so an answer meant for an earlier
  // document cannot meet a call of this one), and values handed over by script.
  let nextId = Math.floor(Math.random() * 2 ** 40) + 1;
  const open = new Set();
  const arrived = new Map();
  function answer(pair) {
    if (open.has(pair[0])) arrived.set(pair[0], pair[1]);
  }
  // An answer: "v" and the value's JSON text, "d" when the value came by script, or
  // "e" and the rejection text.
  function settle(packet, id) {
    if (typeof packet !== 'string' || packet.length === 0) throw lost;
    const kind = packet.charCodeAt(0);
    if (kind === 118) return parse(packet.substring(1));
    if (kind === 100) {
      if (!arrived.has(id)) throw lost;
      return arrived.get(id);
    }
    throw packet.substring(1);
  }
  function done(id) {
    open.delete(id);
    arrived.delete(id);
  }
  function byMessage(id, message) {
    open.add(id);
    return post(message).then(
      (packet) => { try { return settle(packet, id); } finally { done(id); } },
      (err) => { done(id); throw asText(err); });
  }
  async function byPost(id, name, type, body) {
    open.add(id);
    try {
      let response;
      try {
        response = await netFetch(CALL_URL, {
          method: 'POST', cache: 'no-store', body,
          headers: { 'Content-Type': type, ')JS" +
         kBridgeTokenHeader + R"JS(': token, ')JS" + kBridgeCommandHeader +
         R"JS(': name, ')JS" + kBridgeCallIdHeader + R"JS(': String(id) },
        });
      } catch (err) { throw asText(err); }
      return settle(await response.text(), id);
    } finally {
      done(id);
    }
  }
  function invoke(cmd, args) {
    const name = String(cmd);
    const id = nextId++;
    if (args instanceof Uint8Array || args instanceof ArrayBuffer) {
      return byPost(id, name, 'application/octet-stream', args);
    }
    let text;
    try { text = stringify(args === undefined ? {} : args); } catch (err) { return Promise.reject(asText(err)); }
    if (typeof text === 'string' && text.length >= LARGE) return byPost(id, name, 'application/json', text);
    return byMessage(id, { t: token, c: name, a: text, i: id });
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
  Object.defineProperty(window, '__penrikAnswer', {
    value: answer, writable: false, configurable: false, enumerable: false,
  });
})();)JS";
}

}  // namespace penrik::platform
