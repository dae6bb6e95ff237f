#include "drive/request.h"

#include <thread>

#include "lib/text.h"

namespace penrik::drive {

std::string percent_encode(std::string_view text) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(text.size() * 3);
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

std::optional<std::string> DriveAuth::renewed(const std::string& used) {
  // Held across the renewal, so the workers refused at the same moment wait for the
  // one renewal and then repeat with its token.
  std::lock_guard lock(mu_);
  if (token_ != used) return token_;
  if (source_ == nullptr) return std::nullopt;
  auto fresh = source_->renew();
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

Result<web::FetchResponse> send_once(DriveConnection& conn, const DriveRequest& request) {
  auto attempt = [&](const std::string& token) {
    web::FetchRequest r;
    r.method = request.method;
    r.url = request.url;
    r.headers = request.headers;
    r.headers.emplace_back("Authorization", "Bearer " + token);
    r.body = request.body;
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
    std::this_thread::sleep_for(pause);
    pause *= 2;
  }
  return Error{"Drive request failed after retries: " + last_failure};
}

}  // namespace penrik::drive
