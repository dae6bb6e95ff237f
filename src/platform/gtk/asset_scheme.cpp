// The asset scheme through which the page loads local files (pictures in notes) by
// path: penrik-asset://localhost/<the absolute path, percent-encoded>. Every path
// may be served, to the program's own page only: a request that carries another
// origin is refused, and answers name that origin alone as allowed to read them.
#include <fmt/format.h>

#include <cstring>
#include <string>

#include "config/app_config.h"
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

void serve_asset(WebKitURISchemeRequest* request, gpointer) {
  SoupMessageHeaders* req_headers = webkit_uri_scheme_request_get_http_headers(request);
  const char* origin =
      req_headers != nullptr ? soup_message_headers_get_one(req_headers, "Origin") : nullptr;
  if (origin != nullptr && own_origin() != origin) {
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

  GFile* file = g_file_new_for_path(path->c_str());
  GFileInfo* info =
      g_file_query_info(file, G_FILE_ATTRIBUTE_STANDARD_TYPE "," G_FILE_ATTRIBUTE_STANDARD_SIZE,
                        G_FILE_QUERY_INFO_NONE, nullptr, nullptr);
  GFileInputStream* stream = nullptr;
  if (info != nullptr && g_file_info_get_file_type(info) == G_FILE_TYPE_REGULAR) {
    stream = g_file_read(file, nullptr, nullptr);
  }
  if (stream == nullptr) {
    if (info != nullptr) g_object_unref(info);
    g_object_unref(file);
    finish_with_status(request, 404, "Not Found");
    return;
  }
  // The file is streamed, never held whole in memory; a document loaded from here
  // runs nothing.
  std::string type = content_type_of(*path);
  finish_scheme_request(request, 200, "OK", G_INPUT_STREAM(stream), g_file_info_get_size(info),
                        type.c_str(),
                        {{"Access-Control-Allow-Origin", own_origin()},
                         {"Vary", "Origin"},
                         {"X-Content-Type-Options", "nosniff"},
                         {"Content-Security-Policy", "sandbox"},
                         {"Cache-Control", "no-cache"}});
  g_object_unref(stream);
  g_object_unref(info);
  g_object_unref(file);
}

}  // namespace

void register_asset_scheme(WebKitWebContext* context) {
  const std::string scheme(config::kAssetScheme);
  webkit_web_context_register_uri_scheme(context, scheme.c_str(), serve_asset, nullptr, nullptr);
  WebKitSecurityManager* security = webkit_web_context_get_security_manager(context);
  webkit_security_manager_register_uri_scheme_as_secure(security, scheme.c_str());
  webkit_security_manager_register_uri_scheme_as_cors_enabled(security, scheme.c_str());
}

}  // namespace penrik::platform
