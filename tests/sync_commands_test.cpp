// The sync commands through the dispatcher: folder runs and their events, a second
// installation on the same hub, holds, the pending query and the log.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <stdexcept>
#include <string>
#include <thread>

#include "support/dispatch.h"
#include "support/files_scratch.h"
#include "support/sync_data_home.h"
#include "support/sync_test_remote.h"
#include "sync/md5.h"
#include "sync/pending.h"
#include "sync/state_files.h"
#include "sync/sync_run.h"

namespace penrik::sync {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using testing::get_file;
using testing::put_file;
using testing::rejection;
using testing::ScratchDir;

// Waits for the n-th end event ("sync:done" or "sync:error") and answers it.
std::pair<std::string, Json> nth_end(testing::FakePlatform& p, std::size_t n) {
  // 3000 rounds of 10 ms make a limit of about 30 seconds. After that the "timeout" pair makes the
  // caller's comparison fail with a readable name instead of hanging the test.
  for (int i = 0; i < 3000; ++i) {
    {
      // Run threads add events while this polls, so the list is read under the platform's mutex,
      // and the answer is copied out before the lock is released.
      std::lock_guard lock(p.mu);
      std::size_t seen = 0;
      for (const auto& e : p.events) {
        // Start events are passed over without counting. With started, done, started, error in the
        // list, n = 1 answers the done event and n = 2 the error. Counting begins at 1, so n = 0
        // would never match.
        if (e.first != "sync:started" && ++seen == n) return e;
      }
    }
    std::this_thread::sleep_for(10ms);
  }
  return {"timeout", nullptr};
}

// Builds a complete, valid argument object without a "parallel" key. Tests that need a bad or
// extra value merge it over this one.
Json folder_args(const fs::path& kb, const fs::path& hub, std::string device = "Laptop") {
  return Json{{"module", "kb"},
              {"localRoot", kb.string()},
              {"remoteRoot", hub.string()},
              {"device", device},
              {"hold", Json::array()}};
}

class SyncCommands : public ::testing::Test {
 protected:
  // Declared first because the data home is built from it, and members are destroyed in reverse
  // order: the harness and data home go before the folder they use.
  ScratchDir dir;
  testing::DataHome home{dir / "data"};
  testing::CommandHarness h;
  // No trash here: removals fall back to deleting the file.
  void SetUp() override { h.platform.desktop_error = "no trash in tests"; }
  // Run threads are detached: let the last one return from its end event before the
  // platform it reported to goes away.
  void TearDown() override { std::this_thread::sleep_for(50ms); }
};

TEST_F(SyncCommands, ASecondInstallationReceivesTheFirstOnesNotes) {
  // Four shapes of name: plain, with a space, outside ASCII, and in a subfolder. Each must survive
  // the upload and the later download, hence the counts of 4 below.
  const std::vector<std::string> notes = {"plain.md", "with space.md", "บันทึก.md", "sub/deeper.md"};
  for (const auto& n : notes) put_file(dir / "kb1" / n, "text of " + n);

  Outcome o = h.call("sync_folders", folder_args(dir / "kb1", dir / "hub"));
  // The command's answer only says that the run was accepted, and it carries null. How the run
  // went arrives later as an event, so a test has to wait for that before looking at any files.
  ASSERT_TRUE(o.ok()) << o.message();
  EXPECT_TRUE(o.json().is_null());
  auto [event, payload] = nth_end(h.platform, 1);
  ASSERT_EQ(event, "sync:done") << payload.dump();
  EXPECT_EQ(h.platform.events.front().first, "sync:started");
  EXPECT_EQ(h.platform.events.front().second, Json({{"module", "kb"}}));
  EXPECT_EQ(payload["module"], "kb");
  EXPECT_EQ(payload["report"]["uploaded"], 4);

  // A note edited since is pending; a touched but unchanged one is not.
  put_file(dir / "kb1/plain.md", "edited");
  ::utimensat(AT_FDCWD, (dir / "kb1/sub/deeper.md").c_str(), nullptr, 0);
  // The query names the pair by the same two strings the run was given: the local root and, as
  // remoteKey, the hub path.
  Outcome pending = h.call("sync_pending", Json{{"localRoot", (dir / "kb1").string()},
                                                {"remoteKey", (dir / "hub").string()}});
  ASSERT_TRUE(pending.ok()) << pending.message();
  EXPECT_EQ(pending.json(), Json::parse(R"({"recorded":true,"pending":["plain.md"]})"));

  Outcome diag = h.call("read_sync_diag");
  ASSERT_TRUE(diag.ok());
  std::string log = diag.json().get<std::string>();
  // One finished run leaves one log line. Nothing was recorded before it, so the base grows from 0
  // to 4 entries with 4 uploads.
  EXPECT_EQ(std::count(log.begin(), log.end(), '\n'), 1) << log;
  EXPECT_NE(log.find(" module=" + (dir / "hub").string() + " base_before=0 base_after=4 up=4 "),
            std::string::npos)
      << log;

  // Another installation: its own data folder and install id.
  home.point_at(dir / "data2");
  // The blank device name must not stop the run. The kb2 folder does not exist yet and no state is
  // recorded for this pair, so this counts as a first sync and not as a missing folder.
  ASSERT_TRUE(h.call("sync_folders", folder_args(dir / "kb2", dir / "hub", "  ")).ok());
  auto [event2, payload2] = nth_end(h.platform, 2);
  ASSERT_EQ(event2, "sync:done") << payload2.dump();
  EXPECT_EQ(payload2["report"]["downloaded"], 4);
  // The hub still holds the text from the first run: the later edit of plain.md in kb1 was never
  // synced, so "edited" must not appear here.
  for (const auto& n : notes) EXPECT_EQ(get_file(dir / "kb2" / n), "text of " + n) << n;
  EXPECT_NE(load_install_id(), "");
  // The run has to take its lock file away before it reports its end, or the next installation
  // would find the hub locked.
  EXPECT_FALSE(fs::exists(dir / "hub/.penrik-sync.lock"));

  EXPECT_TRUE(h.call("clear_sync_diag").json().is_null());
  EXPECT_EQ(h.call("read_sync_diag").json(), "");
}

TEST_F(SyncCommands, ABusyRemoteKeySkipsTheSecondRun) {
  // Both need the lock, so whichever is admitted holds the key for its 900 ms pause.
  put_file(dir / "kb/a.md", "a");
  put_file(dir / "other kb/b.md", "b");
  ASSERT_TRUE(h.call("sync_folders", folder_args(dir / "kb", dir / "hub")).ok());
  // The local folders differ but the hub is the same, so it is the remote path that makes the two
  // runs collide.
  ASSERT_TRUE(h.call("sync_folders", folder_args(dir / "other kb", dir / "hub")).ok());
  // The refused run does no work, so its error comes first, while the admitted run is still in its
  // pause. Both use module "kb", so the events do not tell which folder was refused.
  auto first = nth_end(h.platform, 1);
  auto second = nth_end(h.platform, 2);
  EXPECT_EQ(first.first, "sync:error");
  EXPECT_EQ(
      first.second,
      Json({{"module", "kb"},
            {"message", "This sync is already running on this device, so this run was skipped."}}));
  EXPECT_EQ(second.first, "sync:done");
  // A skipped run leaves a log entry too, with the same sentence the user was shown.
  std::string log = h.call("read_sync_diag").json().get<std::string>();
  EXPECT_NE(
      log.find(" module=" + (dir / "hub").string() +
               " SKIP=This sync is already running on this device, so this run was skipped.\n"),
      std::string::npos)
      << log;
}

TEST_F(SyncCommands, IllFormedArgumentsAreRejectedBeforeAnyEvent) {
  for (const char* bad : {R"({"parallel":-1})", R"({"parallel":2.5})", R"({"hold":[1]})"}) {
    Json args = folder_args(dir / "kb", dir / "hub");
    // Overwrites or adds just the one bad key, so the rejection can come from nothing else: a
    // negative count, a fraction, or a hold entry that is not text.
    args.update(Json::parse(bad));
    EXPECT_TRUE(rejection(h.call("sync_folders", args)).starts_with("invalid args")) << bad;
  }
  EXPECT_TRUE(
      rejection(
          h.call("drive_sync",
                 R"({"module":"kb","localRoot":"/x","driveFolder":"p","device":"d","hold":[1]})"))
          .starts_with("invalid args"));
  // Not even "sync:started" may be sent, since a listener that saw a start would wait for an end
  // that never comes.
  EXPECT_TRUE(h.platform.events.empty());
}

TEST_F(SyncCommands, AMissingRootWithRecordedStateIsRefused) {
  put_file(dir / "kb/a.md", "a");
  ASSERT_TRUE(h.call("sync_folders", folder_args(dir / "kb", dir / "hub")).ok());
  ASSERT_EQ(nth_end(h.platform, 1).first, "sync:done");
  // Takes the hub folder away but leaves the recorded state of the pair in the data folder. Read
  // as an empty hub, this would look as if every note had been deleted there.
  fs::rename(dir / "hub", dir / "moved");
  // The command itself still succeeds; the refusal arrives as the second end event.
  ASSERT_TRUE(h.call("sync_folders", folder_args(dir / "kb", dir / "hub")).ok());
  auto [event, payload] = nth_end(h.platform, 2);
  EXPECT_EQ(event, "sync:error");
  EXPECT_EQ(payload["message"], "The sync folder was not found: " + (dir / "hub").string() +
                                    ". Sync did not run, so nothing was removed.");
  // The refused run must not create the folder again, because an empty hub would then pass for a
  // real one.
  EXPECT_FALSE(fs::exists(dir / "hub"));
}

TEST(SyncEvents, EndEventsAndGuardMessages) {
  struct Case {
    std::string error;
    std::string event_json;
  };
  // The first two rows show which side the sentence names. With 3 of 6 removals here and none
  // there it speaks of this device; with 2 of 3 here and 4 of 4 there it speaks of the sync
  // folder. The guard object keeps all four numbers. Text after the prefix that does not parse, or
  // a prefix without its colon, is passed on unchanged as a plain message with no guard object.
  const std::vector<Case> cases = {
      {R"(sync-guard:{"deleteLocal":3,"localTotal":6,"deleteRemote":0,"remoteTotal":6})",
       R"({"module":"kb","message":"Sync stopped before removing 3 of 6 files from this device. They are no longer in the sync folder. Nothing was changed.","guard":{"deleteLocal":3,"localTotal":6,"deleteRemote":0,"remoteTotal":6}})"},
      {R"(sync-guard:{"deleteLocal":2,"localTotal":3,"deleteRemote":4,"remoteTotal":4})",
       R"({"module":"kb","message":"Sync stopped before removing 4 of 4 files from the sync folder. They are no longer on this device. Nothing was changed.","guard":{"deleteLocal":2,"localTotal":3,"deleteRemote":4,"remoteTotal":4}})"},
      {"sync-guard:nonsense", R"({"module":"kb","message":"sync-guard:nonsense"})"},
      {"sync-guardX{}", R"({"module":"kb","message":"sync-guardX{}"})"},
      {"disk full", R"({"module":"kb","message":"disk full"})"},
  };
  for (const auto& c : cases) {
    // A new platform for each row, so the count of one event belongs to this call alone.
    testing::FakePlatform p;
    emit_sync_result(p, "kb", Error{c.error});
    ASSERT_EQ(p.events.size(), 1u);
    EXPECT_EQ(p.events[0].first, "sync:error");
    EXPECT_EQ(p.events[0].second, Json::parse(c.event_json)) << c.error;
  }
  testing::FakePlatform p;
  SyncReport report;
  report.uploaded = 2;
  emit_sync_result(p, "kb", report);
  EXPECT_EQ(p.events[0].first, "sync:done");
  EXPECT_EQ(p.events[0].second["report"]["uploaded"], 2);
}

TEST(SyncRuns, TagsAndHolds) {
  EXPECT_EQ(conflict_tag("", 5), "device 5");
  EXPECT_EQ(conflict_tag(" \t", 5), "device 5");
  // Blanks decide only whether the name counts as empty; they are not trimmed. " Laptop " keeps
  // its own trailing space and gets the separator as well, which gives two spaces before the 5.
  EXPECT_EQ(conflict_tag(" Laptop ", 5), " Laptop  5");

  HoldRegistry::set("kb", {"Notes/A.md", "Notes/A.md", "b.md"});
  // The predicate joins the run's own list with the registry entry for the key, and it looks the
  // registry up at each call. That is why the changes made further down are seen by this same
  // object.
  auto held = hold_predicate({"run.md"}, "kb");
  EXPECT_TRUE(held("Notes/A.md"));
  EXPECT_TRUE(held("run.md"));
  // Held paths are compared exactly: neither letter case nor the kind of slash is evened out.
  EXPECT_FALSE(held("notes/a.md"));
  EXPECT_FALSE(held("Notes\\A.md"));
  // Holds belong to their key, so "b.md" held under "kb" is free under "other".
  EXPECT_FALSE(hold_predicate({}, "other")("b.md"));
  HoldRegistry::set("kb", {"c.md"});  // replaces
  EXPECT_FALSE(held("b.md"));
  EXPECT_TRUE(held("c.md"));
  // An empty list clears the key. The registry outlives the test, so this also keeps the holds
  // from leaking into later ones.
  HoldRegistry::set("kb", {});
  EXPECT_FALSE(held("c.md"));
}

TEST(SyncRuns, AHoldSetDuringARunProtectsTheNoteFromItsDownload) {
  ScratchDir dir;
  testing::DataHome home(dir / "data");
  testing::TestRemote kb(dir / "kb"), hub(dir / "hub");
  put_file(dir / "kb/a.md", "v1");
  SyncRunOptions options;
  options.hold_predicate = hold_predicate({}, "kb-hold-test");
  // Short lock timings, so that the two runs do not sit through the normal pause.
  LockTimings quick{1ms, 1ms, 60s};
  ASSERT_TRUE(
      run_sync((dir / "kb").string(), (dir / "hub").string(), kb, hub, "L 1", options, quick).ok());
  put_file(dir / "hub/a.md", "changed elsewhere");
  int listings = 0;
  hub.on_list = [&] {
    // The hook is set after the first run, so the count covers the second run alone. Holding at
    // its second hub listing means that the run began without the hold, and that the predicate
    // must be asked again before the download.
    if (++listings == 2) HoldRegistry::set("kb-hold-test", {"a.md"});  // under the lock
  };
  auto r = run_sync((dir / "kb").string(), (dir / "hub").string(), kb, hub, "L 1", options, quick);
  HoldRegistry::set("kb-hold-test", {});
  ASSERT_TRUE(r.ok()) << r.error().message;
  // The download is put off, not dropped as an error: the run succeeds, counts one deferral and
  // leaves the local text alone.
  EXPECT_EQ(r->deferred, 1u);
  EXPECT_EQ(get_file(dir / "kb/a.md"), "v1");
}

// A run whose thread meets an exception still ends with an event and frees its key.
TEST(SyncRuns, AnExceptionInARunStillEndsIt) {
  ScratchDir dir;
  testing::DataHome home(dir / "data");
  // Throws where an ordinary platform would return an error, to reach the handling of exceptions
  // that escape the sync itself.
  struct Throwing : testing::FakePlatform {
    Result<void> move_to_trash(const std::string&) override {
      throw std::runtime_error("trash exploded");
    }
  } platform;
  FolderSyncArgs args{{"kb", (dir / "kb").string(), "Laptop", {}, std::nullopt},
                      (dir / "hub").string()};
  for (const char* n : {"a.md", "b.md", "c.md", "d.md"}) {
    put_file(dir / "kb" / n, n);
    put_file(dir / "hub" / n, n);
  }
  LockTimings quick{1ms, 1ms, 60s};
  // Called directly and not through the command, so the run has ended when the call returns and no
  // waiting is needed. Both sides hold equal files, so this run records them as the common state.
  folder_sync_thread(platform, args, quick);
  fs::remove(dir / "hub/a.md");  // a deletion to carry to this device, through the trash
  folder_sync_thread(platform, args, quick);
  ASSERT_EQ(platform.events.size(), 2u);
  EXPECT_EQ(platform.events[1].first, "sync:error");
  EXPECT_EQ(platform.events[1].second["message"], "Sync stopped unexpectedly: trash exploded");
  // Admission succeeds only if the failed run gave its key back. The key is then released again,
  // because the registry is shared by the whole process.
  EXPECT_TRUE(SyncRunRegistry::admit(args.remote_root));
  SyncRunRegistry::release(args.remote_root);
}

TEST(SyncPending, ComparesTheLocalFolderWithTheRecordedState) {
  ScratchDir dir;
  testing::DataHome home(dir / "data");
  const std::string kb = (dir / "kb").string();
  // With no recorded state the answer says so and lists nothing.
  EXPECT_EQ(write_sync_pending(*scan_pending(kb, "HUB")), R"({"recorded":false,"pending":[]})");

  for (const char* n : {"same.md", "touched.md", "edited.md", "deleted.md", "sneaky.md"}) {
    put_file(dir / "kb" / n, n);
  }
  auto stat_ms = [&](const char* n) {
    struct stat st {};
    ::stat((dir / "kb" / n).c_str(), &st);
    // Whole milliseconds, with the rest cut off. For example, 1700000000 s and 5500000 ns give
    // 1700000000005.
    return std::uint64_t(st.st_mtim.tv_sec) * 1000 + std::uint64_t(st.st_mtim.tv_nsec) / 1000000;
  };
  Base base;
  for (const char* n : {"same.md", "touched.md", "edited.md", "deleted.md", "sneaky.md"}) {
    // Each file's content is its own name, so the hash of the name is the hash of the file. The
    // record therefore matches the disk exactly until the changes below.
    base[n] = BaseEntry{md5_hex(n), stat_ms(n)};
  }
  ASSERT_TRUE(save_base(*pair_base_path(kb, "HUB"), base).ok());

  // Recorded times are in milliseconds, so the touch must land in a later one to count as a new
  // time.
  std::this_thread::sleep_for(5ms);
  ::utimensat(AT_FDCWD, (dir / "kb/touched.md").c_str(), nullptr, 0);
  put_file(dir / "kb/edited.md", "new text");
  {
    // The file clock may not have moved on since the record: make the edit visibly later.
    struct stat edited {};
    ::stat((dir / "kb/edited.md").c_str(), &edited);
    timespec later[2] = {edited.st_atim, edited.st_mtim};
    later[1].tv_sec += 2;
    ::utimensat(AT_FDCWD, (dir / "kb/edited.md").c_str(), later, 0);
  }
  fs::remove(dir / "kb/deleted.md");
  // Same time as recorded: not opened, so not reported even though its bytes changed.
  struct stat st {};
  ::stat((dir / "kb/sneaky.md").c_str(), &st);
  put_file(dir / "kb/sneaky.md", "changed");
  // Puts back the time read before the overwrite, so the recorded and current times agree again.
  timespec times[2] = {st.st_atim, st.st_mtim};
  ::utimensat(AT_FDCWD, (dir / "kb/sneaky.md").c_str(), times, 0);
  // The first four must be reported as new, the empty one included. The last three must not be: a
  // ".part" name, a hidden file, and a file inside a hidden folder.
  for (const char* n : {"B.md", "a.md.txt", "empty.md", "projects/2024/plan.md", "x.md.part",
                        ".hidden.md", ".trash/old.md"}) {
    put_file(dir / "kb" / n, std::string_view(n) == "empty.md" ? "" : n);
  }
  // Following the link would report the plan a second time as link/2024/plan.md.
  fs::create_symlink(dir / "kb/projects", dir / "kb/link");

  // Sorted by bytes, so "B.md" comes before "a.md.txt". Both touched.md, whose new time hides
  // equal bytes, and deleted.md, which is no longer there, stay out of the list.
  EXPECT_EQ(
      write_sync_pending(*scan_pending(kb, "HUB")),
      R"({"recorded":true,"pending":["B.md","a.md.txt","edited.md","empty.md","projects/2024/plan.md"]})");
  // The key is taken exactly: another text names another pair.
  EXPECT_FALSE(scan_pending(kb, "HUB/")->recorded);
  EXPECT_FALSE(scan_pending(kb, "hub")->recorded);
  // A missing folder with recorded state: nothing pending.
  fs::rename(dir / "kb", dir / "gone");
  EXPECT_EQ(write_sync_pending(*scan_pending(kb, "HUB")), R"({"recorded":true,"pending":[]})");
}

}  // namespace
}  // namespace penrik::sync
