// A kill -9 while items go into the trash and come back loses no item and never
// leaves an index that cannot be read: the index is replaced whole.
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "lib/file_helpers.h"
#include "mobile/trash.h"
#include "mobile/trash_index.h"
#include "support/files_scratch.h"
#include "sync/json_text.h"

namespace penrik::mobile {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using testing::get_file;
using testing::put_file;
using testing::ScratchDir;

const std::vector<std::string> kContents = {"one", "two ๒", "three", "four", "five"};

// The scene: trashes every note of the root, then restores everything listed, until
// it is killed.
TEST(DISABLED_MobileTrashKillScene, Loop) {
  const char* root = std::getenv("SCENE_ROOT");
  ASSERT_NE(root, nullptr);
  for (;;) {
    for (const auto& e : fs::directory_iterator(root)) {
      if (e.is_regular_file() && e.path().extension() == ".md") {
        (void)trash_item(root, e.path().string());
      }
    }
    for (const auto& item : list_trash(root)) {
      (void)restore_trash(root, item["trashedName"].get<std::string>());
    }
  }
}

// Every note's content, wherever it lies: in the root or in the trash folder.
std::multiset<std::string> contents(const fs::path& root) {
  std::multiset<std::string> out;
  for (const auto& e : fs::recursive_directory_iterator(root)) {
    if (!e.is_regular_file()) continue;
    std::string name = e.path().filename().string();
    if (name == "index.json" || is_atomic_temp_name(name)) continue;
    out.insert(get_file(e.path()));
  }
  return out;
}

// Starts the scene, waits until it has written the index once, lets it run for
// `delay` and kills it with SIGKILL.
bool kill_scene_while_running(const fs::path& root, std::chrono::milliseconds delay) {
  std::string exe = fs::read_symlink("/proc/self/exe").string();
  std::string filter = "--gtest_filter=DISABLED_MobileTrashKillScene.Loop";
  std::string also = "--gtest_also_run_disabled_tests";
  std::string env_root = "SCENE_ROOT=" + root.string();
  char* argv[] = {exe.data(), filter.data(), also.data(), nullptr};
  char* envp[] = {env_root.data(), nullptr};
  // The index is replaced whole by every write, so a new inode means the scene runs.
  const fs::path index = root / ".trash/index.json";
  auto inode = [&] {
    struct stat st {};
    return ::stat(index.c_str(), &st) == 0 ? st.st_ino : ino_t{0};
  };
  const ino_t before = inode();
  pid_t pid = 0;
  if (::posix_spawn(&pid, exe.c_str(), nullptr, nullptr, argv, envp) != 0) return false;
  for (int i = 0; i < 2000 && inode() == before; ++i) std::this_thread::sleep_for(1ms);
  std::this_thread::sleep_for(delay);
  ::kill(pid, SIGKILL);
  ::waitpid(pid, nullptr, 0);
  return true;
}

TEST(MobileTrashKill, AKillAtAnyMomentLosesNothing) {
  ScratchDir root;
  for (std::size_t i = 0; i < kContents.size(); ++i) {
    put_file(root / ("note " + std::to_string(i) + ".md"), kContents[i]);
  }
  const std::multiset<std::string> want(kContents.begin(), kContents.end());
  for (int round = 0; round < 30; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    ASSERT_TRUE(kill_scene_while_running(root.path(), std::chrono::milliseconds((round * 7) % 41)));
    EXPECT_EQ(contents(root.path()), want);
    const fs::path index = root / ".trash/index.json";
    ASSERT_TRUE(fs::exists(index));
    std::string text = get_file(index);
    auto parsed = sync::parse_json_strict(text);
    ASSERT_TRUE(parsed.has_value()) << text;
    EXPECT_EQ(write_trash_items(read_trash_items(text)), text);
  }
}

}  // namespace
}  // namespace penrik::mobile
