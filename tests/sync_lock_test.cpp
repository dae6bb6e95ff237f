// The device lock: reading lock lines, which locks block, who wins, and one attempt
// against a real folder.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "support/files_scratch.h"
#include "support/sync_test_remote.h"
#include "sync/device_lock.h"
#include "sync/executor.h"

namespace penrik::sync {
namespace {

using namespace std::chrono_literals;
using testing::ScratchDir;

// A "v2" line is split at tabs into run id, time, device and install id. Device and install id may
// be missing, and the last field takes the rest of the line, so "A\tB\tC" gives device "A" and
// install id "B\tC". Other text is the short form: its last word is the time and what precedes it
// is the device.
TEST(SyncLockLine, ReadsBothForms) {
  struct Case {
    std::string text;
    std::optional<LockRecord> want;
  };
  // The initializers are in the order run id, device, install id, time. The time may carry a plus
  // sign but not a minus, and must fit in 64 bits: 18446744073709551615 is accepted, one more
  // gives no record instead of wrapping round. Text after the first line is ignored.
  const std::vector<Case> cases = {
      {"v2\tR1\t5000\tLaptop\tI1", LockRecord{"R1", "Laptop", "I1", 5000}},
      {"v2\tR1\t5000\tLaptop\tI1\r\nsecond line", LockRecord{"R1", "Laptop", "I1", 5000}},
      {"v2\tR1\t5000\tLaptop 17\tI1", LockRecord{"R1", "Laptop 17", "I1", 5000}},
      {"v2\tR1\t5000", LockRecord{"R1", "", "", 5000}},
      {"v2\tR1\t\tLaptop\tI1", std::nullopt},
      {"v2\tR1\tabc\tLaptop\tI1", std::nullopt},
      {"v2\tR1", std::nullopt},
      {"v2\tR1\t1\tA\tB\tC", LockRecord{"R1", "A", "B\tC", 1}},
      {"v2\t\t7\tA\tB", LockRecord{"", "A", "B", 7}},
      {"Office PC 5000", LockRecord{"", "Office PC", "", 5000}},
      {"5000", LockRecord{"", "", "", 5000}},
      {"  Office PC\t5000  \n", LockRecord{"", "Office PC", "", 5000}},
      {"Office PC", std::nullopt},
      {"", std::nullopt},
      {"+5", LockRecord{"", "", "", 5}},
      {"-5", std::nullopt},
      {"+", std::nullopt},
      {"x 18446744073709551615", LockRecord{"", "x", "", 18446744073709551615ull}},
      {"x 18446744073709551616", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(parse_lock_line(c.text), c.want) << c.text;
  // The device name ends in a number on purpose: it must come back whole, not be taken for the
  // time as in the short form.
  EXPECT_EQ(parse_lock_line(make_lock_line("R9", 42, "Desk 100", "I9")),
            (LockRecord{"R9", "Desk 100", "I9", 42}));
}

TEST(SyncLockLine, FreshnessOwnershipAndBlocking) {
  // Large enough that subtracting 400,000 from this unsigned value cannot wrap round.
  const std::uint64_t now = 10'000'000;
  auto line = [](std::string run, std::uint64_t ts, std::string install) {
    return make_lock_line(run, ts, "Dev", install);
  };
  // Here install and run are those of the device asking; the lock's own ids are inside its text.
  struct Case {
    const char* what;
    LockFile lock;
    std::string install, run;
    bool fresh, own, blocks;
  };
  // The last LockFile field is the file's time, 0 when there is none. The later of that and the
  // line's time counts, and a lock is fresh while its age is below 300,000 ms: 299,999 is fresh,
  // 300,000 is not. A time in the future is fresh too, so a clock that runs ahead still keeps
  // others out.
  const std::vector<Case> cases = {
      {"400 s old", {"f", line("R", now - 400'000, "X"), 0}, "I", "me", false, false, false},
      {"just fresh", {"f", line("R", now - 299'999, "X"), 0}, "I", "me", true, false, true},
      {"at the window", {"f", line("R", now - 300'000, "X"), 0}, "I", "me", false, false, false},
      {"in the future", {"f", line("R", now + 3'600'000, "X"), 0}, "I", "me", true, false, true},
      {"old line, new file time", {"f", line("R", 0, "X"), now - 10}, "I", "me", true, false, true},
      {"unreadable, no time", {"f", "garbage", 0}, "I", "me", false, false, false},
      {"unreadable, recent file", {"f", "garbage", now}, "I", "me", true, false, true},
      {"ours, earlier run", {"f", line("R", now, "I"), 0}, "I", "me", true, true, false},
      {"ours, this run", {"f", line("me", now, "I"), 0}, "I", "me", true, false, true},
      {"no install id here", {"f", line("R", now, ""), 0}, "", "me", true, false, true},
      {"short form", {"f", "Office " + std::to_string(now), 0}, "I", "me", true, false, true},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(is_lock_fresh(c.lock, now), c.fresh) << c.what;
    // A lock is our own leftover when the install ids match, are not empty, and the run id
    // differs. The current run's line therefore does not count as one.
    EXPECT_EQ(is_own_install_lock(c.install, c.run, c.lock.text), c.own) << c.what;
    // In each case a lock blocks exactly when it is fresh and not our own leftover.
    EXPECT_EQ(lock_blocks(c.install, c.run, c.lock, now), c.blocks) << c.what;
  }
}

TEST(SyncLockLine, WinnerAndMessage) {
  const std::uint64_t now = 10'000'000;
  std::vector<LockFile> locks = {
      {"a", make_lock_line("R2", now - 100, "Later", "I2"), 0},
      {"b", make_lock_line("R1", now - 200, "Earlier", "I1"), 0},
  };
  auto refs = blocking_locks(locks, "I0", "me", now);
  // Both locks block, and the one written 200 ms ago beats the one written 100 ms ago although it
  // is second in the list.
  EXPECT_EQ(lock_winner(refs)->name, "b");
  // Equal times: the smaller run id, then the smaller device.
  locks[0].text = make_lock_line("R1", now, "B", "I2");
  locks[1].text = make_lock_line("R2", now, "A", "I1");
  // The device names point the other way, "B" against "A", so this win shows that the run id is
  // compared before the device.
  EXPECT_EQ(lock_winner(blocking_locks(locks, "I0", "me", now))->name, "a");
  locks[1].text = make_lock_line("R1", now, "A", "I1");
  EXPECT_EQ(lock_winner(blocking_locks(locks, "I0", "me", now))->name, "b");
  // A fresh unreadable lock wins over every readable one.
  locks.push_back({"c", "garbage", now});
  // The garbage has no time of its own; it is fresh, and so takes part at all, only through its
  // file time.
  EXPECT_EQ(lock_winner(blocking_locks(locks, "I0", "me", now))->name, "c");

  std::vector<LockFile> mine_first = {{"m", make_lock_line("me", now, "Me 1", "I0"), 0},
                                      {"o", make_lock_line("R", now, "Other", "I1"), 0}};
  // Our own line comes first in the list, yet the message has to name the other device.
  EXPECT_EQ(check_foreign_locks(foreign_locks(mine_first, "I0", "me"), "me", now),
            "Another device is syncing this folder (Other). Try again in a moment.");
  std::vector<LockFile> empty_device = {{"o", make_lock_line("R", now, "", "I1"), 0}};
  EXPECT_EQ(check_foreign_locks(foreign_locks(empty_device, "I0", "me"), "me", now),
            "Another device is syncing this folder (). Try again in a moment.");
  std::vector<LockFile> unreadable = {{"o", "garbage", now}};
  // A line that cannot be read gives "name unknown", while a readable line with an empty device
  // gives empty brackets.
  EXPECT_EQ(check_foreign_locks(foreign_locks(unreadable, "I0", "me"), "me", now),
            "Another device is syncing this folder (name unknown). Try again in a moment.");
}

class SyncLockAttempt : public ::testing::Test {
 protected:
  ScratchDir dir;
  // Must stay declared after the scratch folder, because its initializer uses that member.
  testing::TestRemote hub{dir / "hub"};
  std::string lock_text() { return testing::get_file(dir / "hub/.penrik-sync.lock"); }
  bool lock_exists() { return std::filesystem::exists(dir / "hub/.penrik-sync.lock"); }
  // Writes the file directly, not through the remote, so the remote's count of lock writes stays
  // at 0 for the tests that check it.
  void put_lock(const std::string& line) { testing::put_file(dir / "hub/.penrik-sync.lock", line); }
};

TEST_F(SyncLockAttempt, WinsOnAnEmptyRemoteAndReleases) {
  auto held = acquire_lock(hub, "I0", "Laptop 5", 1ms);
  ASSERT_TRUE(held.ok()) << held.error().message;
  // The folder was empty before, so the one lock seen is the line this attempt wrote and then read
  // back.
  EXPECT_EQ(held->locks_seen, 1u);
  auto rec = parse_lock_line(lock_text());
  ASSERT_TRUE(rec);
  EXPECT_EQ(rec->run_id, held->run_id);
  EXPECT_EQ(rec->device, "Laptop 5");
  EXPECT_EQ(rec->install_id, "I0");
  // Release compares run ids: another run's id leaves the file in place, and the holder's id
  // removes it.
  release_lock(hub, *hub.read_locks(), "another run");
  EXPECT_TRUE(lock_exists());
  release_lock(hub, *hub.read_locks(), held->run_id);
  EXPECT_FALSE(lock_exists());
}

TEST_F(SyncLockAttempt, BlockedByAFreshForeignLockWithoutWriting) {
  put_lock(make_lock_line("R", now_ms(), "Desk 1", "I1"));
  auto held = acquire_lock(hub, "I0", "Laptop 5", 1ms);
  ASSERT_FALSE(held.ok());
  EXPECT_EQ(held.error().message,
            "Another device is syncing this folder (Desk 1). Try again in a moment.");
  // The refusal has to come before any write, since writing would replace the other device's line
  // in the single lock file.
  EXPECT_EQ(hub.lock_writes, 0);
}

TEST_F(SyncLockAttempt, OwnEarlierAndStaleLocksDoNotBlock) {
  // The first line is fresh but from our own install, the second is foreign but 400 s old, past
  // the 300 s window. Both are replaced by the new run's line.
  for (const std::string& line : {make_lock_line("R", now_ms(), "Laptop 1", "I0"),
                                  make_lock_line("R", now_ms() - 400'000, "Desk 1", "I1")}) {
    put_lock(line);
    auto held = acquire_lock(hub, "I0", "Laptop 5", 1ms);
    ASSERT_TRUE(held.ok()) << held.error().message;
    EXPECT_EQ(parse_lock_line(lock_text())->run_id, held->run_id);
  }
}

TEST_F(SyncLockAttempt, LosesWhenAnotherDeviceReplacedTheLine) {
  // Another device writes right after us: our line is gone when we read back.
  struct Racing : testing::TestRemote {
    using TestRemote::TestRemote;
    // Returns the success of our own write, so the attempt can learn of the loss only by reading
    // the lock back. The second write names the base class to go straight to the folder.
    Result<void> write_lock(const std::string& line) override {
      auto r = TestRemote::write_lock(line);
      (void)FolderRemote::write_file(kLock, make_lock_line("R", now_ms(), "Desk 1", "I1"));
      return r;
    }
  } racing{dir / "hub"};
  auto held = acquire_lock(racing, "I0", "Laptop 5", 1ms);
  ASSERT_FALSE(held.ok());
  EXPECT_EQ(held.error().message,
            "Another device is syncing this folder (Desk 1). Try again in a moment.");
  // The loser must leave the winner's line alone; removing it would unlock the folder while the
  // other device is syncing.
  EXPECT_EQ(parse_lock_line(lock_text())->device, "Desk 1");
}

TEST_F(SyncLockAttempt, AFailedWriteIsTheRemotesText) {
  hub.fail("write_lock");
  auto held = acquire_lock(hub, "I0", "Laptop 5", 1ms);
  ASSERT_FALSE(held.ok());
  // The remote's own error is passed on unchanged, so a failed write is not reported as another
  // device syncing.
  EXPECT_EQ(held.error().message, "lock write failed");
}

}  // namespace
}  // namespace penrik::sync
