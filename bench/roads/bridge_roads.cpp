// The roads a large value can take between the page and the native side of a WebKitGTK
// view, measured side by side in one run, each split into its pieces:
//   answers (native -> page), a list of records of about 64 KB, 256 KB (where packing
//   starts to pay or not), 3 MB and 10 MB:
//     script    the value's JSON text inside one script call (evaluate_javascript), then
//               a short message reply; the engine reads the call with its JSON reader
//     message   the JSON text as the message's reply string; the page runs JSON.parse
//     error text  the JSON text after a mark byte as the text of an error reply (the
//               program's reply to a message with a large answer), then JSON.parse; and
//               the same with the characters beyond ASCII escaped
//     body      the JSON text as the response body of a POST to the page's own scheme,
//               read as text()+JSON.parse, arrayBuffer()+TextDecoder+JSON.parse, or json()
//     packed    the JSON text gzip-packed natively (the program's own packer, level 1 on
//               all cores), unpacked in the page by DecompressionStream, then JSON.parse:
//               as a response body, and as the program's message road does it (a reply
//               with a ticket, then a POST that fetches the packed bytes)
//   arguments (page -> native), the same records as JSON text:
//     message   a script message carrying the text; the native side parses it
//     body      the body of a POST to the page's own scheme, read and parsed natively
//     packed    the text packed in the page by CompressionStream("gzip"), unpacked natively
//   The 10 MB string is prose of the Knowledge Base generator (Thai and Latin mixed), so
//   that it packs as real notes do, not as repeated filler.
//   floor: a 10 MB static resource fetched from the page's scheme (arrayBuffer() alone),
//   with no serialising or parsing anywhere.
// Native pieces: serialise (the record list to JSON text), parse (the argument's text to
// a value). Page pieces: the wait until the text or bytes are in the page, then decoding
// and parsing them. Each figure is the median of RUNS (default 7).
// (An ArrayBuffer does not cross a script message or its reply in this engine: the
// other side receives an empty object, so that road is not among them.)
// SIZES and ARG_SIZES (such as SIZES=3,text ARG_SIZES=) run only some of the sizes.
// Run: scripts/with-display target/release/bench_bridge_roads
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <unistd.h>
#include <zlib.h>

#include <map>
#include <random>

#include "bench/kb_notes_gen.h"
#include "lib/json.h"
#include "bench/roads/answer_forms.h"
#include "platform/gtk/headless/bridge_wire.h"

namespace {

using Clock = std::chrono::steady_clock;
double ms_since(Clock::time_point t) {
  return std::chrono::duration<double, std::milli>(Clock::now() - t).count();
}

// Records shaped like a listing's entries, with Thai and Latin text.
penrik::Json records(std::size_t bytes) {
  penrik::Json out = penrik::Json::array();
  std::size_t size = 0;
  for (int i = 0; size < bytes; ++i) {
    penrik::Json e = penrik::Json::object();
    e["id"] = "01J" + std::to_string(1000000 + i);
    e["path"] = "/home/user/notes/kb/project-" + std::to_string(i) + ".md";
    e["filename"] = "project-" + std::to_string(i) + ".md";
    e["title"] = "บันทึกโครงการ " + std::to_string(i) + " — plan";
    e["status"] = "active";
    e["updatedMs"] = 1765000000000 + i;
    e["needsConversion"] = false;
    e["tags"] = penrik::Json::array({"project", "งาน"});
    e["snippet"] = "Meeting notes ประชุมทีม about the \"roadmap\" and\tnext steps; 😀 emoji " +
                   std::to_string(i * 7);
    size += e.dump().size() + 1;
    out.push_back(std::move(e));
  }
  return out;
}

std::string page_text;  // the page, made at start with the run count

struct Bench {
  WebKitWebView* view = nullptr;
  penrik::Json small, large;  // about 3 MB and 10 MB
  penrik::Json text;          // one string of 10 MB
  std::string floor;          // 10 MB of plain bytes, made once
  double serialise_ms = 0, parse_ms = 0, pack_ms = 0;
  std::size_t text_bytes = 0, packed_bytes = 0;
  std::map<std::string, std::string> waiting;  // packed answers by ticket
} bench;

// About `bytes` of note prose as the Knowledge Base generator writes it.
std::string prose(std::size_t bytes) {
  std::mt19937_64 rng(7);
  std::string out;
  for (std::size_t i = 0; out.size() < bytes; ++i) out += penrik::bench::note_text(rng, i, 5000);
  out.resize(bytes);
  while (!out.empty() && (static_cast<unsigned char>(out.back()) & 0xC0) == 0x80) out.pop_back();
  if (!out.empty() && static_cast<unsigned char>(out.back()) >= 0xC0) out.pop_back();
  return out;
}

std::string inflate_all(const std::string& packed) {
  z_stream z{};
  inflateInit2(&z, 16 + MAX_WBITS);
  std::string out(packed.size() * 4 + 1024, '\0');
  z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(packed.data()));
  z.avail_in = static_cast<uInt>(packed.size());
  for (;;) {
    z.next_out = reinterpret_cast<Bytef*>(out.data() + z.total_out);
    z.avail_out = static_cast<uInt>(out.size() - z.total_out);
    const int rc = inflate(&z, Z_NO_FLUSH);
    if (rc == Z_STREAM_END || (rc != Z_OK && rc != Z_BUF_ERROR)) break;
    if (z.avail_out == 0) out.resize(out.size() * 2);
  }
  out.resize(z.total_out);
  inflateEnd(&z);
  return out;
}

