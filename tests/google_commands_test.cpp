// The Google commands through the program's dispatcher against the stand-in server:
// configured, status, account, disconnect (token file and every change token), the
// Drive run's end event, and the redirect-scheme sign-in.
#include <gtest/gtest.h>

#include "google/drive_sync.h"
#include "google/loopback.h"
#include "google/redirect.h"
#include "google/sign_in.h"
#include "google_test_support.h"
#include "support/dispatch.h"

namespace penrik::google {
namespace {

namespace fs = std::filesystem;
using testing::CommandHarness;
using testing::FakeGoogle;
using testing::GoogleHome;
using testing::put_file;
using testing::rejection;

constexpr const char* kMobileId = "123456789012-abcdefghijklmnopqrstuvwxyz012345.apps.googleusercontent.com";

TEST(GoogleCommands, StatusAccountAndDisconnect) {
  FakeGoogle google;
  ASSERT_TRUE(google.up());
  GoogleHome home(google);
  CommandHarness h;
  EXPECT_EQ(h.call("google_configured").json(), true);
  EXPECT_EQ(h.call("google_status").json(), false);
  EXPECT_EQ(rejection(h.call("google_account")), drive::kExpiredConnection);

  home.connect(google, "1//grant", testing::kFakeToken, now_ms() + 3'600'000);
  EXPECT_EQ(h.call("google_status").json(), true);
  auto account = h.call("google_account");
  ASSERT_TRUE(account.ok()) << account.message();
  EXPECT_EQ(account.json().dump(), R"({"email":"test.user@example.com","name":"Test User"})");

  // An empty grant with a good access token is not connected.
  ASSERT_TRUE(save_token_set({"", testing::kFakeToken, now_ms() + 3'600'000}).ok());
  EXPECT_EQ(h.call("google_status").json(), false);
  // A token file that does not parse counts as not connected; the status command still answers
  // false rather than failing.
  put_file(home.token_file(), "not json");
  EXPECT_EQ(h.call("google_status").json(), false);

  // The broken file is replaced by a good connection, so the disconnect below starts from a
  // connected state.
  home.connect(google, "1//grant", testing::kFakeToken, now_ms() + 3'600'000);
  // The two pairs differ in both local folder and Drive folder, so a disconnect that cleared just
  // one pair's change token would fail here.
  auto token_a = drive_changes_token_path("/kb/a", "drive:penrik/kb");
  auto token_b = drive_changes_token_path("/kb/b", "drive:other");
  put_file(*token_a, "t");
  put_file(*token_b, "t");
  EXPECT_TRUE(h.call("google_disconnect").ok());
  EXPECT_FALSE(fs::exists(home.token_file()));
  EXPECT_FALSE(fs::exists(*token_a));
  EXPECT_FALSE(fs::exists(*token_b));
  EXPECT_EQ(h.call("google_status").json(), false);
  EXPECT_TRUE(h.call("google_disconnect").ok());  // nothing left: still fine
  // No connect was started in this test, so cancelling with nothing to cancel must succeed too.
  EXPECT_TRUE(h.call("google_cancel_connect").ok());

  // A build without a desktop client.
  home.env().set("PENRIK_GOOGLE_DESKTOP_CLIENT_ID", "");
  EXPECT_EQ(h.call("google_configured").json(), false);
  EXPECT_EQ(rejection(h.call("google_connect")), kNotConfigured);
}

TEST(GoogleCommands, DriveSyncEndsWithOneEvent) {
  FakeGoogle google;
  ASSERT_TRUE(google.up());
  GoogleHome home(google);
  CommandHarness h;
  // The local folder exists and no token is saved, so the missing connection is what ends the run.
  fs::create_directories(home.dir() / "kb");
  Json args = {{"module", "kb"}, {"localRoot", home.dir().str("kb")},
               {"driveFolder", "penrik/kb"}, {"device", "LAPTOP"}, {"hold", Json::array()}};
  // The command itself answers ok although the run fails; the failure arrives as an event.
  ASSERT_TRUE(h.call("drive_sync", args).ok());
  // Waits at most 200 × 25 ms, about 5 seconds. The lock is released before each sleep so the run
  // can add its events meanwhile.
  for (int i = 0; i < 200; ++i) {
    {
      std::lock_guard lock(h.platform.mu);
      if (h.platform.events.size() >= 2) break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(25));
  }
  std::lock_guard lock(h.platform.mu);
  ASSERT_EQ(h.platform.events.size(), 2u);
  EXPECT_EQ(h.platform.events[0].first, "sync:started");
  EXPECT_EQ(h.platform.events[1].first, "sync:error");
  EXPECT_EQ(h.platform.events[1].second["message"], drive::kExpiredConnection)
      << h.platform.events[1].second.dump();
}

TEST(GoogleCommands, RedirectSchemeSignIn) {
  FakeGoogle google;
  ASSERT_TRUE(google.up());
  GoogleHome home(google);
  home.env().set("PENRIK_GOOGLE_MOBILE_CLIENT_ID", kMobileId);
  google.oauth(Json{{"clients", Json{{kMobileId, nullptr}}}});
  // The scheme is the client id with its dot-separated parts in reverse order:
  // "123….apps.googleusercontent.com" becomes "com.googleusercontent.apps.123…", followed by
  // ":/oauth2redirect" with a single slash.
  EXPECT_EQ(redirect_scheme_uri(),
            "com.googleusercontent.apps.123456789012-abcdefghijklmnopqrstuvwxyz012345:/"
            "oauth2redirect");

  // Nothing pending yet.
  EXPECT_EQ(complete_redirect_sign_in("x:/o?code=c&state=s").error().message, kNothingPending);

  auto url = begin_redirect_sign_in();
  ASSERT_TRUE(url.ok());
  std::string callback = testing::consent_redirect(*url);
  ASSERT_EQ(callback.rfind(redirect_scheme_uri() + "?", 0), 0u) << callback;
  // Refusals that leave the pending sign-in in place.
  EXPECT_EQ(complete_redirect_sign_in(redirect_scheme_uri()).error().message, kNoCode);
  // The address carries both an error and a code; the error wins.
  EXPECT_EQ(complete_redirect_sign_in("x:/o?error=access_denied&code=c").error().message,
            "Google login was cancelled or failed: access_denied");
  EXPECT_EQ(complete_redirect_sign_in("x:/o?code=c").error().message, kNoState);
  // Emptied so that the count below covers the token exchange alone.
  google.clear();
  auto done = complete_redirect_sign_in(callback);
  ASSERT_TRUE(done.ok()) << done.error().message;
  EXPECT_EQ(load_token_set()->refresh_token.rfind("1//", 0), 0u);
  // Five pairs, no secret, the redirect URI of the address.
  auto log = google.requests();
  ASSERT_EQ(log.size(), 1u);
  // The log holds request bodies in base64, so the body is decoded before it is searched.
  auto body = std::get<std::string>(files::base64_decode(log[0]["body"].get<std::string>()));
  EXPECT_EQ(body.find("client_secret"), std::string::npos);
  // "%3A%2F" is the percent-encoded ":/", and the closing "&" pins the end of the value.
  EXPECT_NE(body.find("redirect_uri=com.googleusercontent.apps.123456789012-"
                      "abcdefghijklmnopqrstuvwxyz012345%3A%2Foauth2redirect&"),
            std::string::npos)
      << body;

  // Two begins: the first one's callback fails as another request's and uses up the
  // second, whose own callback then finds nothing pending.
  fs::remove(home.token_file());
  auto first = begin_redirect_sign_in();
  std::string first_callback = testing::consent_redirect(*first);
  auto second = begin_redirect_sign_in();
  std::string second_callback = testing::consent_redirect(*second);
  EXPECT_EQ(complete_redirect_sign_in(first_callback).error().message, kStateMismatch);
  EXPECT_EQ(complete_redirect_sign_in(second_callback).error().message, kNothingPending);
  // The file was removed before the two begins, so its absence shows that neither refused callback
  // stored a token.
  EXPECT_FALSE(fs::exists(home.token_file()));

  // The command opens the address with the desktop's opener.
  CommandHarness h;
  h.platform.desktop_error = "no handler";
  EXPECT_EQ(rejection(h.call("google_ios_connect")), "no handler");
  // The address was handed over once even though the opener reported an error.
  ASSERT_EQ(h.platform.hand_offs.size(), 1u);
  EXPECT_EQ(h.platform.hand_offs[0].first, "open-uri");
  EXPECT_EQ(rejection(h.call("google_ios_complete", R"({"callbackUrl":"x:/o"})")), kNoCode);
}

}  // namespace
}  // namespace penrik::google
