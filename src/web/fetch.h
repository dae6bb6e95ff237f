#pragma once
// The program's one HTTPS client, over libcurl: blocking transfers limited in size
// and time, whose every address, the first and each redirect's, must pass the
// caller's scope check. The page's web requests go through `fetch`; the Drive side
// keeps one `Client` per remote, whose transfers share connections and TLS sessions.
#include <atomic>
#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>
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
  // The whole request, redirects included; zero: no bound (a large transfer on a slow
  // line is then bounded by the stall limit alone).
  std::chrono::milliseconds total_timeout{30'000};
  // Ends a transfer that delivers nothing for this long.
  std::chrono::milliseconds stall_timeout{10'000};
  int max_redirects = 10;
};

struct FetchRequest {
  std::string method = "GET";  // GET, HEAD, POST, PUT, PATCH or DELETE
  std::string url;
  Headers headers;
  // Sent as it is (not copied); must outlive the transfer.
  std::optional<std::string_view> body;
  // The request does no harm when it arrives twice (a creation that names its own
  // id, which the server refuses the second time). Only such a POST may go over a
  // kept connection: libcurl sends a request again, unasked, when a kept connection
  // turns out dead before any answer, although the first may have arrived.
  bool repeatable = false;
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

// A page's request: GET or HEAD only, on a transfer of its own. Runs on the calling
// thread. `cancelled`, when given, is polled during the transfer; setting it ends the
// request with "Request cancelled".
FetchResult fetch(const FetchRequest& request, const UrlAllowed& allowed,
                  const FetchLimits& limits = {}, const std::atomic<bool>* cancelled = nullptr);

// A client whose transfers, from any number of threads at once, share one cache of
// connections, TLS sessions and host names.
class Client {
 public:
  Client();
  ~Client();
  Client(const Client&) = delete;
  Client& operator=(const Client&) = delete;

  FetchResult send(const FetchRequest& request, const UrlAllowed& allowed,
                   const FetchLimits& limits = {},
                   const std::atomic<bool>* cancelled = nullptr) const;

 private:
  struct Share;
  std::unique_ptr<Share> share_;
};

// "404 Not Found": the code and its standard reason phrase (HTTP/2 answers carry
// none), or the code and "<unknown status code>".
std::string status_line(long code);

}  // namespace penrik::web
