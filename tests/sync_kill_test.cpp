// A kill -9 at any mutating step of a run loses nothing: a scene runs one folder run
// and kills itself just before its Nth write or removal (either side, the lock, the
// journal, the base); later runs and a second installation then converge.
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <map>
#include <string>
#include <vector>

#include "support/files_scratch.h"
#include "support/sync_data_home.h"
#include "support/sync_spawn.h"
#include "support/sync_tree.h"
#include "sync/device_lock.h"
#include "sync/diag_log.h"
#include "sync/folder_remote.h"
#include "sync/state_files.h"
#include "sync/sync_pass.h"

namespace penrik::sync {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using testing::get_file;
using testing::put_file;
using testing::ScratchDir;

// Counts mutating steps; at step `kill_at` the process dies with SIGKILL.
struct StepCounter {
  std::atomic<long> steps{0};
  long kill_at = 0;  // 0: never
  void step() {
    long n = ++steps;
    if (kill_at > 0 && n == kill_at) ::kill(::getpid(), SIGKILL);
  }
};

class CountingSide : public FolderRemote {
 public:
  CountingSide(fs::path root, StepCounter& c) : FolderRemote(std::move(root)), c_(c) {}
  Result<void> write_file(const std::string& rel, std::string_view bytes) override {
    c_.step();
    return FolderRemote::write_file(rel, bytes);
  }
  Result<void> remove_file(const std::string& rel) override {
    c_.step();
    return FolderRemote::remove_file(rel);
  }

 private:
  StepCounter& c_;
};

class CountingStore : public StateStore {
 public:
  CountingStore(fs::path path, StepCounter& c) : inner_(std::move(path)), c_(c) {}
  Journal load() override { return inner_.load(); }
  void save(const Journal& j) override {
    c_.step();
    inner_.save(j);
  }