const penrik::Json& value_of(const char* size);

// The value's JSON text, packed; the timings and sizes go to the page with "native".
std::string packed_answer(const char* size) {
  auto t = Clock::now();
  std::string text = value_of(size).dump(-1, ' ', false, penrik::Json::error_handler_t::replace);
  bench.serialise_ms = ms_since(t);
  t = Clock::now();
  std::string packed = penrik::bench::gzip_pack(text);
  bench.pack_ms = ms_since(t);
  bench.text_bytes = text.size();
  bench.packed_bytes = packed.size();
  return packed;
}

const penrik::Json& value_of(const char* size) {
  static const penrik::Json k64 = records(64u << 10), k256 = records(256u << 10);
  if (std::strcmp(size, "text") == 0) return bench.text;
  if (std::strcmp(size, "0.06") == 0) return k64;
  if (std::strcmp(size, "0.25") == 0) return k256;
  return std::strcmp(size, "10") == 0 ? bench.large : bench.small;
}

// A response body over `text`, kept without a copy until the engine has read it.
GInputStream* stream_over(std::string* text) {
  GBytes* bytes = g_bytes_new_with_free_func(
      text->data(), text->size(), [](gpointer p) { delete static_cast<std::string*>(p); }, text);
  GInputStream* stream = g_memory_input_stream_new_from_bytes(bytes);
  g_bytes_unref(bytes);
  return stream;
}

void finish(WebKitURISchemeRequest* request, GInputStream* stream, gint64 size, const char* type) {
  WebKitURISchemeResponse* response = webkit_uri_scheme_response_new(stream, size);
  webkit_uri_scheme_response_set_content_type(response, type);
  webkit_uri_scheme_request_finish_with_response(request, response);
  g_object_unref(response);
  g_object_unref(stream);
}

std::string read_all(GInputStream* in) {
  std::string out;
  if (in == nullptr) return out;
  constexpr std::size_t kChunk = 1u << 20;
  for (;;) {
    const std::size_t used = out.size();
    out.resize(used + kChunk);
    gssize n = g_input_stream_read(in, out.data() + used, kChunk, nullptr, nullptr);
    out.resize(used + static_cast<std::size_t>(n > 0 ? n : 0));
    if (n <= 0) return out;
  }
}

