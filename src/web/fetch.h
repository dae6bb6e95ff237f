#pragma once
// Web requests made for the page (pictures pasted or captured from the web): one
// blocking transfer through libcurl, limited in size and time, whose every address,
// the first and each redirect's, must pass the caller's scope check.
#include <atomic>
#include <chrono>
#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace penrik::web {

using Headers = std::vector<std::pair<std::string, std::string>>;

struct FetchLimits {
  // A picture larger than this is of no use in a note; the cap also bounds memory.
  std::size_t max_body_bytes = 32u * 1024u * 1024u;
  std::chrono::milliseconds connect_timeout{10'000};
  // The whole request, redirects included.
  std::chrono::milliseconds total_timeout{30'000};
  // Ends a transfer that delivers nothing for this long.
  std::chrono::milliseconds stall_timeout{10'000};
  int max_redirects = 10;
};

struct FetchRequest {
  std::string method = "GET";  // GET or HEAD
  std::string url;
  Headers headers;
};

struct FetchResponse {
  long status = 0;
  std::string status_text;  // the reason phrase; empty over HTTP/2
  std::string url;          // the address that answered, after redirects
  Headers headers;          // of the final answer, in arrival order
  std::string body;
};

struct FetchResult {
  std::optional<FetchResponse> response;
  std::string error;  // set when there is no response
  bool ok() const { return response.has_value(); }
};

// Whether an address may be requested.
using UrlAllowed = std::function<bool(std::string_view url)>;

// The refusal of an address outside the scope.
std::string scope_refusal(std::string_view url);

// Runs the request on the calling thread. `cancelled`, when given, is polled during
// the transfer; setting it ends the request with "Request cancelled".
FetchResult fetch(const FetchRequest& request, const UrlAllowed& allowed,
                  const FetchLimits& limits = {}, const std::atomic<bool>* cancelled = nullptr);

}  // namespace penrik::web
