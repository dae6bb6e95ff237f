// The sync pass over real folders: what each way through it leaves behind, the
// mass-delete guard, the lock's retry and renewal, and the quick check.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "support/files_scratch.h"
#include "support/sync_data_home.h"
#include "support/sync_test_remote.h"
#include "sync/device_lock.h"
#include "sync/executor.h"
#include "sync/state_files.h"
#include "sync/sync_pass.h"
#include "sync/sync_run.h"

namespace penrik::sync {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using testing::get_file;
using testing::put_file;
using testing::ScratchDir;

// Builds a listing entry from path, hash and time. The last field is 1 throughout, since no
// expectation in these tests turns on it.
RemoteFile file(std::string path, std::string hash, std::uint64_t mtime) {
  return RemoteFile{std::move(path), std::move(hash), mtime, 1};
}

// Lists one path twice, with the newer copy second, tied and first, to show that the kept copy
// depends on the times and not only on listing order. With {5, 9} the later entry replaces the
// first and h2 remains; with {9, 5} the first stays and h1 remains.
TEST(SyncSideMap, KeepsTheNewestCopyWithAWarning) {
  struct Case {
    std::uint64_t first, second, kept;
  };
  for (const Case c : {Case{5, 9, 9}, Case{9, 9, 9}, Case{9, 5, 9}}) {
    std::vector<std::string> warnings;
    auto map = build_side_map({file("a.md", "h1", c.first), file("a.md", "h2", c.second)}, "remote",
                              warnings);
    ASSERT_EQ(map.size(), 1u);
    EXPECT_EQ(map["a.md"].mtime_ms, c.kept);
    // On a tie the later copy in the listing is kept.
    EXPECT_EQ(map["a.md"].hash, c.second >= c.first ? "h2" : "h1");
    // The text names the side passed in and is the same whichever copy won, and one duplicate
    // gives exactly one warning.
    EXPECT_EQ(warnings,
              std::vector<std::string>{"duplicate name on remote: a.md (kept the newest)"});
  }
}

// A base entry may only say what both sides are known to hold. Recording diff.md at either side's
// hash would make the next plan take an unresolved difference for a change made on one side only.
TEST(SyncSideMap, MergeKeepsAgreementsAndTheBaseForTheRest) {
  std::vector<std::string> w;
  SideMap local = build_side_map(
      {file("same.md", "s", 7), file("diff.md", "l", 7), file("new.md", "n", 7)}, "local", w);
  SideMap remote = build_side_map(
      {file("same.md", "s", 99), file("diff.md", "r", 7), file("remote_only.md", "x", 7)}, "remote",
      w);
  Base base = {{"diff.md", {"old", 1}}, {"remote_only.md", {"x0", 2}}, {"gone.md", {"g", 3}}};
  // same.md is taken because the hashes agree, with the local time 7 rather than the remote 99.
  // diff.md and remote_only.md keep their old entries. new.md had no base entry and gets none,
  // while gone.md is on neither side and is dropped.
  Base want = {{"same.md", {"s", 7}}, {"diff.md", {"old", 1}}, {"remote_only.md", {"x0", 2}}};
  EXPECT_EQ(merge_states(local, remote, base), want);
}

// The guard's numbers are deletions and total for this device, then the same two for the sync
// folder. Removing 3 of 6 trips it, while 3 of 7 is under half and 2 of 2 is too few. Each side is
// judged separately, so 4 of 4 remote trips it even though 2 of 3 local does not. If both sides
// trip, the message speaks of this device.
TEST(SyncGuard, ThresholdsAndMessages) {
  struct Case {
    DeleteGuard g;
    bool trips;
    std::string message;
  };
  const std::vector<Case> cases = {
      {{3, 6, 0, 6},
       true,
       "Sync stopped before removing 3 of 6 files from this device. They are no longer in the "
       "sync folder. Nothing was changed."},
      {{3, 7, 0, 7}, false, ""},
      {{2, 2, 0, 2}, false, ""},
      {{2, 3, 4, 4},
       true,
       "Sync stopped before removing 4 of 4 files from the sync folder. They are no longer on "
       "this device. Nothing was changed."},
      {{3, 3, 3, 3},
       true,
       "Sync stopped before removing 3 of 3 files from this device. They are no longer in the "
       "sync folder. Nothing was changed."},
      {{0, 1, 3, 1},
       true,
       "Sync stopped before removing 3 of 1 file from the sync folder. They are no longer on "
       "this device. Nothing was changed."},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(guard_trips(c.g), c.trips) << write_delete_guard(c.g);
    if (c.trips) EXPECT_EQ(guard_message(c.g), c.message);
  }
}

// A recorded pair of four notes, a Knowledge Base side and a hub side.
struct Scene {
  // dir has to stay the first member: the initialisers of home, kb, hub and base_path use it, and
  // being destroyed last it outlives them.
  ScratchDir dir;
  testing::DataHome home{dir / "data"};
  testing::TestRemote kb{dir / "kb"};
  testing::TestRemote hub{dir / "hub"};
  fs::path base_path = *pair_base_path((dir / "kb").string(), "HUB");
  std::vector<std::string> lines;
  SyncRunOptions options;
  // Tests that watch the retry or the renewal overwrite that field before they call run().
  LockTimings timings{1ms, 20ms, 60s};
  std::string install_id = "I0";

