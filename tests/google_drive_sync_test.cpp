// A Drive run as the command makes it, against the stand-in Google server: never
// connected, a first run that makes penrik/kb and uploads, a second with nothing
// changed, an access token Drive refuses renewed once, the folder path and the local
// folder checks, and each pair's own change token.
#include <gtest/gtest.h>

#include "google/drive_sync.h"
#include "google/token_store.h"
#include "google_test_support.h"
#include "support/fake_platform.h"
#include "sync/state_files.h"

namespace penrik::google {
namespace {

namespace fs = std::filesystem;
using testing::FakeGoogle;
using testing::FakePlatform;
using testing::get_file;
using testing::GoogleHome;
using testing::put_file;
using testing::token_requests;

const sync::LockTimings kQuickLock{std::chrono::milliseconds(20), std::chrono::milliseconds(50),
                                   std::chrono::milliseconds(60'000)};

DriveSyncArgs args_for(const fs::path& kb, const std::string& folder = "penrik/kb") {
  DriveSyncArgs a;
  a.module = "kb";
  a.local_root = kb.string();
  a.drive_folder = folder;
  a.device = "LAPTOP";
  return a;
}

int drive_requests(FakeGoogle& google) {
  int n = 0;
  for (const auto& r : google.requests()) {
    n += r["path"].get<std::string>().rfind("/drive/", 0) == 0 ||
         r["path"].get<std::string>().rfind("/upload/", 0) == 0;
  }
  return n;
}

TEST(GoogleDriveSync, NeverConnectedSendsNothing) {
  FakeGoogle google;
  ASSERT_TRUE(google.up());
  GoogleHome home(google);
  FakePlatform platform;
  fs::create_directories(home.dir() / "kb");
  auto r = run_drive_sync(platform, args_for(home.dir() / "kb"), google.endpoints(), kQuickLock);
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().message, drive::kExpiredConnection);
  EXPECT_EQ(google.requests().size(), 0u);
}

TEST(GoogleDriveSync, FirstRunThenNothingChangedThenARenewal) {
  FakeGoogle google;
  ASSERT_TRUE(google.up());
  GoogleHome home(google);
  FakePlatform platform;
  const fs::path kb = home.dir() / "kb";
  const std::map<std::string, std::string> notes = {
      {"บันทึก.md", "# วันนี้\n"}, {"notes/a.md", "a\n"}, {"notes/deep/b.md", "b\n"}};
  for (const auto& [rel, bytes] : notes) put_file(kb / rel, bytes);
  home.connect(google, "1//grant", testing::kFakeToken, now_ms() + 3'600'000);

  auto first = run_drive_sync(platform, args_for(kb), google.endpoints(), kQuickLock);
  ASSERT_TRUE(first.ok()) << first.error().message;
  EXPECT_EQ(first->uploaded, notes.size());
  Json penrik = google.find("penrik", google.root_id());
  ASSERT_FALSE(penrik.is_null());
  Json kb_folder = google.find("kb", penrik["id"]);
  ASSERT_FALSE(kb_folder.is_null());
  EXPECT_EQ(google.content_of(google.find("บันทึก.md", kb_folder["id"])), "# วันนี้\n");
  EXPECT_EQ(token_requests(google), 0) << "the stored token was still good";

  // The run that records the change token, then one with nothing changed: the two
  // folder look-ups and one changes request.
  ASSERT_TRUE(run_drive_sync(platform, args_for(kb), google.endpoints(), kQuickLock).ok());
  google.clear();
  auto unchanged = run_drive_sync(platform, args_for(kb), google.endpoints(), kQuickLock);
  ASSERT_TRUE(unchanged.ok()) << unchanged.error().message;
  EXPECT_EQ(unchanged->uploaded + unchanged->downloaded, 0u);
  EXPECT_EQ(drive_requests(google), 3);
  // The folder look-ups hand their connection on to the run.
  EXPECT_EQ(google.log()["connections"], 1);
  // The folders were found, not made again.
  int penrik_folders = 0;
  for (const auto& it : google.items()) penrik_folders += it["name"] == "penrik";
  EXPECT_EQ(penrik_folders, 1);

  // Drive refuses the stored token although its expiry is far off: the store renews
  // it once and the run goes on.
  google.control("POST", "/_control/tokens", Json{{"tokens", Json{{testing::kFakeToken, 0}}}});
  put_file(kb / "notes/new.md", "new\n");
  google.clear();
  auto renewed = run_drive_sync(platform, args_for(kb), google.endpoints(), kQuickLock);
  ASSERT_TRUE(renewed.ok()) << renewed.error().message;
  EXPECT_EQ(renewed->uploaded, 1u);
  EXPECT_EQ(token_requests(google), 1);
  EXPECT_NE(load_token_set()->access_token, testing::kFakeToken);
  EXPECT_EQ(load_token_set()->refresh_token, "1//grant");
}

TEST(GoogleDriveSync, RefusalsBeforeAnyTransfer) {
  FakeGoogle google;
  ASSERT_TRUE(google.up());
  GoogleHome home(google);
  FakePlatform platform;
  const fs::path kb = home.dir() / "kb";
  put_file(kb / "a.md", "a\n");
  home.connect(google, "1//grant", testing::kFakeToken, now_ms() + 3'600'000);

  auto empty = run_drive_sync(platform, args_for(kb, " / /"), google.endpoints(), kQuickLock);
  ASSERT_FALSE(empty.ok());
  EXPECT_EQ(empty.error().message, "Drive folder path is empty");

  // Blanks around the names stay in the key but find the same folders.
  ASSERT_TRUE(run_drive_sync(platform, args_for(kb), google.endpoints(), kQuickLock).ok());
  auto padded = run_drive_sync(platform, args_for(kb, " penrik / kb "), google.endpoints(), kQuickLock);
  ASSERT_TRUE(padded.ok()) << padded.error().message;
  int kb_folders = 0;
  for (const auto& it : google.items()) kb_folders += it["name"] == "kb";
  EXPECT_EQ(kb_folders, 1);

  // The local folder removed after a run: refused before the token or Drive.
  fs::remove_all(kb);
  google.clear();
  auto gone = run_drive_sync(platform, args_for(kb), google.endpoints(), kQuickLock);
  ASSERT_FALSE(gone.ok());
  EXPECT_EQ(gone.error().message, "The folder to sync was not found: " + kb.string() +
                                      ". Sync did not run, so nothing was removed.");
  EXPECT_EQ(google.requests().size(), 0u);

  // A revoked grant: the expired text, and the token file is gone.
  fs::create_directories(kb);
  home.connect(google, "1//grant", "", 0);
  google.oauth(Json{{"revoke", Json::array({"1//grant"})}});
  auto revoked =
      run_drive_sync(platform, args_for(home.dir() / "kb2"), google.endpoints(), kQuickLock);
  ASSERT_FALSE(revoked.ok());
  EXPECT_EQ(revoked.error().message, drive::kExpiredConnection);
  EXPECT_FALSE(fs::exists(home.token_file()));
}

TEST(GoogleDriveSync, EachPairKeepsItsOwnChangeToken) {
  FakeGoogle google;
  ASSERT_TRUE(google.up());
  GoogleHome home(google);
  auto one = drive_changes_token_path("/kb/one", "drive:penrik/kb");
  auto two = drive_changes_token_path("/kb/two", "drive:penrik/kb");
  auto other = drive_changes_token_path("/kb/one", "drive:penrik/other");
  ASSERT_TRUE(one && two && other);
  EXPECT_NE(*one, *two);
  EXPECT_NE(*one, *other);
  EXPECT_EQ(one->extension(), ".token");
  EXPECT_EQ(one->stem(), sync::pair_base_path("/kb/one", "drive:penrik/kb")->stem());
  for (const auto& p : {*one, *two}) put_file(p, "tok");
  put_file(one->parent_path() / "drive-changes-token", "old");
  put_file(one->parent_path() / "base-0000000000000000.json", "{}");
  remove_drive_change_tokens();
  EXPECT_FALSE(fs::exists(*one));
  EXPECT_FALSE(fs::exists(*two));
  EXPECT_FALSE(fs::exists(one->parent_path() / "drive-changes-token"));
  EXPECT_TRUE(fs::exists(one->parent_path() / "base-0000000000000000.json"));
}

}  // namespace
}  // namespace penrik::google