 private:
  JsonStateStore inner_;
  StepCounter& c_;
};

// One run of the pair; the diagnostic line comes just before the base is saved.
Result<SyncReport> one_run(const fs::path& kb, const fs::path& hub, StepCounter& c) {
  CountingSide local(kb, c), remote(hub, c);
  auto base_path = pair_base_path(kb.string(), hub.string());
  if (!base_path) return base_path.error();
  CountingStore store(journal_path_for(*base_path), c);
  SyncRunOptions options;
  options.journal_store = &store;
  SyncRunContext ctx{*base_path, load_install_id(),
                     [&c](const std::string& line) {
                       append_diag_line(line);
                       c.step();
                     },
                     hub.string(), LockTimings{1ms, 1ms, 60s}};
  return sync_pass(ctx, local, remote, "Laptop 7", options);
}

bool nothing_done(const SyncReport& r) {
  return r.uploaded + r.downloaded + r.deleted_local + r.deleted_remote + r.conflicts +
             r.deferred ==
         0;
}

// A recorded pair, then edits on both sides: a conflict, deletions both ways, new notes
// with Thai names, blanks, case-only twins and a subfolder.
void make_scenario(const fs::path& kb, const fs::path& hub) {
  for (const char* n : {"keep.md", "edit_local.md", "edit_remote.md", "conflict.md", "del_local.md",
                        "del_remote.md", "sub/inner.md"}) {
    put_file(kb / n, std::string("base ") + n);
    put_file(hub / n, std::string("base ") + n);
  }
  StepCounter never;
  EXPECT_TRUE(one_run(kb, hub, never).ok());
  put_file(kb / "edit_local.md", "local edit");
  put_file(kb / "conflict.md", "local side");
  fs::remove(kb / "del_local.md");
  put_file(kb / "บันทึก ใหม่.md", "thai note");
  put_file(kb / "Twin.md", "upper twin");
  put_file(kb / "sub/new note.md", "new in sub");
  put_file(hub / "edit_remote.md", "remote edit");
  put_file(hub / "conflict.md", "remote side");
  fs::remove(hub / "del_remote.md");
  put_file(hub / "twin.md", "lower twin");
  put_file(hub / "sub/deep/x.md", "deep x");
}

const std::vector<std::string> kMustSurvive = {
    "base keep.md", "local edit", "remote edit", "local side", "remote side",      "thai note",
    "upper twin",   "lower twin", "new in sub",  "deep x",     "base sub/inner.md"};

// The scene: one run of the prepared pair, killed at step KILL_AT.
TEST(DISABLED_SyncKillScene, RunOnce) {
  const char* kb = std::getenv("SCENE_KB");
  const char* hub = std::getenv("SCENE_HUB");
  const char* at = std::getenv("SCENE_KILL_AT");
  ASSERT_TRUE(kb && hub && at);
  StepCounter c;
  c.kill_at = std::atol(at);
  (void)one_run(kb, hub, c);
}

TEST(SyncKill, AKillAtAnyStepLosesNothing) {
  // The steps of an uninterrupted run of the same scenario.
  long total = 0;
  {
    ScratchDir dir;
    testing::DataHome home(dir / "data");
    make_scenario(dir / "kb", dir / "hub");
    StepCounter c;
    auto r = one_run(dir / "kb", dir / "hub", c);
    ASSERT_TRUE(r.ok()) << r.error().message;
    total = c.steps;
  }
  ASSERT_GT(total, 10);
  const std::string exe = fs::read_symlink("/proc/self/exe").string();
  for (long n = 1; n <= total; ++n) {
    SCOPED_TRACE("killed before step " + std::to_string(n));
    ScratchDir dir;
    testing::DataHome home(dir / "data");
    const fs::path kb = dir / "kb", hub = dir / "hub";
    make_scenario(kb, hub);
    auto scene = testing::run_program(
        {exe, "--gtest_filter=DISABLED_SyncKillScene.RunOnce", "--gtest_also_run_disabled_tests"},
        {"XDG_DATA_HOME=" + (dir / "data").string(), "SCENE_KB=" + kb.string(),
         "SCENE_HUB=" + hub.string(), "SCENE_KILL_AT=" + std::to_string(n)});
    ASSERT_EQ(scene.status, -1) << "the scene was not killed";
    StepCounter never;
    bool settled = false;
    for (int i = 0; i < 5 && !settled; ++i) {
      auto r = one_run(kb, hub, never);
      ASSERT_TRUE(r.ok()) << r.error().message;
      settled = nothing_done(*r);
    }
    EXPECT_TRUE(settled);
    // A lock left by the killed run keeps other installations out until it is stale
    // (a run with nothing to do writes nothing in the hub); let that time pass.
    if (auto rec = parse_lock_line(get_file(hub / ".penrik-sync.lock"))) {
      put_file(hub / ".penrik-sync.lock",
               make_lock_line(rec->run_id, rec->ts - kLockFreshMs, rec->device, rec->install_id));
    }
    home.point_at(dir / "data2");
    auto second = one_run(dir / "kb2", hub, never);
    ASSERT_TRUE(second.ok()) << second.error().message;

    // Checked independently too: rclone compares names, sizes and MD5s.
    for (const fs::path& other : {hub, dir / "kb2"}) {
      auto check = testing::run_program({"rclone", "check", kb.string(), other.string(),
                                         "--exclude", ".*", "--exclude", ".*/**", "--exclude",
                                         "*.part", "--config", "/dev/null", "-q"});
      EXPECT_EQ(check.status, 0) << "rclone check " << kb << " " << other;
    }
    auto local = testing::synced_tree(kb);
    EXPECT_EQ(local, testing::synced_tree(hub));
    EXPECT_EQ(local, testing::synced_tree(dir / "kb2"));
    std::multiset<std::string> contents;
    for (const auto& [path, text] : local) contents.insert(text);
    for (const auto& want : kMustSurvive) EXPECT_GT(contents.count(want), 0u) << want;
    EXPECT_EQ(local.count("del_local.md") + local.count("del_remote.md"), 0u);
  }
}

}  // namespace
}  // namespace penrik::sync
