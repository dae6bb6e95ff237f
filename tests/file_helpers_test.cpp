#include "lib/file_helpers.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fmt/format.h>

#include <chrono>
#include <regex>
#include <thread>

#include "lib/text.h"
#include "support/files_scratch.h"

namespace penrik {
namespace {

namespace fs = std::filesystem;
using testing::get_file;
using testing::put_file;
using testing::ScratchDir;

// --- parse_rfc3339_ms -----------------------------------------------------------

struct Stamp {
  const char* text;
  std::optional<std::int64_t> ms;
};

class Rfc3339 : public ::testing::TestWithParam<Stamp> {};

TEST_P(Rfc3339, ReadsByPositionAsUtc) {
  EXPECT_EQ(parse_rfc3339_ms(GetParam().text), GetParam().ms) << GetParam().text;
}

INSTANTIATE_TEST_SUITE_P(
    Table, Rfc3339,
    ::testing::Values(
        Stamp{"2024-05-01T12:30:45Z", 1714566645000},
        Stamp{"2024-05-01T12:30:45.999+07:00", 1714566645000},
        Stamp{"2024/05/01 12:30:45", 1714566645000}, Stamp{"1970-01-01T00:00:00Z", 0},
        Stamp{"1969-12-31T23:59:59Z", std::nullopt}, Stamp{"2024-05-01", std::nullopt},
        Stamp{"2024-05-01T12:30:4", std::nullopt},  // 18 bytes
        Stamp{"2024-13-01T00:00:00Z", 1735689600000},
        // Month 0 is December of the year before.
        Stamp{"2024-00-01T00:00:00Z", 1701388800000},
        // Days and hours run on without range checks.
        Stamp{"2024-01-32T00:00:00Z", 1706745600000}, Stamp{"2024-02-29T25:00:00Z", 1709254800000},
        // A sign counts as part of the field; a blank does not.
        Stamp{"+970-01-01T00:00:00Z", std::nullopt},  // year 970: before 1970
        Stamp{"2024-+5-01T12:30:45Z", 1714566645000}, Stamp{"2024-05-01T-1:00:00Z", 1714518000000},
        Stamp{"2024-05-01T 1:00:00Z", std::nullopt}, Stamp{"2024-05-0xT00:00:00Z", std::nullopt},
        Stamp{"2024-05-01T12:30:4Z+00:00", std::nullopt},
        // A multi-byte character where a field lies.
        Stamp{"2024-05-\xC3\xA9T12:30:45Z", std::nullopt},
        Stamp{"2000-02-29T00:00:00Z", 951782400000}, Stamp{"2100-03-01T00:00:00Z", 4107542400000}));

// --- conflict_copy_name ---------------------------------------------------------

struct CopyName {
  const char* path;
  const char* tag;
  const char* expected;
};

class ConflictCopyName : public ::testing::TestWithParam<CopyName> {};

TEST_P(ConflictCopyName, PutsTheTagBeforeTheLastExtension) {
  EXPECT_EQ(conflict_copy_name(GetParam().path, GetParam().tag), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(
    Table, ConflictCopyName,
    ::testing::Values(CopyName{"notes/a.md", "laptop 123", "notes/a (conflict laptop 123).md"},
                      CopyName{".env", "tag", ".env (conflict tag)"},
                      CopyName{"archive.tar.gz", "tag", "archive.tar (conflict tag).gz"},
                      CopyName{"dir.old/readme", "tag", "dir.old/readme (conflict tag)"},
                      CopyName{"a\\b.md", "t", "a\\b (conflict t).md"},
                      CopyName{"x/y/notes.", "t", "x/y/notes (conflict t)."},
                      CopyName{"", "t", " (conflict t)"},
                      // A device name must not move the copy elsewhere or hide
                      // control characters in it.
                      CopyName{"k/a.md", "../up\\x 5", "k/a (conflict ..-up-x 5).md"},
                      CopyName{"a.md", "pc\nname\t\x7f 1", "a (conflict pc-name-- 1).md"},
                      CopyName{"a.md", "Büro 7", "a (conflict Büro 7).md"}));

// 84 Thai characters and ".md": a name of exactly 255 bytes, the most a name may be.
std::string longest_thai_name() {
  std::string name;
  for (int i = 0; i < 84; ++i) name += "\xE0\xB8\x81";  // ก
  return name + ".md";
}

// A copy of a note whose name is already as long as a name may be still gets a name
// the file system takes: the stem gives way, on a character boundary.
TEST(ConflictCopyName, StaysWithinTheLimitOnACharacterBoundary) {
  const std::string name = longest_thai_name();
  ASSERT_EQ(name.size(), kMaxNameBytes);
  for (const std::string& tag : {std::string("laptop 1700000000"), std::string(300, 'x')}) {
    const std::string copy = conflict_copy_name("notes/" + name, tag);
    ASSERT_EQ(copy.substr(0, 6), "notes/");
    const std::string last = copy.substr(6);
    EXPECT_LE(last.size(), kMaxNameBytes) << tag.size();
    EXPECT_TRUE(text::is_valid_utf8(last));
    EXPECT_TRUE(last.ends_with(").md")) << last;
  }
  // Whole characters only: 78 of the 84 stay, two bytes short of the limit.
  const std::string fits = conflict_copy_name(name, "pc 1");
  EXPECT_EQ(fits.size(), kMaxNameBytes - 2);
  EXPECT_EQ(fits.substr(0, 78 * 3), name.substr(0, 78 * 3));
  EXPECT_TRUE(fits.ends_with(" (conflict pc 1).md"));
}

TEST(AtomicTempName, TellsTheWritersTemporaryFilesApart) {
  for (const char* name : {".a.md.0000018a2b3c4d5e0001.part", ".x.00000000000000000000.part",
                           ".a b.md.0123456789abcdef00010.part"}) {
    EXPECT_TRUE(is_atomic_temp_name(name)) << name;
  }
  for (const char* name :
       {"a.md", ".hidden.md", "a.md.0000018a2b3c4d5e0001.part", ".a.md.0000018a2b3c4d5e01.part",
        ".a.md.0000018A2B3C4D5E0001.part", ".0000018a2b3c4d5e0001.part", ".a.md.part"}) {
    EXPECT_FALSE(is_atomic_temp_name(name)) << name;
  }
}

// --- write_file_atomic ----------------------------------------------------------

std::vector<std::string> names_in(const fs::path& dir) {
  std::vector<std::string> out;
  for (const auto& e : fs::directory_iterator(dir)) out.push_back(e.path().filename().string());
  std::sort(out.begin(), out.end());
  return out;
}

TEST(WriteFileAtomic, CreatesAndReplacesLeavingNoTemporaryFile) {
  ScratchDir dir;
  auto target = dir / "a.md";
  EXPECT_TRUE(write_file_atomic(target, "first").ok());
  EXPECT_EQ(get_file(target), "first");
  EXPECT_TRUE(write_file_atomic(target, std::string("x\0y", 3)).ok());
  EXPECT_EQ(get_file(target), std::string("x\0y", 3));
  EXPECT_TRUE(write_file_atomic(target, "").ok());
  EXPECT_EQ(get_file(target), "");
  EXPECT_EQ(names_in(dir.path()), std::vector<std::string>{"a.md"});
}

TEST(WriteFileAtomic, MissingFolderAnswersTheSystemError) {
  ScratchDir dir;
  auto err = write_file_atomic(dir / "no/such/a.md", "x");
  ASSERT_TRUE(!err.ok());
  EXPECT_EQ(err.error().message, "No such file or directory (os error 2)");
  EXPECT_FALSE(fs::exists(dir / "no"));
}

TEST(WriteFileAtomic, WritesThroughALinkAndKeepsIt) {
  ScratchDir dir;
  put_file(dir / "real.md", "old");
  fs::create_symlink("real.md", dir / "link.md");
  EXPECT_TRUE(write_file_atomic(dir / "link.md", "new").ok());
  EXPECT_TRUE(fs::is_symlink(dir / "link.md"));
  EXPECT_EQ(get_file(dir / "real.md"), "new");
  EXPECT_EQ(names_in(dir.path()), (std::vector<std::string>{"link.md", "real.md"}));
}

TEST(WriteFileAtomic, KeepsTheTargetsPermissions) {
  ScratchDir dir;
  auto target = dir / "private.md";
  put_file(target, "old");
  ::chmod(target.c_str(), 0640);
  EXPECT_TRUE(write_file_atomic(target, "new").ok());
  struct stat st {};
  ASSERT_EQ(::stat(target.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0640u);
  EXPECT_EQ(get_file(target), "new");
}

// The decision rests on the mode bits, so it holds for the superuser too.
TEST(WriteFileAtomic, ReadOnlyTargetIsRefusedAndKept) {
  ScratchDir dir;
  auto target = dir / "locked.md";
  put_file(target, "keep me");
  ::chmod(target.c_str(), 0444);
  auto err = write_file_atomic(target, "lost?");
  ASSERT_TRUE(!err.ok());
  EXPECT_EQ(err.error().message, "Permission denied (os error 13)");
  EXPECT_EQ(get_file(target), "keep me");
  EXPECT_EQ(names_in(dir.path()), std::vector<std::string>{"locked.md"});
}

TEST(WriteFileAtomic, TargetThatIsAFolderAnswersTheSystemError) {
  ScratchDir dir;
  fs::create_directory(dir / "d");
  auto err = write_file_atomic(dir / "d", "x");
  ASSERT_TRUE(!err.ok());
  EXPECT_EQ(err.error().message, "Is a directory (os error 21)");
  EXPECT_EQ(names_in(dir.path()), std::vector<std::string>{"d"});
}

// Only regular files are replaced by renaming: a pipe (or a device) is written to.
TEST(WriteFileAtomic, PipeIsWrittenToNotReplaced) {
  ScratchDir dir;
  auto fifo = dir / "pipe";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  std::string got;
  std::thread reader([&] { got = get_file(fifo); });
  EXPECT_TRUE(write_file_atomic(fifo, "through the pipe").ok());
  reader.join();
  EXPECT_EQ(got, "through the pipe");
  struct stat st {};
  ASSERT_EQ(::lstat(fifo.c_str(), &st), 0);
  EXPECT_TRUE(S_ISFIFO(st.st_mode));
  EXPECT_EQ(names_in(dir.path()), std::vector<std::string>{"pipe"});
}

// The temporary names are seen as they are created: hidden, beside the target, with
// the time and a counter that goes up by one per call.
TEST(WriteFileAtomic, TemporaryNamesCarryTimeAndAConsecutiveCounter) {
  ScratchDir dir;
  int fd = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
  ASSERT_GE(fd, 0);
  ASSERT_GE(::inotify_add_watch(fd, dir.path().c_str(), IN_CREATE), 0);
  ASSERT_TRUE(write_file_atomic(dir / "n.md", "1").ok());
  ASSERT_TRUE(write_file_atomic(dir / "n.md", "2").ok());
  std::vector<std::string> created;
  alignas(inotify_event) char buf[8192];
  ssize_t len = ::read(fd, buf, sizeof buf);
  for (ssize_t off = 0; off < len;) {
    auto* ev = reinterpret_cast<inotify_event*>(buf + off);
    if (ev->len > 0) created.emplace_back(ev->name);
    off += static_cast<ssize_t>(sizeof(inotify_event) + ev->len);
  }
  ::close(fd);
  std::vector<std::uint64_t> counters;
  std::regex form(R"(\.n\.md\.([0-9a-f]{16})([0-9a-f]{4,})\.part)");
  for (const auto& name : created) {
    std::smatch m;
    if (name == "n.md") continue;
    ASSERT_TRUE(std::regex_match(name, m, form)) << name;
    counters.push_back(std::stoull(m[2].str(), nullptr, 16));
  }
  ASSERT_EQ(counters.size(), 2u);
  EXPECT_EQ(counters[1], counters[0] + 1);
}

// A name of 255 bytes still goes through a temporary file (its name shortened), not
// the in-place write: the file is replaced by a new one, and nothing is left over.
TEST(WriteFileAtomic, LongestNamesAreStillWrittenAtomically) {
  ScratchDir dir;
  auto target = dir / longest_thai_name();
  ASSERT_TRUE(write_file_atomic(target, "first").ok());
  struct stat before {};
  ASSERT_EQ(::stat(target.c_str(), &before), 0);
  ASSERT_TRUE(write_file_atomic(target, "second").ok());
  struct stat after {};
  ASSERT_EQ(::stat(target.c_str(), &after), 0);
  EXPECT_NE(before.st_ino, after.st_ino);  // renamed into place
  EXPECT_EQ(get_file(target), "second");
  EXPECT_EQ(names_in(dir.path()), std::vector<std::string>{longest_thai_name()});
}

}  // namespace
}  // namespace penrik
