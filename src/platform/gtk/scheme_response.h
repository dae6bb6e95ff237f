#pragma once
// Answers a request of one of the program's URI schemes.
#include <webkit2/webkit2.h>

#include <string>
#include <vector>

namespace penrik::platform {

struct SchemeHeader {
  const char* name;
  std::string value;
};

// Finishes `request` with `body` (none: an empty body) of `size` bytes. A content
// type also goes into the headers, which replace what the response had.
void finish_scheme_request(WebKitURISchemeRequest* request, int status, const char* reason,
                           GInputStream* body = nullptr, gint64 size = 0,
                           const char* content_type = nullptr,
                           const std::vector<SchemeHeader>& headers = {});

}  // namespace penrik::platform