  // Both folders hold equal text, so this first pass transfers nothing and only records the pair.
  // Tests therefore start from base_before=4. The lines are cleared so that each test counts only
  // those of its own passes.
  Scene() {
    for (const char* n : {"a.md", "b.md", "c.md", "d.md"}) {
      put_file(dir / "kb" / n, std::string("text of ") + n);
      put_file(dir / "hub" / n, std::string("text of ") + n);
    }
    auto r = run();
    // EXPECT and not ASSERT, because a fatal assertion returns from the function, which gtest does
    // not allow in a constructor.
    EXPECT_TRUE(r.ok());
    lines.clear();
  }
  // The context is built anew on each call, so changes a test makes to timings, options or
  // install_id count from the next run. The callback gathers the diagnostic lines that line()
  // reads.
  Result<SyncReport> run() {
    SyncRunContext ctx{base_path, install_id, [this](const std::string& l) { lines.push_back(l); },
                       "HUB", timings};
    return sync_pass(ctx, kb, hub, "Laptop 5", options);
  }
  fs::path journal() const { return journal_path_for(base_path); }
  bool lock_present() const { return fs::exists(dir / "hub/.penrik-sync.lock"); }
  std::string line() const { return lines.empty() ? "" : lines.back(); }
};

// Each case gets its own Scene with a leftover journal and a token on offer, runs one pass, then
// checks six traces: the result, the diagnostic line, the base, the journal, the saved token and
// the lock.
TEST(SyncPassOutcomes, EachWayLeavesWhatItShould) {
  // z.md is in neither folder, so this text serves as a marker: finding it byte for byte
  // afterwards means the pass neither consumed nor rewrote the journal.
  const std::string kept_journal = R"({"z.md":[{"up":true,"hash":"00"}]})";
  struct Case {
    const char* what;
    std::function<void(Scene&)> setup;
    // A "*" asks for a failure without fixing its message.
    std::string error;    // empty: a report
    std::string line;     // part of the diagnostic line; empty: no line
    long base_entries;    // -1: not checked
    const char* journal;  // "kept", "gone" or a path it must hold
    // Expected only where the pass finished with nothing held back. A token saved after a failure
    // or a deferral would let the next quick check skip work that is still open.
    bool token_saved;
    // True only where the line belongs to the other device. A pass that took the lock itself has
    // to give it back on failure as well.
    bool lock_left;
  };
  // Gives the pass one upload to do. Without it the pass would end early, as the "nothing to do"
  // case does with fast=1, and never reach the locked steps where the failures below are set.
  auto new_note = [](Scene& s) { put_file(s.dir / "kb/e.md", "new"); };
  const std::vector<Case> cases = {
      {"nothing to do", [](Scene&) {}, "", " fast=1 took=", 4, "gone", true, false},
      {"only a held change",
       [](Scene& s) {
         // The only difference is held, so there is nothing to take the lock for (locks_seen=0),
         // yet the pair is not settled either: the journal and the old token stay.
         put_file(s.dir / "kb/a.md", "edited");
         s.options.hold_predicate = [](const std::string& p) { return p == "a.md"; };
       },
       "", "defer=1 warn=0 locks_seen=0 fast=1", 4, "kept", false, false},
      {"local listing fails",
       [&](Scene& s) {
         new_note(s);
         s.kb.fail("list");
       },
       "list failed", "", 4, "kept", false, false},
      {"blocked twice",
       [&](Scene& s) {
         new_note(s);
         // The line carries the current time and install "I1", unlike this Scene's "I0", so it
         // counts as another device's live lock.
         put_file(s.dir / "hub/.penrik-sync.lock", make_lock_line("R", now_ms(), "Desk 1", "I1"));
       },
       "Another device is syncing this folder (Desk 1). Try again in a moment.",
       " ERROR=Another device is syncing this folder (Desk 1).", 4, "kept", false, true},
      {"lock write fails",
       [&](Scene& s) {
         new_note(s);
         s.hub.fail("write_lock");
       },
       "lock write failed", " ERROR=lock write failed took=", 4, "kept", false, false},
      {"tombstones unreadable",
       [&](Scene& s) {
         new_note(s);
         s.hub.fail("read_if_exists");
       },
       "read_if_exists failed", " ERROR=read_if_exists failed", 4, "kept", false, false},
      {"guard",
       [](Scene& s) {
         // Three notes missing from the hub while the base still has them read as three removals
         // here: 3 of 4 local files, which is both enough files and at least half.
         for (const char* n : {"b.md", "c.md", "d.md"}) fs::remove(s.dir / "hub" / n);
       },
       R"(sync-guard:{"deleteLocal":3,"localTotal":4,"deleteRemote":0,"remoteTotal":1})",
       R"( GUARD={"deleteLocal":3,"localTotal":4,"deleteRemote":0,"remoteTotal":1} took=)", 4,
       "kept", false, false},
      {"executor fails",
       [&](Scene& s) {
         new_note(s);
         // The upload itself fails, and the journal must still name e.md so that a later run can
         // work out how far this one got.
         s.hub.fail("write");
       },
       "write failed", " ERROR=write failed", 4, "e.md", false, false},
      {"success", new_note, "", " up=1 down=0 delL=0 delR=0 conflict=0 defer=0 warn=0 locks_seen=1",
       5, "gone", true, false},
      {"success, final base save fails",
       [&](Scene& s) {
         new_note(s);
         int listings = 0;
         // The counter is captured by value and the lambda is mutable, because the local variable
         // is gone once setup returns. The Scene outlives the pass, so a reference to it is fine.
         s.hub.on_list = [&s, listings]() mutable {
           // The second listing is the one made under the lock, after the base was loaded. Putting
           // a directory in the base file's place then lets the upload go through but makes the
           // final save fail. That is also why base_entries is -1 here.
           if (++listings == 2) {
             fs::remove(s.base_path);
             fs::create_directory(s.base_path);
           }
         };
       },
       "*", " up=1 down=0", -1, "e.md", false, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Scene s;
    // Written after the Scene is built, since the constructor's own successful pass would have
    // removed it.
    put_file(s.journal(), kept_journal);
    s.hub.token = "T1";
    c.setup(s);
    auto r = s.run();
    if (c.error.empty()) {
      EXPECT_TRUE(r.ok()) << r.error().message;
    } else {
      // A fatal failure leaves the whole test, so the cases after it are not run.
      ASSERT_FALSE(r.ok());
      if (c.error != "*") {
        EXPECT_EQ(r.error().message, c.error);
      }
    }
    if (c.line.empty()) {
      EXPECT_TRUE(s.lines.empty()) << s.line();
    } else {
      ASSERT_EQ(s.lines.size(), 1u);
      EXPECT_NE(s.line().find(c.line), std::string::npos) << s.line();
      // The space after the 4 matters: without it 40 would match too.
      EXPECT_TRUE(s.line().starts_with("module=HUB base_before=4 ")) << s.line();
    }
    if (c.base_entries >= 0) {
      EXPECT_EQ(long(load_base(s.base_path).size()), c.base_entries);
    }
    // The file is read only where it should exist. Wrapping the word in std::string makes this
    // compare text and not pointers.
    std::string journal = c.journal == std::string("gone") ? "" : get_file(s.journal());
    if (c.journal == std::string("kept")) {
      EXPECT_EQ(journal, kept_journal);
    } else if (c.journal == std::string("gone")) {
      EXPECT_FALSE(fs::exists(s.journal()));
    } else {
      EXPECT_NE(journal.find(c.journal), std::string::npos) << journal;
    }
    EXPECT_EQ(s.hub.saved_token.has_value(), c.token_saved);
    EXPECT_EQ(s.lock_present(), c.lock_left);
  }
}

TEST(SyncPassLock, RetriesOnceAfterTheWaitAndWins) {
  Scene s;
  s.timings.retry = 300ms;
  put_file(s.dir / "kb/e.md", "new");
  put_file(s.dir / "hub/.penrik-sync.lock", make_lock_line("R", now_ms(), "Desk 1", "I1"));
  // Frees the lock at 100 ms, inside the 300 ms wait: the first try finds it taken and the second
  // finds it free.
  std::thread other([&] {
    std::this_thread::sleep_for(100ms);
    fs::remove(s.dir / "hub/.penrik-sync.lock");
  });
  auto r = s.run();
  // Joined before any ASSERT, because returning with a joinable thread would end the program in
  // its destructor.
  other.join();
  ASSERT_TRUE(r.ok()) << r.error().message;
  EXPECT_EQ(r->uploaded, 1u);
  ASSERT_EQ(s.lines.size(), 1u);
  auto lock_at = s.line().find(" lock=");
  ASSERT_NE(lock_at, std::string::npos);
  // The 6 skips " lock=", and stoul stops at the first character that is no digit. The lock time
  // has to include the whole wait, even though the lock was free after about 100 ms.
  EXPECT_GE(std::stoul(s.line().substr(lock_at + 6)), 300u) << s.line();
}

TEST(SyncPassLock, ALiveRunRenewsItsLineAndStopsWhenItIsTaken) {
  // Renewed: a slow locked listing sees its line rewritten with the same run id.
  {
    Scene s;
    s.timings.renew = 20ms;
    put_file(s.dir / "kb/e.md", "new");
    int listings = 0;
    s.hub.on_list = [&] {
      if (++listings == 2) std::this_thread::sleep_for(150ms);
    };
    auto r = s.run();
    ASSERT_TRUE(r.ok()) << r.error().message;
    // Sleeping 150 ms with a renewal each 20 ms leaves room for about seven writes. Asking for
    // three, the first included, tolerates a slow machine.
    EXPECT_GE(s.hub.lock_writes.load(), 3);
    EXPECT_FALSE(s.lock_present());
  }
  // Taken: another device's line replaced ours; nothing more is done.
  {
    Scene s;
    s.timings.renew = 20ms;
    put_file(s.dir / "kb/e.md", "new");
    int listings = 0;
    s.hub.on_list = [&] {
      if (++listings != 2) return;
      put_file(s.dir / "hub/.penrik-sync.lock", make_lock_line("R", now_ms(), "Desk 1", "I1"));
      // The sleep gives a renewal time to come due and find the foreign line before the listing
      // returns and uploads could begin.
      std::this_thread::sleep_for(150ms);
    };
    auto r = s.run();
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error().message,
              "Another device is syncing this folder (Desk 1). Try again in a moment.");
    EXPECT_FALSE(fs::exists(s.dir / "hub/e.md"));
    EXPECT_NE(get_file(s.journal()).find("e.md"), std::string::npos);
    // The stopped run must leave this line alone, since removing it would unlock the folder under
    // the device that now holds it.
    EXPECT_EQ(parse_lock_line(get_file(s.dir / "hub/.penrik-sync.lock"))->device, "Desk 1");
  }
}

TEST(SyncPassQuickCheck, OnlyForARecordedUnchangedPair) {
  // Recorded and unchanged: fast=2, no lock, no token, nothing written.
  {
    Scene s;
    s.hub.unchanged_answer = kTokenUnchanged;
    s.hub.token = "T2";
    // If the pass listed the hub, x.md would be a download and the report below would not be
    // empty.
    put_file(s.dir / "hub/x.md", "the remote says unchanged, so this is not looked at");
    auto r = s.run();
    ASSERT_TRUE(r.ok());
    EXPECT_EQ(*r, SyncReport{});
    EXPECT_NE(s.line().find("base_before=4 base_after=4 up=0 down=0 delL=0 delR=0 conflict=0 "
                            "warn=0 locks_seen=0 fast=2 took="),
              std::string::npos)
        << s.line();
    EXPECT_FALSE(s.hub.saved_token);
    // The count covers the constructor's pass too, so recording an already equal pair takes no
    // lock either.
    EXPECT_EQ(s.hub.lock_writes, 0);
  }
  // A held remote change keeps the old token, so a later quick check cannot pass it by.
  {
    Scene s;
    s.hub.unchanged_answer = kTokenChanged;
    s.hub.token = "T2";
    put_file(s.dir / "hub/a.md", "edited elsewhere");
    s.options.hold_predicate = [](const std::string& p) { return p == "a.md"; };
    auto r = s.run();
    ASSERT_TRUE(r.ok());
    EXPECT_EQ(r->deferred, 1u);
    EXPECT_FALSE(s.hub.saved_token);
  }
  // A pair with nothing recorded never takes it, so a new remote gets filled.
  {
    // No Scene here, because its constructor would already have recorded the pair. The null
    // callback also shows that a pass runs without a log.
    ScratchDir dir;
    testing::DataHome home(dir / "data");
    testing::TestRemote kb(dir / "kb"), hub(dir / "hub");
    hub.unchanged_answer = kTokenUnchanged;
    put_file(dir / "kb/a.md", "a");
    SyncRunContext ctx{*pair_base_path((dir / "kb").string(), "H"), "I0", nullptr, "H",
                       LockTimings{1ms, 1ms, 60s}};
    auto r = sync_pass(ctx, kb, hub, "Laptop 5", SyncRunOptions{});
    ASSERT_TRUE(r.ok());
    EXPECT_EQ(r->uploaded, 1u);
    EXPECT_EQ(get_file(dir / "hub/a.md"), "a");
  }
}

// A base describes one particular hub. Held against another, a note missing there would look
// removed and be deleted here (planner rule 9); with no base it is new here and gets uploaded
// (rule 12).
TEST(SyncPassState, AChangedRemoteIdentityDropsTheBase) {
  Scene s;
  s.hub.identity = "hub-1";
  ASSERT_TRUE(s.run().ok());  // records the identity
  EXPECT_EQ(get_file(hub_path_for(s.base_path)), "hub-1");
  s.lines.clear();
  s.hub.identity = "hub-2";
  ASSERT_TRUE(s.run().ok());
  EXPECT_TRUE(s.line().starts_with("module=HUB base_before=0 ")) << s.line();
  EXPECT_TRUE(s.line().ends_with(" hub_changed=1")) << s.line();
  EXPECT_EQ(get_file(hub_path_for(s.base_path)), "hub-2");
}

TEST(SyncPassState, ReplaysTheJournalOfARunThatDied) {
  // A run uploaded e.md and died before recording it; the local copy changed since.
  Scene s;
  put_file(s.dir / "kb/e.md", "v1");
  put_file(s.dir / "hub/e.md", "v1");
  // The intent carries the hash of the text the hub holds. Once it is in the base, only the local
  // side differs, which is an upload (planner rule 4). Without a base, v2 against v1 would be two
  // unrelated versions and a conflict (rule 8).
  put_file(s.journal(), R"({"e.md":[{"up":true,"hash":"6654c734ccab8f440ff0825eb443dc7f"}]})");
  put_file(s.dir / "kb/e.md", "v2");
  put_file(s.dir / "kb/f.md", "new");  // something unheld, so the locked stage runs
  auto r = s.run();
  ASSERT_TRUE(r.ok());
  // With the replayed base the edit is an upload, not a conflict.
  EXPECT_EQ(r->conflicts, 0u);
  EXPECT_EQ(get_file(s.dir / "hub/e.md"), "v2");
  EXPECT_FALSE(fs::exists(s.journal()));
}

}  // namespace
}  // namespace penrik::sync
