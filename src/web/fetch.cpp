/*
 * Sends HTTP requests through libcurl and follows redirects itself, so the caller's check sees
 * each address before it is contacted. fetch() takes only GET and HEAD and shares nothing between
 * calls; Client::send() takes further methods and passes a share handle kept by the client. Both
 * end in transfer(), which makes a new curl handle and a new Hop for each address, while the
 * callbacks collect the answer in the Hop. The result holds either a response, whatever its HTTP
 * status, or an error text.
 */
#include "web/fetch.h"

#include <curl/curl.h>
#include <fmt/format.h>

#include <cstring>
#include <memory>
#include <mutex>

#include "lib/text.h"

namespace penrik::web {
namespace {

// curl_global_init must not run in several threads at once on every build of libcurl; call_once
// makes later callers wait until the first has finished.
void init_curl_once() {
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

std::string size_text(std::size_t bytes) {
  constexpr std::size_t kMiB = 1024u * 1024u;
  // Whole mebibytes are shown as such and the rest in bytes: 8388608 gives "8 MiB", 1500000 gives
  // "1500000 bytes", and 0 stays "0 bytes".
  if (bytes >= kMiB && bytes % kMiB == 0) return fmt::format("{} MiB", bytes / kMiB);
  return fmt::format("{} bytes", bytes);
}

std::string seconds_text(std::chrono::milliseconds ms) {
  // 30000 ms gives "30 s" and 1500 ms gives "1.5 s".
  if (ms.count() % 1000 == 0) return fmt::format("{} s", ms.count() / 1000);
  return fmt::format("{:.1f} s", static_cast<double>(ms.count()) / 1000.0);
}

// A line break inside a header would start another header line, and a NUL would cut the text
// short, as libcurl takes each line as a C string.
bool has_line_break(std::string_view s) {
  return s.find_first_of("\r\n") != std::string_view::npos ||
         s.find('\0') != std::string_view::npos;
}

// Other 3xx codes, such as 304 Not Modified, are answers for the caller and are not followed.
bool is_redirect(long status) {
  return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

std::string_view trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  // Line ends are removed only at the back, since libcurl hands over header lines with their CR
  // LF.
  while (!s.empty() &&
         (s.back() == ' ' || s.back() == '\t' || s.back() == '\r' || s.back() == '\n')) {
    s.remove_suffix(1);
  }
  return s;
}

// One hop's state, filled by libcurl's callbacks.
struct Hop {
  const FetchLimits* limits = nullptr;
  const std::atomic<bool>* cancelled = nullptr;
  std::string body;
  Headers headers;
  std::string status_text;
  bool too_large = false;
};

std::size_t on_body(char* data, std::size_t size, std::size_t count, void* user) {
  auto* hop = static_cast<Hop*>(user);
  std::size_t n = size * count;
  // Tested before appending, so the body never grows past the limit; one of exactly the limit is
  // accepted. The flag tells this stop apart from other write errors once the transfer has ended.
  if (hop->body.size() + n > hop->limits->max_body_bytes) {
    hop->too_large = true;
    return 0;  // ends the transfer with a write error
  }
  hop->body.append(data, n);
  return n;
}

std::size_t on_header(char* data, std::size_t size, std::size_t count, void* user) {
  auto* hop = static_cast<Hop*>(user);
  std::size_t n = size * count;
  std::string_view line(data, n);
  // Dropping what was collected so far keeps the headers of an interim answer out of the final
  // one.
  if (line.substr(0, 5) == "HTTP/") {
    // A new status line: an interim answer (100 Continue) or the real one.
    hop->headers.clear();
    hop->status_text.clear();
    // The reason phrase follows the second space: "HTTP/1.1 404 Not Found" gives "Not Found". A
    // status line without a phrase leaves the text empty.
    auto first = line.find(' ');
    if (first != std::string_view::npos) {
      auto second = line.find(' ', first + 1);
      if (second != std::string_view::npos) {
        hop->status_text = text::to_valid_utf8(std::string(trim(line.substr(second + 1))));
      }
    }
    return n;
  }
  auto colon = line.find(':');
  // The blank line that ends the headers has no colon and is passed over. A header sent several
  // times stays as several entries, in the order received.
  if (colon != std::string_view::npos && colon > 0) {
    hop->headers.emplace_back(text::to_valid_utf8(std::string(trim(line.substr(0, colon)))),
                              text::to_valid_utf8(std::string(trim(line.substr(colon + 1)))));
  }
  return n;
}

int on_progress(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
  auto* hop = static_cast<Hop*>(user);
  // A value other than 0 makes libcurl stop with CURLE_ABORTED_BY_CALLBACK. It calls this during
  // idle waits as well, so a cancel also ends a transfer that receives nothing.
  return hop->cancelled != nullptr && hop->cancelled->load() ? 1 : 0;
}

struct CurlDeleter {
  void operator()(CURL* c) const { curl_easy_cleanup(c); }
};
struct SlistDeleter {
  void operator()(curl_slist* l) const { curl_slist_free_all(l); }
};

// The host of an address, lower-cased; empty when it has none or does not parse.
std::string host_of(const std::string& url) {
  CURLU* u = curl_url();
  if (u == nullptr) return {};
  std::string host;
  char* part = nullptr;
  if (curl_url_set(u, CURLUPART_URL, url.c_str(), 0) == CURLUE_OK &&
      curl_url_get(u, CURLUPART_HOST, &part, 0) == CURLUE_OK && part != nullptr) {
    host = text::ascii_lower(part);
  }
  // The URL functions allocate the part for the caller, who has to free it with curl_free; null is
  // accepted there, so the failure paths need no test of their own.
  curl_free(part);
  curl_url_cleanup(u);
  return host;
}

// Headers that carry the user's credentials for one site.
bool is_credential_header(std::string_view name) {
  // Header names do not depend on case, so "Cookie" and "COOKIE" must both match.
  const std::string lower = text::ascii_lower(name);
  return lower == "authorization" || lower == "cookie" || lower == "proxy-authorization";
}

}  // namespace

std::string scope_refusal(std::string_view url) {
  return fmt::format("url not allowed on the configured scope: {}", url);
}

namespace {

// HTTP methods are case-sensitive, and so is this comparison: "get" is refused.
bool known_method(std::string_view m) {
  return m == "GET" || m == "HEAD" || m == "POST" || m == "PUT" || m == "PATCH" || m == "DELETE";
}

// Carries one request through to its final answer or an error. The method, the body flag and the
// address change from hop to hop, while the limits and the start time hold for the whole chain.
// The request must stay alive throughout, as libcurl reads the body from it without copying.
FetchResult transfer(const FetchRequest& request, const UrlAllowed& allowed,
                     const FetchLimits& limits, const std::atomic<bool>* cancelled, CURLSH* share) {
  FetchResult result;
  auto fail = [&result](std::string message) {
    result.error = std::move(message);
    return result;
  };
  if (!known_method(request.method)) {
    return fail(fmt::format("Request method {} is not supported", request.method));
  }
  std::string method = request.method;
  bool with_body = request.body.has_value();
  // Two lists: all headers for the host first asked, and the same without the
  // credentials for any other host a redirect leads to.
  std::unique_ptr<curl_slist, SlistDeleter> header_list, foreign_list;
  for (const auto& [name, value] : request.headers) {
    if (name.empty() || has_line_break(name) || has_line_break(value) ||
        name.find(':') != std::string::npos) {
      return fail(fmt::format("Invalid request header: {}", name));
    }
    const std::string line = name + ": " + value;
    for (auto* list : {&header_list, &foreign_list}) {
      if (list == &foreign_list && is_credential_header(name)) continue;
      curl_slist* grown = curl_slist_append(list->get(), line.c_str());
      if (grown == nullptr) return fail("Request failed: out of memory");
      // curl_slist_append returns the head of the list, which is the old pointer unless the list
      // was empty. Without the release, reset() would free the very list that was just extended.
      // If the append fails, the old list is still owned and gets freed.
      list->release();
      list->reset(grown);
    }
  }
  // No "Expect: 100-continue" pause before a body: the servers asked answer at once.
  for (auto* list : {&header_list, &foreign_list}) {
    // A header name with a colon and no value tells libcurl to leave that header out.
    curl_slist* grown = curl_slist_append(list->get(), "Expect:");
    if (grown == nullptr) return fail("Request failed: out of memory");
    list->release();
    list->reset(grown);
  }

  init_curl_once();
  const auto start = std::chrono::steady_clock::now();
  std::string url = request.url;
  const std::string first_host = host_of(url);
  for (int hops = 0;; ++hops) {
    // Checked at the top of the loop, so the first address and each redirect target pass the same
    // test before any connection is made.
    if (!allowed(url)) return fail(scope_refusal(url));
    if (cancelled != nullptr && cancelled->load()) return fail("Request cancelled");
    // The time limit covers all hops together: of 30 s, a first hop that took 12 s leaves 18 s for
    // the next. A limit of 0 means none.
    auto left = limits.total_timeout - std::chrono::duration_cast<std::chrono::milliseconds>(
                                           std::chrono::steady_clock::now() - start);
    const bool bounded = limits.total_timeout.count() > 0;
    if (bounded && left.count() <= 0) {
      return fail(fmt::format("Request timed out after {}", seconds_text(limits.total_timeout)));
    }

    // A new handle for each hop, so no option from the previous one, such as its body or method,
    // carries over.
    std::unique_ptr<CURL, CurlDeleter> curl(curl_easy_init());
    if (!curl) return fail("Request failed: the web client could not start");
    CURL* c = curl.get();
    Hop hop;
    hop.limits = &limits;
    hop.cancelled = cancelled;
    char errbuf[CURL_ERROR_SIZE] = {0};
    curl_easy_setopt(c, CURLOPT_URL, url.c_str());
    curl_easy_setopt(c, CURLOPT_ERRORBUFFER, errbuf);
    // Keeps libcurl from using signals for its timeouts, which would disturb a program with
    // several threads.
    curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
    // Redirects are followed here, one hop at a time, so each address is checked.
    curl_easy_setopt(c, CURLOPT_FOLLOWLOCATION, 0L);
    curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(c, CURLOPT_USERAGENT, "Penrik/1.12.10");
    curl_easy_setopt(c, CURLOPT_ACCEPT_ENCODING, "");  // the cap then counts decoded bytes
    curl_easy_setopt(c, CURLOPT_CONNECTTIMEOUT_MS,
                     static_cast<long>(limits.connect_timeout.count()));
    // 0 means no limit to libcurl. That is why a used-up budget has to be caught above, before it
    // could turn into an endless wait.
    curl_easy_setopt(c, CURLOPT_TIMEOUT_MS, bounded ? static_cast<long>(left.count()) : 0L);
    if (share != nullptr) curl_easy_setopt(c, CURLOPT_SHARE, share);
    // libcurl sends a request again, unasked, when a kept-alive connection dies
    // before any answer. For a POST that may create a second item (the first may have
    // arrived), so a POST goes on a connection of its own unless it is repeatable.
    if (method == "POST" && !request.repeatable) curl_easy_setopt(c, CURLOPT_FRESH_CONNECT, 1L);
    curl_easy_setopt(c, CURLOPT_LOW_SPEED_LIMIT, 1L);
    // Together with the limit of 1 byte per second this ends a transfer that stands still. libcurl
    // counts whole seconds and takes 0 as "off", so 1500 ms becomes 1 and 200 ms is raised from 0
    // to 1.
    curl_easy_setopt(
        c, CURLOPT_LOW_SPEED_TIME,
        static_cast<long>(std::max<long long>(1, limits.stall_timeout.count() / 1000)));
    // Stops early when the server announces a length above the limit. on_body covers the answers
    // whose length is unknown or grows when decoded.
    curl_easy_setopt(c, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(limits.max_body_bytes));
    curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, on_body);
    curl_easy_setopt(c, CURLOPT_WRITEDATA, &hop);
    curl_easy_setopt(c, CURLOPT_HEADERFUNCTION, on_header);
    curl_easy_setopt(c, CURLOPT_HEADERDATA, &hop);
    curl_easy_setopt(c, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(c, CURLOPT_XFERINFOFUNCTION, on_progress);
    curl_easy_setopt(c, CURLOPT_XFERINFODATA, &hop);
    // Without this libcurl would wait for a body that an answer to HEAD does not have.
    if (method == "HEAD") curl_easy_setopt(c, CURLOPT_NOBODY, 1L);
    if (with_body) {
      // With the size given, a body that contains NUL bytes is sent whole; libcurl would otherwise
      // measure it as a C string.
      curl_easy_setopt(c, CURLOPT_POSTFIELDSIZE_LARGE,
                       static_cast<curl_off_t>(request.body->size()));
      // An empty body still needs a pointer, or libcurl would read one from stdin.
      curl_easy_setopt(c, CURLOPT_POSTFIELDS,
                       request.body->data() != nullptr ? request.body->data() : "");
    }
    // Setting the post fields already makes the request a POST, so only the other cases need a
    // name: PUT, PATCH and DELETE, and a POST without a body, which libcurl would send as a GET.
    if (method != "GET" && method != "HEAD" && !(method == "POST" && with_body)) {
      curl_easy_setopt(c, CURLOPT_CUSTOMREQUEST, method.c_str());
    }
    // Chosen anew for each hop by comparing its host with the first one, so another host gets the
    // list without the credentials.
    curl_slist* headers = host_of(url) == first_host ? header_list.get() : foreign_list.get();
    if (headers != nullptr) curl_easy_setopt(c, CURLOPT_HTTPHEADER, headers);

    CURLcode code = curl_easy_perform(c);
    // Has to come before the general error test: the stop in on_body reaches this point as a plain
    // write error and would be reported as a failed request.
    if (hop.too_large || code == CURLE_FILESIZE_EXCEEDED) {
      return fail(
          fmt::format("Response too large: more than {}", size_text(limits.max_body_bytes)));
    }
    // The flag is looked at again even if the transfer succeeded, so an answer that arrives after
    // the cancel is dropped.
    if (code == CURLE_ABORTED_BY_CALLBACK || (cancelled != nullptr && cancelled->load())) {
      return fail("Request cancelled");
    }
    if (code == CURLE_OPERATION_TIMEDOUT) {
      // libcurl uses one code for the stall limit and the time limits; only the text in the error
      // buffer tells them apart.
      if (std::strstr(errbuf, "too slow") != nullptr) {
        return fail(
            fmt::format("Request stalled: no data for {}", seconds_text(limits.stall_timeout)));
      }
      return fail(fmt::format("Request timed out: {}", errbuf));
    }
    if (code != CURLE_OK) {
      return fail(
          fmt::format("Request failed: {}", errbuf[0] != 0 ? errbuf : curl_easy_strerror(code)));
    }

    long status = 0;
    curl_easy_getinfo(c, CURLINFO_RESPONSE_CODE, &status);
    char* next = nullptr;
    // libcurl gives the target as a complete address, with a relative Location already resolved. A
    // redirect status without a target leaves this null and is returned as an ordinary response.
    curl_easy_getinfo(c, CURLINFO_REDIRECT_URL, &next);
    if (is_redirect(status) && next != nullptr) {
      // hops counts the redirects already followed. With a maximum of 5 the sixth is refused, and
      // with 0 the first.
      if (hops >= limits.max_redirects) {
        return fail(fmt::format("Too many redirects (more than {})", limits.max_redirects));
      }
      // Copied into the string here because the text belongs to the curl handle, which is freed at
      // the end of this pass through the loop.
      url = next;
      // After "303 See Other", and as browsers do after 301 and 302 to a POST, the
      // next hop is a GET without the body.
      if (status == 303 || ((status == 301 || status == 302) && method == "POST")) {
        method = "GET";
        with_body = false;
      }
      continue;
    }
    FetchResponse response;
    response.status = status;
    response.status_text = std::move(hop.status_text);
    // The address of the last hop, which differs from the requested one after a redirect.
    response.url = url;
    response.headers = std::move(hop.headers);
    response.body = std::move(hop.body);
    result.response = std::move(response);
    return result;
  }
}

}  // namespace

FetchResult fetch(const FetchRequest& request, const UrlAllowed& allowed, const FetchLimits& limits,
                  const std::atomic<bool>* cancelled) {
  // Refused before anything is sent, although transfer() would accept the writing methods.
  if (request.method != "GET" && request.method != "HEAD") {
    FetchResult result;
    result.error =
        fmt::format("Request method {} is not supported; use GET or HEAD", request.method);
    return result;
  }
  return transfer(request, allowed, limits, cancelled, nullptr);
}

// libcurl calls these from whichever thread uses the share; one mutex per kind of
// shared data.
struct Client::Share {
  CURLSH* handle = nullptr;
  // Indexed by the kind of data libcurl names in its call, so work on one kind does not hold up
  // another.
  std::mutex locks[CURL_LOCK_DATA_LAST];

