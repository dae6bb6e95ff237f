#include "google/token_store.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <mutex>
#include <system_error>

#include "config/google_endpoints.h"
#include "lib/app_paths.h"
#include "lib/file_read.h"
#include "lib/json_text.h"
#include "lib/file_helpers.h"
#include "lib/write_point.h"
#include "sync/json_text.h"
#include "web/fetch.h"

namespace penrik::google {
namespace fs = std::filesystem;

namespace {

// Serialises renewals (held across the network exchange).
std::mutex& refresh_mutex() {
  static std::mutex mu;
  return mu;
}

// Held for each write or removal of the file, and by a renewal from its check of the
// stored grant to its write, never across the network: a sign-out or a sign-in on
// the main thread waits only for a file write.
std::mutex& file_mutex() {
  static std::mutex mu;
  return mu;
}

int write_all(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return errno;
    }
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  return 0;
}

// Replaces `target` with `bytes` readable by the owner only: a temporary file beside
// it, created 0600 and never through a link, flushed, then renamed over the target.
// There is no plain-write fallback: a secret is never left in a wider file.
Result<void> write_secret_file(const fs::path& target, std::string_view bytes) {
  fs::path temp = target.parent_path() / temp_name_for(target.filename());
  write_point();
  int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) return Error::os(errno);
  int err = ::fchmod(fd, 0600) != 0 ? errno : 0;
  write_point();
  if (err == 0) err = write_all(fd, bytes);
  if (err == 0 && ::fsync(fd) != 0) err = errno;
  if (::close(fd) != 0 && err == 0) err = errno;
  if (err == 0) write_point();
  if (err == 0 && ::rename(temp.c_str(), target.c_str()) != 0) err = errno;
  if (err != 0) {
    ::unlink(temp.c_str());
    return Error::os(err);
  }
  int dir = ::open(target.parent_path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dir >= 0) {
    ::fsync(dir);
    ::close(dir);
  }
  return {};
}

bool contains(std::string_view text, std::string_view part) {
  return text.find(part) != std::string_view::npos;
}

}  // namespace

std::uint64_t now_ms() {
  auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(
                std::chrono::system_clock::now().time_since_epoch())
                .count();
  return ms > 0 ? static_cast<std::uint64_t>(ms) : 0;
}

Result<fs::path> google_token_path() {
  auto dir = paths::app_data_dir();
  if (!dir) return Error{"Could not find the application data folder"};
  std::error_code ec;
  fs::create_directories(*dir, ec);
  if (ec) return Error{ec.message(), ec.value()};
  return *dir / kTokenFileName;
}

std::optional<TokenSet> load_token_set() {
  auto path = google_token_path();
  if (!path) return std::nullopt;
  auto text = read_text(path->string());
  if (!text) return std::nullopt;
  auto tokens = drive::read_token_set(*text);
  if (!tokens) return std::nullopt;
  return *tokens;
}

std::string write_token_set(const TokenSet& tokens) {
  std::string out = "{\"refreshToken\":";
  append_json_string(out, tokens.refresh_token);
  out += ",\"accessToken\":";
  append_json_string(out, tokens.access_token);
  out += ",\"expiresAtMs\":";
  sync::append_json_count(out, tokens.expires_at_ms);
  out += "}";
  return out;
}

Result<void> save_token_set(const TokenSet& tokens) {
  std::lock_guard lock(file_mutex());
  auto path = google_token_path();
  if (!path) return path.error();
  return write_secret_file(*path, write_token_set(tokens));
}

Result<void> delete_token_file() {
  std::lock_guard lock(file_mutex());
  auto path = google_token_path();
  if (!path) return path.error();
  if (::unlink(path->c_str()) != 0 && errno != ENOENT) return Error::os(errno);
  return {};
}

Result<TokenSet> post_token_request(const Pairs& pairs, std::uint64_t now) {
  std::string body = form_body(pairs);
  web::FetchRequest request;
  request.method = "POST";
  request.url = config::oauth_endpoints().token_url;
  request.headers.emplace_back("Content-Type", "application/x-www-form-urlencoded");
  request.body = body;
  web::FetchLimits limits;
  limits.total_timeout = std::chrono::seconds(30);
  limits.max_redirects = 0;
  web::Client client;
  auto res = client.send(request, [](std::string_view) { return true; }, limits);
  if (!res.ok()) return Error{res.error};
  const auto& reply = *res.response;
  if (reply.status < 200 || reply.status > 299) {
    return Error{"Google token endpoint returned " + web::status_line(reply.status) + ": " +
                 drive::body_text(reply)};
  }
  auto resp = drive::read_resp(reply.body);
  if (!resp) return Error{"bad token response: " + resp.error().message};
  TokenSet out;
  out.refresh_token = resp->refresh_token.value_or(std::string());
  out.access_token = resp->access_token;
  out.expires_at_ms = now + (resp->expires_in ? *resp->expires_in * 1000 : kDefaultLifeMs);
  return out;
}

Result<std::string> fresh_access_token(bool force, std::uint64_t now) {
  const Error expired{std::string(drive::kExpiredConnection)};
  std::lock_guard lock(refresh_mutex());
  auto stored = load_token_set();
  if (!stored || stored->refresh_token.empty()) return expired;
  if (!force && now + kExpiryMarginMs < stored->expires_at_ms && !stored->access_token.empty()) {
    return stored->access_token;
  }
  auto clients = config::google_clients();
  auto reply = post_token_request({{"grant_type", "refresh_token"},
                                   {"refresh_token", stored->refresh_token},
                                   {"client_id", clients.desktop_id},
                                   {"client_secret", clients.desktop_secret}},
                                  now);
  if (!reply) {
    const std::string& e = reply.error().message;
    if (contains(e, "invalid_grant")) {
      // Only the grant that was refused goes; a newer sign-in's file stays.
      std::lock_guard file_lock(file_mutex());
      auto current = load_token_set();
      auto path = google_token_path();
      if (current && current->refresh_token == stored->refresh_token && path) {
        ::unlink(path->c_str());
      }
    }
    if (contains(e, "invalid_grant") || contains(e, "401")) return expired;
    return reply.error();
  }
  std::lock_guard file_lock(file_mutex());
  auto current = load_token_set();
  if (!current || current->refresh_token != stored->refresh_token) {
    // Signed out or signed in again meanwhile: the new token serves the caller that
    // asked, but the file keeps what replaced the old grant.
    return reply->access_token;
  }
  TokenSet updated = *current;
  updated.access_token = reply->access_token;
  updated.expires_at_ms = reply->expires_at_ms;
  auto path = google_token_path();
  if (!path) return path.error();
  if (auto saved = write_secret_file(*path, write_token_set(updated)); !saved) {
    return saved.error();
  }
  return updated.access_token;
}

}  // namespace penrik::google
