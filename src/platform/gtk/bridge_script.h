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
  // Where the time of each command's last posted call went, in milliseconds: `answer`
  // until the response began, `read` its body (and unpacking, until its first part was
  // back; `bytes` of it until the body's bytes were all in), `parse` JSON.parse of
  // all its parts, and the native side's own figures from the Server-Timing header.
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
  // A packed answer is unpacked in a worker of its own, away from the page's main
  // thread (the engine's unpacking holds it for as long as it runs). The worker hands
  // the text back in parts: a long list as the texts of its runs of consecutive items,
  // each read here as its own task, so keys and frames get in between the parts.
  const unpackWorker = () => {
    const PART = 262144;
    const asText = (err) => String(err && err.message ? err.message : err);
    // A top-level array's text cut at its top-level commas into arrays of about PART
    // characters; any other text (or one that does not close as it opens) whole.
    const partsOf = (text) => {
      const n = text.length;
      if (n <= PART || text.charCodeAt(0) !== 91 || text.charCodeAt(n - 1) !== 93) return null;
      const parts = [];
      let depth = 0, inString = false, from = 1;
      for (let i = 0; i < n; i++) {
        const c = text.charCodeAt(i);
        if (inString) {
          if (c === 92) i++;
          else if (c === 34) inString = false;
        } else if (c === 34) inString = true;
        else if (c === 91 || c === 123) depth++;
        else if (c === 93 || c === 125) {
          if (--depth === 0 && i !== n - 1) return null;
        } else if (c === 44 && depth === 1 && i - from >= PART) {
          parts.push('[' + text.slice(from, i) + ']');
          from = i + 1;
        }
      }
      if (depth !== 0 || inString) return null;
      parts.push('[' + text.slice(from, n - 1) + ']');
      return parts;
    };
    self.onmessage = async (e) => {
      const { id, bytes } = e.data;
      let text;
      try {
        const unpack = new DecompressionStream('gzip');
        const writer = unpack.writable.getWriter();
        writer.write(bytes).catch(() => {});
        writer.close().catch(() => {});
        text = await new Response(unpack.readable).text();
      } catch (err) {
        self.postMessage({ id, error: asText(err) });
        return;
      }
      const parts = partsOf(text);
      if (!parts) self.postMessage({ id, whole: text });
      else for (let i = 0; i < parts.length; i++) self.postMessage({ id, part: parts[i], last: i === parts.length - 1 });
    };
  };
  const Work = window.Worker, Blobs = window.Blob, objectUrl = URL.createObjectURL.bind(URL);
  let unpacker = null;
  const unpacking = new Map();
  let unpackId = 0;
  function startUnpacker() {
    if (unpacker) return unpacker;
    try {
      unpacker = new Work(objectUrl(new Blobs(['(' + String(unpackWorker) + ')();'], { type: 'text/javascript' })));
    } catch (err) { return null; }
    // A worker that fails takes its waiting answers with it; the next one starts anew.
    unpacker.onerror = (e) => {
      e.preventDefault();
      const failed = unpacker;
      unpacker = null;
      failed.terminate();
      for (const [, w] of unpacking) w.reject('The answer could not be unpacked: ' + asText(e.message || 'the unpacker stopped'));
      unpacking.clear();
    };
    unpacker.onmessage = (e) => {
      const m = e.data, w = unpacking.get(m.id);
      if (!w) return;
      try {
        if (m.error !== undefined) throw 'The answer could not be unpacked: ' + m.error;
        if (w.clock && w.clock.read === undefined) w.clock.read = now();
        if (m.whole !== undefined) {
          unpacking.delete(m.id);
          w.resolve(parse(m.whole));
          return;
        }
        const items = parse(m.part);
        for (let i = 0; i < items.length; i++) w.items.push(items[i]);
        if (m.last) {
          unpacking.delete(m.id);
          w.resolve(w.items);
        }
      } catch (err) {
        unpacking.delete(m.id);
        w.reject(err);
      }
    };
    return unpacker;
  }
  function unpackAway(bytes, clock) {
    const worker = startUnpacker();
    if (!worker) return null;
    const id = ++unpackId;
    return new Promise((resolve, reject) => {
      unpacking.set(id, { resolve, reject, clock, items: [] });
      worker.postMessage({ id, bytes }, [bytes]);
    });
  }
  async function unpackHere(bytes) {
    let text;
    try {
      const unpack = new Unpack('gzip');
      const writer = unpack.writable.getWriter();
      writer.write(bytes).catch(() => {});
      writer.close().catch(() => {});
      text = await new Res(unpack.readable).text();
    } catch (err) { throw 'The answer could not be unpacked: ' + asText(err); }
    return text;
  }
  async function answerOf(response, clock) {
    if (isPacked(response)) {
      // A large value, gzip-packed natively: the engine checks its length and CRC, so
      // a cut or damaged body is refused, never read as another value. The bytes are
      // taken whole and handed to the unpacker in one piece: fed the body's small
      // pieces as they come, the stream machinery costs more than the unpacking.
      let bytes;
      try { bytes = await response.arrayBuffer(); } catch (err) { throw 'The answer could not be unpacked: ' + asText(err); }
      if (clock) clock.bytes = now();
      const away = unpackAway(bytes, clock);
      if (away) {
        const value = await away;
        if (clock) clock.parse = now();
        return value;
      }
      const text = await unpackHere(bytes);
      if (clock) clock.read = now();
      const value = parse(text);
      if (clock) clock.parse = now();
      return value;
    }
    const text = await response.text();
    if (clock) clock.read = now();
    const value = settle(text);
    if (clock) clock.parse = now();
    return value;
  }
  // A call sent as a POST; `learn` notes whether its answer came large, for the road of
  // its next call.
  async function byPost(name, type, body, learn) {
    const clock = { start: now() };
    // The unpacker starts while the native side works, should the answer come packed.
    if (answersLarge.has(name)) startUnpacker();
    const response = await postTo(CALL_URL, { 'Content-Type': type, ')JS" + kBridgeCommandHeader + R"JS(': name }, body);
    clock.answer = now();
    if (learn) {
      if (isPacked(response)) answersLarge.add(name);
      else answersLarge.delete(name);
    }
    const value = await answerOf(response, clock);
    timings.set(name, Object.freeze({
      packed: isPacked(response), answer: clock.answer - clock.start, read: clock.read - clock.answer,
      bytes: (clock.bytes ?? clock.read) - clock.answer,
      parse: clock.parse - clock.read, native: Object.freeze(nativeTiming(response)),
    }));
    return value;
  }
  // An answer: "v" and the value's JSON text, "z" and the ticket of a packed value
  // waiting to be fetched, or "e" and the rejection text.
  function settle(packet) {
    if (typeof packet !== 'string' || packet.length === 0) throw lost;
    const kind = packet.charCodeAt(0);
    if (kind === 118) return parse(packet.substring(1));
    if (kind === 122) {
      startUnpacker();
      return postTo(ANSWER_URL, { ')JS" + kBridgeTicketHeader + R"JS(': packet.substring(1) }, '').then((r) => answerOf(r));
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
    value: Object.freeze({ invoke, listen, assetKey, timing: (cmd) => timings.get(String(cmd)) }),
    writable: false, configurable: false, enumerable: false,
  });
  Object.defineProperty(window, '__penrikDispatch', {
    value: dispatch, writable: false, configurable: false, enumerable: false,
  });
})();)JS";
}

}  // namespace penrik::platform
