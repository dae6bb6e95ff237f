// The command bridge. Small calls of the page arrive as script messages with a reply;
// calls with large arguments (long strings raw beside them) or raw bytes as POSTs to
// the page's own scheme (see bridge_wire.h). Both roads pass the same caller check and
// answer the same way: a packet of text in the call's own reply; a posted call's large
// value is held here and taken by the page with a message, as the text of that
// message's reply.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <memory>
#include <optional>
#include <vector>

#include "lib/fill_ahead.h"
#include "lib/task_pool.h"

#include "platform/gtk/headless/answer_once.h"
#include "platform/gtk/headless/bridge_wire.h"
#include "platform/gtk/headless/caller_check.h"
#include "platform/gtk/headless/start_marks.h"
#include "platform/gtk/headless/permissions.h"
#include "platform/gtk/scheme_response.h"
#include "platform/gtk/shell.h"

namespace penrik::platform {
namespace {

// The text of `key` of a message, or nothing when it holds no string.
std::optional<std::string> js_string_if(JSCValue* obj, const char* key) {
  JSCValue* v = jsc_value_object_get_property(obj, key);
  std::optional<std::string> out;
  if (v != nullptr && jsc_value_is_string(v)) {
    GBytes* bytes = jsc_value_to_string_as_bytes(v);
    gsize size = 0;
    const char* data = static_cast<const char*>(g_bytes_get_data(bytes, &size));
    out.emplace(data != nullptr ? data : "", size);
    g_bytes_unref(bytes);
  }
  if (v != nullptr) g_object_unref(v);
  return out;
}

// The text of `key` of a message; empty when it holds no string.
std::string js_string_of(JSCValue* obj, const char* key) {
  return js_string_if(obj, key).value_or(std::string());
}

// The call's body: raw bytes (sent as base64 text), or the arguments' JSON text (none
// when it is not JSON).
std::optional<CallBody> decode_call_body(bool raw, std::string text) {
  if (raw) {
    gsize size = 0;
    guchar* bytes = g_base64_decode(text.c_str(), &size);
    Bytes body(bytes, bytes + size);
    g_free(bytes);
    return CallBody(std::move(body));
  }
  Json args = text.empty() ? Json::object() : Json::parse(text, nullptr, false);
  if (args.is_discarded()) return std::nullopt;
  return CallBody(std::move(args));
}

// The most a body's stated size makes room for ahead of its bytes.
constexpr std::size_t kMostForeseen = std::size_t{1} << 30;
// Room made past a body's stated size: a call's last long string keeps the body's
// buffer, and an answer that hands that string back writes what goes before it in
// front of it there (wire_answer), which this leaves room for.
constexpr std::size_t kRoomToAnswer = 4096;

// The whole of a request body, or nothing when it cannot be read: as text, or as the
// raw bytes of a bytes call (read straight into the call's own buffer, no copy after).
// `foreseen` is the size the call says its body has (0 when it says none): room for it
// is made at once, instead of the buffer being copied on as it grows (fresh memory is
// slow to fill, and a 10 MB body grown that way touched three times as much), and each
// stretch of it is readied just before it is read into (fill_ahead).
template <class Buffer>
std::optional<Buffer> read_body(GInputStream* in, std::size_t foreseen) {
  Buffer out;
  if (in == nullptr) return out;
  // Where the stream itself tells how much is left, that is the size room is made for.
  if (G_IS_SEEKABLE(in) && g_seekable_can_seek(G_SEEKABLE(in))) {
    GSeekable* seekable = G_SEEKABLE(in);
    const goffset at = g_seekable_tell(seekable);
    if (g_seekable_seek(seekable, 0, G_SEEK_END, nullptr, nullptr)) {
      const goffset end = g_seekable_tell(seekable);
      if (!g_seekable_seek(seekable, at, G_SEEK_SET, nullptr, nullptr)) return std::nullopt;
      foreseen = end > at ? static_cast<std::size_t>(end - at) : 0;
    }
  }
  if (foreseen > 0) out.reserve(std::min(foreseen, kMostForeseen) + kRoomToAnswer);
  // The rest, if any (all of the body when its size is not known), into the room there
  // is; once that is full, a probe for more before the buffer grows.
  constexpr std::size_t kChunk = 1u << 20;
  constexpr std::size_t kMostAtOnce = std::size_t{16} << 20;
  char probe[4096];
  for (;;) {
    std::size_t used = out.size();
    if (out.capacity() == used) {
      const gssize n = g_input_stream_read(in, probe, sizeof probe, nullptr, nullptr);
      if (n < 0) return std::nullopt;
      if (n == 0) return out;
      out.insert(out.end(), probe, probe + n);
      used = out.size();
      if (out.capacity() - used < kChunk) out.reserve(std::max(used + kChunk, 2 * used));
    }
    const std::size_t room = std::min(out.capacity() - used, kMostAtOnce);
    fill_ahead(out.data() + used, room);
    out.resize(used + room);
    gsize got = 0;
    const bool read = g_input_stream_read_all(in, out.data() + used, room, &got, nullptr, nullptr);
    out.resize(used + got);
    if (!read) return std::nullopt;
    if (got < room) return out;
  }
}

// Notes when a call's body is handed its arguments (the caller's thread; the body's
// answer comes after).
void note_body_start(const std::shared_ptr<AnswerTiming>& timing) {
  if (timing == nullptr) return;
  timing->body_start = AnswerTiming::Clock::now();
  timing->args_ms = std::chrono::duration<double, std::milli>(timing->body_start - timing->start).count();
}

// One thread decodes the arguments of calls that run off the main thread, in the
// order they came: a large argument (a session holding a 5 MB note) would otherwise
// hold up the window's input while it is read and parsed.
TaskPool& decoder() {
  static TaskPool pool(1);
  return pool;
}

// The threads that write a long list's pieces while its body makes the next ones.
TaskPool& piece_writers() {
  static TaskPool pool(4);
  return pool;
}

// The wire form of an answer: its packet, after kReplyPacketMark for a message's reply
// (as text fit for an error reply, which then needs no copy). A posted call's large
// value is made the same way and held for the page to take by message (`held`): the
// engine carries a reply's text faster than a response body, packed or not (10 MB of
// note prose in a bare view: 505 against 1,177 ms packed and 1,296 as a body's text),
// and it needs no packing here nor unpacking in the page.
WireAnswer wire_form(Outcome outcome, AnswerTiming& timing, bool posted) {
  const auto at = AnswerTiming::Clock::now();
  // A value's text ("v", or "n" for a piece) is the JSON writer's, always UTF-8 with
  // no NUL byte (text that is not UTF-8 is written with replacement characters, a NUL
  // as an escape), and so are the raw strings of an "r" packet (only such cross raw):
  // only a rejection's text, which comes from anywhere, is looked at.
  auto fit = [](std::string& packet) {
    const std::string_view after_mark = std::string_view(packet).substr(1);
    if (after_mark.empty() || after_mark[0] == 'v' || after_mark[0] == 'n' || after_mark[0] == 'r') return;
    if (!fits_reply(after_mark)) packet = reply_text(after_mark);
  };
  WireAnswer wire;
  if (posted) {
    std::string packet = wire_answer(std::move(outcome), kReplyPacketMark);
    const std::string_view after_mark = std::string_view(packet).substr(1);
    wire.held = after_mark.size() > kHoldFrom && (after_mark[0] == 'v' || after_mark[0] == 'r');
    if (wire.held) {
      fit(packet);
    } else {
      packet.erase(0, 1);
    }
    wire.bytes = std::move(packet);
  } else {
    // A long list crosses in pieces, each one reply the page reads in a task of its own.
    std::vector<std::string> packets = wire_packets(outcome, kReplyPacketMark);
    for (auto& packet : packets) fit(packet);
    if (packets.size() > 1) {
      wire.pieces = std::move(packets);
    } else {
      wire.bytes = std::move(packets.front());
    }
  }
  timing.write_ms = AnswerTiming::since(at);
  return wire;
}

// Answers a posted call with `body` (a packet), which the response keeps without a copy.
void finish_with(WebKitURISchemeRequest* request, int status, WireAnswer body) {
  auto* kept = new std::string(std::move(body.bytes));
  const auto size = static_cast<gint64>(kept->size());
  GBytes* bytes = g_bytes_new_with_free_func(
      kept->data(), kept->size(), [](gpointer p) { delete static_cast<std::string*>(p); }, kept);
  GInputStream* stream = g_memory_input_stream_new_from_bytes(bytes);
  g_bytes_unref(bytes);
  std::vector<SchemeHeader> headers = {{"X-Content-Type-Options", "nosniff"},
                                       {"Cache-Control", "no-store"}};
  if (!body.timing.empty()) headers.push_back({"Server-Timing", std::move(body.timing)});
  finish_scheme_request(request, status, status == 200 ? "OK" : "Forbidden", stream, size,
                        "text/plain; charset=utf-8", headers);
  g_object_unref(stream);
}

void finish_with_packet(WebKitURISchemeRequest* request, int status, std::string packet) {
  finish_with(request, status, WireAnswer{std::move(packet), false, {}});
}

}  // namespace

gboolean Shell::on_message_cb(WebKitUserContentManager*, JSCValue* message,
                              WebKitScriptMessageReply* reply, gpointer self) {
  static_cast<Shell*>(self)->handle_message(message, reply);
  return TRUE;
}

bool Shell::caller_allowed(std::string_view token_given) const {
  const char* page_uri = view_ != nullptr ? webkit_web_view_get_uri(view_) : nullptr;
  return platform::caller_allowed(page_uri != nullptr ? page_uri : "", token_given, token_);
}

void Shell::forget_page_state() {
  {
    std::lock_guard lock(listeners_mu_);
    listeners_.clear();
  }
  ++page_generation_;
  held_.clear();
}

std::string Shell::hold_answer(std::uint64_t page, std::vector<std::string> packets) {
  // The answer of a page that is gone is not held: nothing can take it (no answer is
  // ever held under "0").
  if (page != page_generation_) return "0";
  return held_.hold(std::move(packets));
}

Reply Shell::answer_channel(std::function<void(WireAnswer)> deliver, bool posted,
                            std::shared_ptr<AnswerTiming> timing) {
  return answer_once([deliver = std::move(deliver), posted, timing](Outcome outcome) {
    AnswerTiming spent;
    AnswerTiming& t = timing != nullptr ? *timing : spent;
    if (t.body_start != AnswerTiming::Clock::time_point{}) t.body_ms = AnswerTiming::since(t.body_start);
    // The text is made where the answer was produced, off the main thread for tasks,
    // and moved on from there without another copy.
    auto answer = std::make_shared<WireAnswer>(wire_form(std::move(outcome), t, posted));
    const auto ready = AnswerTiming::Clock::now();
    on_main([deliver, answer, timing, ready] {
      if (timing != nullptr) {
        timing->main_ms = AnswerTiming::since(ready);
        answer->timing = server_timing(*timing);
      }
      deliver(std::move(*answer));
    });
  });
}

std::pair<Reply, dispatch::ListSink> Shell::list_pieces(std::function<void(WireAnswer)> deliver,
                                                         Reply whole) {
  struct Stream {
    std::size_t handed = 0;    // counted by the body, one batch after the other
    std::uint64_t ticket = 0;  // main thread: none while the pieces have nowhere to go
  };
  auto stream = std::make_shared<Stream>();
  dispatch::ListSink items = [this, stream, deliver, page = page_generation_](Json::array_t batch) {
    const std::size_t index = stream->handed++;
    if (index == 0) {
      on_main([this, stream, deliver, page] {
        if (page != page_generation_) {
          deliver(WireAnswer{reply_text(std::string("e") + kAnswerNotHeld), false, {}, {}});
          return;
        }
        stream->ticket = held_.open();
        deliver(WireAnswer{std::string(kReplyPacketMark) + "p" + std::to_string(stream->ticket), false, {}, {}});
      });
    }
    // Written beside the body, which goes on with the next batch; the pieces may come
    // to the main thread out of order, and are handed over in order.
    auto kept = std::make_shared<Json::array_t>(std::move(batch));
    piece_writers().post([this, stream, index, kept] {
      auto packet = std::make_shared<std::string>(wire_piece(*kept, kReplyPacketMark));
      Json::array_t().swap(*kept);
      on_main([this, stream, index, packet] {
        if (stream->ticket != 0) held_.put(stream->ticket, index, std::move(*packet), false);
      });
    });
  };
  Reply answer = answer_once([this, stream, whole](Outcome outcome) {
    if (stream->handed == 0) return whole(std::move(outcome));
    // The list's order, or the rejection in place of the rest.
    auto packet = std::make_shared<std::string>(wire_order(outcome));
    on_main([this, stream, packet, index = stream->handed] {
      if (stream->ticket != 0) held_.put(stream->ticket, index, std::move(*packet), true);
    });
  });
  return {std::move(answer), std::move(items)};
}

void Shell::handle_message(JSCValue* message, WebKitScriptMessageReply* reply) {
  webkit_script_message_reply_ref(reply);
  const bool object = jsc_value_is_object(message);
  std::string name = object ? js_string_of(message, "c") : std::string();
  std::string traced = trace_ready_ ? name : std::string();
  if (!traced.empty()) start_mark(("message " + traced).c_str());
  auto deliver = [this, reply, page = page_generation_, traced = std::move(traced)](WireAnswer wire) {
    // An answer in pieces is held; the reply names where the page takes them.
    if (!wire.pieces.empty()) {
      wire.bytes = std::string(kReplyPacketMark) + "p" + hold_answer(page, std::move(wire.pieces));
    }
    // Always as an error reply's text after the mark (made fit for it off this
    // thread, see wire_form), never as a script value: the engine keeps the text of
    // such a reply to itself, while a string value made in the message's context was
    // now and then released twice by it, which corrupted its heap and stopped the
    // program later on its clean-up thread. A large answer crosses this way unpacked:
    // the engine carries the text faster than a string value (3 MB in a bare view: 123
    // against 168 ms at rest, 88 against 291 under load), and with far less work than
    // packing it for a fetch: about as fast at rest (119 ms), three times faster under
    // load (247 to 278).
    webkit_script_message_reply_return_error_message(reply, wire.bytes.c_str());
    webkit_script_message_reply_unref(reply);
    if (!traced.empty()) start_mark(("answered " + traced).c_str());
  };
  Reply answer = answer_channel(deliver, /*posted=*/false);

  if (!object || !caller_allowed(js_string_of(message, "t"))) {
    answer(Outcome::error(kCallerRefused));
    return;
  }
  if (auto given_up = js_string_if(message, "x")) {
    // The page gave a call up: what is held of its answer goes now.
    held_.drop(*given_up);
    answer(Outcome::value());
    return;
  }
  if (auto ticket = js_string_if(message, "k")) {
    // The page takes a posted call's large answer, or the next piece of an answer
    // (once it is made).
    held_.take(*ticket, [answer, deliver](std::optional<std::string> held) {
      if (!held) return answer(Outcome::error(kAnswerNotHeld));
      deliver(WireAnswer{std::move(*held), false, {}, {}});
    });
    return;
  }
  std::optional<std::string> b64 = js_string_if(message, "b");
  const bool raw = b64.has_value();
  std::string args = raw ? std::move(*b64) : js_string_of(message, "a");
  if (runs_off_main(name)) {
    auto [streamed, items] = list_pieces(deliver, answer);
    dispatch_call(std::move(name), raw, std::move(args), std::move(streamed), false, nullptr,
                  std::move(items));
    return;
  }
  dispatch_call(std::move(name), raw, std::move(args), std::move(answer));
}

void Shell::serve_bridge_call(WebKitURISchemeRequest* request) {
  SoupMessageHeaders* headers = webkit_uri_scheme_request_get_http_headers(request);
  auto header = [headers](const char* name) -> const char* {
    return headers != nullptr ? soup_message_headers_get_one(headers, name) : nullptr;
  };
  const char* method = webkit_uri_scheme_request_get_http_method(request);
  const char* page_uri = view_ != nullptr ? webkit_web_view_get_uri(view_) : nullptr;
  const char* token = header(kBridgeTokenHeader);
  const SchemeCall call{method != nullptr ? method : "", header("Origin"),
                        view_ != nullptr && webkit_uri_scheme_request_get_web_view(request) == view_,
                        page_uri != nullptr ? page_uri : "", token != nullptr ? token : ""};
  const std::string_view path = webkit_uri_scheme_request_get_path(request);
  if (path != kBridgeCallPath || !scheme_caller_allowed(call, token_)) {
    finish_with_packet(request, 403, wire_answer(Outcome::error(kCallerRefused)));
    return;
  }
  const char* name = header(kBridgeCommandHeader);
  const char* type = header("Content-Type");
  const bool raw = type != nullptr && std::strncmp(type, "application/octet-stream", 24) == 0;
  const char* parts_header = header(kBridgePartsHeader);
  const bool in_parts = type != nullptr && std::strcmp(type, kBridgePartsType) == 0;

  g_object_ref(request);
  auto timing = std::make_shared<AnswerTiming>();
  Reply answer = answer_channel(
      [this, request, page = page_generation_](WireAnswer wire) {
        if (wire.held) {
          // The response names where the page takes the text: "t" and its ticket.
          std::vector<std::string> packets;
          packets.push_back(std::move(wire.bytes));
          wire.bytes = "t" + hold_answer(page, std::move(packets));
          wire.held = false;
        }
        finish_with(request, 200, std::move(wire));
        g_object_unref(request);
      },
      /*posted=*/true, timing);
  GInputStream* body = webkit_uri_scheme_request_get_http_body(request);
  // The body's size as the call states it: the sum of its parts, or its length header.
  std::size_t stated = 0;
  if (in_parts && parts_header != nullptr) {
    if (auto sizes = part_lengths(parts_header)) {
      for (const std::size_t n : *sizes) stated = n > kMostForeseen - stated ? kMostForeseen : stated + n;
    }
  } else if (headers != nullptr) {
    stated = static_cast<std::size_t>(std::max<goffset>(0, soup_message_headers_get_content_length(headers)));
  }
  decoder().post([this, body, raw, in_parts, stated, parts = std::string(parts_header != nullptr ? parts_header : ""),
                   name = std::string(name != nullptr ? name : ""), answer, timing] {
    auto unreadable = [&answer] { answer(Outcome::error("The call's body could not be read")); };
    if (raw) {
      std::optional<Bytes> bytes = read_body<Bytes>(body, stated);
      if (body != nullptr) g_object_unref(body);
      if (!bytes) return unreadable();
      run_decoded(name, CallBody(std::move(*bytes)), answer, timing);
      return;
    }
    const auto reading = AnswerTiming::Clock::now();
    std::optional<std::string> text = read_body<std::string>(body, stated);
    if (body != nullptr) g_object_unref(body);
    timing->read_ms = AnswerTiming::since(reading);
    if (!text) return unreadable();
    if (in_parts) {
      const auto decoding = AnswerTiming::Clock::now();
      Outcome args = join_parts(std::move(*text), parts);
      timing->decode_ms = AnswerTiming::since(decoding);
      if (!args.ok()) return answer(Outcome::error("invalid args for command `" + name + "`: " + args.message()));
      run_decoded(name, CallBody(std::move(args.json())), answer, timing);
      return;
    }
    dispatch_call(name, /*raw=*/false, std::move(*text), answer, /*on_decoder=*/true, timing);
  });
}

bool Shell::runs_off_main(const std::string& name) const {
  const dispatch::CommandSpec* spec =
      dispatcher_ != nullptr && name.rfind("plugin:", 0) != 0 ? dispatcher_->find(name) : nullptr;
  return spec != nullptr && spec->mode != dispatch::RunMode::Main;
}

void Shell::dispatch_call(std::string name, bool raw, std::string text, Reply answer,
                          bool on_decoder, std::shared_ptr<AnswerTiming> timing,
                          dispatch::ListSink items) {
  // A command that runs off the main thread has its arguments decoded off it too.
  const bool off_main = runs_off_main(name);
  auto decode = [this, name, raw, answer, timing, items](std::string text) {
    const auto decoding = AnswerTiming::Clock::now();
    std::optional<CallBody> body = decode_call_body(raw, std::move(text));
    if (timing != nullptr) timing->decode_ms = AnswerTiming::since(decoding);
    if (!body) {
      answer(Outcome::error("invalid args for command `" + name + "`: not JSON"));
      return;
    }
    run_decoded(name, std::move(*body), answer, timing, items);
  };
  if (on_decoder || off_main) {
    if (on_decoder) {
      decode(std::move(text));
    } else {
      decoder().post([decode, text = std::move(text)]() mutable { decode(std::move(text)); });
    }
    return;
  }
  std::optional<CallBody> body = decode_call_body(raw, std::move(text));
  if (!body) {
    answer(Outcome::error("invalid args for command `" + name + "`: not JSON"));
    return;
  }
  note_body_start(timing);
  handle_call(name, std::move(*body), std::move(answer));
}

void Shell::run_decoded(const std::string& name, CallBody body, Reply answer,
                        std::shared_ptr<AnswerTiming> timing, dispatch::ListSink items) {
  if (runs_off_main(name)) {
    note_body_start(timing);
    if (!dispatcher_->invoke(name, std::move(body), answer, std::move(items))) {
      answer(Outcome::error("Command " + name + " not found"));
    }
    return;
  }
  auto call = std::make_shared<CallBody>(std::move(body));
  on_main([this, name, call, answer, timing] {
    note_body_start(timing);
    handle_call(name, std::move(*call), answer);
  });
}

void Shell::handle_call(const std::string& name, CallBody body, Reply reply) {
  if (name.rfind("plugin:", 0) == 0) {
    // Shell operations: only what the permission table grants the main window.
    if (!permission_allows(app_.permissions, name, "main", true)) {
      reply(Outcome::error(name + " not allowed. The permission table does not grant it"));
      return;
    }
    auto it = ops_.find(name);
    if (it == ops_.end()) {
      reply(Outcome::error(name + " is not supported on this platform"));
      return;
    }
    const Json* args = std::get_if<Json>(&body);
    static const Json kEmpty = Json::object();
    it->second(args != nullptr && args->is_object() ? *args : kEmpty, std::move(reply));
    return;
  }
  if (trace_ready_ && (name == "take_pending_open" || name == "take_pending_capture")) {
    // Start-up measurements read this line; nothing else prints it.
    trace_ready_ = false;
    std::printf("penrik: page ready\n");
    std::fflush(stdout);
  }
  if (dispatcher_ == nullptr || !dispatcher_->invoke(name, std::move(body), reply)) {
    reply(Outcome::error("Command " + name + " not found"));
  }
}

}  // namespace penrik::platform