  static void lock(CURL*, curl_lock_data data, curl_lock_access, void* user) {
    static_cast<Share*>(user)->locks[data].lock();
  }
  static void unlock(CURL*, curl_lock_data data, void* user) {
    static_cast<Share*>(user)->locks[data].unlock();
  }
};

Client::Client() : share_(std::make_unique<Share>()) {
  init_curl_once();
  share_->handle = curl_share_init();
  // Later calls pass the null handle on, and transfer() then leaves the share option unset.
  if (share_->handle == nullptr) return;  // transfers then go without sharing
  curl_share_setopt(share_->handle, CURLSHOPT_LOCKFUNC, &Share::lock);
  curl_share_setopt(share_->handle, CURLSHOPT_UNLOCKFUNC, &Share::unlock);
  // libcurl keeps this pointer and gives it back to the lock functions, so the Share must stay at
  // one address for as long as the handle is in use.
  curl_share_setopt(share_->handle, CURLSHOPT_USERDATA, share_.get());
  curl_share_setopt(share_->handle, CURLSHOPT_SHARE, CURL_LOCK_DATA_CONNECT);
  curl_share_setopt(share_->handle, CURLSHOPT_SHARE, CURL_LOCK_DATA_SSL_SESSION);
  curl_share_setopt(share_->handle, CURLSHOPT_SHARE, CURL_LOCK_DATA_DNS);
}

Client::~Client() {
  // A share cannot be freed while a transfer still uses it, so the client must outlive its running
  // send() calls.
  if (share_->handle != nullptr) curl_share_cleanup(share_->handle);
}

FetchResult Client::send(const FetchRequest& request, const UrlAllowed& allowed,
                         const FetchLimits& limits, const std::atomic<bool>* cancelled) const {
  return transfer(request, allowed, limits, cancelled, share_->handle);
}

}  // namespace penrik::web
