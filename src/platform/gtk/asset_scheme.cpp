// The asset scheme through which the page loads local files (pictures in notes) by
// path: penrik-asset://localhost/<the absolute path, percent-encoded>?k=<key>. Every
// path may be served, to the program's own page only: a request that carries another
// origin is refused, one without an origin (an <img>) needs this run's key, and
// answers name the page's origin alone as allowed to read them. Files are opened off
// the main thread: a slow disk or a dead network mount never stalls the window.
#include <fmt/format.h>

#include <cstring>
#include <string>

#include "config/app_config.h"
#include "platform/gio/block_stream.h"
#include "platform/gio/open_stream.h"
#include "platform/gtk/headless/caller_check.h"
#include "platform/gtk/ops.h"
#include "platform/gtk/scheme_response.h"

namespace penrik::platform {
namespace {

const std::string& own_origin() {
  static const std::string origin(config::kPageOrigin);
  return origin;
}

// A failed answer; the page may read its status (a missing picture), others may not.
void finish_with_status(WebKitURISchemeRequest* request, int status, const char* reason,
                        bool page_may_read = true) {
  if (page_may_read) {
    finish_scheme_request(request, status, reason, nullptr, 0, nullptr,
                          {{"Access-Control-Allow-Origin", own_origin()}, {"Vary", "Origin"}});
  } else {
    finish_scheme_request(request, status, reason);
  }
}

// The file path a request names, or nothing. Both an encoded path ("/%2Fhome%2Fa.png")
// and a plain one ("/home/a.png") are understood.
std::optional<std::string> file_path_of(WebKitURISchemeRequest* request) {
  const char* raw = webkit_uri_scheme_request_get_path(request);
  if (raw == nullptr) return std::nullopt;
  gchar* decoded = g_uri_unescape_string(raw, nullptr);  // refuses an encoded NUL
  if (decoded == nullptr) return std::nullopt;
  std::string path(decoded);
  g_free(decoded);
  while (path.size() >= 2 && path[0] == '/' && path[1] == '/') path.erase(0, 1);
  if (path.empty() || path[0] != '/' || path == "/") return std::nullopt;
  return path;
}

std::string content_type_of(const std::string& path) {
  gboolean uncertain = FALSE;
  gchar* type = g_content_type_guess(path.c_str(), nullptr, 0, &uncertain);
  gchar* mime = type != nullptr ? g_content_type_get_mime_type(type) : nullptr;
  std::string out = mime != nullptr ? mime : "application/octet-stream";
  g_free(mime);
  g_free(type);
  return out;
}

// The file is read in blocks on a worker thread, and WebKit's small reads are answered
// from the block without a thread hop each. WebKit sends every read to the page in a
// message of its own; one of over 4 KB goes through a shared-memory file that both
// processes create, map and unmap, far dearer than the bytes it carries, while a piece
// that fits in 4 KB with the message's header travels in the message itself. The page
// then pays for each piece received in a way that grows with the pieces already
// received, so a large file goes in WebKit's own read size: in small pieces 35 MB reads
// in two thirds of the time or less, 60 MB in the same time, 300 MB nearly three times
// slower.
constexpr gsize kReadBlock = 256 * 1024;
constexpr gsize kSmallPiece = 3840;
constexpr gsize kLargePiece = 8192;
constexpr goffset kSmallPiecesUpTo = goffset{48} << 20;

gsize piece_for(goffset size) { return size <= kSmallPiecesUpTo ? kSmallPiece : kLargePiece; }

void answer_opened(WebKitURISchemeRequest* request, const std::string& path,
                   GFileInputStream* stream, goffset size) {
  if (stream == nullptr) {
    finish_with_status(request, 404, "Not Found");
    return;
  }
  // The file is streamed, never held whole in memory; a document loaded from here
  // runs nothing.
  std::string type = content_type_of(path);
  GInputStream* body = block_stream_new(G_INPUT_STREAM(stream), kReadBlock, piece_for(size));
  finish_scheme_request(request, 200, "OK", body, size, type.c_str(),
                        {{"Access-Control-Allow-Origin", own_origin()},
                         {"Vary", "Origin"},
                         {"X-Content-Type-Options", "nosniff"},
                         {"Content-Security-Policy", "sandbox"},
                         {"Cache-Control", "no-cache"}});
  g_object_unref(body);
}

void serve_asset(WebKitURISchemeRequest* request, gpointer key) {
  SoupMessageHeaders* req_headers = webkit_uri_scheme_request_get_http_headers(request);
  const char* origin =
      req_headers != nullptr ? soup_message_headers_get_one(req_headers, "Origin") : nullptr;
  GUri* uri = g_uri_parse(webkit_uri_scheme_request_get_uri(request), G_URI_FLAGS_ENCODED, nullptr);
  const char* query = uri != nullptr ? g_uri_get_query(uri) : nullptr;
  AssetAccess access =
      asset_access(origin, query != nullptr ? query : "", *static_cast<const std::string*>(key));
  if (uri != nullptr) g_uri_unref(uri);
  if (access != AssetAccess::allowed) {
    finish_with_status(request, 403, "Forbidden", false);
    return;
  }
  const char* method = webkit_uri_scheme_request_get_http_method(request);
  if (method != nullptr && std::strcmp(method, "GET") != 0) {
    finish_with_status(request, 405, "Method Not Allowed");
    return;
  }
  auto path = file_path_of(request);
  if (!path) {
    finish_with_status(request, 400, "Bad Request");
    return;
  }
  g_object_ref(request);
  gio::open_for_stream(*path, [request, path = *path](GFileInputStream* stream, goffset size) {
    answer_opened(request, path, stream, size);
    g_object_unref(request);
  });
}

}  // namespace

void register_asset_scheme(WebKitWebContext* context, const std::string& key) {
  const std::string scheme(config::kAssetScheme);
  webkit_web_context_register_uri_scheme(context, scheme.c_str(), serve_asset, new std::string(key),
                                         [](gpointer p) { delete static_cast<std::string*>(p); });
  WebKitSecurityManager* security = webkit_web_context_get_security_manager(context);
  webkit_security_manager_register_uri_scheme_as_secure(security, scheme.c_str());
  webkit_security_manager_register_uri_scheme_as_cors_enabled(security, scheme.c_str());
}

}  // namespace penrik::platform
