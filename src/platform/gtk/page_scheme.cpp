// The page's own scheme, penrik-app://localhost: the page's files from memory, and
// the calls the page posts with large bodies (bridge.cpp).
#include <cstring>
#include <string>
#include <string_view>

#include "platform/gtk/headless/page_files.h"
#include "platform/gtk/headless/start_marks.h"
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
  GBytes* bytes = g_bytes_new_with_free_func(
      kept->data(), kept->size(), [](gpointer p) { delete static_cast<std::string*>(p); }, kept);
  GInputStream* stream = g_memory_input_stream_new_from_bytes(bytes);
  g_bytes_unref(bytes);
  return stream;
}

// The diagram renderer's document runs the draw.io viewer, which needs inline script
// and eval. It carries its own policy in a meta element; the header keeps it in a
// sandbox of scripts alone wherever it is loaded, so it never has the page's origin.
constexpr std::string_view kRendererDocument = "/diagram-renderer.html";
constexpr const char* kRendererHeaderPolicy = "sandbox allow-scripts";

}  // namespace

void Shell::on_page_request_cb(WebKitURISchemeRequest* request, gpointer self) {
  static_cast<Shell*>(self)->serve_page(request);
}

void Shell::serve_page(WebKitURISchemeRequest* request) {
  std::string path = webkit_uri_scheme_request_get_path(request);
  if (path.rfind("/.bridge/", 0) == 0) {
    serve_bridge_call(request);
    return;
  }
  const char* method = webkit_uri_scheme_request_get_http_method(request);
  if (method != nullptr && std::strcmp(method, "GET") != 0 && std::strcmp(method, "HEAD") != 0) {
    finish_scheme_request(request, 405, "Method Not Allowed");
    return;
  }
  if (path.empty() || path == "/") path = "/index.html";
  if (trace_ready_) start_mark(("asked " + path).c_str());
  std::optional<std::string> content = first_load_.take(path);
  if (!content) {
    const PageFile* file = page_files_.find(path);
    if (file != nullptr) content = unpack_page_file(*file);
  }
  if (!content) {
    finish_scheme_request(request, 404, "Not Found");
    return;
  }
  send_page_file(request, path, std::move(*content));
  if (trace_ready_) start_mark(("served " + path).c_str());
}

void Shell::send_page_file(WebKitURISchemeRequest* request, const std::string& path,
                           std::string content) {
  gint64 size = 0;
  GInputStream* stream = stream_of(std::move(content), size);
  // Without the type in the headers, nosniff makes the web view drop the stylesheets.
  const std::string& policy = path == kRendererDocument ? std::string(kRendererHeaderPolicy)
                                                       : app_.config.content_security_policy;
  finish_scheme_request(request, 200, "OK", stream, size, mime_for(path),
                        {{"Content-Security-Policy", policy},
                         {"X-Content-Type-Options", "nosniff"},
                         {"Cache-Control", "no-cache"}});
  g_object_unref(stream);
}

}  // namespace penrik::platform
