// The command bridge: calls of the page arrive as script messages with a reply. Values
// cross as JSON text both ways, in one string: the page parses an answer with one
// JSON.parse, objects keep the key order their writer gave them, and a large value is
// copied across in one piece instead of being rebuilt value by value. (Messages carry
// no ArrayBuffers on this engine: raw bytes cross as base64.)
#include <cstdio>
#include <optional>

#include "lib/task_pool.h"

#include "platform/gtk/headless/answer_once.h"
#include "platform/gtk/headless/bridge_wire.h"
#include "platform/gtk/headless/caller_check.h"
#include "platform/gtk/headless/permissions.h"
#include "platform/gtk/shell.h"

namespace penrik::platform {
namespace {

std::string js_string_of(JSCValue* obj, const char* key) {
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

JSCValue* js_text(JSCContext* js, const std::string& text) {
  GBytes* bytes = g_bytes_new_static(text.data(), text.size());
  JSCValue* out = jsc_value_new_string_from_bytes(js, bytes);
  g_bytes_unref(bytes);
  return out;
}

// The call's body from its text: raw bytes as base64, or the arguments' JSON text
// (none when it is not JSON).
std::optional<CallBody> decode_call_body(bool raw, const std::string& text) {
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
  std::lock_guard lock(listeners_mu_);
  listeners_.clear();
}

void Shell::handle_message(JSCValue* message, WebKitScriptMessageReply* reply) {
  JSCContext* js = jsc_value_get_context(message);
  g_object_ref(js);
  webkit_script_message_reply_ref(reply);
  Reply answer = answer_once([js, reply](Outcome outcome) {
    // The text is made where the answer was produced, off the main thread for tasks.
    std::string packet = wire_packet(wire_answer(outcome));
    on_main([js, reply, packet = std::move(packet)] {
      JSCValue* value = js_text(js, packet);
      webkit_script_message_reply_return_value(reply, value);
      g_object_unref(value);
      webkit_script_message_reply_unref(reply);
      g_object_unref(js);
    });
  });

  if (!jsc_value_is_object(message) || !caller_allowed(js_string_of(message, "t"))) {
    answer(Outcome::error(kCallerRefused));
    return;
  }
  std::string name = js_string_of(message, "c");
  JSCValue* b64 = jsc_value_object_get_property(message, "b");
  const bool raw = b64 != nullptr && jsc_value_is_string(b64);
  if (b64 != nullptr) g_object_unref(b64);
  std::string text = js_string_of(message, raw ? "b" : "a");

  // A command that runs off the main thread has its arguments decoded off it too: a
  // large argument (a session holding a 5 MB note) would otherwise hold up the
  // window's input while it is parsed. One decoder thread keeps the calls in the
  // order they came.
  const dispatch::CommandSpec* spec =
      dispatcher_ != nullptr && name.rfind("plugin:", 0) != 0 ? dispatcher_->find(name) : nullptr;
  if (spec != nullptr && spec->mode != dispatch::RunMode::Main) {
    static TaskPool decoder(1);
    decoder.post([this, name = std::move(name), raw, text = std::move(text), answer] {
      std::optional<CallBody> body = decode_call_body(raw, text);
      if (!body) {
        answer(Outcome::error("invalid args for command `" + name + "`: not JSON"));
        return;
      }
      if (!dispatcher_->invoke(name, std::move(*body), answer)) {
        answer(Outcome::error("Command " + name + " not found"));
      }
    });
    return;
  }
  std::optional<CallBody> body = decode_call_body(raw, text);
  if (!body) {
    answer(Outcome::error("invalid args for command `" + name + "`: not JSON"));
    return;
  }
  handle_call(name, std::move(*body), std::move(answer));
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