void serve(WebKitURISchemeRequest* request, gpointer) {
  std::string path = webkit_uri_scheme_request_get_path(request);
  if (path == "/index.html") {
    finish(request, stream_over(new std::string(page_text)), static_cast<gint64>(page_text.size()),
           "text/html");
    return;
  }
  if (path == "/floor.bin") {
    GInputStream* stream = g_memory_input_stream_new_from_data(bench.floor.data(),
                                                               static_cast<gssize>(bench.floor.size()), nullptr);
    finish(request, stream, static_cast<gint64>(bench.floor.size()), "application/octet-stream");
    return;
  }
  if (path.rfind("/answer/", 0) == 0) {  // /answer/3 or /answer/10
    GInputStream* in = webkit_uri_scheme_request_get_http_body(request);
    if (in != nullptr) g_object_unref(in);
    auto t = Clock::now();
    auto* text = new std::string(value_of(path.c_str() + 8).dump(-1, ' ', false,
                                                                 penrik::Json::error_handler_t::replace));
    bench.serialise_ms = ms_since(t);
    const gint64 size = static_cast<gint64>(text->size());
    finish(request, stream_over(text), size, "application/json");
    return;
  }
  if (path.rfind("/packed/", 0) == 0) {  // /packed/3, /packed/10 or /packed/text
    GInputStream* in = webkit_uri_scheme_request_get_http_body(request);
    if (in != nullptr) g_object_unref(in);
    auto* packed = new std::string(packed_answer(path.c_str() + 8));
    const gint64 size = static_cast<gint64>(packed->size());
    finish(request, stream_over(packed), size, "application/gzip");
    return;
  }
  if (path.rfind("/ticket/", 0) == 0) {
    GInputStream* in = webkit_uri_scheme_request_get_http_body(request);
    if (in != nullptr) g_object_unref(in);
    auto it = bench.waiting.find(path.substr(8));
    auto* packed = new std::string(it != bench.waiting.end() ? std::move(it->second) : std::string());
    if (it != bench.waiting.end()) bench.waiting.erase(it);
    const gint64 size = static_cast<gint64>(packed->size());
    finish(request, stream_over(packed), size, "application/gzip");
    return;
  }
  if (path == "/argument" || path == "/argument-packed") {
    GInputStream* in = webkit_uri_scheme_request_get_http_body(request);
    auto t = Clock::now();
    std::string text = read_all(in);
    if (in != nullptr) g_object_unref(in);
    if (path == "/argument-packed") text = inflate_all(text);
    const double read_ms = ms_since(t);
    t = Clock::now();
    penrik::Json v = penrik::Json::parse(text, nullptr, false);
    bench.parse_ms = ms_since(t);
    auto* out = new std::string("{\"count\":" + std::to_string(v.is_array() ? v.size() : 0) +
                                ",\"read\":" + std::to_string(read_ms) + "}");
    const gint64 size = static_cast<gint64>(out->size());
    finish(request, stream_over(out), size, "application/json");
    return;
  }
  GError* error = g_error_new_literal(G_IO_ERROR, G_IO_ERROR_NOT_FOUND, "not found");
  webkit_uri_scheme_request_finish_error(request, error);
  g_error_free(error);
}

std::string js_string(JSCValue* obj, const char* key) {
  JSCValue* v = jsc_value_object_get_property(obj, key);
  std::string out;
  if (v != nullptr && jsc_value_is_string(v)) {
    GBytes* bytes = jsc_value_to_string_as_bytes(v);
    gsize size = 0;
    const char* data = static_cast<const char*>(g_bytes_get_data(bytes, &size));
    out.assign(data != nullptr ? data : "", size);
    g_bytes_unref(bytes);
  }
  if (v != nullptr) g_object_unref(v);
  return out;
}

void reply_text(JSCContext* js, WebKitScriptMessageReply* reply, const std::string& text) {
  GBytes* bytes = g_bytes_new_static(text.data(), text.size());
  JSCValue* value = jsc_value_new_string_from_bytes(js, bytes);
  g_bytes_unref(bytes);
  webkit_script_message_reply_return_value(reply, value);
  g_object_unref(value);
}

