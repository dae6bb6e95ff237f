#include "platform/gtk/scheme_response.h"

namespace penrik::platform {

void finish_scheme_request(WebKitURISchemeRequest* request, int status, const char* reason,
                           GInputStream* body, gint64 size, const char* content_type,
                           const std::vector<SchemeHeader>& headers) {
  GInputStream* empty = body == nullptr ? g_memory_input_stream_new() : nullptr;
  WebKitURISchemeResponse* response =
      webkit_uri_scheme_response_new(body != nullptr ? body : empty, body != nullptr ? size : 0);
  webkit_uri_scheme_response_set_status(response, status, reason);
  if (content_type != nullptr) webkit_uri_scheme_response_set_content_type(response, content_type);
  // The length the body was given with is also said in the headers, where the page can
  // read it before the bytes (a reader refuses a file grown past its cap without them).
  const bool sized = body != nullptr && size >= 0;
  if (content_type != nullptr || sized || headers.size() > 0) {
    SoupMessageHeaders* all = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
    if (content_type != nullptr) soup_message_headers_append(all, "Content-Type", content_type);
    if (sized) soup_message_headers_set_content_length(all, size);
    for (const auto& h : headers) soup_message_headers_append(all, h.name, h.value.c_str());
    webkit_uri_scheme_response_set_http_headers(response, all);  // takes the headers
  }
  webkit_uri_scheme_request_finish_with_response(request, response);
  g_object_unref(response);
  if (empty != nullptr) g_object_unref(empty);
}

}  // namespace penrik::platform
