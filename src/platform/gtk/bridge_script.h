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
  const ANSWER_URL = 'penrik-app://localhost)JS" +
         std::string(kBridgeAnswerPath) + R"JS(';
  const PACKED = ')JS" + kPackedType + R"JS(';
  const Unpack = window.DecompressionStream, Res = window.Response;
  const handlers = new Map();
  // Commands whose last answer was large: they go as a POST, whose response carries
  // the packed answer itself, instead of a message whose reply only holds a ticket to
  // fetch it with.
  const answersLarge = new Set();
  const lost = 'The call could not be delivered';
  const asText = (err) => String(err && err.message ? err.message : err);
  async function postTo(url, headers, body) {
    try {
      return await netFetch(url, { method: 'POST', cache: 'no-store', body, headers: { ...headers, ')JS" +
         kBridgeTokenHeader + R"JS(': token } });
    } catch (err) { throw asText(err); }
  }
  const isPacked = (response) => (response.headers.get('Content-Type') || '').startsWith(PACKED);
  async function answerOf(response) {
    if (isPacked(response)) return unpack(response);
    return settle(await response.text());
  }
  // A call sent as a POST; `learn` notes whether its answer came large, for the road of
  // its next call.
  async function byPost(name, type, body, learn) {
    const response = await postTo(CALL_URL, { 'Content-Type': type, ')JS" + kBridgeCommandHeader + R"JS(': name }, body);
    if (learn) {
      if (isPacked(response)) answersLarge.add(name);
      else answersLarge.delete(name);
    }
    return answerOf(response);
  }
  // A large value, gzip-packed natively: the engine checks its length and CRC, so a
  // cut or damaged body is refused, never read as another value.
  async function unpack(response) {
    let text;
    try {
      text = await new Res(response.body.pipeThrough(new Unpack('gzip'))).text();
    } catch (err) { throw 'The answer could not be unpacked: ' + asText(err); }
    return parse(text);
  }
  // An answer: "v" and the value's JSON text, "z" and the ticket of a packed value
  // waiting to be fetched, or "e" and the rejection text.
  function settle(packet) {
    if (typeof packet !== 'string' || packet.length === 0) throw lost;
    const kind = packet.charCodeAt(0);
    if (kind === 118) return parse(packet.substring(1));
    if (kind === 122) {
      return postTo(ANSWER_URL, { ')JS" + kBridgeTicketHeader + R"JS(': packet.substring(1) }, '').then(answerOf);
    }
    throw packet.substring(1);
  }
  function byMessage(name, message) {
    return post(message).then((packet) => {
      if (typeof packet === 'string' && packet.charCodeAt(0) === 122) answersLarge.add(name);
      return settle(packet);
    }, (err) => { throw asText(err); });
  }
  function invoke(cmd, args) {
    const name = String(cmd);
    if (args instanceof Uint8Array || args instanceof ArrayBuffer) {
      return byPost(name, 'application/octet-stream', args, false);
    }
    let text;
    try { text = stringify(args === undefined ? {} : args); } catch (err) { return Promise.reject(asText(err)); }
    if (typeof text === 'string' && (text.length >= LARGE || answersLarge.has(name))) {
      return byPost(name, 'application/json', text, text.length < LARGE);
    }
    return byMessage(name, { t: token, c: name, a: text });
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