gboolean on_message(WebKitUserContentManager*, JSCValue* message, WebKitScriptMessageReply* reply,
                    gpointer) {
  JSCContext* js = jsc_value_get_context(message);
  const std::string op = js_string(message, "op");
  const std::string size = js_string(message, "size");
  if (op == "print") {
    std::printf("%s\n", js_string(message, "text").c_str());
    std::fflush(stdout);
    reply_text(js, reply, "");
    return TRUE;
  }
  if (op == "done") {
    reply_text(js, reply, "");
    std::exit(0);
  }
  if (op == "native") {
    reply_text(js, reply, "{\"serialise\":" + std::to_string(bench.serialise_ms) +
                              ",\"parse\":" + std::to_string(bench.parse_ms) +
                              ",\"pack\":" + std::to_string(bench.pack_ms) +
                              ",\"textBytes\":" + std::to_string(bench.text_bytes) +
                              ",\"packedBytes\":" + std::to_string(bench.packed_bytes) + "}");
    return TRUE;
  }
  if (op == "argument") {
    auto t = Clock::now();
    std::string text = js_string(message, "a");
    const double read_ms = ms_since(t);
    t = Clock::now();
    penrik::Json v = penrik::Json::parse(text, nullptr, false);
    bench.parse_ms = ms_since(t);
    reply_text(js, reply, "{\"count\":" + std::to_string(v.is_array() ? v.size() : 0) +
                              ",\"read\":" + std::to_string(read_ms) + "}");
    return TRUE;
  }
  if (op == "packed") {
    const std::string ticket = std::to_string(bench.waiting.size() + 1) + "-" + std::to_string(g_get_monotonic_time());
    bench.waiting[ticket] = packed_answer(size.c_str());
    reply_text(js, reply, "z" + ticket);
    return TRUE;
  }
  auto t = Clock::now();
  std::string text = value_of(size.c_str()).dump(-1, ' ', false, penrik::Json::error_handler_t::replace);
  bench.serialise_ms = ms_since(t);
  if (op == "message") {
    text.insert(text.begin(), 'v');
    reply_text(js, reply, text);
    return TRUE;
  }
  if (op == "error text" || op == "error text, escaped") {  // as the program replies to a message
    if (op == "error text, escaped") text = penrik::bench::ascii_escaped(text);
    text.insert(0, "\x01v");
    webkit_script_message_reply_return_error_message(reply, text.c_str());
    return TRUE;
  }
  // op == "script": the value by script, then a short reply.
  std::string script = "__roadsAnswer(" + text + ")";
  text = std::string();
  webkit_script_message_reply_ref(reply);
  g_object_ref(js);
  struct Pending {
    WebKitScriptMessageReply* reply;
    JSCContext* js;
  };
  webkit_web_view_evaluate_javascript(
      bench.view, script.data(), static_cast<gssize>(script.size()), nullptr, nullptr, nullptr,
      [](GObject* view, GAsyncResult* result, gpointer data) {
        auto* p = static_cast<Pending*>(data);
        GError* error = nullptr;
        JSCValue* v = webkit_web_view_evaluate_javascript_finish(WEBKIT_WEB_VIEW(view), result, &error);
        if (v != nullptr) g_object_unref(v);
        reply_text(p->js, p->reply, error == nullptr ? "d" : "e");
        if (error != nullptr) g_error_free(error);
        webkit_script_message_reply_unref(p->reply);
        g_object_unref(p->js);
        delete p;
      },
      new Pending{reply, js});
  return TRUE;
}

}  // namespace

