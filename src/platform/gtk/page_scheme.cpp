// The page's own scheme, penrik-app://localhost: the page's files from memory, and
// calls whose bodies are too large for a script message (POST under /.bridge/).
#include <cstring>
#include <string>
#include <string_view>

#include "platform/gtk/headless/answer_once.h"
#include "platform/gtk/headless/bridge_wire.h"
#include "platform/gtk/headless/page_files.h"
#include "platform/gtk/scheme_response.h"
#include "platform/gtk/shell.h"

namespace penrik::platform {
namespace {

const char* mime_for(std::string_view path) {
  auto ends = [&](std::string_view s) {
    return path.size() >= s.size() && path.substr(path.size() - s.size()) == s;
  };
  if (ends(".html")) return "text/html";
  if (ends(".js") || ends(".mjs")) return "text/javascript";
  if (ends(".css")) return "text/css";
  if (ends(".json") || ends(".map")) return "application/json";
  if (ends(".woff2")) return "font/woff2";
  if (ends(".woff")) return "font/woff";
  if (ends(".ttf")) return "font/ttf";
  if (ends(".png")) return "image/png";
  if (ends(".webp")) return "image/webp";
  if (ends(".svg")) return "image/svg+xml";
  if (ends(".ico")) return "image/x-icon";
  if (ends(".txt") || ends(".md")) return "text/plain";
  if (ends(".wasm")) return "application/wasm";
  return "application/octet-stream";
}

// A stream over `text`, which it keeps without copying.
GInputStream* stream_of(std::string text, gint64& size) {
  size = static_cast<gint64>(text.size());
  auto* kept = new std::string(std::move(text));
  GBytes* bytes = g_bytes_new_with_free_func(kept->data(), kept->size(),
                                             [](gpointer p) { delete static_cast<std::string*>(p); },
                                             kept);
  GInputStream* stream = g_memory_input_stream_new_from_bytes(bytes);
  g_bytes_unref(bytes);
  return stream;
}

void finish_answer(WebKitURISchemeRequest* request, int status, const char* reason, bool ok,
                   std::string text) {
  gint64 size = 0;
  GInputStream* stream = stream_of(std::move(text), size);
  finish_scheme_request(request, status, reason, stream, size, "text/plain; charset=utf-8",
                        {{kBridgeOkHeader, ok ? "1" : "0"},
                         {"X-Content-Type-Options", "nosniff"},
                         {"Cache-Control", "no-store"}});
  g_object_unref(stream);
}

// The whole request body, or nothing when it cannot be read.
std::optional<std::string> body_of(WebKitURISchemeRequest* request) {
  GInputStream* in = webkit_uri_scheme_request_get_http_body(request);
  std::string out;
  if (in == nullptr) return out;
  std::optional<std::string> result;
  for (;;) {
    std::size_t used = out.size();
    out.resize(used + (1u << 20));
    gssize n = g_input_stream_read(in, out.data() + used, 1u << 20, nullptr, nullptr);
    if (n < 0) break;
    out.resize(used + static_cast<std::size_t>(n));
    if (n == 0) {
      result = std::move(out);
      break;
    }
  }
  g_object_unref(in);
  return result;
}

}  // namespace

void Shell::on_page_request_cb(WebKitURISchemeRequest* request, gpointer self) {
  static_cast<Shell*>(self)->serve_page(request);
}

void Shell::serve_page(WebKitURISchemeRequest* request) {
  std::string path = webkit_uri_scheme_request_get_path(request);
  if (path.rfind("/.bridge/", 0) == 0) {
    serve_bridge_body(request, path);
    return;
  }
  const char* method = webkit_uri_scheme_request_get_http_method(request);
  if (method != nullptr && std::strcmp(method, "GET") != 0 && std::strcmp(method, "HEAD") != 0) {
    finish_scheme_request(request, 405, "Method Not Allowed");
    return;
  }
  if (path.empty() || path == "/") path = "/index.html";
  const PageFile* file = page_files_.find(path);
  std::optional<std::string> content;
  if (file != nullptr) content = unpack_page_file(*file);
  if (!content) {
    finish_scheme_request(request, 404, "Not Found");
    return;
  }
  gint64 size = 0;
  GInputStream* stream = stream_of(std::move(*content), size);
  // Without the type in the headers, nosniff makes the web view drop the stylesheets.
  finish_scheme_request(request, 200, "OK", stream, size, mime_for(path),
                        {{"Content-Security-Policy", app_.config.content_security_policy},
                         {"X-Content-Type-Options", "nosniff"},
                         {"Cache-Control", "no-cache"}});
  g_object_unref(stream);
}

void Shell::serve_bridge_body(WebKitURISchemeRequest* request, const std::string& path) {
  const char* method = webkit_uri_scheme_request_get_http_method(request);
  SoupMessageHeaders* headers = webkit_uri_scheme_request_get_http_headers(request);
  const char* origin = headers != nullptr ? soup_message_headers_get_one(headers, "Origin") : nullptr;
  const char* token =
      headers != nullptr ? soup_message_headers_get_one(headers, kBridgeTokenHeader) : nullptr;
  // A script's POST only: the token rides in a header, which neither a form nor an
  // element can set, and which a frame of another origin (or a sandboxed one) can only
  // send after a preflight that this scheme refuses; such requests also name their
  // origin, while the page's own requests come without one.
  if (method == nullptr || std::strcmp(method, "POST") != 0 ||
      webkit_uri_scheme_request_get_web_view(request) != view_ ||
      !caller_allowed(token != nullptr ? token : "", true, origin)) {
    finish_answer(request, 403, "Forbidden", false, kCallerRefused);
    return;
  }

  if (path.rfind(kBridgeAnswerPath, 0) == 0) {
    auto it = big_answers_.find(path.substr(std::strlen(kBridgeAnswerPath)));
    if (it == big_answers_.end()) {
      finish_answer(request, 404, "Not Found", false, "The answer is no longer available");
      return;
    }
    auto [ok, text] = std::move(it->second);
    big_answers_.erase(it);
    finish_answer(request, 200, "OK", ok, std::move(text));
    return;
  }
  if (path != kBridgeCallPath) {
    finish_answer(request, 404, "Not Found", false, "Not Found");
    return;
  }

  const char* name_header = soup_message_headers_get_one(headers, "X-Penrik-Command");
  std::string name = name_header != nullptr ? name_header : "";
  g_object_ref(request);
  std::uint64_t generation = page_generation_;
  Reply answer = answer_once([this, request, generation](Outcome outcome) {
    WireAnswer wire = wire_answer(outcome);
    on_main([this, request, generation, wire = std::move(wire)]() mutable {
      if (generation == page_generation_) {
        finish_answer(request, 200, "OK", wire.ok, std::move(wire.text));
      } else {
        finish_answer(request, 410, "Gone", false, "The page was loaded again");
      }
      g_object_unref(request);
    });
  });

  auto body = body_of(request);
  if (!body) {
    answer(Outcome::error("The call's body could not be read"));
    return;
  }
  const char* type = soup_message_headers_get_one(headers, "Content-Type");
  if (type != nullptr && std::strncmp(type, "application/octet-stream", 24) == 0) {
    handle_call(name, Bytes(body->begin(), body->end()), std::move(answer));
    return;
  }
  Json args = body->empty() ? Json::object() : Json::parse(*body, nullptr, false);
  if (args.is_discarded()) {
    answer(Outcome::error("invalid args for command `" + name + "`: not JSON"));
    return;
  }
  handle_call(name, std::move(args), std::move(answer));
}

}  // namespace penrik::platform
