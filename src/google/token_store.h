#pragma once
// The user's Google tokens between runs, in google-token.json of the application
// data folder, and the one routine that posts to Google's token endpoint. The file
// holds secrets: it is written whole through a temporary file created with mode
// 0600, and no token reaches a message, a log line or the page.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "drive/google_records.h"
#include "drive/request.h"
#include "google/form.h"
#include "lib/error.h"

namespace penrik::google {

using drive::TokenSet;

inline constexpr std::string_view kTokenFileName = "google-token.json";
// A stored access token is used while it has more than this left.
inline constexpr std::uint64_t kExpiryMarginMs = 60'000;
// The life of an access token whose reply gives none.
inline constexpr std::uint64_t kDefaultLifeMs = 3'600'000;

// The system clock in whole milliseconds since 1970; 0 before.
std::uint64_t now_ms();

// The token file's path; the application data folder is created when missing.
Result<std::filesystem::path> google_token_path();
// The stored tokens; none for a missing, unreadable or malformed file.
std::optional<TokenSet> load_token_set();
// The compact JSON of the file.
std::string write_token_set(const TokenSet& tokens);
Result<void> save_token_set(const TokenSet& tokens);
// A missing file counts as removed.
Result<void> delete_token_file();

// Posts the pairs, form-encoded, to the token endpoint; answers the reply as a token
// set (an empty refresh token when the reply has none).
Result<TokenSet> post_token_request(const Pairs& pairs, std::uint64_t now = now_ms());

// An access token with more than a minute left: the stored one, or one renewed with
// the stored refresh token (`force` renews in any case, for a token Drive refused).
// One renewal runs at a time, and its result is written back only while the file
// still holds the refresh token it was made with, so a renewal overlapping a sign-out
// or a new sign-in never restores the old grant (the caller still gets the token).
Result<std::string> fresh_access_token(bool force = false, std::uint64_t now = now_ms());

// The store as a Drive remote's token source: renews once when Drive refuses.
class StoredTokenSource : public drive::TokenSource {
 public:
  Result<std::string> renew() override { return fresh_access_token(true); }
};

}  // namespace penrik::google
