// Runs of the plan executor over real folders: what moves, what is deferred, what
// the hub's bookkeeping files hold, and what survives changes made meanwhile.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <mutex>
#include <set>
#include <stdexcept>
#include <thread>

#include <fmt/format.h>

#include "files/checked_save.h"
#include "files/local_write_lock.h"
#include "support/fake_platform.h"
#include "support/sync_case_folding_remote.h"
#include "support/sync_pair.h"
#include "support/sync_spawn.h"
#include "sync/md5.h"

namespace penrik::sync {
namespace {

namespace fs = std::filesystem;
using testing::get_file;
using testing::put_file;
using testing::ScratchDir;
using testing::SyncPair;

// The name a conflict copy of plan.md gets first under the test pair's run tag, "LAPTOP 900". If
// other content already has that name, the number goes up.
constexpr const char* kCopy = "plan (conflict LAPTOP 900).md";

// --- a whole exchange, with deletions through the desktop's trash -----------------

// Runs in a child process: GIO reads its data folder once per process, and the
// parent gives this one a private XDG_DATA_HOME whose trash it then inspects.
TEST(SyncExecutorScene, DISABLED_Exchange) {
  testing::FakePlatform platform;
  platform.real_desktop = true;
  SyncPair pair;
  auto* local = static_cast<FolderRemote*>(pair.local.get());
  auto* hub = static_cast<FolderRemote*>(pair.hub.get());
  // Sends removals on both sides through the platform, which is set to use the real desktop here,
  // so deleted files land in the trash.
  make_delete_callback(*local, platform);
  make_delete_callback(*hub, platform);

  pair.put_kb("plan.md", "first plan");
  pair.put_kb("old-here.md", "removed on the hub later");
  pair.put_hub("old-there.md", "removed here later");
  pair.put_hub("edited.md", "v1");
  SyncReport first = pair.sync_once();
  EXPECT_EQ(first.uploaded, 2u);
  EXPECT_EQ(first.downloaded, 2u);
  // All four files are now in the base. Without it the removals below could not be told from files
  // that are new on the other side.
  ASSERT_EQ(pair.base.size(), 4u);

  // One change of each kind: an upload, a download, a conflict, and a deletion in each direction.
  // That is why every counter below is expected to be 1.
  pair.put_kb("new.md", "new here");
  pair.put_hub("edited.md", "v2");
  pair.put_kb("plan.md", "laptop plan");
  pair.put_hub("plan.md", "desktop plan");
  fs::remove(pair.hub_root / "old-here.md");
  fs::remove(pair.kb / "old-there.md");
  // The local copy of plan.md is the newer one.
  fs::last_write_time(pair.hub_root / "plan.md",
                      fs::last_write_time(pair.kb / "plan.md") - std::chrono::hours(1));
  // Listing and executing are separate steps, so a test can inspect the plan or change files
  // between the two. Many tests below depend on that gap.
  SyncPair::Run run = pair.list();
  auto done = pair.execute(run);
  ASSERT_TRUE(done.ok()) << done.error().message;
  const SyncReport& r = run.report;
  EXPECT_EQ(r.uploaded, 1u);
  EXPECT_EQ(r.downloaded, 1u);
  EXPECT_EQ(r.deleted_local, 1u);
  EXPECT_EQ(r.deleted_remote, 1u);
  EXPECT_EQ(r.conflicts, 1u);
  EXPECT_EQ(r.deferred, 0u);
  // Names the note that was in conflict, not the copy made from it.
  EXPECT_EQ(r.conflict_files, std::vector<std::string>{"plan.md"});
  EXPECT_EQ(r.deleted_local_files, std::vector<std::string>{"old-here.md"});
  EXPECT_EQ(r.deleted_remote_files, std::vector<std::string>{"old-there.md"});

  EXPECT_EQ(pair.hub_text("new.md"), "new here");
  EXPECT_EQ(pair.kb_text("edited.md"), "v2");
  EXPECT_FALSE(fs::exists(pair.kb / "old-here.md"));
  EXPECT_FALSE(fs::exists(pair.hub_root / "old-there.md"));
  // Both sides must end up alike: the newer laptop text under the note's own name, the older
  // desktop text in the copy.
  for (const auto& root : {pair.kb, pair.hub_root}) {
    EXPECT_EQ(get_file(root / "plan.md"), "laptop plan");
    EXPECT_EQ(get_file(root / kCopy), "desktop plan");
  }

  // The tombstones: one per removal, with the hash its side listed and this run's tag.
  auto tombstones = read_tombstone_list(pair.hub_text(".penrik-tombstones.json"));
  ASSERT_TRUE(tombstones);
  ASSERT_EQ(tombstones->size(), 2u);
  EXPECT_EQ((*tombstones)[0].path, "old-here.md");
  EXPECT_EQ((*tombstones)[0].hash, md5_hex("removed on the hub later"));
  EXPECT_EQ((*tombstones)[1].path, "old-there.md");
  EXPECT_EQ((*tombstones)[1].hash, md5_hex("removed here later"));
  for (const auto& t : *tombstones) {
    EXPECT_EQ(t.device, "LAPTOP 900");
    // The bound shows that ts is in milliseconds, as a present-day time in seconds would be about
    // a thousand times smaller.
    EXPECT_GT(t.ts, 1'600'000'000'000u);
  }
  // The history: every content each path has had on the hub, newest first.
  auto history = read_history(pair.hub_text(".penrik-history.json"));
  ASSERT_TRUE(history);
  // "desktop plan" is listed although no run uploaded it under this name: it was already on the
  // hub when the run listed it. The winner was written over it, so it stands first.
  EXPECT_EQ(history->at("plan.md").h,
            (std::vector<std::string>{md5_hex("laptop plan"), md5_hex("desktop plan"),
                                      md5_hex("first plan")}));
  EXPECT_EQ(history->at(kCopy).h, std::vector<std::string>{md5_hex("desktop plan")});
  EXPECT_EQ(history->at("new.md").h, std::vector<std::string>{md5_hex("new here")});
  EXPECT_EQ(history->count("old-there.md"), 1u);  // kept until it is a year old

  // The next run finds both sides and the new base in agreement.
  SyncPair::Run again = pair.list();
  EXPECT_TRUE(again.plan.empty());
  for (const auto& [path, f] : again.local) EXPECT_EQ(pair.base.at(path).hash, f.hash) << path;
  // The four are plan.md, its conflict copy, edited.md and new.md; both deleted notes have left
  // the base.
  EXPECT_EQ(pair.base.size(), 4u);
  std::printf("trash-work %s\n", pair.dir.str().c_str());
}

TEST(SyncExecutor, ExchangeWithTheTrash) {
  ScratchDir s;
  fs::create_directories(s / "tmp");
  fs::create_directories(s / "data");
  fs::create_directories(s / "home");
  // Starts this same test binary again with just the disabled scene, in an environment whose data,
  // home and temporary folders lie inside the scratch folder.
  auto run = testing::run_program(
      {fs::read_symlink("/proc/self/exe").string(),
       "--gtest_filter=SyncExecutorScene.DISABLED_Exchange", "--gtest_also_run_disabled_tests"},
      {"XDG_DATA_HOME=" + s.str("data"), "HOME=" + s.str("home"), "TMPDIR=" + s.str("tmp")});
  // A failed expectation in the child gives a nonzero exit status, so this one check covers the
  // whole scene, and the child's output explains a failure.
  ASSERT_EQ(run.status, 0) << run.out;
  EXPECT_EQ(get_file(s / "data/Trash/files/old-here.md"), "removed on the hub later");
  EXPECT_EQ(get_file(s / "data/Trash/files/old-there.md"), "removed here later");
  std::string info = get_file(s / "data/Trash/info/old-here.md.trashinfo");
  // The info file records where the trashed file came from, which shows that each deletion hit the
  // intended side: kb for the first, hub for the second.
  EXPECT_NE(info.find("/kb/old-here.md"), std::string::npos) << info;
  info = get_file(s / "data/Trash/info/old-there.md.trashinfo");
  EXPECT_NE(info.find("/hub/old-there.md"), std::string::npos) << info;
}

// --- deferrals ----------------------------------------------------------------------

TEST(SyncExecutor, HeldPathsAreNotTouched) {
  SyncPair pair;
  pair.put_kb("del-local.md", "x");
  pair.put_hub("del-remote.md", "y");
  // Puts the first two files into the base, so that removing each from one side below counts as a
  // deletion.
  pair.sync_once();
  pair.put_kb("up.md", "up");
  pair.put_hub("down.md", "down");
  pair.put_kb("both.md", "mine");
  pair.put_hub("both.md", "theirs");
  fs::remove(pair.hub_root / "del-local.md");
  fs::remove(pair.kb / "del-remote.md");
  pair.options.hold_predicate = [](const std::string&) { return true; };
  SyncPair::Run run = pair.list();
  // A hold does not shorten the plan. All five actions are planned, and each is put off when its
  // turn comes.
  ASSERT_EQ(run.plan.size(), 5u);
  ASSERT_TRUE(pair.execute(run).ok());
  EXPECT_EQ(run.report.deferred, 5u);
  EXPECT_EQ(run.report.uploaded + run.report.downloaded + run.report.deleted_local +
                run.report.deleted_remote + run.report.conflicts,
            0u);
  EXPECT_FALSE(fs::exists(pair.hub_root / "up.md"));
  EXPECT_FALSE(fs::exists(pair.kb / "down.md"));
  EXPECT_TRUE(fs::exists(pair.kb / "del-local.md"));
  EXPECT_TRUE(fs::exists(pair.hub_root / "del-remote.md"));
  EXPECT_EQ(pair.kb_text("both.md"), "mine");
  EXPECT_EQ(pair.hub_text("both.md"), "theirs");
  EXPECT_FALSE(fs::exists(pair.kb / "both (conflict LAPTOP 900).md"));
}

TEST(SyncExecutor, CheckedSaveAfterTheListingKeepsTheUsersText) {
  SyncPair pair;
  pair.put_kb("note.md", "v1");
  pair.sync_once();
  pair.put_hub("note.md", "v2 from the other computer");
  SyncPair::Run run = pair.list();
  ASSERT_EQ(run.plan.size(), 1u);
  ASSERT_EQ(run.plan[0].kind, SyncAction::Kind::Download);
  // The editor saves between the listing and the download.
  auto saved = files::guarded_save((pair.kb / "note.md").string(), "typed by the user", "v1", "PC");
  ASSERT_TRUE(saved.ok());
  ASSERT_TRUE(pair.execute(run).ok());
  // The download was planned over "v1". Finding other text there, the executor leaves the file
  // alone and counts a deferral.
  EXPECT_EQ(run.report.deferred, 1u);
  EXPECT_EQ(pair.kb_text("note.md"), "typed by the user");
  // The next run sees both changes and keeps both.
  SyncReport next = pair.sync_once();
  // The base still says "v1", because the deferred download did not update it. Against that, both
  // sides have changed, so the next run sees a conflict.
  EXPECT_EQ(next.conflicts, 1u);
  std::vector<std::string> texts;
  for (const auto& e : fs::directory_iterator(pair.kb)) texts.push_back(get_file(e.path()));
  // Directory order is unspecified, so the texts are sorted before comparing. Exactly two files
  // may exist, and neither text may be lost.
  std::sort(texts.begin(), texts.end());
  EXPECT_EQ(texts, (std::vector<std::string>{"typed by the user", "v2 from the other computer"}));
}

TEST(SyncExecutor, HubFileReplacedAfterTheListingSurvives) {
  SyncPair pair;
  pair.put_kb("changed.md", "v1");
  pair.put_kb("removed.md", "v1");
  pair.put_kb("both.md", "v1");
  pair.sync_once();
  pair.put_kb("new.md", "mine");       // upload over nothing
  pair.put_kb("changed.md", "mine");   // upload over the base version
  fs::remove(pair.kb / "removed.md");  // remote deletion
  pair.put_kb("both.md", "mine");
  pair.put_hub("both.md", "theirs");  // conflict, local newer
  fs::last_write_time(pair.hub_root / "both.md",
                      fs::last_write_time(pair.kb / "both.md") - std::chrono::hours(1));
  SyncPair::Run run = pair.list();
  ASSERT_EQ(run.plan.size(), 4u);
  // Another service brings newer versions to the hub before the run acts.
  for (const char* p : {"new.md", "changed.md", "removed.md", "both.md"}) {
    pair.put_hub(p, std::string("arrived later: ") + p);
  }
  ASSERT_TRUE(pair.execute(run).ok());
  // Before writing or deleting, each action finds that the hub file is no longer the one listed
  // and steps back. This holds even for new.md, where the listing had no hub file at all.
  EXPECT_EQ(run.report.deferred, 4u);
  for (const char* p : {"new.md", "changed.md", "removed.md", "both.md"}) {
    EXPECT_EQ(pair.hub_text(p), std::string("arrived later: ") + p);
  }
  EXPECT_EQ(pair.kb_text("changed.md"), "mine");
  // From fresh listings the late versions and the local edits meet as conflicts.
  SyncReport next = pair.sync_once();
  // The three are new.md, which has no base and differs between the sides, and changed.md and
  // both.md, which were altered on both.
  EXPECT_EQ(next.conflicts, 3u);
  EXPECT_EQ(next.downloaded, 1u);  // removed.md comes back: it changed on the hub
  EXPECT_EQ(pair.kb_text("removed.md"), "arrived later: removed.md");
}

// --- conflict copies ----------------------------------------------------------------

TEST(SyncExecutor, ConflictCopiesAreReusedAndNumbered) {
  SyncPair pair;
  pair.put_kb("plan.md", "mine");
  pair.put_hub("plan.md", "theirs");
  // The planned copy name is taken by other content on the hub.
  pair.put_hub(kCopy, "unrelated");
  // Makes the hub's version the newer one, so "mine" loses and needs a copy.
  fs::last_write_time(pair.kb / "plan.md",
                      fs::last_write_time(pair.hub_root / "plan.md") - std::chrono::hours(1));
  SyncPair::Run run = pair.list();
  ASSERT_TRUE(pair.execute(run).ok());
  EXPECT_EQ(run.report.conflicts, 1u);
  EXPECT_EQ(pair.hub_text(kCopy), "unrelated");
  EXPECT_EQ(pair.kb_text(kCopy), "unrelated");  // downloaded as a file of its own
  for (const auto& root : {pair.kb, pair.hub_root}) {
    // The name with 900 is taken by "unrelated", so the number moves on to 901 and nothing is
    // overwritten.
    EXPECT_EQ(get_file(root / "plan (conflict LAPTOP 901).md"), "mine");
    EXPECT_EQ(get_file(root / "plan.md"), "theirs");
  }

  // An earlier copy of the losing content, here only locally, is reused.
  SyncPair again;
  again.put_kb("plan.md", "mine");
  again.put_kb("plan (conflict OTHER 5).md", "mine");
  again.put_hub("plan.md", "theirs");
  fs::last_write_time(again.kb / "plan.md",
                      fs::last_write_time(again.hub_root / "plan.md") - std::chrono::hours(1));
  SyncPair::Run r2 = again.list();
  ASSERT_TRUE(again.execute(r2).ok());
  // The losing text already exists in a conflict copy from another device. That copy is uploaded,
  // and no second one with this run's tag is made.
  EXPECT_EQ(again.hub_text("plan (conflict OTHER 5).md"), "mine");
  EXPECT_FALSE(fs::exists(again.kb / kCopy));
  EXPECT_FALSE(fs::exists(again.hub_root / kCopy));
  EXPECT_EQ(again.kb_text("plan.md"), "theirs");
}

// --- the hub's bookkeeping ----------------------------------------------------------

TEST(SyncBookkeeping, TombstonesExpireAtTheirAge) {
  // Times are in milliseconds, and a year is 365 × 86,400,000 = 31,536,000,000. An entry one
  // millisecond younger stays, and one of exactly that age goes.
  const std::uint64_t now = 100'000'000'000;
  Tombstones t{{"kept", {"kept", "h", now - 31'535'999'999, "d"}},
               {"gone", {"gone", "h", now - 31'536'000'000, "d"}},
               {"future", {"future", "h", now + 5, "d"}}};
  Tombstones live = live_tombstones(t, now);
  EXPECT_EQ(live.size(), 2u);
  EXPECT_EQ(live.count("kept"), 1u);
  // A stamp ahead of the clock must not count as old. The times are unsigned, so a plain now - ts
  // would wrap round to a huge age.
  EXPECT_EQ(live.count("future"), 1u);

  // "listed" has time 0 and is older than "old", yet it stays because its path is still on the
  // hub. Age matters only for paths that are gone.
  History h{{"listed", {{"a"}, 0}},
            {"old", {{"a"}, now - 31'536'000'000}},
            {"young", {{"a"}, now - 31'535'999'999}}};
  SideMap remote_after{{"listed", {}}};
  EXPECT_TRUE(expire_history(h, remote_after, now));
  EXPECT_EQ(h.size(), 2u);
  EXPECT_EQ(h.count("old"), 0u);
  // The result tells whether anything was removed, and the second call finds nothing left to
  // expire.
  EXPECT_FALSE(expire_history(h, remote_after, now));
}

TEST(SyncBookkeeping, HistoryKeepsTwentyDistinctHashes) {
  HistoryEntry e;
  // 21 different hashes, h0 to h20, go into a list that holds 20, each one at the front.
  for (int i = 0; i < 21; ++i) EXPECT_TRUE(record_history_hash(e, fmt::format("h{}", i), 7));
  ASSERT_EQ(e.h.size(), 20u);
  EXPECT_EQ(e.h.front(), "h20");
  EXPECT_EQ(e.h.back(), "h1");  // the oldest, h0, went
  e.t = 1;
  EXPECT_FALSE(record_history_hash(e, "h20", 9));  // already first: nothing, not even t
  EXPECT_EQ(e.t, 1u);
  // A hash known further down moves to the front and is not added twice. This does count as a
  // change, so the time becomes 9.
  EXPECT_TRUE(record_history_hash(e, "h5", 9));
  EXPECT_EQ(e.h.front(), "h5");
  EXPECT_EQ(std::count(e.h.begin(), e.h.end(), "h5"), 1);
  EXPECT_EQ(e.t, 9u);
}

TEST(SyncBookkeeping, OldTombstonesLeaveTheFileAndQuietRunsWriteNothing) {
  SyncPair pair;
  pair.put_kb("a.md", "a");
  pair.sync_once();
  // An ancient tombstone of another path rides along until a run changes the list.
  const std::string ancient = R"([{"path":"ancient.md","hash":"h","ts":1,"device":"OLD 1"}])";
  pair.put_hub(".penrik-tombstones.json", ancient);
  const fs::path history = pair.hub_root / ".penrik-history.json";
  ASSERT_TRUE(fs::exists(history));
  // Sets the file to a time no real write would give it, so any rewrite by the quiet run would
  // show.
  fs::last_write_time(history, fs::file_time_type{});
  SyncPair::Run quiet = pair.list();
  ASSERT_TRUE(quiet.plan.empty());
  ASSERT_TRUE(pair.execute(quiet).ok());
  EXPECT_EQ(fs::last_write_time(history), fs::file_time_type{});
  EXPECT_EQ(pair.hub_text(".penrik-tombstones.json"), ancient);

  fs::remove(pair.kb / "a.md");
  SyncReport r = pair.sync_once();  // a remote deletion rewrites the list
  EXPECT_EQ(r.deleted_remote, 1u);
  auto list = read_tombstone_list(pair.hub_text(".penrik-tombstones.json"));
  ASSERT_TRUE(list);
  // Once the list has to be rewritten, expired entries are left out: the ancient one goes and
  // a.md's new one remains.
  ASSERT_EQ(list->size(), 1u);
  EXPECT_EQ((*list)[0].path, "a.md");
}

// --- failures and workers -----------------------------------------------------------

// A hub whose reads of some paths fail, throw or wait for the test.
class TroubledHub : public FolderRemote {
 public:
  using FolderRemote::FolderRemote;
  std::string fail_path, throw_path, slow_path;
  // Called before the bytes reach the hub folder, so a test can change things in the middle of a
  // run.
  std::function<void(const std::string&)> before_write;
  std::mutex mu;
  std::condition_variable cv;
  bool slow_reached = false, slow_release = false;

  Result<std::string> read_file(const std::string& rel) override {
    if (rel == fail_path) return Error{"hub read failed"};
    if (rel == throw_path) throw std::runtime_error("hub exploded");
    if (rel == slow_path) {
      // Signals that the read has begun, then waits until the test releases it. Waiting gives up
      // the mutex, so the test can set the flag, and checking the flag again covers wake-ups
      // without a cause.
      std::unique_lock lock(mu);
      slow_reached = true;
      cv.notify_all();
      cv.wait(lock, [&] { return slow_release; });
    }
    return FolderRemote::read_file(rel);
  }
  Result<void> write_file(const std::string& rel, std::string_view bytes) override {
    if (before_write) before_write(rel);
    return FolderRemote::write_file(rel, bytes);
  }
};

TEST(SyncExecutor, FailedTransferStopsNewOnesAndKeepsFinishedOnes) {
  // Goes through the same scene twice, with a returned error and with a thrown exception. Both
  // must end the run in the same way, with their own message.
  for (bool throws : {false, true}) {
    SyncPair pair;
    auto hub = std::make_unique<TroubledHub>(pair.hub_root);
    (throws ? hub->throw_path : hub->fail_path) = "b.md";
    // The hub is replaced before the first sync, so both runs use the same object. No read of b.md
    // happens until that file exists.
    pair.hub = std::move(hub);
    pair.put_kb("gone.md", "x");
    pair.put_kb("plan.md", "mine");
    pair.sync_once();
    fs::remove(pair.hub_root / "gone.md");  // a deletion that must not run
    for (const char* p : {"a.md", "b.md", "c.md"}) pair.put_hub(p, p);
    pair.put_hub("plan.md", "theirs");  // a conflict that must not run
    pair.put_kb("plan.md", "mine again");
    pair.options.parallel = 0;  // one worker: a, then b fails, c never starts
    // The first sync wrote this file. Removing it means that its absence at the end proves the
    // failed run wrote no bookkeeping.
    std::remove((pair.hub_root / ".penrik-history.json").c_str());
    SyncPair::Run run = pair.list();
    auto result = pair.execute(run);
    ASSERT_FALSE(result.ok());
    EXPECT_EQ(result.error().message, throws ? "hub exploded" : "hub read failed");
    EXPECT_EQ(run.report.downloaded, 1u);
    // The finished download is kept in the base even though the run failed, so a later run need
    // not fetch it again.
    EXPECT_EQ(pair.base.at("a.md").hash, md5_hex("a.md"));
    EXPECT_FALSE(fs::exists(pair.kb / "c.md"));
    // Deletions and conflicts come after the transfers, so a failed transfer must leave gone.md
    // and both versions of plan.md as they were.
    EXPECT_TRUE(fs::exists(pair.kb / "gone.md"));
    EXPECT_EQ(pair.kb_text("plan.md"), "mine again");
    EXPECT_EQ(pair.hub_text("plan.md"), "theirs");
    EXPECT_FALSE(fs::exists(pair.hub_root / ".penrik-history.json"));
    EXPECT_FALSE(fs::exists(pair.hub_root / ".penrik-tombstones.json"));
  }
}

TEST(SyncExecutor, NoteSavedWhileItsConflictCopyIsWrittenKeepsTheUsersText) {
  for (bool hold : {false, true}) {
    SyncPair pair;
    auto hub = std::make_unique<TroubledHub>(pair.hub_root);
    TroubledHub* troubled = hub.get();
    pair.hub = std::move(hub);
    pair.put_kb("plan.md", "mine");
    pair.put_hub("plan.md", "theirs");  // the hub's version is newer and wins
    // With the local file an hour older, "mine" is the losing text and is the one saved as a copy.
    fs::last_write_time(pair.kb / "plan.md",
                        fs::last_write_time(pair.hub_root / "plan.md") - std::chrono::hours(1));
    bool held = false;
    pair.options.hold_predicate = [&held](const std::string&) { return held; };
    troubled->before_write = [&](const std::string& rel) {
      // Acts at the moment the copy goes to the hub, when the losing text is being saved but
      // plan.md has not been replaced yet. One pass places a hold there, the other saves new text.
      if (rel != kCopy) return;
      if (hold) {
        held = true;
      } else {
        auto saved = files::guarded_save((pair.kb / "plan.md").string(), "typed", "mine", "PC");
        ASSERT_TRUE(saved.ok());
      }
    };
    SyncPair::Run run = pair.list();
    ASSERT_TRUE(pair.execute(run).ok());
    // The action was given up half-way, so it counts as a deferral and not as a conflict, although
    // the copy is already on both sides.
    EXPECT_EQ(run.report.deferred, 1u) << hold;
    EXPECT_EQ(run.report.conflicts, 0u);
    EXPECT_TRUE(run.report.conflict_files.empty());
    // Replacing the note at this point would overwrite what was typed during the run, or a note
    // that is now held.
    EXPECT_EQ(pair.kb_text("plan.md"), hold ? "mine" : "typed");
    EXPECT_EQ(pair.kb_text(kCopy), "mine");
    EXPECT_EQ(pair.hub_text(kCopy), "mine");
    EXPECT_EQ(pair.hub_text("plan.md"), "theirs");
  }
}

// The count is the requested number, kept between 1 and 8 and no higher than the number of
// transfers, but at least 1 even with none. So 12 requested for 40 files gives 8, and 3 for 2
// files gives 2. The largest 64-bit value must not wrap when it is narrowed.
TEST(SyncExecutor, WorkerCount) {
  EXPECT_EQ(transfer_worker_count(0, 5), 1u);
  EXPECT_EQ(transfer_worker_count(3, 2), 2u);
  EXPECT_EQ(transfer_worker_count(12, 40), 8u);
  EXPECT_EQ(transfer_worker_count(3, 0), 1u);
  EXPECT_EQ(transfer_worker_count(18446744073709551615ull, 3), 3u);
}

TEST(SyncExecutor, SlowHubReadDoesNotHoldTheLocalWriteLock) {
  SyncPair pair;
  auto hub = std::make_unique<TroubledHub>(pair.hub_root);
  TroubledHub* troubled = hub.get();
  troubled->slow_path = "slow.md";
  pair.hub = std::move(hub);
  pair.put_hub("slow.md", "s");
  SyncPair::Run run = pair.list();
  std::thread runner([&] { EXPECT_TRUE(pair.execute(run).ok()); });
  {
    // Goes on only when the download is inside the hub read, otherwise the lock might be tested
    // before the run got there.
    std::unique_lock lock(troubled->mu);
    troubled->cv.wait(lock, [&] { return troubled->slow_reached; });
  }
  // The editor can save while the download waits on the hub.
  bool took = files::LocalWriteLock::mutex().try_lock();
  // The check itself comes after the unlock and does not end the test. An early return would leave
  // the runner waiting and destroy a thread that was never joined, which ends the whole program.
  if (took) files::LocalWriteLock::mutex().unlock();
  EXPECT_TRUE(took);
  {
    std::lock_guard lock(troubled->mu);
    // Set under the mutex so that the waiting read cannot miss the change between checking the
    // flag and going to sleep.
    troubled->slow_release = true;
  }
  troubled->cv.notify_all();
  runner.join();
  EXPECT_EQ(pair.kb_text("slow.md"), "s");
}

TEST(SyncExecutor, ManyTransfersOnEightWorkers) {
  SyncPair pair;
  // Even numbers start locally and odd ones on the hub, 30 each. Each of the five folders receives
  // files from both sides, so workers create and fill the same folders at the same time.
  for (int i = 0; i < 60; ++i) {
    (i % 2 == 0 ? pair.put_kb(fmt::format("d{}/n{}.md", i % 5, i), fmt::format("kb {}", i))
                : pair.put_hub(fmt::format("d{}/n{}.md", i % 5, i), fmt::format("hub {}", i)));
  }
  pair.options.parallel = 12;
  SyncReport r = pair.sync_once();
  EXPECT_EQ(r.uploaded, 30u);
  EXPECT_EQ(r.downloaded, 30u);
  EXPECT_TRUE(pair.list().plan.empty());
}

// --- names ----------------------------------------------------------------------------

TEST(SyncExecutor, ThaiNamesSpacesAndCaseTwinsSyncAsNamed) {
  SyncPair pair;
  const std::vector<std::string> names = {"บันทึก การประชุม.md", "sub folder/a b.md", "Note.md",
                                          "note.md", "NOTE.md"};
  for (const auto& n : names) pair.put_kb(n, "content of " + n);
  SyncReport r = pair.sync_once();
  // Three of the names differ only in letter case. On a hub that tells case apart they are
  // separate files, so all of them upload without a warning.
  EXPECT_EQ(r.uploaded, names.size());
  EXPECT_TRUE(r.warnings.empty());
  for (const auto& n : names) EXPECT_EQ(pair.hub_text(n), "content of " + n);
}

TEST(SyncExecutor, CaseFoldingHubLosesNothing) {
  SyncPair pair;
  pair.hub = std::make_unique<testing::CaseFoldingRemote>(pair.hub_root);
  pair.put_kb("Note.md", "upper");
  pair.put_kb("note.md", "lower");
  pair.put_kb("other.md", "other");
  // The second round matters as much as the first: note.md, still missing on the hub, must not
  // then be taken for a note deleted there and removed locally.
  for (int round = 0; round < 2; ++round) {
    SyncReport r = pair.sync_once();
    EXPECT_EQ(r.deferred, 1u) << round;
    ASSERT_EQ(r.warnings.size(), 1u) << round;
    // The warning names both spellings, so the user can tell which two notes clash.
    EXPECT_NE(r.warnings[0].find("note.md"), std::string::npos);
    EXPECT_NE(r.warnings[0].find("Note.md"), std::string::npos);
    EXPECT_EQ(pair.kb_text("Note.md"), "upper");
    EXPECT_EQ(pair.kb_text("note.md"), "lower");
    EXPECT_EQ(pair.hub_text("Note.md"), "upper");
    EXPECT_FALSE(fs::exists(pair.hub_root / "note.md"));
    EXPECT_EQ(pair.hub_text("other.md"), "other");
  }

  // The other way: a case-folding Knowledge Base folder fed by a hub that has both.
  SyncPair back;
  back.local = std::make_unique<testing::CaseFoldingRemote>(back.kb);
  back.put_hub("Note.md", "upper");
  back.put_hub("note.md", "lower");
  SyncReport r = back.sync_once();
  // One of the twins is downloaded and the other stays on the hub, since writing both into a
  // case-folding folder would leave only the later text.
  EXPECT_EQ(r.downloaded, 1u);
  EXPECT_EQ(r.deferred, 1u);
  EXPECT_EQ(r.warnings.size(), 1u);
  EXPECT_EQ(back.kb_text("Note.md"), "upper");
  EXPECT_EQ(back.hub_text("note.md"), "lower");
}

}  // namespace
}  // namespace penrik::sync
