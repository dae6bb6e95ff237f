// The three-way planner: one case per rule of its table, then the orders and names.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "sync/planner.h"

namespace penrik::sync {
namespace {

using Kind = SyncAction::Kind;
// The content hash of an empty file, equal to md5_hex("").
constexpr const char* kEmpty = "d41d8cd98f00b204e9800998ecf8427e";

// One side's version of the file. The default time serves the cases decided by hashes alone; those
// with a tombstone set their own where the comparison matters.
struct Copy {
  std::string hash;
  std::uint64_t mtime = 10;
};

// Everything is about the single path "p". An empty optional means the thing does not exist, which
// differs from a Copy with an empty hash: that file is present.
struct Case {
  const char* what;
  std::optional<Copy> local, remote;
  std::optional<std::string> base;
  std::optional<Tombstone> tombstone;               // for the path
  std::optional<std::vector<std::string>> history;  // `h` of the path
  std::optional<Kind> want;                         // nothing: no action
};

// The number opening each name is the rule it exercises. Some cases pin the order between rules:
// with "" against the empty-file hash both 5 and 6 could apply, and Upload shows that 5 is asked
// first.
TEST(SyncPlanner, RuleTable) {
  const std::vector<Case> cases = {
      {"1 nowhere but the base", {}, {}, "B", {}, {}, {}},
      {"2 same both sides", Copy{"A"}, Copy{"A"}, "B", {}, {}, {}},
      {"2 same, no base", Copy{"A"}, Copy{"A"}, {}, {}, {}, {}},
      {"3 only remote changed", Copy{"B"}, Copy{"R"}, "B", {}, {}, Kind::Download},
      {"4 only local changed", Copy{"L"}, Copy{"B"}, "B", {}, {}, Kind::Upload},
      {"5 remote empty", Copy{"L"}, Copy{kEmpty}, {}, {}, {}, Kind::Upload},
      {"5 before 6: both empty in two forms", Copy{""}, Copy{kEmpty}, {}, {}, {}, Kind::Upload},
      {"5 upper-case digits are content",
       Copy{""},
       Copy{"D41D8CD98F00B204E9800998ECF8427E"},
       {},
       {},
       {},
       Kind::Download},
      {"6 local empty", Copy{kEmpty}, Copy{"R"}, "B", {}, {}, Kind::Download},
      {"7 local is an old version",
       Copy{"L"},
       Copy{"R"},
       {},
       {},
       std::vector<std::string>{"R", "L"},
       Kind::Download},
      {"7 not with a base",
       Copy{"L"},
       Copy{"R"},
       "B",
       {},
       std::vector<std::string>{"L"},
       Kind::Conflict},
      {"8 first run, two versions", Copy{"L"}, Copy{"R"}, {}, {}, {}, Kind::Conflict},
      {"8 both changed", Copy{"L"}, Copy{"R"}, "B", {}, {}, Kind::Conflict},
      {"9 removed remotely", Copy{"B"}, {}, "B", {}, {}, Kind::DeleteLocal},
      {"10 removed remotely, changed here", Copy{"L"}, {}, "B", {}, {}, Kind::Upload},
      {"11 tombstone, older copy",
       Copy{"L", 99},
       {},
       {},
       Tombstone{"p", "L", 100, "X 1"},
       {},
       Kind::DeleteLocal},
      {"11 copy as new as the tombstone",
       Copy{"L", 100},
       {},
       {},
       Tombstone{"p", "L", 100, "X"},
       {},
       Kind::Upload},
      {"11 tombstone of other content",
       Copy{"L", 1},
       {},
       {},
       Tombstone{"p", "Z", 100, "X"},
       {},
       Kind::Upload},
      {"12 new here", Copy{"L"}, {}, {}, {}, {}, Kind::Upload},
      {"13 removed here", {}, Copy{"B"}, "B", {}, {}, Kind::DeleteRemote},
      {"14 removed here, changed remotely", {}, Copy{"R"}, "B", {}, {}, Kind::Download},
      {"15 tombstone, older remote copy",
       {},
       Copy{"R", 5},
       {},
       Tombstone{"p", "R", 6, "X"},
       {},
       Kind::DeleteRemote},
      {"15 remote copy as new",
       {},
       Copy{"R", 6},
       {},
       Tombstone{"p", "R", 6, "X"},
       {},
       Kind::Download},
      {"16 new remotely", {}, Copy{"R"}, {}, {}, {}, Kind::Download},
  };
  for (const auto& c : cases) {
    // Only what the case provides is entered, so the planner sees absence as a missing key.
    SideMap local, remote;
    Base base;
    Tombstones tombstones;
    History history;
    if (c.local) local["p"] = RemoteFile{"p", c.local->hash, c.local->mtime, 1};
    if (c.remote) remote["p"] = RemoteFile{"p", c.remote->hash, c.remote->mtime, 1};
    // The base time is 0 throughout; the expected kinds follow from its hash alone.
    if (c.base) base["p"] = BaseEntry{*c.base, 0};
    if (c.tombstone) tombstones["p"] = *c.tombstone;
    if (c.history) history["p"] = HistoryEntry{*c.history, 0};
    auto plan = plan_sync(local, remote, base, "LAPTOP 900", &tombstones, &history);
    // Agreement is expressed by leaving the path out, not by an action that does nothing. The
    // second plan below is skipped for these cases.
    if (!c.want) {
      EXPECT_TRUE(plan.empty()) << c.what;
      continue;
    }
    ASSERT_EQ(plan.size(), 1u) << c.what;
    EXPECT_EQ(plan[0].kind, *c.want) << c.what;
    EXPECT_EQ(plan[0].path, "p");
    // Without tombstones or history, rules 7, 11 and 15 never apply.
    auto bare = plan_sync(local, remote, base, "LAPTOP 900", nullptr, nullptr);
    ASSERT_EQ(bare.size(), 1u);
    // With no base, a tombstone is the only evidence that a missing file was removed on purpose.
    // Take it away and the copy of rule 11 is merely new here, so no deletion may be planned on
    // either side.
    if (c.tombstone || c.history) {
      EXPECT_NE(bare[0].kind, Kind::DeleteLocal) << c.what;
      EXPECT_NE(bare[0].kind, Kind::DeleteRemote) << c.what;
    }
  }
}

// The tag goes before the last extension only, so a.tar.gz becomes "a.tar (conflict LAPTOP
// 900).gz". The leading dot of .env starts no extension, so there the tag goes at the end. The
// folder part stays as it is.
TEST(SyncPlanner, ConflictNamesAndTimes) {
  SideMap local{{"notes/plan.md", {"notes/plan.md", "L", 7, 1}},
                {".env", {".env", "L", 3, 1}},
                {"a.tar.gz", {"a.tar.gz", "L", 7, 1}}};
  // The largest 64-bit time must still count as newer than 7. Compared as a signed number it would
  // be -1 and local would win.
  SideMap remote{{"notes/plan.md", {"notes/plan.md", "R", 7, 1}},
                 {".env", {".env", "R", 4, 1}},
                 {"a.tar.gz", {"a.tar.gz", "R", 18446744073709551615ull, 1}}};
  auto plan = plan_sync(local, remote, {}, "LAPTOP 900", nullptr, nullptr);
  ASSERT_EQ(plan.size(), 3u);
  // The last field says whether local is the newer copy: 3 against 4 gives false.
  EXPECT_EQ(plan[0], (SyncAction{Kind::Conflict, ".env", ".env (conflict LAPTOP 900)", false}));
  EXPECT_EQ(plan[1],
            (SyncAction{Kind::Conflict, "a.tar.gz", "a.tar (conflict LAPTOP 900).gz", false}));
  // Equal times count as local newer.
  EXPECT_EQ(plan[2], (SyncAction{Kind::Conflict, "notes/plan.md",
                                 "notes/plan (conflict LAPTOP 900).md", true}));
}

// Comparing bytes puts "A" before "a", a name before its extensions, and "a.md" before "a/b.md",
// since "." is 0x2E and "/" is 0x2F. a.md is on both sides and in the base but yields one action;
// gone.md, known only to the base, yields none.
TEST(SyncPlanner, PathsInByteOrderOncePerPath) {
  SideMap local{{"a/b.md", {"a/b.md", "1", 0, 0}}, {"a.md", {"a.md", "1", 0, 0}}};
  SideMap remote{
      {"a", {"a", "1", 0, 0}}, {"A.md", {"A.md", "1", 0, 0}}, {"a.md", {"a.md", "2", 0, 0}}};
  Base base{{"a.md", {"2", 0}}, {"gone.md", {"9", 0}}};
  auto plan = plan_sync(local, remote, base, "T 1", nullptr, nullptr);
  std::vector<std::string> order;
  for (const auto& a : plan) order.push_back(a.path);
  EXPECT_EQ(order, (std::vector<std::string>{"A.md", "a", "a.md", "a/b.md"}));
  // Remote still has the base's hash "2" and local has "1", so only local changed.
  EXPECT_EQ(plan[2].kind, Kind::Upload);
}

}  // namespace
}  // namespace penrik::sync
