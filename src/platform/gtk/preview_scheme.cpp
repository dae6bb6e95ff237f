// The HTML preview's scheme, penrik-preview://localhost/…: every address answers the
// preview loader under the preview's own policy. Nothing of the user's is served here:
// the previewed text travels by message from the page into the sandboxed frame.
#include <cstring>
#include <string>

#include "config/app_config.h"
#include "platform/gtk/headless/preview_document.h"
#include "platform/gtk/ops.h"
#include "platform/gtk/scheme_response.h"

namespace penrik::platform {
namespace {

void serve_preview(WebKitURISchemeRequest* request, gpointer) {
  const char* method = webkit_uri_scheme_request_get_http_method(request);
  if (method != nullptr && std::strcmp(method, "GET") != 0) {
    finish_scheme_request(request, 405, "Method Not Allowed");
    return;
  }
  std::string_view html = preview_loader_html();
  GBytes* bytes = g_bytes_new_static(html.data(), html.size());
  GInputStream* stream = g_memory_input_stream_new_from_bytes(bytes);
  g_bytes_unref(bytes);
  finish_scheme_request(request, 200, "OK", stream, static_cast<gint64>(html.size()), "text/html",
                        {{"Content-Security-Policy", std::string(preview_content_security_policy())},
                         {"X-Content-Type-Options", "nosniff"},
                         {"Cache-Control", "no-store"}});
  g_object_unref(stream);
}

}  // namespace

void register_preview_scheme(WebKitWebContext* context) {
  const std::string scheme(config::kPreviewScheme);
  webkit_web_context_register_uri_scheme(context, scheme.c_str(), serve_preview, nullptr, nullptr);
  WebKitSecurityManager* security = webkit_web_context_get_security_manager(context);
  // Secure, so the page (itself on a secure scheme) may frame it.
  webkit_security_manager_register_uri_scheme_as_secure(security, scheme.c_str());
}

}  // namespace penrik::platform
