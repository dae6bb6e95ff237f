#include "lib/file_helpers.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <regex>
#include <thread>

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

// A writer killed at any moment leaves the old or the new content, never a mix.
TEST(WriteFileAtomic, KillDuringWritesNeverLeavesATornFile) {
  ScratchDir dir;
  auto target = dir / "big.md";
  const std::string a(6 << 20, 'a');
  const std::string b((6 << 20) + 4099, 'b');
  ASSERT_TRUE(write_file_atomic(target, a).ok());
  for (int round = 0; round < 6; ++round) {
    pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      for (unsigned i = 0;; ++i) (void)write_file_atomic(target, (i % 2) != 0 ? a : b);
    }
    // Let it get into its loop, a little later each round.
    std::this_thread::sleep_for(std::chrono::milliseconds(20 + 17 * round));
    ::kill(child, SIGKILL);
    int status = 0;
    ::waitpid(child, &status, 0);
    ASSERT_TRUE(WIFSIGNALED(status));
    std::string now = get_file(target);
    EXPECT_TRUE(now == a || now == b) << "round " << round << ": " << now.size() << " bytes";
  }
}

}  // namespace
}  // namespace penrik
