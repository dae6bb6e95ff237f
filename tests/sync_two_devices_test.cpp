// Two processes, each its own installation, sync one hub again and again while both
// folders change: their locked stages never overlap, a loser ends with the lock
// message after its one retry, and the trees converge.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "support/files_scratch.h"
#include "support/sync_data_home.h"
#include "support/sync_spawn.h"
#include "support/sync_tree.h"
#include "sync/executor.h"
#include "sync/folder_remote.h"
#include "sync/state_files.h"
#include "sync/sync_pass.h"

namespace penrik::sync {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using testing::put_file;
using testing::ScratchDir;

std::uint64_t wall_ns() {
  return static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::nanoseconds>(
                                        std::chrono::system_clock::now().time_since_epoch())
                                        .count());
}

// Notes when the locked stage starts (the listing under the lock) and ends (the
// lock's release) in a shared journal file, one O_APPEND write per line.
class NotingHub : public FolderRemote {
 public:
  NotingHub(fs::path root, std::string notes, std::string who)
      : FolderRemote(std::move(root)), notes_(std::move(notes)), who_(std::move(who)) {}
  Result<Listing> list_files() override {
    if (++listings_ == 2) note("start");
    return FolderRemote::list_files();
  }
  Result<void> remove_lock(const std::string& name) override {
    // Noted before the removal, so the end is never later than the lock's life.
    if (listings_ >= 2 && !ended_) {
      ended_ = true;
      note("end");
    }
    return FolderRemote::remove_lock(name);
  }

 private:
  void note(const char* what) {
    std::string line = who_ + " " + what + " " + std::to_string(wall_ns()) + "\n";
    int fd = ::open(notes_.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
    if (fd < 0) return;
    (void)!::write(fd, line.data(), line.size());
    ::close(fd);
  }
  std::string notes_, who_;
  int listings_ = 0;
  bool ended_ = false;
};

Result<SyncReport> device_run(const fs::path& kb, const fs::path& hub, const std::string& notes,
                              const std::string& who) {
  FolderRemote local(kb);
  NotingHub remote(hub, notes, who);
  auto base_path = pair_base_path(kb.string(), hub.string());
  if (!base_path) return base_path.error();
  SyncRunContext ctx{*base_path, load_install_id(), nullptr, hub.string(),
                     LockTimings{200ms, 300ms, 60s}};
  return sync_pass(ctx, local, remote, who + " 1", SyncRunOptions{});
}

TEST(DISABLED_SyncDeviceScene, RunsAgainAndAgain) {
  const fs::path kb = std::getenv("SCENE_KB"), hub = std::getenv("SCENE_HUB");
  const std::string who = std::getenv("SCENE_WHO"), notes = std::getenv("SCENE_NOTES");
  std::ofstream results(std::getenv("SCENE_RESULTS"));
  for (int i = 0; i < 6; ++i) {
    put_file(kb / (who + "-" + std::to_string(i) + ".md"), who + " note " + std::to_string(i));
    auto r = device_run(kb, hub, notes, who);
    results << (r.ok() ? std::string("ok") : r.error().message) << "\n";
  }
}

TEST(SyncTwoDevices, LockedStagesNeverOverlapAndTheTreesConverge) {
  ScratchDir dir;
  const std::string exe = fs::read_symlink("/proc/self/exe").string();
  const std::string notes = (dir / "notes.txt").string();
  auto start = [&](const std::string& who) {
    return std::thread([&, who] {
      testing::run_program(
          {exe, "--gtest_filter=DISABLED_SyncDeviceScene.RunsAgainAndAgain",
           "--gtest_also_run_disabled_tests"},
          {"XDG_DATA_HOME=" + (dir / ("data-" + who)).string(),
           "SCENE_KB=" + (dir / ("kb-" + who)).string(), "SCENE_HUB=" + (dir / "hub").string(),
           "SCENE_WHO=" + who, "SCENE_NOTES=" + notes,
           "SCENE_RESULTS=" + (dir / ("results-" + who)).string()});
    });
  };
  std::thread a = start("A"), b = start("B");
  a.join();
  b.join();

  // Locked stages: sorted by time, every start follows the previous end of the other.
  std::ifstream in(notes);
  std::vector<std::tuple<std::uint64_t, std::string, std::string>> events;
  for (std::string who, what; in >> who >> what;) {
    std::uint64_t t = 0;
    in >> t;
    events.emplace_back(t, who, what);
  }
  std::sort(events.begin(), events.end());
  ASSERT_GE(events.size(), 4u);
  std::string inside;
  for (const auto& [t, who, what] : events) {
    if (what == "start") {
      EXPECT_EQ(inside, "") << who << " started while " << inside << " was in its locked stage";
      inside = who;
    } else {
      EXPECT_EQ(inside, who);
      inside.clear();
    }
  }
  for (const std::string who : {"A", "B"}) {
    std::ifstream results(dir / ("results-" + who));
    int lines = 0;
    for (std::string line; std::getline(results, line); ++lines) {
      if (line == "ok") continue;
      EXPECT_TRUE(line == "Another device is syncing this folder (A 1). Try again in a moment." ||
                  line == "Another device is syncing this folder (B 1). Try again in a moment.")
          << line;
    }
    EXPECT_EQ(lines, 6) << who;
  }

  // Runs in turn until neither has anything to do: then all three trees are equal.
  for (int round = 0; round < 3; ++round) {
    for (const std::string who : {"A", "B"}) {
      testing::DataHome home(dir / ("data-" + who));
      auto r = device_run(dir / ("kb-" + who), dir / "hub", notes + ".after", who);
      ASSERT_TRUE(r.ok()) << r.error().message;
    }
  }
  auto hub = testing::synced_tree(dir / "hub");
  EXPECT_EQ(hub.size(), 12u);
  EXPECT_EQ(testing::synced_tree(dir / "kb-A"), hub);
  EXPECT_EQ(testing::synced_tree(dir / "kb-B"), hub);
}

}  // namespace
}  // namespace penrik::sync
