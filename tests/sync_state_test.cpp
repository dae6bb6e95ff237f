// The sync's files on this computer: the pair's base and journal, the remote's
// identity and the installation's id, under a private data folder.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include <fmt/format.h>

#include "lib/unique_id.h"
#include "support/files_scratch.h"
#include "support/sync_spawn.h"
#include "sync/state_files.h"

namespace penrik::sync {
namespace {

namespace fs = std::filesystem;
using testing::get_file;
using testing::put_file;
using testing::ScratchDir;

// Points the application data folder into a scratch folder for one test.
class SyncState : public ::testing::Test {
 protected:
  SyncState() {
    // The value is copied into saved_ because the pointer from getenv may no longer hold once
    // setenv changes the variable on the next line.
    if (const char* v = std::getenv("XDG_DATA_HOME")) saved_ = v;
    setenv("XDG_DATA_HOME", dir_.str("data").c_str(), 1);
  }
  ~SyncState() override {
    // saved_ tells a variable that was unset from one set to an empty string, so each is put back
    // as it was.
    if (saved_) {
      setenv("XDG_DATA_HOME", saved_->c_str(), 1);
    } else {
      unsetenv("XDG_DATA_HOME");
    }
  }
  // An empty name gives the sync folder itself, which the first test uses to check that the folder
  // exists.
  fs::path state(std::string_view name) {
    return dir_ / "data/com.brackenfieldco.penrik/sync" / name;
  }
  ScratchDir dir_;
  std::optional<std::string> saved_;
};

TEST_F(SyncState, PairFilesAreNamedFromBothRoots) {
  // The roots are plain text here: Windows paths give a name on this system too. The expected name
  // is written out in full, so a change in how it is derived fails here; with another name, a base
  // already on disk would not be found.
  auto base = pair_base_path("C:\\Notes", "D:\\Hub");
  ASSERT_TRUE(base.ok());
  EXPECT_EQ(*base, state("base-2e984d67d61a5f0a.json"));
  EXPECT_TRUE(fs::is_directory(state("")));
  EXPECT_EQ(journal_path_for(*base), state("base-2e984d67d61a5f0a.journal"));
  EXPECT_EQ(hub_path_for(*base), state("base-2e984d67d61a5f0a.hub"));

  // A file where the folder should be: the system's error.
  put_file(dir_ / "blocked", "x");
  // The fixture is already built, so this passes only if the data folder is looked up again on
  // each call. The destructor still restores the value from before the test.
  setenv("XDG_DATA_HOME", dir_.str("blocked").c_str(), 1);
  auto refused = pair_base_path("a", "b");
  ASSERT_FALSE(refused.ok());
  EXPECT_NE(refused.error().message.find("os error"), std::string::npos);
}

TEST_F(SyncState, BaseRoundTripAndBadFiles) {
  const fs::path path = *pair_base_path("/kb", "/hub");
  EXPECT_TRUE(load_base(path).empty());  // missing
  // The names cover a folder, a space and letters outside ASCII, and one entry has size 0, which
  // must come back as a real entry.
  Base base{{"ไทย/a b.md", {"0123", 5}}, {"A.md", {"d41d8cd98f00b204e9800998ecf8427e", 0}}};
  ASSERT_TRUE(save_base(path, base).ok());
  EXPECT_EQ(load_base(path), base);
  // Content that can't be used reads the same as a missing file: an empty base and no error. The
  // last sample is a complete object followed by more text, so stopping at the closing brace isn't
  // enough.
  for (const char* bad : {"{}", "[]", "not json", "", "{\"a\":[\"x\",5]} tail"}) {
    put_file(path, bad);
    EXPECT_TRUE(load_base(path).empty()) << bad;
  }
  // The byte 0xff never occurs in UTF-8, so this is refused for its key although its JSON
  // structure is complete.
  put_file(path, std::string("{\"a\xff\":[\"x\",5]}"));
  EXPECT_TRUE(load_base(path).empty());
}

TEST_F(SyncState, JournalStore) {
  const fs::path path = journal_path_for(*pair_base_path("/kb", "/hub"));
  JsonStateStore store(path);
  store.save({});  // nothing to remove: silent, creates nothing
  EXPECT_FALSE(fs::exists(path));
  Journal j{{"a.md", {{true, "h1"}, {false, "h2"}}}};
  store.save(j);
  EXPECT_EQ(get_file(path), R"({"a.md":[{"up":true,"hash":"h1"},{"up":false,"hash":"h2"}]})");
  EXPECT_EQ(store.load(), j);
  // An empty journal is stored as no file at all, so saving one removes what the earlier save
  // wrote.
  store.save({});
  EXPECT_FALSE(fs::exists(path));
  // The value is a single step where a list of steps belongs; the file is valid JSON but loads as
  // an empty journal.
  put_file(path, R"({"a.md":{"up":true,"hash":"h1"}})");
  EXPECT_TRUE(store.load().empty());
}

TEST_F(SyncState, InstallIdIsMadeOnceAndKept) {
  const std::string id = load_install_id();
  EXPECT_EQ(id.size(), 20u);
  EXPECT_EQ(id.find_first_not_of("0123456789abcdef"), std::string::npos);
  EXPECT_EQ(get_file(state("install-id")), id);
  EXPECT_EQ(load_install_id(), id);

  // An id already in the file is taken whatever its length or letters; only the line end is
  // dropped on reading.
  put_file(state("install-id"), "my-id\n");
  EXPECT_EQ(load_install_id(), "my-id");
  EXPECT_EQ(get_file(state("install-id")), "my-id\n");  // not rewritten

  // White space alone counts as no id, so a new one is made and replaces the file's content.
  put_file(state("install-id"), " \n");
  const std::string fresh = load_install_id();
  EXPECT_EQ(fresh.size(), 20u);
  EXPECT_NE(fresh, id);
  EXPECT_EQ(get_file(state("install-id")), fresh);
}

TEST_F(SyncState, RemoteIdentityWrittenOnlyWhenChanged) {
  const fs::path hub = state("x.hub");
  fs::create_directories(hub.parent_path());
  write_if_changed(std::nullopt, hub);
  EXPECT_FALSE(fs::exists(hub));
  write_if_changed("folder-1", hub);
  EXPECT_EQ(get_file(hub), "folder-1");
  // The added line end is a marker: a rewrite would drop it, so the next check can tell an
  // untouched file from one written again with the same identity.
  put_file(hub, "folder-1\n");
  write_if_changed("folder-1", hub);
  EXPECT_EQ(get_file(hub), "folder-1\n");  // same identity: untouched
  write_if_changed("folder-2", hub);
  EXPECT_EQ(get_file(hub), "folder-2");
}

// The process-wide counter behind temporary names, install ids and lock run ids.
TEST(SyncUniqueId, DistinctAcrossThreads) {
  // All eight lists exist before the first thread starts, and each thread appends to its own, so
  // the references stay valid and the lists need no lock.
  std::vector<std::vector<std::string>> made(8);
  std::vector<std::thread> threads;
  for (auto& ids : made) {
    threads.emplace_back([&ids] {
      for (int i = 0; i < 2000; ++i) ids.push_back(new_unique_id());
    });
  }
  for (auto& t : threads) t.join();
  std::set<std::string> all;
  for (const auto& ids : made) {
    for (const auto& id : ids) {
      EXPECT_GE(id.size(), 20u);
      EXPECT_EQ(id.find_first_not_of("0123456789abcdef"), std::string::npos) << id;
      all.insert(id);
    }
  }
  // 8 threads make 2000 ids each, 16000 in all. The set keeps one of each, so a single repeated id
  // would leave 15999.
  EXPECT_EQ(all.size(), 16000u);
}

}  // namespace
}  // namespace penrik::sync
