/*
 * Sends the Drive requests of the remote and supplies what they need: encoded text, the access
 * token, limits and ids for new items. A request goes through send_drive_request, which repeats
 * passing failures with growing pauses, to send_once, which adds the token and renews it once on a
 * 401. Worker threads share the token and the stock of ids, each under its own mutex held across
 * the fetch that refills it. The count of requests sent is kept per thread, and the absence notes
 * of DriveRemote rest on it.
 */
#include "drive/request.h"

#include <fmt/format.h>

#include <algorithm>
#include <thread>

#include "drive/google_records.h"
#include "lib/text.h"

namespace penrik::drive {

// Works byte by byte on everything but letters, digits and "-._~": a space becomes %20, "/"
// becomes %2F and a two-byte UTF-8 letter two escapes. The result fits both a path segment and a
// query value.
std::string percent_encode(std::string_view text) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(text.size() * 3);
  // unsigned char matters: a byte above 127 in a signed char would give a negative index into
  // kHex.
  for (unsigned char c : text) {
    if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
        c == '.' || c == '_' || c == '~') {
      out.push_back(static_cast<char>(c));
    } else {
      out.push_back('%');
      out.push_back(kHex[c >> 4]);
      out.push_back(kHex[c & 15]);
    }
  }
  return out;
}

// For text between single quotes in a Drive query: it's becomes it\'s. It has to run before
// percent_encode, which would hide the quote from it.
std::string escape_query_value(std::string_view text) {
  std::string out;
  out.reserve(text.size() + 8);
  for (char c : text) {
    // The backslash first: left alone it would escape what follows it in the query.
    if (c == '\\' || c == '\'') out.push_back('\\');
    out.push_back(c);
  }
  return out;
}

std::string DriveAuth::token() const {
  std::lock_guard lock(mu_);
  return token_;
}

// used is the token that was refused. nullopt means there is no better one, and send_once then
// keeps the 401 reply.
std::optional<std::string> DriveAuth::renewed(const std::string& used) {
  // Held across the renewal, so the workers refused at the same moment wait for the
  // one renewal and then repeat with its token.
  std::lock_guard lock(mu_);
  // Another worker has renewed since this request was sent; its token is used without asking the
  // source again.
  if (token_ != used) return token_;
  if (source_ == nullptr) return std::nullopt;
  auto fresh = source_->renew();
  // The same token again would only earn another 401.
  if (!fresh || fresh->empty() || *fresh == used) return std::nullopt;
  token_ = std::move(*fresh);
  return token_;
}

DriveLimits::DriveLimits() {
  metadata.max_body_bytes = 64u * 1024u * 1024u;
  metadata.connect_timeout = std::chrono::seconds(30);
  metadata.total_timeout = std::chrono::seconds(30);
  metadata.stall_timeout = std::chrono::seconds(30);
  metadata.max_redirects = 10;
  // Copied after the fields above are set, so content shares the connect and stall timeouts and
  // the redirect limit and differs in the two values below.
  content = metadata;
  content.max_body_bytes = static_cast<std::size_t>(-1);  // a note is any size
  content.total_timeout = std::chrono::milliseconds(0);
}

bool is_success(long status) {
  return status >= 200 && status <= 299;
}

bool is_retried_status(long status) {
  return status == 429 || (status >= 500 && status <= 599);
}

std::string body_text(const web::FetchResponse& response) {
  return text::to_valid_utf8(response.body);
}

namespace {
thread_local std::uint64_t t_requests_sent = 0;
}  // namespace

std::uint64_t requests_sent_on_this_thread() {
  return t_requests_sent;
}

// An HTTP status of any kind is a reply; only a transport failure is an Error. At most two
// attempts are made, so a second 401 goes back to the caller.
Result<web::FetchResponse> send_once(DriveConnection& conn, const DriveRequest& request) {
  auto attempt = [&](const std::string& token) {
    // Counted before sending, so an attempt that fails counts too: it may still have reached
    // Drive.
    ++t_requests_sent;
    web::FetchRequest r;
    r.method = request.method;
    r.url = request.url;
    r.headers = request.headers;
    r.headers.emplace_back("Authorization", "Bearer " + token);
    r.body = request.body;
    r.repeatable = request.repeatable;
    const auto& limits = request.content ? conn.limits().content : conn.limits().metadata;
    return conn.client().send(
        r, [](std::string_view) { return true; }, limits);
  };
  std::string token = conn.auth().token();
  web::FetchResult result = attempt(token);
  if (result.ok() && result.response->status == 401) {
    if (auto fresh = conn.auth().renewed(token)) result = attempt(*fresh);
  }
  if (!result.ok()) return Error{result.error};
  return std::move(*result.response);
}

Result<std::string> DriveConnection::new_item_id() {
  // Held across the fetch: the workers that find the stock empty together wait for
  // one request instead of each asking.
  std::lock_guard lock(ids_mu_);
  if (ids_.empty()) {
    // Few at first (most runs create little), more as a run keeps creating.
    next_batch_ = next_batch_ == 0 ? kFirstIdBatch : std::min(next_batch_ * 2, kMaxIdBatch);
    DriveRequest request;
    request.url = fmt::format("{}/files/generateIds?count={}&space=drive&type=files&fields=ids",
                              api_base(), next_batch_);
    // Runs with ids_mu_ held, so nothing on the sending path may call new_item_id, or the thread
    // would block on itself.
    auto reply = send_drive_request(*this, request);
    if (!reply) return reply.error();
    if (!is_success(reply->status)) {
      return Error{fmt::format("Drive ids request failed ({}): {}",
                               web::status_line(reply->status), body_text(*reply))};
    }
    auto got = read_generated_ids(reply->body);
    if (!got) return Error{std::string(kDecodeError)};
    for (auto& id : got->ids) {
      if (!id.empty()) ids_.push_back(std::move(id));
    }
    // Without this check, back() below would be called on an empty vector.
    if (ids_.empty()) return Error{"Drive gave no ids for new items"};
    std::reverse(ids_.begin(), ids_.end());  // handed out in Drive's order
  }
  std::string id = std::move(ids_.back());
  ids_.pop_back();
  return id;
}

// Repeats after transport failures, 429 and 5xx; other statuses, such as 404 or 409, return at
// once. If the last attempt still gets a retried status, that reply is returned, so callers must
// check the status even on success.
Result<web::FetchResponse> send_drive_request(DriveConnection& conn, const DriveRequest& request) {
  auto pause = kFirstRetryPause;
  std::string last_failure;
  for (int attempt = 1; attempt <= kAttempts; ++attempt) {
    auto reply = send_once(conn, request);
    if (reply) {
      if (attempt == kAttempts || !is_retried_status(reply->status)) return reply;
    } else {
      last_failure = reply.error().message;
      if (attempt == kAttempts) break;
    }
    // The pause doubles each time: p, 2p, 4p.
    std::this_thread::sleep_for(pause);
    pause *= 2;
  }
  return Error{"Drive request failed after retries: " + last_failure};
}

}  // namespace penrik::drive
