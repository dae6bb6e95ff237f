#pragma once
// The script given to the program's own page, in its top frame only, before any of
// the page's scripts run. It holds this run's secrets in a closure: a call without
// the token (from any other frame) is refused natively. How calls and answers
// travel: bridge_wire.h.
#include <string>

#include "platform/gtk/headless/answer_pack.h"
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
  const PACKED = ')JS" + kPackedType + R"JS(';
  const REPLY_PACKET = '\u0001';  // kReplyPacketMark
  const Unpack = window.DecompressionStream, Res = window.Response;
  const handlers = new Map();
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
  // until the response began, `read` its body (and unpacking; `bytes` of it until the
  // body's bytes were all in; `inTurns` whether it was unpacked a piece at a time,
  // below), `parse` JSON.parse, and
  // the native side's own figures from the Server-Timing header.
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
  // While the user types, a large answer is unpacked a piece at a time, with a turn
  // for the page between pieces, so that a key waits for one piece instead of the
  // whole answer. A key seen since the call began says the user is typing; otherwise
  // the answer is unpacked in one go, which is quicker.
  let lastKey = -1;
  const noteKey = () => { lastKey = now(); };
  window.addEventListener('keydown', noteKey, true);
  window.addEventListener('input', noteKey, true);
  const Decoder = window.TextDecoder, Channel = window.MessageChannel;
  const PIECE = 32768, WORK_MS = 6;
  let turnPort = null;
  const turnsWaiting = [];
  function turn() {
    if (!turnPort) {
      const channel = new Channel();
      channel.port1.onmessage = () => { const wake = turnsWaiting.shift(); if (wake) wake(); };
      turnPort = channel.port2;
    }
    return new Promise((resolve) => { turnsWaiting.push(resolve); turnPort.postMessage(0); });
  }
  async function unpackInTurns(bytes) {
    const unpack = new Unpack('gzip');
    const writer = unpack.writable.getWriter(), reader = unpack.readable.getReader();
    const decoder = new Decoder(), parts = [];
    const reading = (async () => {
      for (;;) {
        const { done, value } = await reader.read();
        if (done) break;
        parts.push(decoder.decode(value, { stream: true }));
      }
      parts.push(decoder.decode());
    })();
    try {
      let since = now();
      for (let at = 0; at < bytes.byteLength; at += PIECE) {
        await writer.write(new Uint8Array(bytes, at, Math.min(PIECE, bytes.byteLength - at)));
        if (now() - since >= WORK_MS) {
          await turn();
          since = now();
        }
      }
      await writer.close();
    } catch (err) {
      reading.catch(() => {});
      throw err;
    }
    await reading;
    return parts.join('');
  }
  async function unpackWhole(bytes) {
    const unpack = new Unpack('gzip');
    const writer = unpack.writable.getWriter();
    writer.write(bytes).catch(() => {});
    writer.close().catch(() => {});
    return new Res(unpack.readable).text();
  }
  async function answerOf(response, clock) {
    const packed = isPacked(response);
    let text;
    let typing = false;
    if (packed) {
      // A large value, gzip-packed natively: the engine checks its length and CRC, so
      // a cut or damaged body is refused, never read as another value. The bytes are
      // taken whole: fed the body's small pieces as they come, the stream machinery
      // costs more than the unpacking.
      try {
        const bytes = await response.arrayBuffer();
        clock.bytes = now();
        typing = lastKey >= clock.start;
        clock.inTurns = typing;
        text = await (typing ? unpackInTurns(bytes) : unpackWhole(bytes));
      } catch (err) { throw 'The answer could not be unpacked: ' + asText(err); }
    } else {
      text = await response.text();
    }
    clock.read = now();
    if (typing) await turn();
    const value = packed ? parse(text) : settle(text);
    clock.parse = now();
    return value;
  }
  // A call sent as a POST.
  async function byPost(name, type, body) {
    const clock = { start: now() };
    const response = await postTo(CALL_URL, { 'Content-Type': type, ')JS" + kBridgeCommandHeader + R"JS(': name }, body);
    clock.answer = now();
    const value = await answerOf(response, clock);
    timings.set(name, Object.freeze({
      packed: isPacked(response), inTurns: !!clock.inTurns, answer: clock.answer - clock.start, read: clock.read - clock.answer,
      bytes: (clock.bytes ?? clock.read) - clock.answer,
      parse: clock.parse - clock.read, native: Object.freeze(nativeTiming(response)),
    }));
    return value;
  }
  // An answer: "v" and the value's JSON text, or "e" and the rejection text.
  function settle(packet) {
    if (typeof packet !== 'string' || packet.length === 0) throw lost;
    const kind = packet.charCodeAt(0);
    if (kind === 118) return parse(packet.substring(1));
    throw packet.substring(1);
  }
  // A large answer comes as a reply's text (never packed: that road is the quickest
  // for text); where its time went is noted as for a posted call.
  const LARGE_ANSWER = )JS" + std::to_string(kPackFrom) + R"JS(;
  function byMessage(name, message) {
    const began = now();
    const answered = (packet) => {
      if (typeof packet !== 'string' || packet.length < LARGE_ANSWER) return settle(packet);
      const answer = now();
      const value = settle(packet);
      const end = now();
      timings.set(name, Object.freeze({
        packed: false, inTurns: false, answer: answer - began, read: 0, bytes: 0, parse: end - answer,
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
  function invoke(cmd, args) {
    const name = String(cmd);
    if (args instanceof Uint8Array || args instanceof ArrayBuffer) {
      return byPost(name, 'application/octet-stream', args);
    }
    let text;
    try { text = stringify(args === undefined ? {} : args); } catch (err) { return Promise.reject(asText(err)); }
    if (typeof text === 'string' && text.length >= LARGE) return byPost(name, 'application/json', text);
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
