// A Knowledge Base folder synced through the Drive remote with the stand-in Google
// server: Thai names, blanks, subfolders and a picture arrive with Drive's checksum
// equal to md5sum's; a second installation gets them; an edit, a deletion (into
// Drive's trash) and a conflict go through; and once a run has recorded the change
// token, a run with nothing changed ends after a single changes request.
#include <gtest/gtest.h>

#include <random>

#include "drive/drive_remote.h"
#include "drive/folders.h"
#include "drive_fake_google.h"
#include "support/files_scratch.h"
#include "support/sync_data_home.h"
#include "support/sync_spawn.h"
#include "sync/folder_remote.h"
#include "sync/state_files.h"
#include "sync/sync_pass.h"

namespace penrik::drive {
namespace {

namespace fs = std::filesystem;
using testing::DataHome;
using testing::FakeGoogle;
using testing::get_file;
using testing::kFakeToken;
using testing::put_file;
using testing::ScratchDir;

const std::string kRemoteKey = "drive:penrik/kb";

// One installation: its data folder, its Knowledge Base folder and a run.
struct Device {
  fs::path home;
  fs::path kb;
  std::string name;
  std::vector<std::string> diag;

  Result<sync::SyncReport> run(DataHome& data, FakeGoogle& google, const std::string& root_id) {
    data.point_at(home);
    auto sync_dir = sync::sync_state_dir();
    if (!sync_dir) return sync_dir.error();
    DriveRemote remote(kFakeToken, nullptr, root_id, *sync_dir / "drive-changes-token",
                       google.endpoints());
    sync::FolderRemote local(kb);
    auto base_path = sync::pair_base_path(kb.string(), kRemoteKey);
    if (!base_path) return base_path.error();
    sync::SyncRunContext ctx{
        *base_path, sync::load_install_id(),
        [this](const std::string& line) { diag.push_back(line); }, kRemoteKey,
        sync::LockTimings{std::chrono::milliseconds(50), std::chrono::milliseconds(100),
                          std::chrono::milliseconds(60'000)}};
    sync::SyncRunOptions options;
    return sync::sync_pass(ctx, local, remote, name + " 1700000000", options);
  }
};

std::string md5sum_of(const fs::path& file) {
  auto run = testing::run_program({"md5sum", file.string()});
  return run.out.substr(0, 32);
}

TEST(DriveSync, AKnowledgeBaseTravelsThroughDrive) {
  FakeGoogle google;
  ASSERT_TRUE(google.up());
  ScratchDir dir;
  DataHome data(dir / "home-a");
  DriveAuth auth(kFakeToken, nullptr);
  auto root = ensure_drive_folder(auth, "penrik/kb", google.endpoints());
  ASSERT_TRUE(root.ok()) << root.error().message;
  Json penrik = google.find("penrik", google.root_id());
  ASSERT_FALSE(penrik.is_null());
  EXPECT_EQ(google.find("kb", penrik["id"])["id"], *root);

  Device a{dir / "home-a", dir / "kb-a", "LAPTOP", {}};
  Device b{dir / "home-b", dir / "kb-b", "DESKTOP", {}};
  std::string picture(200'000, '\0');
  std::mt19937 rng(7);
  for (auto& c : picture) c = static_cast<char>(rng());
  const std::map<std::string, std::string> notes = {
      {"บันทึก ประจำวัน.md", "# วันนี้\n\nอากาศดี\n"},
      {"notes/การประชุม 2025.md", "---\ntitle: ประชุม\n---\nวาระ\n"},
      {"notes/deep/sub folder/plan it's.md", "quote ' and back\\slash\n"},
      {"pictures/รูป แมว.png", picture},
      {"plain.md", "plain\n"},
  };
  for (const auto& [rel, bytes] : notes) put_file(a.kb / rel, bytes);
  fs::create_directories(b.kb);

  auto first = a.run(data, google, *root);
  ASSERT_TRUE(first.ok()) << first.error().message;
  EXPECT_EQ(first->uploaded, notes.size());

  // Each note lies under its folders in Drive, its checksum that of md5sum, and
  // each folder was made once although several workers needed it.
  {
    DriveRemote fresh(kFakeToken, nullptr, *root, std::nullopt, google.endpoints());
    auto listing = fresh.list_files();
    ASSERT_TRUE(listing.ok()) << listing.error().message;
    std::map<std::string, sync::RemoteFile> by_path;
    for (const auto& f : listing->files) by_path[f.path] = f;
    EXPECT_EQ(by_path.size(), notes.size());
    for (const auto& [rel, bytes] : notes) {
      EXPECT_EQ(by_path[rel].hash, md5sum_of(a.kb / rel)) << rel;
      EXPECT_EQ(by_path[rel].size, bytes.size()) << rel;
    }
    int notes_folders = 0;
    for (const auto& it : google.items()) notes_folders += it["name"] == "notes";
    EXPECT_EQ(notes_folders, 1);
  }

  // A second installation gets them all.
  auto second = b.run(data, google, *root);
  ASSERT_TRUE(second.ok()) << second.error().message;
  EXPECT_EQ(second->downloaded, notes.size());
  for (const auto& [rel, bytes] : notes) EXPECT_EQ(get_file(b.kb / rel), bytes) << rel;

  // An edit and a deletion on the second, then the first takes them.
  put_file(b.kb / "plain.md", "plain, edited\n");
  fs::remove(b.kb / "notes/การประชุม 2025.md");
  auto changes = b.run(data, google, *root);
  ASSERT_TRUE(changes.ok()) << changes.error().message;
  EXPECT_EQ(changes->uploaded, 1u);
  EXPECT_EQ(changes->deleted_remote, 1u);
  Json notes_folder = google.find("notes", *root);
  EXPECT_TRUE(google.find("การประชุม 2025.md", notes_folder["id"]).is_null());
  EXPECT_FALSE(google.find("การประชุม 2025.md", notes_folder["id"], true).is_null())
      << "in Drive's trash";
  auto taken = a.run(data, google, *root);
  ASSERT_TRUE(taken.ok()) << taken.error().message;
  EXPECT_EQ(get_file(a.kb / "plain.md"), "plain, edited\n");
  EXPECT_FALSE(fs::exists(a.kb / "notes/การประชุม 2025.md"));

  // Both change one note: the second run keeps both versions.
  put_file(a.kb / "บันทึก ประจำวัน.md", "from the laptop\n");
  put_file(b.kb / "บันทึก ประจำวัน.md", "from the desktop\n");
  ASSERT_TRUE(a.run(data, google, *root).ok());
  auto conflict = b.run(data, google, *root);
  ASSERT_TRUE(conflict.ok()) << conflict.error().message;
  EXPECT_EQ(conflict->conflicts, 1u);
  ASSERT_EQ(conflict->conflict_files.size(), 1u);
  ASSERT_TRUE(a.run(data, google, *root).ok());
  ASSERT_TRUE(b.run(data, google, *root).ok());
  for (const auto* d : {&a, &b}) {
    EXPECT_TRUE(fs::exists(d->kb / conflict->conflict_files[0])) << d->name;
  }
  EXPECT_EQ(get_file(a.kb / "บันทึก ประจำวัน.md"), get_file(b.kb / "บันทึก ประจำวัน.md"));

  // Nothing changed: a run that records the token, then a run that ends after one
  // changes request.
  ASSERT_TRUE(a.run(data, google, *root).ok());
  EXPECT_NE(a.diag.back().find(" fast=1 "), std::string::npos) << a.diag.back();
  google.clear();
  auto fast = a.run(data, google, *root);
  ASSERT_TRUE(fast.ok());
  EXPECT_NE(a.diag.back().find(" fast=2 "), std::string::npos) << a.diag.back();
  auto log = google.requests();
  ASSERT_EQ(log.size(), 1u);
  EXPECT_EQ(log[0]["path"], "/drive/v3/changes");

  // Every request carried the bearer token over connections that were reused.
  EXPECT_LE(google.log()["connections"].get<int>(), 1);
}

}  // namespace
}  // namespace penrik::drive