namespace {
const char kPageText[] = R"HTML(<!doctype html><html><head><meta charset="utf-8"><title>roads</title></head><body><p>roads</p><script>
const RUNS = %RUNS%;
const SIZES = %SIZES%, ARG_SIZES = %ARG_SIZES%;
const post = (m) => window.webkit.messageHandlers.roads.postMessage(m);
const print = (text) => post({ op: 'print', text });
const median = (xs) => [...xs].sort((a, b) => a - b)[xs.length >> 1];
let scriptValue;
window.__roadsAnswer = (v) => { scriptValue = v; };
const now = () => performance.now();
const native = async () => JSON.parse(await post({ op: 'native' }));
const fmt = (x) => x.toFixed(1).padStart(7);

// Each road answers { total, wait, decode, serialise, parse } for one call; `wait` is the
// time until the text (or bytes) were in the page, `decode` what the page did after.
const answers = {
  script: async (size) => {
    const t0 = now();
    const packet = await post({ op: 'script', size });
    const t1 = now();
    if (packet !== 'd' || !Array.isArray(scriptValue)) throw new Error('script road failed');
    return { total: t1 - t0, wait: t1 - t0, decode: NaN, n: scriptValue.length };
  },
  message: async (size) => {
    const t0 = now();
    const packet = await post({ op: 'message', size });
    const t1 = now();
    const v = JSON.parse(packet.substring(1));
    const t2 = now();
    return { total: t2 - t0, wait: t1 - t0, decode: t2 - t1, n: v.length };
  },
  // The JSON text as the text of an error reply, after a mark byte.
  'error text': async (size) => {
    const t0 = now();
    const message = await post({ op: 'error text', size }).then(() => '', (err) => String(err && err.message));
    const t1 = now();
    if (!message.startsWith('\u0001v')) throw new Error('error text road failed');
    const v = JSON.parse(message.substring(2));
    const t2 = now();
    return { total: t2 - t0, wait: t1 - t0, decode: t2 - t1, n: v.length };
  },
  // The same with every character beyond ASCII escaped, as the program sends a large
  // answer with a few of them.
  'error text, escaped': async (size) => {
    const t0 = now();
    const message = await post({ op: 'error text, escaped', size }).then(() => '', (err) => String(err && err.message));
    const t1 = now();
    if (!message.startsWith('\u0001v')) throw new Error('error text road failed');
    const v = JSON.parse(message.substring(2));
    const t2 = now();
    return { total: t2 - t0, wait: t1 - t0, decode: t2 - t1, n: v.length };
  },
  'body text()': async (size) => {
    const t0 = now();
    const r = await fetch('roads://localhost/answer/' + size, { method: 'POST', body: '{}', cache: 'no-store' });
    const text = await r.text();
    const t1 = now();
    const v = JSON.parse(text);
    const t2 = now();
    return { total: t2 - t0, wait: t1 - t0, decode: t2 - t1, n: v.length };
  },
  'body arrayBuffer()': async (size) => {
    const t0 = now();
    const r = await fetch('roads://localhost/answer/' + size, { method: 'POST', body: '{}', cache: 'no-store' });
    const buf = await r.arrayBuffer();
    const t1 = now();
    const v = JSON.parse(new TextDecoder().decode(buf));
    const t2 = now();
    return { total: t2 - t0, wait: t1 - t0, decode: t2 - t1, n: v.length };
  },
  'packed body': async (size) => {
    const t0 = now();
    const r = await fetch('roads://localhost/packed/' + size, { method: 'POST', body: '{}', cache: 'no-store' });
    const text = await new Response(r.body.pipeThrough(new DecompressionStream('gzip'))).text();
    const t1 = now();
    const v = JSON.parse(text);
    const t2 = now();
    return { total: t2 - t0, wait: t1 - t0, decode: t2 - t1, n: v.length, packed: true };
  },
  // The same, the call's arguments in a header and the request itself without a body.
  'packed, call in header': async (size) => {
    const t0 = now();
    const r = await fetch('roads://localhost/packed/' + size, { method: 'POST', body: '', cache: 'no-store',
      headers: { 'X-Call': encodeURIComponent('{}') } });
    const text = await new Response(r.body.pipeThrough(new DecompressionStream('gzip'))).text();
    const t1 = now();
    const v = JSON.parse(text);
    const t2 = now();
    return { total: t2 - t0, wait: t1 - t0, decode: t2 - t1, n: v.length, packed: true };
  },
  'message+packed fetch': async (size) => {
    const t0 = now();
    const packet = await post({ op: 'packed', size });
    if (packet[0] !== 'z') throw new Error('no ticket');
    const r = await fetch('roads://localhost/ticket/' + packet.substring(1), { method: 'POST', body: '', cache: 'no-store' });
    const text = await new Response(r.body.pipeThrough(new DecompressionStream('gzip'))).text();
    const t1 = now();
    const v = JSON.parse(text);
    const t2 = now();
    return { total: t2 - t0, wait: t1 - t0, decode: t2 - t1, n: v.length, packed: true };
  },
  'body json()': async (size) => {
    const t0 = now();
    const r = await fetch('roads://localhost/answer/' + size, { method: 'POST', body: '{}', cache: 'no-store' });
    const v = await r.json();
    const t2 = now();
    return { total: t2 - t0, wait: NaN, decode: NaN, n: v.length };
  },
};
const args = {
  message: async (text) => {
    const t0 = now();
    const back = JSON.parse(await post({ op: 'argument', a: text }));
    return { total: now() - t0, read: back.read, n: back.count };
  },
  'body (text)': async (text) => {
    const t0 = now();
    const r = await fetch('roads://localhost/argument', { method: 'POST', body: text, cache: 'no-store',
      headers: { 'Content-Type': 'application/json' } });
    const back = await r.json();
    return { total: now() - t0, read: back.read, n: back.count };
  },
  'body packed in page': async (text) => {
    const t0 = now();
    const packed = await new Response(new Blob([text]).stream().pipeThrough(new CompressionStream('gzip'))).arrayBuffer();
    const t1 = now();
    const r = await fetch('roads://localhost/argument-packed', { method: 'POST', body: packed, cache: 'no-store',
      headers: { 'Content-Type': 'application/gzip' } });
    const back = await r.json();
    return { total: now() - t0, read: back.read, n: back.count, pagePack: t1 - t0, pagePackedBytes: packed.byteLength };
  },
  'body (bytes)': async (text) => {
    const t0 = now();
    const bytes = new TextEncoder().encode(text);
    const r = await fetch('roads://localhost/argument', { method: 'POST', body: bytes, cache: 'no-store',
      headers: { 'Content-Type': 'application/json' } });
    const back = await r.json();
    return { total: now() - t0, read: back.read, n: back.count };
  },
};

(async () => {
  try {
    const floor = [];
    for (let i = 0; i < RUNS; i++) {
      const t0 = now();
      const buf = await (await fetch('roads://localhost/floor.bin', { cache: 'no-store' })).arrayBuffer();
      floor.push(now() - t0);
      if (buf.byteLength !== 10 * 1024 * 1024) throw new Error('floor size ' + buf.byteLength);
    }
    print(`floor: a 10 MB static resource from the page's scheme, arrayBuffer(): ${fmt(median(floor))} ms`);
    for (const size of SIZES) {
      print(`answer: ${size === "text" ? "one string of 10 MB of note prose" : "records, about " + size + " MB"} (native -> page)     total    native serialise   wait in page   page decode+parse`);
      for (const [name, road] of Object.entries(answers)) {
        try { await road(size); } catch (e) { print(`  ${name.padEnd(22)} failed: ${e}`); continue; }  // warm
        const rows = [];
        for (let i = 0; i < RUNS; i++) rows.push({ ...(await road(size)), ...(await native()) });
        const m = (k) => median(rows.map((r) => r[k]));
        const sizes = rows[0].packed
          ? `; packed ${(rows[0].packedBytes / 1e6).toFixed(2)} of ${(rows[0].textBytes / 1e6).toFixed(2)} MB, ratio ${(rows[0].packedBytes / rows[0].textBytes).toFixed(3)}, packing ${fmt(m('pack'))} ms of the native part`
          : '';
        print(`  ${name.padEnd(22)} ${fmt(m('total'))} ms ${fmt(m('serialise') + (rows[0].packed ? m('pack') : 0))} ms     ${fmt(m('wait'))} ms      ${fmt(m('decode'))} ms   (${rows[0].n} records${sizes})`);
      }
    }
    for (const size of ARG_SIZES) {
      // The records the native side would send, as the page's JSON text.
      const r = await fetch('roads://localhost/answer/' + size, { method: 'POST', body: '{}' });
      const value = await r.json();
      const t = now();
      const text = JSON.stringify(value);
      const stringify = now() - t;
      print(`argument of ${(text.length / 1e6).toFixed(1)} M characters (page -> native; JSON.stringify in the page ${fmt(stringify)} ms)   total   native read   native parse`);
      for (const [name, road] of Object.entries(args)) {
        try { await road(text); } catch (e) { print(`  ${name.padEnd(22)} failed: ${e}`); continue; }
        const rows = [];
        for (let i = 0; i < RUNS; i++) rows.push({ ...(await road(text)), ...(await native()) });
        const m = (k) => median(rows.map((r) => r[k]));
        const sizes = rows[0].pagePackedBytes
          ? `; packed in the page ${fmt(m('pagePack'))} ms to ${(rows[0].pagePackedBytes / 1e6).toFixed(2)} MB, ratio ${(rows[0].pagePackedBytes / (new Blob([text]).size)).toFixed(3)}; native read includes unpacking`
          : '';
        print(`  ${name.padEnd(22)} ${fmt(m('total'))} ms ${fmt(m('read'))} ms ${fmt(m('parse'))} ms   (${rows[0].n} records${sizes})`);
      }
    }
  } catch (e) {
    print('error: ' + e);
  }
  post({ op: 'done' });
})();
</script></body></html>)HTML";
}  // namespace

