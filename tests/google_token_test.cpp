// The token store against the stand-in Google token endpoint: the file's form and
// mode, what counts as connected, when a refresh happens and what it writes, and the
// refusals (invalid_grant removes the file, 401 keeps it).
#include <gtest/gtest.h>
#include <sys/stat.h>

#include "google/token_store.h"
#include "google_test_support.h"
#include "support/sync_spawn.h"

namespace penrik::google {
namespace {

namespace fs = std::filesystem;
using testing::FakeGoogle;
using testing::get_file;
using testing::GoogleHome;
using testing::put_file;
using testing::token_requests;

// A missing file, an empty grant, an invalid_grant reply and a 401 all end in this one message, so
// the tests tell them apart by whether the file survives and, where nothing may be sent, by the
// server's log.
const std::string kExpired(drive::kExpiredConnection);
// Handed to fresh_access_token as the present time in milliseconds, so the expiry limit can be
// tested to the millisecond without the real clock.
constexpr std::uint64_t kNow = 1'800'000'000'000;

TEST(GoogleTokens, FileIsCompactAndOwnerOnly) {
  FakeGoogle google;
  ASSERT_TRUE(google.up());
  GoogleHome home(google);
  // The quote, the backslash and the newline must come out escaped, while the Thai character stays
  // as its raw UTF-8 bytes.
  ASSERT_TRUE(save_token_set({"1//r\"\\", "ya29.a\n\xe0\xb8\x81", 42}).ok());
  EXPECT_EQ(get_file(home.token_file()),
            "{\"refreshToken\":\"1//r\\\"\\\\\",\"accessToken\":\"ya29.a\\n\xe0\xb8\x81\","
            "\"expiresAtMs\":42}");
  struct stat st {};
  ASSERT_EQ(::stat(home.token_file().c_str(), &st), 0);
  // The mask drops the file type bits that st_mode also carries.
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  // No temporary file is left beside it.
  int files = 0;
  for (const auto& e : fs::directory_iterator(home.token_file().parent_path())) {
    // Each name containing google-token adds one, so the token file itself accounts for the
    // expected 1 and a leftover named after it would make 2.
    files += e.path().filename().string().find("google-token") != std::string::npos;
  }
  EXPECT_EQ(files, 1);
  // A file an older build left readable by others is replaced by an owner-only one.
  ::chmod(home.token_file().c_str(), 0644);
  // Writing into the existing file would keep its 0644, because a mode given on opening applies
  // only when the file is created.
  ASSERT_TRUE(save_token_set({"r", "a", 1}).ok());
  ASSERT_EQ(::stat(home.token_file().c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
}

TEST(GoogleTokens, WhatReadsAsStoredTokens) {
  FakeGoogle google;
  ASSERT_TRUE(google.up());
  GoogleHome home(google);
  // All three fields are required, in any order and beside unknown ones, but a repeated key spoils
  // the whole file. The expiry must be a whole number that fits 64 unsigned bits:
  // 18446744073709551615 is read and one more is not.
  struct Case {
    std::string content;
    bool read;
  } cases[] = {
      {R"({"refreshToken":"r","accessToken":"a","expiresAtMs":5})", true},
      {R"( {"expiresAtMs":5,"other":[1],"accessToken":"","refreshToken":"r"} )", true},
      {R"({"refreshToken":"r","accessToken":"a","expiresAtMs":-5})", false},
      {R"({"refreshToken":"r","accessToken":"a","expiresAtMs":5.5})", false},
      {R"({"refreshToken":"r","accessToken":"a","expiresAtMs":"5"})", false},
      {R"({"refreshToken":"r","accessToken":"a","expiresAtMs":null})", false},
      {R"({"refreshToken":"r","accessToken":"a"})", false},
      {R"({"refreshToken":"r","refreshToken":"s","accessToken":"a","expiresAtMs":5})", false},
      {R"({"refreshToken":"r","accessToken":"a","expiresAtMs":5} x)", false},
      {"{\"refreshToken\":\"r\xff\",\"accessToken\":\"a\",\"expiresAtMs\":5}", false},
      {R"({"refreshToken":"r","accessToken":"a","expiresAtMs":18446744073709551615})", true},
      {R"({"refreshToken":"r","accessToken":"a","expiresAtMs":18446744073709551616})", false},
      {"", false},
  };
  for (const auto& c : cases) {
    // Written straight to the path, since save_token_set would not produce these malformed texts.
    put_file(home.token_file(), c.content);
    EXPECT_EQ(load_token_set().has_value(), c.read) << c.content;
  }
  fs::remove(home.token_file());
  EXPECT_FALSE(load_token_set().has_value());
  EXPECT_TRUE(delete_token_file().ok());  // missing counts as removed
}

TEST(GoogleTokens, RefreshTable) {
  FakeGoogle google;
  ASSERT_TRUE(google.up());
  GoogleHome home(google);
  // A refresh is due once 60,000 ms or less remain: kNow + 60'000 asks the server, kNow + 60'001
  // returns the stored token. An empty access token forces a refresh however far off the expiry
  // is.
  struct Case {
    const char* name;
    std::uint64_t expires;
    std::string access;
    bool refreshes;
  } cases[] = {
      {"exactly a minute left", kNow + 60'000, "ya29.old", true},
      {"a minute and a millisecond left", kNow + 60'001, "ya29.old", false},
      {"expired", kNow - 1, "ya29.old", true},
      {"future expiry but no access token", kNow + 3'600'000, "", true},
  };
  for (const auto& c : cases) {
    // Each row starts afresh: connect makes the server accept the grant and overwrites what the
    // previous row stored, and clearing the log makes the count below this row's own.
    home.connect(google, "1//grant", c.access, c.expires);
    google.clear();
    auto token = fresh_access_token(false, kNow);
    ASSERT_TRUE(token.ok()) << c.name << ": " << token.error().message;
    EXPECT_EQ(token_requests(google), c.refreshes ? 1 : 0) << c.name;
    auto stored = load_token_set();
    ASSERT_TRUE(stored.has_value()) << c.name;
    EXPECT_EQ(stored->refresh_token, "1//grant") << c.name;
    if (c.refreshes) {
      EXPECT_NE(*token, c.access) << c.name;
      EXPECT_EQ(stored->access_token, *token) << c.name;
      // The life in the reply is in seconds and counts from the time passed in, so 3,599 seconds
      // are stored as kNow + 3'599'000.
      EXPECT_EQ(stored->expires_at_ms, kNow + 3'599'000) << c.name;
    } else {
      EXPECT_EQ(*token, c.access) << c.name;
      EXPECT_EQ(stored->expires_at_ms, c.expires) << c.name;
    }
  }
  // The refresh sends the four pairs, form-encoded, and nothing as a bearer.
  home.connect(google, "1//grant", "", 0);
  google.clear();
  ASSERT_TRUE(fresh_access_token(false, kNow).ok());
  auto log = google.requests();
  ASSERT_EQ(log.size(), 1u);
  EXPECT_EQ(log[0]["contentType"], "application/x-www-form-urlencoded");
  EXPECT_EQ(log[0]["auth"], "");
  // The log holds the body in base64. The decoder answers a variant, and std::get throws if it
  // does not hold the decoded string, so a failed decoding cannot pass for a body.
  auto body = files::base64_decode(log[0]["body"].get<std::string>());
  EXPECT_EQ(std::get<std::string>(body),
            "grant_type=refresh_token&refresh_token=1%2F%2Fgrant&client_id=123456789012-"
            "testclient.apps.googleusercontent.com&client_secret=GOCSPX-test-secret");
}

TEST(GoogleTokens, ReplyWithoutLifeLastsAnHourAndKeepsTheStoredGrant) {
  FakeGoogle google;
  ASSERT_TRUE(google.up());
  GoogleHome home(google);
  home.connect(google, "1//grant", "", 0);
  // With no life in the reply, 3,600 seconds are assumed, which gives kNow + 3'600'000 rather than
  // the 3'599'000 of the refresh table.
  google.oauth(Json{{"expiresIn", nullptr}});
  ASSERT_TRUE(fresh_access_token(false, kNow).ok());
  EXPECT_EQ(load_token_set()->expires_at_ms, kNow + 3'600'000);
  // A reply naming a new refresh token leaves the stored one.
  google.fault({{"path", "/token"},
                {"action", "status"},
                {"status", 200},
                {"body", {{"access_token", "ya29.n"}, {"refresh_token", "1//other"},
                          {"expires_in", 10}}}});
  // The true forces a renewal. The token stored just above still has an hour left at kNow, so with
  // false it would be returned and this reply never fetched.
  auto token = fresh_access_token(true, kNow);
  ASSERT_TRUE(token.ok());
  EXPECT_EQ(*token, "ya29.n");
  EXPECT_EQ(load_token_set()->refresh_token, "1//grant");
  EXPECT_EQ(load_token_set()->expires_at_ms, kNow + 10'000);
}

TEST(GoogleTokens, Refusals) {
  FakeGoogle google;
  ASSERT_TRUE(google.up());
  GoogleHome home(google);

  // Nothing stored, or an empty grant: expired, and nothing is sent.
  EXPECT_EQ(fresh_access_token(false, kNow).error().message, kExpired);
  // The access token has 9,000,000 ms left, yet it is not handed out: without a refresh token the
  // installation does not count as connected. Unlike a revoked grant, this file is left in place.
  ASSERT_TRUE(save_token_set({"", "ya29.a", kNow + 9'000'000}).ok());
  EXPECT_EQ(fresh_access_token(false, kNow).error().message, kExpired);
  EXPECT_TRUE(fs::exists(home.token_file()));
  EXPECT_EQ(token_requests(google), 0);

  // A revoked grant: invalid_grant, the file goes.
  ASSERT_TRUE(save_token_set({"1//revoked", "", 0}).ok());
  EXPECT_EQ(fresh_access_token(false, kNow).error().message, kExpired);
  EXPECT_FALSE(fs::exists(home.token_file()));

  // 401 keeps the file.
  home.connect(google, "1//grant", "", 0);
  google.fault({{"path", "/token"}, {"action", "status"}, {"status", 401},
                {"body", {{"error", "invalid_client"}}}});
  EXPECT_EQ(fresh_access_token(false, kNow).error().message, kExpired);
  EXPECT_TRUE(fs::exists(home.token_file()));

  // 500: the endpoint's template with the body; the file stays as it was.
  std::string before = get_file(home.token_file());
  google.fault({{"path", "/token"}, {"action", "status"}, {"status", 500},
                {"body", {{"error", "backend"}}}});
  EXPECT_EQ(fresh_access_token(false, kNow).error().message,
            "Google token endpoint returned 500 Internal Server Error: {\"error\":\"backend\"}");
  // A reply without an access token.
  google.fault({{"path", "/token"}, {"action", "status"}, {"status", 200},
                {"body", {{"expires_in", 5}}}});
  auto bad = fresh_access_token(false, kNow);
  ASSERT_FALSE(bad.ok());
  // Finding the text at position 0 is a prefix test; whatever follows the field name is left open.
  EXPECT_EQ(bad.error().message.rfind("bad token response: missing field `access_token`", 0), 0u)
      << bad.error().message;
  EXPECT_EQ(get_file(home.token_file()), before);
  // No message carries the grant.
  EXPECT_EQ(bad.error().message.find("1//grant"), std::string::npos);
}

TEST(GoogleTokens, RenewalNeverRestoresAGrantSignedOutMeanwhile) {
  FakeGoogle google;
  ASSERT_TRUE(google.up());
  GoogleHome home(google);
  home.connect(google, "1//grant", "", 0);
  // The endpoint answers slowly; the user signs out while the renewal waits.
  google.fault({{"path", "/token"}, {"action", "trickle"}, {"chunk", 4}, {"everyMs", 40}});
  // The renewal itself still succeeds: its caller gets the new token even though the token is not
  // stored.
  std::thread renewal([] { EXPECT_TRUE(fresh_access_token(false, kNow).ok()); });
  // At 4 bytes every 40 ms only about 30 bytes have come after 300 ms, so the sign-out falls after
  // the request was sent and before its reply is complete.
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  ASSERT_TRUE(delete_token_file().ok());
  // The check must wait for the renewal to finish, or a file written at its very end would go
  // unnoticed.
  renewal.join();
  EXPECT_FALSE(fs::exists(home.token_file()));
}

}  // namespace
}  // namespace penrik::google
