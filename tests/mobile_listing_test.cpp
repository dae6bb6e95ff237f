// One level of a folder as the phone layout lists it, and the mobile workspace.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <future>
#include <string>
#include <vector>

#include "lib/file_read.h"
#include "mobile/listing.h"
#include "mobile/roots.h"
#include "support/dispatch.h"
#include "support/files_scratch.h"
#include "support/sync_data_home.h"
#include "support/sync_spawn.h"

namespace penrik::mobile {
namespace {

namespace fs = std::filesystem;
using testing::put_file;
using testing::ScratchDir;

// Checks a folder listing for which names it keeps, which notes it marks as plans, how it orders
// them and how it treats links, odd paths and pipes, then checks the two workspace roots. Most
// tests fill a scratch folder, call list_dir through the helper list, and pick entries out of the
// returned array with names or entry. The pipe and roots tests go through the command harness
// instead. Times are set after a file is written, since a later write would change them again, and
// they are set on a link itself, not on its target.
void set_mtime(const fs::path& p, std::int64_t sec, long nsec = 0) {
  struct timespec times[2] = {{sec, nsec}, {sec, nsec}};
  ASSERT_EQ(::utimensat(AT_FDCWD, p.c_str(), times, AT_SYMLINK_NOFOLLOW), 0) << p;
}

// A failed listing is recorded as a test failure and becomes an empty array, so the caller goes
// on; callers that index the result rely on it having entries.
Json list(const fs::path& dir) {
  auto r = list_dir(dir.string());
  EXPECT_TRUE(r.ok()) << (r.ok() ? "" : r.error().message);
  return r.ok() ? *r : Json::array();
}

std::vector<std::string> names(const Json& listing) {
  std::vector<std::string> out;
  for (const auto& e : listing) out.push_back(e["name"].get<std::string>());
  return out;
}

// The pointer leads into the listing passed in, so that listing must outlive it. A name that is
// not listed gives nullptr, which callers check before they use it.
const Json* entry(const Json& listing, std::string_view name) {
  for (const auto& e : listing)
    if (e["name"] == name) return &e;
  return nullptr;
}

// The ending counts in capitals too, as photo.PNG shows. A name without a dot is not simply let
// through: "png" is left out while "README" stays.
TEST(MobileListing, LeavesOutHiddenNamesAndFilesTheEditorCannotOpen) {
  ScratchDir dir;
  for (const char* n : {".trash/index.json", ".hidden.md", "notes.md", "photo.PNG",
                        "archive.tar.gz", "png", "README", "data.json", "บันทึก.md"}) {
    put_file(dir / n, "x");
  }
  auto got = names(list(dir.path()));
  // The listing orders by time, and these files are written almost together, so the names are
  // sorted here by byte: capitals come before small letters, and Thai comes last.
  std::sort(got.begin(), got.end());
  EXPECT_EQ(got, (std::vector<std::string>{"README", "data.json", "notes.md", "บันทึก.md"}));
}

TEST(MobileListing, MarksPlansByTheMarkerAnywhereInValidText) {
  ScratchDir dir;
  const std::string marker = "```penrik-plan";
  struct Case {
    const char* name;
    std::string bytes;
    bool plan;
  };
  // In four.md the marker begins at the second backtick and runs on into a longer word, which
  // still counts. In plain.md a space splits it, so it does not. The ending must be .md in either
  // case, and one invalid byte after the marker is enough to spoil broken.md.
  const std::vector<Case> cases = {
      {"Plan.MD", "intro text " + marker + " mid-line\n", true},
      {"four.md", "````penrik-planning\n", true},
      {"broken.md", "ok " + marker + "\n\xff", false},
      {"plan.markdown", marker + "\n", false},
      {"plan.txt", marker + "\n", false},
      {"plain.md", "no plan here ``` penrik-plan\n", false},
      {"thai.md", "แผนงาน\n" + marker + "\nงาน\n", true},
      {"empty.md", "", false},
  };
  for (const auto& c : cases) put_file(dir / c.name, c.bytes);
  // A folder with a note's name, holding a real marker inside, must still be listed as a plain
  // folder.
  fs::create_directories(dir / "ideas.md");
  put_file(dir / "ideas.md/inner.md", marker);
  Json listing = list(dir.path());
  for (const auto& c : cases) {
    const Json* e = entry(listing, c.name);
    ASSERT_NE(e, nullptr) << c.name;
    EXPECT_EQ((*e)["isPlan"], c.plan) << c.name;
    EXPECT_EQ((*e)["isDir"], false) << c.name;
  }
  const Json* folder = entry(listing, "ideas.md");
  ASSERT_NE(folder, nullptr);
  EXPECT_EQ((*folder)["isDir"], true);
  EXPECT_EQ((*folder)["isPlan"], false);
  EXPECT_EQ(listing[0]["name"], "ideas.md");  // folders first
}

// Large notes are read to their end: a marker or a character past the first 256 KiB
// counts, a bad byte far from the marker still spoils the file, and a file over the
// text cap is no plan.
TEST(MobileListing, ReadsLargeNotesToTheEnd) {
  ScratchDir dir;
  const std::string marker = "```penrik-plan";
  for (std::size_t edge : {std::size_t{256} << 10, std::size_t{512} << 10}) {
    // The marker has 14 bytes, so back takes 1, 5, 9 and 13. With 13, only the final "n" lies past
    // the edge, and a search that forgot the end of the previous chunk would miss it.
    for (std::size_t back = 1; back < marker.size(); back += 4) {
      std::string bytes(edge - back, 'a');
      bytes += marker + "\n";
      put_file(dir / ("edge.md"), bytes);
      EXPECT_EQ(list(dir.path())[0]["isPlan"], true) << edge << " " << back;
    }
    // A Thai character (three bytes) split by the chunk edge.
    std::string split(edge - 1, 'a');
    // The first byte of the character is the last one before the edge and its other two follow it,
    // so checking each chunk alone would wrongly call the text invalid.
    split += "ก" + marker;
    put_file(dir / "edge.md", split);
    EXPECT_EQ(list(dir.path())[0]["isPlan"], true) << edge;
  }
  // The last byte opens a two-byte character that never ends. The marker stands at the very start,
  // so stopping at the first match would wrongly report a plan.
  std::string late = marker + std::string(3 << 20, 'b') + "\xc3";
  put_file(dir / "edge.md", late);
  EXPECT_EQ(list(dir.path())[0]["isPlan"], false);

  put_file(dir / "edge.md", marker);
  // Growing the file fills it with zero bytes, which are valid text, and leaves the marker in
  // place. Only the size, one byte over the cap, can make the answer false.
  ASSERT_EQ(::truncate((dir / "edge.md").c_str(), static_cast<off_t>(kMaxTextBytes + 1)), 0);
  EXPECT_EQ(list(dir.path())[0]["isPlan"], false);
}

TEST(MobileListing, SortsFoldersFirstThenNewestThenByName) {
  ScratchDir dir;
  fs::create_directories(dir / "old folder");
  put_file(dir / "b.md", "b");
  put_file(dir / "a.md", "a");
  put_file(dir / "new.md", "n");
  put_file(dir / "ancient.md", "x");
  set_mtime(dir / "old folder", 1000);
  // Both b.md and a.md come to 5000250 ms once the rest is cut off, so the name decides and a.md
  // goes first. Comparing nanoseconds would put b.md ahead.
  set_mtime(dir / "b.md", 5000, 250'999'999);
  set_mtime(dir / "a.md", 5000, 250'000'000);
  set_mtime(dir / "new.md", 9000);
  set_mtime(dir / "ancient.md", -86400);
  Json listing = list(dir.path());
  EXPECT_EQ(names(listing),
            (std::vector<std::string>{"old folder", "new.md", "a.md", "b.md", "ancient.md"}));
  EXPECT_EQ(listing[2]["mtimeMs"], 5'000'250u);  // sub-second part truncated
  EXPECT_EQ(listing[4]["mtimeMs"], 0u);          // before 1970
}

TEST(MobileListing, TakesLinksAsTheyAreAndPathsJoinedWithOneSlash) {
  ScratchDir dir;
  fs::create_directories(dir / "real");
  fs::create_directory_symlink(dir / "real", dir / "link");
  // The target and the link get different times, so the 3000000 ms expected below can only have
  // come from the link.
  set_mtime(dir / "real", 7000);
  set_mtime(dir / "link", 3000);
  for (std::string d : {dir.str(), dir.str() + "/"}) {
    Json listing = list(d);
    const Json* link = entry(listing, "link");
    ASSERT_NE(link, nullptr);
    EXPECT_EQ((*link)["isDir"], false);
    EXPECT_EQ((*link)["mtimeMs"], 3'000'000u);
    EXPECT_EQ((*link)["path"], dir.str() + "/link");
  }
  // The listing's times are the system's own (the link's, not its target's).
  auto check = testing::run_program(
      {"python3", "-c",
       "import os,sys; print(os.lstat(sys.argv[1]).st_mtime_ns // 1000000, end='')",
       (dir / "link").string()});
  EXPECT_EQ(check.out, "3000000");
}

TEST(MobileListing, PathsThatNameNoFolderAnswerNothing) {
  ScratchDir dir;
  put_file(dir / "file.md", "x");
  // The current folder "." does exist, yet it too answers an empty array: a relative path is not
  // resolved, and none of these cases is an error.
  for (std::string d : {dir.str("missing"), dir.str("file.md"), std::string(""),
                        std::string("relative"), std::string(".")}) {
    auto r = list_dir(d);
    ASSERT_TRUE(r.ok()) << d;
    EXPECT_EQ(*r, Json::array()) << d;
  }
}

// A pipe named like a note is listed but never opened for reading, so the listing
// and the calls made meanwhile all answer.
TEST(MobileListing, APipeNamedLikeANoteNeverStallsTheListing) {
  ScratchDir dir;
  // Opening a pipe for reading normally waits until someone opens it for writing, and nobody does
  // here. Its .md ending makes it a candidate for the marker search, so the kind of file has to be
  // checked before opening.
  ASSERT_EQ(::mkfifo((dir / "x.md").c_str(), 0600), 0);
  put_file(dir / "plan.md", "```penrik-plan");
  testing::CommandHarness h;
  auto listed = std::async(std::launch::async, [&] {
    return h.call("mobile_list_dir", Json{{"dir", dir.str()}});
  });
  ASSERT_EQ(listed.wait_for(std::chrono::seconds(10)), std::future_status::ready);
  Outcome o = listed.get();
  ASSERT_TRUE(o.ok()) << o.message();
  const Json* fifo = entry(o.json(), "x.md");
  ASSERT_NE(fifo, nullptr);
  EXPECT_EQ((*fifo)["isPlan"], false);
  EXPECT_EQ((*entry(o.json(), "plan.md"))["isPlan"], true);
}

TEST(MobileRoots, CreatesBothRootsAndLeavesTheirContent) {
  ScratchDir dir;
  testing::DataHome home(dir / "data");
  testing::CommandHarness h;
  Outcome first = h.call("mobile_roots");
  ASSERT_TRUE(first.ok()) << first.message();
  const fs::path ws = dir / "data/com.brackenfieldco.penrik/mobile-workspace";
  EXPECT_EQ(first.json().dump(),
            Json({{"notesRoot", (ws / "notes").string()}, {"kbRoot", (ws / "knowledge").string()}})
                .dump());
  put_file(ws / "notes/a.md", "keep");
  Outcome second = h.call("mobile_roots");
  EXPECT_EQ(second.json(), first.json());
  EXPECT_EQ(testing::get_file(ws / "notes/a.md"), "keep");
  EXPECT_TRUE(fs::is_directory(ws / "knowledge"));

  // A file where the notes root should be: the system's error, and the Knowledge Base
  // root is not attempted.
  fs::remove_all(ws);
  put_file(ws / "notes", "in the way");
  Outcome blocked = h.call("mobile_roots");
  EXPECT_EQ(testing::rejection(blocked), "File exists (os error 17)");
  EXPECT_FALSE(fs::exists(ws / "knowledge"));
}

}  // namespace
}  // namespace penrik::mobile
