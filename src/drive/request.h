#pragma once
// How every Drive request is made: the bearer header from the remote's token holder,
// query values percent-encoded, names escaped inside query texts, the retry rule, and
// statuses written as "404 Not Found" in messages.
#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "config/google_endpoints.h"
#include "lib/error.h"
#include "web/fetch.h"

namespace penrik::drive {

inline constexpr std::string_view FOLDER_MIME = "application/vnd.google-apps.folder";
// Drive's alias for the top of the user's My Drive.
inline constexpr std::string_view kTopFolderId = "root";
inline constexpr std::string_view kExpiredConnection =
    "Your Google Drive connection has expired. Connect Google Drive again in Settings, Sync.";
// The client's text for a reply that does not read as the expected record.
inline constexpr std::string_view kDecodeError = "error decoding response body";

// Query values: letters, digits and "-._~" stay, every other byte is "%XX".
std::string percent_encode(std::string_view text);
// A name between apostrophes in a Drive query: "\" becomes "\\" and then "'" becomes
// "\'", as Drive's query language reads them back.
std::string escape_query_value(std::string_view text);

// Where a remote gets a new access token when Drive refuses the one it has (the
// sign-in's refresh).
class TokenSource {
 public:
  virtual ~TokenSource() = default;
  virtual Result<std::string> renew() = 0;
};

// The access token of one remote, shared by its workers. When Drive answers 401, the
// first worker asks the source for a new token; the others, refused with the same
// old token, take that one instead of asking again.
class DriveAuth {
 public:
  DriveAuth(std::string token, TokenSource* source) : token_(std::move(token)), source_(source) {}
  std::string token() const;
  // The token to repeat a request with that Drive answered 401 for `used`; none when
  // no new one can be had.
  std::optional<std::string> renewed(const std::string& used);

 private:
  mutable std::mutex mu_;
  std::string token_;
  TokenSource* source_;
};

// Metadata requests are bounded as a whole; content transfers only by the connect
// and stall limits, so a large picture on a slow line still arrives.
struct DriveLimits {
  web::FetchLimits metadata;
  web::FetchLimits content;
  DriveLimits();
};

// How many ids the first fetch of a connection asks for; each further fetch asks for
// twice as many, up to Drive's most.
inline constexpr std::size_t kFirstIdBatch = 16;
inline constexpr std::size_t kMaxIdBatch = 1000;

// What every request of one remote (or one folder look-up) shares: the endpoints,
// the token holder, the limits, the web client with its kept connections (which a
// run may hand from its folder look-ups to its remote) and the ids for new items.
class DriveConnection {
 public:
  DriveConnection(config::DriveEndpoints endpoints, DriveAuth& auth, DriveLimits limits = {},
                  std::shared_ptr<const web::Client> client = nullptr)
      : endpoints_(std::move(endpoints)),
        auth_(auth),
        limits_(std::move(limits)),
        client_(client ? std::move(client) : std::make_shared<const web::Client>()) {}

  const config::DriveEndpoints& endpoints() const { return endpoints_; }
  const std::string& api_base() const { return endpoints_.api_base; }
  const std::string& upload_base() const { return endpoints_.upload_base; }
  DriveAuth& auth() { return auth_; }
  const DriveLimits& limits() const { return limits_; }
  const web::Client& client() const { return *client_; }
  const std::shared_ptr<const web::Client>& shared_client() const { return client_; }

  // An id Drive made for a new item of this user (files.generateIds), taken from a
  // stock fetched ahead: a creation that names it may be sent again without making
  // a second item, since Drive refuses a known id with 409.
  Result<std::string> new_item_id();

 private:
  config::DriveEndpoints endpoints_;
  DriveAuth& auth_;
  DriveLimits limits_;
  std::shared_ptr<const web::Client> client_;
  std::mutex ids_mu_;
  std::vector<std::string> ids_;  // taken from the back
  std::size_t next_batch_ = 0;    // 0: none fetched yet
};

struct DriveRequest {
  std::string method = "GET";
  std::string url;
  web::Headers headers;  // besides the bearer header
  std::optional<std::string_view> body;
  bool content = false;     // a content transfer (download, upload)
  bool repeatable = false;  // harmless when it arrives twice (see web::FetchRequest)
};

// How many requests the calling thread has sent so far, over all connections: a
// thread can tell whether an answer it holds is still the last it had.
std::uint64_t requests_sent_on_this_thread();

// One attempt, repeated once with a renewed token when Drive answers 401. An error
// is the client's text when no reply came.
Result<web::FetchResponse> send_once(DriveConnection& conn, const DriveRequest& request);

// Waits before attempts 2, 3 and 4.
inline constexpr std::chrono::milliseconds kFirstRetryPause{500};
inline constexpr int kAttempts = 4;

// The retry rule: up to four attempts, pauses of 0.5, 1 and 2 s, a repeat only after
// no reply or a reply of 429 or 5xx. Answers the final reply whatever its status, or
// "Drive request failed after retries: {}".
Result<web::FetchResponse> send_drive_request(DriveConnection& conn, const DriveRequest& request);

bool is_success(long status);
bool is_retried_status(long status);
// The body as text for a message; invalid UTF-8 replaced.
std::string body_text(const web::FetchResponse& response);

}  // namespace penrik::drive
