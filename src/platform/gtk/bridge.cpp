// The command bridge: calls of the page arrive as script messages (small ones) or as
// requests of the page's scheme (large bodies, see page_scheme.cpp); both pass the
// same caller check. Values cross as JSON text in both directions, so objects keep
// the key order the writer gave them and a large value costs one parse.
#include <cstdio>
#include <cstring>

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

}  // namespace

gboolean Shell::on_message_cb(WebKitUserContentManager*, JSCValue* message,
                              WebKitScriptMessageReply* reply, gpointer self) {
  static_cast<Shell*>(self)->handle_message(message, reply);
  return TRUE;
}

bool Shell::caller_allowed(std::string_view token_given, bool through_scheme,
                           const char* origin) const {
  const char* page_uri = view_ != nullptr ? webkit_web_view_get_uri(view_) : nullptr;
  return platform::caller_allowed(
      CallerFacts{page_uri != nullptr ? page_uri : "", token_given, through_scheme, origin},
      token_);
}

void Shell::forget_page_state() {
  big_answers_.clear();
  ++page_generation_;
  std::lock_guard lock(listeners_mu_);
  listeners_.clear();
}

void Shell::handle_message(JSCValue* message, WebKitScriptMessageReply* reply) {
  JSCContext* js = jsc_value_get_context(message);
  g_object_ref(js);
  webkit_script_message_reply_ref(reply);
  std::uint64_t generation = page_generation_;
  Reply answer = answer_once([this, js, reply, generation](Outcome outcome) {
    // The text is made where the answer was produced, off the main thread for tasks.
    WireAnswer wire = wire_answer(outcome);
    on_main([this, js, reply, generation, wire = std::move(wire)]() mutable {
      std::string packet;
      if (wire.text.size() <= kInlineAnswerMax || generation != page_generation_) {
        packet = wire_packet(wire);
      } else {
        // Too large for the message: the page fetches it through its scheme.
        std::string ticket = random_secret();
        big_answers_[ticket] = {wire.ok, std::move(wire.text)};
        packet = "t" + ticket;
      }
      JSCValue* value = js_text(js, packet);
      webkit_script_message_reply_return_value(reply, value);
      g_object_unref(value);
      webkit_script_message_reply_unref(reply);
      g_object_unref(js);
    });
  });

  if (!jsc_value_is_object(message) || !caller_allowed(js_string_of(message, "t"), false, nullptr)) {
    answer(Outcome::error(kCallerRefused));
    return;
  }
  std::string name = js_string_of(message, "c");
  Json args = Json::object();
  std::string text = js_string_of(message, "a");
  if (!text.empty()) {
    args = Json::parse(text, nullptr, false);
    if (args.is_discarded()) {
      answer(Outcome::error("invalid args for command `" + name + "`: not JSON"));
      return;
    }
  }
  handle_call(name, std::move(args), std::move(answer));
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