int main(int argc, char** argv) {
  gtk_init(&argc, &argv);
  const char* runs = std::getenv("RUNS");
  page_text = kPageText;
  page_text.replace(page_text.find("%RUNS%"), 6, runs != nullptr ? runs : "7");
  // SIZES and ARG_SIZES cut the answers' and arguments' sizes to some of them, as a
  // comma-separated list such as "3,text" (empty: none).
  auto list_of = [](const char* env, const char* all) {
    const char* given = std::getenv(env);
    std::string in = given != nullptr ? given : all, out = "[";
    for (std::size_t at = 0; at < in.size();) {
      std::size_t end = in.find(',', at);
      if (end == std::string::npos) end = in.size();
      if (end > at) out += (out.size() > 1 ? ",'" : "'") + in.substr(at, end - at) + "'";
      at = end + 1;
    }
    return out + "]";
  };
  page_text.replace(page_text.find("%SIZES%"), 7, list_of("SIZES", "0.06,0.25,3,10,text"));
  page_text.replace(page_text.find("%ARG_SIZES%"), 11, list_of("ARG_SIZES", "3,10,text"));
  bench.small = records(3u << 20);
  bench.large = records(10u << 20);
  bench.floor.assign(10u << 20, 'x');
  bench.text = penrik::Json::array({prose(10u << 20)});

  WebKitWebContext* ctx = webkit_web_context_new_ephemeral();
  webkit_web_context_register_uri_scheme(
      ctx, "roads",
serve,
      nullptr, nullptr);
  WebKitSecurityManager* security = webkit_web_context_get_security_manager(ctx);
  webkit_security_manager_register_uri_scheme_as_secure(security, "roads");
  webkit_security_manager_register_uri_scheme_as_cors_enabled(security, "roads");
  WebKitUserContentManager* content = webkit_user_content_manager_new();
  webkit_user_content_manager_register_script_message_handler_with_reply(content, "roads", nullptr);
  g_signal_connect(content, "script-message-with-reply-received::roads", G_CALLBACK(on_message), nullptr);
  bench.view = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", ctx,
                                            "user-content-manager", content, nullptr));
  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_default_size(GTK_WINDOW(window), 800, 600);
  gtk_container_add(GTK_CONTAINER(window), GTK_WIDGET(bench.view));
  gtk_widget_show_all(window);
  webkit_web_view_load_uri(bench.view, "roads://localhost/index.html");
  g_timeout_add_seconds(600, [](gpointer) -> gboolean { std::fprintf(stderr, "timed out\n"); std::exit(1); }, nullptr);
  gtk_main();
  return 0;
}
