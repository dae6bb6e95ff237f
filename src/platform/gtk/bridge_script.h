/*
 * Builds the JavaScript text that gives a page `window.penrik` for calling native commands and
 * `window.__penrikDispatch` for delivering events to it. In the script, `invoke` picks a road by
 * the arguments: raw bytes, long JSON and lifted long strings go by POST, the rest as a message to
 * the handler. Both roads end in `settle`, which reads a packet's first character to tell a value
 * from a rejection, except that a message's answer may name a ticket whose list is then pulled
 * piece by piece. `listen` registers through `invoke` and files its handler under the returned id,
 * where `dispatch` finds it by event name.
 */
#pragma once
// The script given to the program's own page, in its top frame only, before any of
// the page's scripts run. It holds this run's secrets in a closure: a call without
// the token (from any other frame) is refused natively. How calls and answers
// travel: bridge_wire.h.
#include <string>

#include "platform/gtk/headless/bridge_wire.h"

namespace penrik::platform {

// Both arguments are pasted unescaped between double quotes in the script, so they must hold no
// quote, backslash or line break: a `"` in the token would end its literal early, the whole script
// would fail to parse and `window.penrik` would never appear. The token stays inside the closure,
// but the asset key can be read by the page as `window.penrik.assetKey`. Where the `penrik`
// message handler is missing, the script returns before defining anything. It can run only once
// per window, since a second `defineProperty` on the non-configurable names throws. The header
// names and call path from `bridge_wire.h` sit in single quotes under the same rule.
inline std::string bridge_script(const std::string& token, const std::string& asset_key) {
  return R"JS((() => {
  const handler = window.webkit && window.webkit.messageHandlers && window.webkit.messageHandlers.penrik;
  if (!handler) return;
  const post = handler.postMessage.bind(handler);
  const netFetch = window.fetch.bind(window);
  const parse = JSON.parse, stringify = JSON.stringify, isArray = Array.isArray;
  const token = ")JS" +
         token + R"JS(";
  const assetKey = ")JS" +
         asset_key + R"JS(";
  const CALL_URL = 'penrik-app://localhost)JS" +
         std::string(kBridgeCallPath) + R"JS(';
  // Arguments whose JSON text is this long or longer, and raw bytes, go as a POST body.
  const LARGE = 65536;
  const REPLY_PACKET = '\u0001';  // kReplyPacketMark
  const handlers = new Map();
  const lost = 'The call could not be delivered';
  const asText = (err) => String(err && err.message ? err.message : err);
  async function postTo(url, headers, body) {
    try {
      return await netFetch(url, { method: 'POST', cache: 'no-store', body, headers: { ...headers, ')JS" +
         kBridgeTokenHeader + R"JS(': token } });
    } catch (err) { throw asText(err); }
  }
  // Where the time of each command's last posted call went, in milliseconds: `answer`
  // until the response began, `read` its body (and for a large answer, held natively,
  // taking it by message: `taken`, of which `take` that message; `bytes` until the
  // response's own text was in), `parse` JSON.parse,
  // and the native side's own figures from the Server-Timing header.
  const timings = new Map();
  const now = () => performance.now();
  function nativeTiming(response) {
    const out = {};
    for (const part of (response.headers.get('Server-Timing') || '').split(',')) {
      const m = /^\s*(\w+);dur=([\d.]+)\s*$/.exec(part);
      if (m) out[m[1]] = Number(m[2]);
    }
    return out;
  }
  // A large answer held natively under `ticket`, taken as the text of a message's reply
  // (the road on which the engine carries text quickest). A ticket that names nothing
  // is refused natively: the call is rejected, never settled with another value.
  function take(ticket) {
    return post({ t: token, k: ticket }).then(() => { throw lost; }, (err) => {
      const text = asText(err);
      if (text.startsWith(REPLY_PACKET)) return text.substring(REPLY_PACKET.length);
      throw text;
    });
  }
  async function answerOf(response, clock) {
    let packet = await response.text();
    clock.bytes = now();
    if (packet.charCodeAt(0) === 116) {  // "t": held, taken by message
      clock.taken = clock.bytes;
      packet = await take(packet.substring(1));
    }
    clock.read = now();
    const value = settle(packet);
    clock.parse = now();
    return value;
  }
  // A call sent as a POST.
  async function byPost(name, type, body, stringified, more) {
    const clock = { start: now() };
    const response = await postTo(CALL_URL, { ...more, 'Content-Type': type, ')JS" + kBridgeCommandHeader + R"JS(': name }, body);
    clock.answer = now();
    const value = await answerOf(response, clock);
    timings.set(name, Object.freeze({
      taken: clock.taken !== undefined, take: clock.taken === undefined ? 0 : clock.read - clock.taken,
      answer: clock.answer - clock.start, read: clock.read - clock.answer, bytes: clock.bytes - clock.answer,
      parse: clock.parse - clock.read, stringify: stringified || 0, native: Object.freeze(nativeTiming(response)),
    }));
    return value;
  }
  // Long strings cross raw beside the JSON of the rest (bridge_wire.h): those of an
  // argument from RAW UTF-16 units on, well formed (one with a lone surrogate stays in
  // the JSON text, which the native side refuses as before).
  const RAW = )JS" + std::to_string(kRawFrom) + R"JS(;
  const PARTS = ')JS" + kBridgePartsType + R"JS(';
  const DEEPEST = 64;
  const protoOf = Object.getPrototypeOf, keysOf = Object.keys, define = Object.defineProperty;
  const plainProto = Object.prototype;
  const wellFormed = typeof String.prototype.isWellFormed === 'function'
    ? (s) => s.isWellFormed() : () => false;
  // Sets a key as an own value ("__proto__" too), keeping its place among the keys.
  const put = (obj, key, v) => define(obj, key, { value: v, writable: true, enumerable: true, configurable: true });
  // `value` with each long string left empty, its path and text added to `lifted`;
  // only the arrays and plain objects on the way to one are copied.
  function lift(value, path, lifted, depth) {
    if (typeof value === 'string') {
      if (value.length < RAW || !wellFormed(value)) return value;
      lifted.push([path.slice(), value]);
      return '';
    }
    if (value === null || typeof value !== 'object' || depth >= DEEPEST) return value;
    let out = value;
    if (isArray(value)) {
      for (let i = 0; i < value.length; i++) {
        const item = value[i];
        path.push(i);
        const v = lift(item, path, lifted, depth + 1);
        path.pop();
        if (v !== item) { if (out === value) out = value.slice(); out[i] = v; }
      }
      return out;
    }
    const proto = protoOf(value);
    if ((proto !== plainProto && proto !== null) || typeof value.toJSON === 'function') return value;
    for (const key of keysOf(value)) {
      const item = value[key];
      path.push(key);
      const v = lift(item, path, lifted, depth + 1);
      path.pop();
      if (v !== item) { if (out === value) out = { ...value }; put(out, key, v); }
    }
    return out;
  }
  const encoder = new TextEncoder();
  // The buffer the last call in parts was encoded into, kept for the next one: memory
  // the page has not written before is slow to fill (10 MB of note prose took about
  // 45-60 ms to encode into a fresh buffer, 15 into one written before). It is lent to
  // one call at a time and comes back once that call has settled, when its body has
  // long been read natively (the answer comes only after the whole body); a call that
  // finds it lent, or too small, encodes into a buffer of its own, which is kept
  // instead when larger. None larger than KEPT_MOST bytes is kept.
  const KEPT_MOST = 64 << 20;
  let spare = null;
  function lend(most) {
    if (spare === null || spare.length < most) return new Uint8Array(most);
    const out = spare;
    spare = null;
    return out;
  }
  function giveBack(buffer) {
    if (buffer.length <= KEPT_MOST && (spare === null || buffer.length > spare.length)) spare = buffer;
  }
  // A call whose arguments hold long strings: the envelope's JSON, then the strings'
  // UTF-8, in one buffer; the header gives the byte length of each part.
  function byParts(name, sent, lifted, began) {
    const text = stringify({ a: sent, r: lifted.map((l) => l[0]) });
    let most = text.length * 3;
    for (const l of lifted) most += l[1].length * 3;
    const out = lend(most);
    let at = encoder.encodeInto(text, out).written;
    const sizes = [at];
    for (const l of lifted) {
      const n = encoder.encodeInto(l[1], out.subarray(at)).written;
      sizes.push(n);
      at += n;
    }
    const answered = byPost(name, PARTS, out.subarray(0, at), now() - began, { ')JS" + kBridgePartsHeader + R"JS(': sizes.join(',') });
    const back = () => giveBack(out);
    answered.then(back, back);
    return answered;
  }
  // An answer whose long strings came raw: "r", the envelope's length, ":", the
  // envelope {v, r: [[path, length], …]}, then the strings one after another.
  function rawValue(packet) {
    const colon = packet.indexOf(':');
    const size = Number(packet.substring(1, colon));
    let at = colon + 1;
    const envelope = parse(packet.substring(at, at + size));
    at += size;
    let value = envelope.v;
    for (const [path, length] of envelope.r) {
      const text = packet.substring(at, at + length);
      at += length;
      if (path.length === 0) { value = text; continue; }
      let place = value;
      for (let i = 0; i < path.length - 1; i++) place = place[path[i]];
      put(place, path[path.length - 1], text);
    }
    return value;
  }
  // An answer: "v" and the value's JSON text, "r" and a value with raw strings, or "e"
  // and the rejection text.
  function settle(packet) {
    if (typeof packet !== 'string' || packet.length === 0) throw lost;
    const kind = packet.charCodeAt(0);
    if (kind === 118) return parse(packet.substring(1));
    if (kind === 114) return rawValue(packet);
    throw packet.substring(1);
  }
  // A large answer comes as a reply's text; where its time went is noted as for a
  // posted call.
  const LARGE_ANSWER = )JS" + std::to_string(kHoldFrom) + R"JS(;
  // A long list's answer comes in pieces, each taken as a message's reply and read in a
  // task of its own, so that a key typed meanwhile waits for a piece or two at most.
  // Two pieces are asked for ahead of the one being read, so that the native side makes
  // the next reply while the one before crosses and this one is read; a piece asked for
  // past the last is refused natively and let go. The pieces of a list made as they
  // were read end with its order ("o"), which places them. Noted as the others, with
  // `read` the taking of the pieces and `parse` all their reading (`longest` the
  // longest one's).
  // A key typed while the pieces cross is shown first: the next piece is asked for and
  // read once the frame after the key is painted (or after NO_FRAME_MS on a page that
  // draws none), so the pieces asked ahead are all the page has to take meanwhile.
  const AHEAD = 2;
  const NO_FRAME_MS = 50;
  let keysTyped = 0;
  window.addEventListener('keydown', () => { keysTyped++; }, true);
  const frame = window.requestAnimationFrame.bind(window);
  function painted() {
    return new Promise((resolve) => {
      let done = false;
      const go = () => { if (!done) { done = true; resolve(); } };
      setTimeout(go, NO_FRAME_MS);
      frame(() => setTimeout(go, 0));
    });
  }
  async function inPieces(name, began, ticket, signal) {
    const answer = now();
    const items = [];
    let reading = 0, longest = 0, pieces = 0;
    const asked = [];
    for (let i = 0; i < AHEAD; i++) asked.push(take(ticket));
    const letGo = () => { for (const p of asked) p.catch(() => {}); };
    let keysSeen = keysTyped;
    for (;;) {
      const packet = await asked.shift();
      if (gone(signal)) { letGo(); throw GIVEN_UP; }
      if (keysTyped !== keysSeen) {
        keysSeen = keysTyped;
        await painted();
        if (gone(signal)) { letGo(); throw GIVEN_UP; }
      }
      const kind = packet.charCodeAt(0);
      if (kind === 111) {  // "o": the order of the items taken
        letGo();
        const placed = inOrder(packet.substring(1), items);
        timings.set(name, Object.freeze({
          taken: true, take: 0, answer: answer - began, read: now() - answer - reading, bytes: 0, parse: reading,
          pieces, longest, native: Object.freeze({}),
        }));
        return placed;
      }
      if (kind !== 110 && kind !== 118) { letGo(); return settle(packet); }  // "n" more, "v" the last
      if (kind === 110) asked.push(take(ticket));
      const t = now();
      let part;
      try { part = parse(packet.substring(1)); } catch (err) { part = null; }
      if (!isArray(part)) { letGo(); throw lost; }
      for (let i = 0; i < part.length; i++) items[items.length] = part[i];
      const spent = now() - t;
      reading += spent;
      if (spent > longest) longest = spent;
      pieces++;
      if (kind === 118) break;
    }
    letGo();
    const end = now();
    timings.set(name, Object.freeze({
      taken: true, take: 0, answer: answer - began, read: end - answer - reading, bytes: 0, parse: reading,
      pieces, longest, native: Object.freeze({}),
    }));
    return items;
  }
  // The items placed by their order: each taken once, every one of them.
  function inOrder(text, items) {
    let order;
    try { order = parse(text); } catch (err) { order = null; }
    if (!isArray(order) || order.length !== items.length) throw lost;
    const out = new Array(order.length);
    const seen = new Uint8Array(items.length);
    for (let i = 0; i < order.length; i++) {
      const at = order[i];
      if (!Number.isInteger(at) || at < 0 || at >= items.length || seen[at]) throw lost;
      seen[at] = 1;
      out[i] = items[at];
    }
    return out;
  }
  // A call sent as a message may be given up through an AbortSignal: it is then
  // rejected with GIVEN_UP, and of an answer in pieces, what is held natively is
  // dropped at once and no piece is read after (those still on their way are let be).
  const GIVEN_UP = 'The call was given up';
  const Signal = window.AbortSignal;
  const gone = (signal) => signal !== undefined && signal.aborted;
  function drop(ticket) {
    post({ t: token, x: ticket }).catch(() => {});
  }
  function piecesOf(name, began, ticket, signal) {
    if (signal === undefined) return inPieces(name, began, ticket);
    if (gone(signal)) { drop(ticket); return Promise.reject(GIVEN_UP); }
    const giveUp = () => drop(ticket);
    signal.addEventListener('abort', giveUp, { once: true });
    const end = () => signal.removeEventListener('abort', giveUp);
    return inPieces(name, began, ticket, signal).then(
      (value) => { end(); if (gone(signal)) throw GIVEN_UP; return value; },
      (err) => { end(); throw gone(signal) ? GIVEN_UP : err; });
  }
  function byMessage(name, message, signal) {
    const began = now();
    const answered = (packet) => {
      if (typeof packet === 'string' && packet.charCodeAt(0) === 112) return piecesOf(name, began, packet.substring(1), signal);
      if (gone(signal)) throw GIVEN_UP;
      if (typeof packet !== 'string' || packet.length < LARGE_ANSWER) return settle(packet);
      const answer = now();
      const value = settle(packet);
      const end = now();
      timings.set(name, Object.freeze({
        taken: false, take: 0, answer: answer - began, read: 0, bytes: 0, parse: end - answer,
        native: Object.freeze({}),
      }));
      return value;
    };
    return post(message).then(answered, (err) => {
      // Replies bring the packet as their error's text, after the mark.
      const text = asText(err);
      if (text.startsWith(REPLY_PACKET)) return answered(text.substring(REPLY_PACKET.length));
      throw text;
    });
  }
  function invoke(cmd, args, options) {
    const name = String(cmd);
    const signal = options && typeof Signal === 'function' && options.signal instanceof Signal ? options.signal : undefined;
    if (args instanceof Uint8Array || args instanceof ArrayBuffer) {
      return byPost(name, 'application/octet-stream', args);
    }
    let text;
    const began = now();
    try {
      const value = args === undefined ? {} : args;
      const lifted = [];
      const sent = lift(value, [], lifted, 0);
      if (lifted.length > 0) return byParts(name, sent, lifted, began);
      text = stringify(value);
    } catch (err) { return Promise.reject(asText(err)); }
    if (typeof text === 'string' && text.length >= LARGE) return byPost(name, 'application/json', text, now() - began);
    if (gone(signal)) return Promise.reject(GIVEN_UP);
    return byMessage(name, { t: token, c: name, a: text }, signal);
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
    value: Object.freeze({ invoke, listen, assetKey, timing: (cmd) => timings.get(String(cmd)) }),
    writable: false, configurable: false, enumerable: false,
  });
  Object.defineProperty(window, '__penrikDispatch', {
    value: dispatch, writable: false, configurable: false, enumerable: false,
  });
})();)JS";
}

}  // namespace penrik::platform
