// Reading, saving (plain, atomic, checked) and asking after documents, through the
// dispatcher.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fcntl.h>
#include <fmt/format.h>

#include <chrono>
#include <future>
#include <regex>
#include <set>
#include <thread>

#include "files/bodies.h"
#include "files/checked_save.h"
#include "files/local_write_lock.h"
#include "lib/device_name.h"
#include "lib/file_read.h"
#include "support/dispatch.h"
#include "support/files_scratch.h"

namespace penrik {
namespace {

namespace fs = std::filesystem;
using testing::CommandHarness;
using testing::get_file;
using testing::put_file;
using testing::ScratchDir;

using testing::rejection;

// Drives read_text_file, write_text_file and file_stat against real files in scratch folders,
// comparing both the answer and what is left on disk. Typically a test lays out files with
// put_file, sends a Json through a CommandHarness and reads the Outcome: rejection() for a
// refusal, json() for an answer. A save carrying "expect" answers null, or the bare name of the
// conflict copy that now holds the disk's former text. Directory listings reveal stray files, and
// clock readings bound the seconds in copy names. A few checks call guarded_save and stat_failure
// directly, to reach inputs the commands would not pass on.
std::vector<std::string> names_in(const fs::path& dir) {
  std::vector<std::string> out;
  for (const auto& e : fs::directory_iterator(dir)) out.push_back(e.path().filename().string());
  std::sort(out.begin(), out.end());
  return out;
}

// Uses the same unit as the number in a conflict copy's name, so readings taken before and after a
// save bound that number.
std::int64_t now_seconds() {
  return std::chrono::duration_cast<std::chrono::seconds>(
             std::chrono::system_clock::now().time_since_epoch())
      .count();
}

// --- read_text_file ---------------------------------------------------------------

struct ReadCase {
  const char* label;
  // A std::string rather than a char pointer, because some cases contain zero bytes.
  std::string bytes;
  std::optional<std::string> error;  // nothing: answered unchanged
};

TEST(ReadTextFile, AnswersTextUnchangedOrRefusesWhatIsNotText) {
  // The probe covers the first 8192 bytes, indexes 0 to 8191. After 8191 x's the zero sits at
  // index 8191, the last one probed, so the file is refused.
  std::string zero_at_8191(8191, 'x');
  zero_at_8191 += '\0';
  // One x more puts the zero at index 8192, just outside the probe, and the same kind of file is
  // answered as text.
  std::string zero_at_8192(8192, 'x');
  zero_at_8192 += '\0';
  const std::string binary = "This looks like a binary file and can't be edited as text.";
  const std::string not_utf8 = "This file isn't valid UTF-8 text and can't be edited.";
  // The case starting with a zero needs the explicit length 4, since a plain literal would end at
  // its first byte. The truncated character holds only the first two bytes of a three-byte
  // sequence.
  const std::vector<ReadCase> cases = {
      {"empty", "", std::nullopt},
      {"byte-order mark and CRLF kept", "\xEF\xBB\xBFline\r\nnext\r", std::nullopt},
      {"zero byte in the probe", zero_at_8191, binary},
      {"zero byte past the probe", zero_at_8192, std::nullopt},
      {"zero byte first", std::string("\0abc", 4), binary},
      {"invalid UTF-8", "caf\xE9", not_utf8},
      {"truncated character", "ok \xE0\xB8", not_utf8},
      {"Thai and emoji", "\xE0\xB8\x81 \xF0\x9F\x98\x80", std::nullopt},
  };
  ScratchDir dir;
  CommandHarness h;
  for (const auto& c : cases) {
    put_file(dir / "f.txt", c.bytes);
    Outcome o = h.call("read_text_file", Json{{"path", dir.str("f.txt")}});
    if (c.error) {
      EXPECT_EQ(rejection(o), *c.error) << c.label;
    } else {
      // Stops here on a refusal, so that json() is read only from a successful outcome.
      ASSERT_TRUE(o.ok()) << c.label << ": " << o.message();
      EXPECT_EQ(o.json().get<std::string>(), c.bytes) << c.label;
    }
  }
}

TEST(ReadTextFile, FolderAndMissingPathAnswerTheirSentences) {
  ScratchDir dir;
  CommandHarness h;
  EXPECT_EQ(rejection(h.call("read_text_file", Json{{"path", dir.str()}})),
            "Not a file: " + dir.str());
  EXPECT_EQ(rejection(h.call("read_text_file", Json{{"path", dir.str("none.md")}})),
            "File does not exist: " + dir.str("none.md"));
  // A link is followed to what it names.
  put_file(dir / "real.md", "via link");
  fs::create_symlink(dir / "real.md", dir / "link.md");
  EXPECT_EQ(h.call("read_text_file", Json{{"path", dir.str("link.md")}}).json(), "via link");
}

// Reads are for regular files only, and a file past the one size cap is refused by
// its size, before anything is read.
TEST(ReadTextFile, RefusesPipesDevicesAndFilesPastTheCap) {
  ScratchDir dir;
  CommandHarness h;
  // Opening a pipe for reading normally blocks until a writer comes, and /dev/zero never ends, so
  // both must be turned away by their type and not by trying to read them.
  const std::string fifo = dir.str("pipe.md");
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  for (const std::string& path : {fifo, std::string("/dev/zero")}) {
    EXPECT_EQ(rejection(h.call("read_text_file", Json{{"path", path}})), "Not a file: " + path);
  }
  const std::string huge = dir.str("huge.md");
  // truncate needs an existing file. It then raises the size to one byte past the cap without any
  // data being written.
  put_file(huge, "");
  ASSERT_EQ(::truncate(huge.c_str(), static_cast<off_t>(kMaxTextBytes) + 1), 0);  // sparse
  EXPECT_EQ(rejection(h.call("read_text_file", Json{{"path", huge}})),
            "File too large to open as text: " + huge);
}

// --- write_text_file: plain, atomic and checked ------------------------------------

TEST(WriteTextFile, CreatesMissingFoldersInEveryMode) {
  // The third mode asks for a checked save of a file that does not exist yet. With nothing on disk
  // to keep, it must answer null like the other two.
  const std::vector<Json> modes = {Json::object(), Json{{"atomic", true}},
                                   Json{{"atomic", false}, {"expect", "old"}}};
  ScratchDir dir;
  CommandHarness h;
  int i = 0;
  for (const auto& mode : modes) {
    // Every mode gets its own root, m0 to m2, so the folders made for one cannot help the next.
    std::string path = dir.str(fmt::format("m{}/deeper/n.md", i++));
    Json args = mode;
    args["path"] = path;
    args["content"] = "a\r\nb";
    Outcome o = h.call("write_text_file", args);
    ASSERT_TRUE(o.ok()) << mode.dump() << ": " << o.message();
    EXPECT_TRUE(o.json().is_null()) << mode.dump();
    EXPECT_EQ(get_file(path), "a\r\nb") << mode.dump();
    // A temporary file left beside the note would show up as a second name.
    EXPECT_EQ(names_in(fs::path(path).parent_path()), std::vector<std::string>{"n.md"});
  }
}

TEST(WriteTextFile, FailuresAnswerTheSystemErrorText) {
  ScratchDir dir;
  CommandHarness h;
  put_file(dir / "file", "x");
  for (bool atomic : {false, true}) {
    // The parent exists but is a file: nothing is created and the write fails.
    Outcome o = h.call("write_text_file",
                       Json{{"path", dir.str("file/n.md")}, {"content", "x"}, {"atomic", atomic}});
    EXPECT_EQ(rejection(o), "Not a directory (os error 20)") << atomic;
  }
  // Here the parent itself is missing and cannot be made, because "file" on the way to it is a
  // regular file.
  Outcome o = h.call("write_text_file", Json{{"path", dir.str("file/sub/n.md")}, {"content", "x"}});
  EXPECT_EQ(rejection(o), "Not a directory (os error 20)");
  EXPECT_EQ(get_file(dir / "file"), "x");
}

// A plain save replaces the file whole: a reader never meets a half-written note,
// and the file keeps its permissions.
TEST(WriteTextFile, PlainSaveReplacesTheFileWhole) {
  ScratchDir dir;
  CommandHarness h;
  // The old text is 1 MiB and the new one five bytes, so an overwrite that failed to shorten the
  // file would leave a tail of o's.
  put_file(dir / "n.md", std::string(1 << 20, 'o'));
  ::chmod((dir / "n.md").c_str(), 0600);
  ASSERT_TRUE(
      h.call("write_text_file", Json{{"path", dir.str("n.md")}, {"content", "short"}}).ok());
  EXPECT_EQ(get_file(dir / "n.md"), "short");
  struct stat st {};
  ASSERT_EQ(::stat((dir / "n.md").c_str(), &st), 0);
  // The mask drops the file type bits. Mode 0600 is narrower than the usual 0644 of a new file, so
  // a replacement that did not take over the old mode would normally be noticed.
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  EXPECT_EQ(names_in(dir.path()), std::vector<std::string>{"n.md"});
}

struct CheckedCase {
  const char* label;
  std::optional<std::string> disk;  // nothing: the file is missing
  // The text the caller believes is on disk, the one its edit started from.
  std::string expect;
  std::string content;
  // True when the answer must name a copy holding the disk's text, false when it must be null.
  bool copy_kept;
};

// A copy is due only if the disk's text differs from both "expect" and the new content, with CRLF
// counted as LF, and is not empty or missing. For example "one\r\ntwo\r\n" matches the expected
// "one\ntwo\n", so nothing is kept, while "a\rb" does not match "a\nb" and is kept.
TEST(CheckedSave, KeepsTheDisksVersionOnlyWhenItIsNeitherSide) {
  const std::vector<CheckedCase> cases = {
      {"disk has CRLF where expect has LF", "one\r\ntwo\r\n", "one\ntwo\n", "new", false},
      {"disk already holds the new text", "new text", "old", "new text", false},
      {"disk holds new text with CRLF", "a\r\nb", "old", "a\nb", false},
      {"empty expect, disk holds a", "a", "", "b", true},
      {"missing target", std::nullopt, "anything", "b", false},
      {"empty target", "", "anything", "b", false},
      {"a lone CR is not a line end", "a\rb", "a\nb", "c", true},
      {"exact bytes: mark and invalid UTF-8", "\xEF\xBB\xBFold \xFF\xFE end", "old", "c", true},
  };
  for (const auto& c : cases) {
    ScratchDir dir;
    CommandHarness h;
    if (c.disk) put_file(dir / "Meeting notes.md", *c.disk);
    // Read before the save, so the seconds in the copy's name cannot be lower.
    const std::int64_t before = now_seconds();
    Outcome o = h.call("write_text_file", Json{{"path", dir.str("Meeting notes.md")},
                                               {"content", c.content},
                                               {"expect", c.expect},
                                               {"device", "OFFICE-PC"}});
    ASSERT_TRUE(o.ok()) << c.label << ": " << o.message();
    // The new content is stored exactly as sent, even where the disk held the same text with other
    // line ends: "a\r\nb" becomes "a\nb".
    EXPECT_EQ(get_file(dir / "Meeting notes.md"), c.content) << c.label;
    auto names = names_in(dir.path());
    if (!c.copy_kept) {
      EXPECT_TRUE(o.json().is_null()) << c.label << ": " << o.json().dump();
      EXPECT_EQ(names.size(), 1u) << c.label;
      continue;
    }
    ASSERT_TRUE(o.json().is_string()) << c.label;
    // The answer is a file name without its folder, which is why it is joined to dir below.
    std::string copy = o.json().get<std::string>();
    std::smatch m;
    ASSERT_TRUE(
        std::regex_match(copy, m, std::regex(R"(Meeting notes \(conflict OFFICE-PC (\d+)\)\.md)")))
        << copy;
    std::int64_t secs = std::stoll(m[1].str());
    // In a fresh folder the first name tried is free, so the number is the time of the save itself
    // and must lie between the two clock readings.
    EXPECT_GE(secs, before);
    EXPECT_LE(secs, now_seconds());
    // The copy must hold the original bytes, including the byte-order mark and invalid UTF-8. The
    // comparison with "expect" may ignore CRLF, but the copy may not alter it.
    EXPECT_EQ(get_file(dir / copy), *c.disk) << c.label;
    EXPECT_EQ(names.size(), 2u) << c.label;
  }
}

struct DeviceCase {
  // Nothing means the key is left out of the arguments, which differs from sending an empty
  // string.
  std::optional<std::string> device;
  std::string in_name;
};

// A missing, empty or blank device falls back to the machine's default name, while " pc " keeps
// its spaces. Slashes, backslashes and line breaks each turn into a dash and dots stay, so
// "../x/y\\z" becomes "..-x-y-z".
TEST(CheckedSave, DeviceTagOfTheCopy) {
  const std::string host = device_default_name();
  const std::vector<DeviceCase> cases = {
      {std::nullopt, host},
      {"", host},
      {"   ", host},
      {" pc ", " pc "},
      // A device name must not lead the copy out of the note's folder.
      {"../x/y\\z", "..-x-y-z"},
      {"line\nbreak", "line-break"},
  };
  for (const auto& c : cases) {
    ScratchDir dir;
    CommandHarness h;
    // With two dots in the name, only the last part counts as the extension: the tag goes between
    // "plan.final" and ".md".
    put_file(dir / "plan.final.md", "theirs");
    Json args{{"path", dir.str("plan.final.md")}, {"content", "mine"}, {"expect", "base"}};
    if (c.device) args["device"] = *c.device;
    Outcome o = h.call("write_text_file", args);
    ASSERT_TRUE(o.ok()) << o.message();
    std::string copy = o.json().get<std::string>();
    std::string prefix = "plan.final (conflict " + c.in_name + " ";
    EXPECT_EQ(copy.substr(0, prefix.size()), prefix) << copy;
    EXPECT_EQ(copy.substr(copy.size() - 4), ").md") << copy;
    EXPECT_EQ(get_file(dir / copy), "theirs");
    EXPECT_EQ(names_in(dir.path()).size(), 2u) << "copy outside the folder? " << copy;
  }
}

// The guarded save itself turns an empty or blank device into "device".
TEST(CheckedSave, BlankDeviceTagBecomesDevice) {
  ScratchDir dir;
  // A leading dot does not start an extension, so the tag goes at the very end and the copy's name
  // closes with a parenthesis.
  put_file(dir / ".notes", "theirs");
  // Called directly because the command replaces a blank device with the default name before it
  // would get this far.
  auto result = files::guarded_save(dir.str(".notes"), "mine", "base", " \t");
  ASSERT_TRUE(result.ok());
  // Two layers: the result tells whether the save worked, the optional inside whether a copy was
  // kept.
  auto kept = *result;
  ASSERT_TRUE(kept.has_value());
  // The 25 characters end with the first digit of the seconds, which is 1 for every ten-digit time
  // until 2033.
  EXPECT_EQ(kept->substr(0, 25), ".notes (conflict device 1");
  EXPECT_EQ(kept->back(), ')');
}

// Names already taken are never overwritten: the seconds go up until one is free.
TEST(CheckedSave, TakenCopyNamesAreSkipped) {
  ScratchDir dir;
  CommandHarness h;
  put_file(dir / "a.md", "theirs");
  // Files take the seconds s to s+2 and a folder takes s+3, so s+4 is the first free name. If the
  // clock has moved on meanwhile the number may be higher, hence the lower bound only.
  const std::int64_t s = now_seconds();
  for (int k = 0; k < 3; ++k)
    put_file(dir / fmt::format("a (conflict pc {}).md", s + k), "older copy");
  fs::create_directory(dir / fmt::format("a (conflict pc {}).md", s + 3));
  Outcome o = h.call(
      "write_text_file",
      Json{{"path", dir.str("a.md")}, {"content", "mine"}, {"expect", ""}, {"device", "pc"}});
  ASSERT_TRUE(o.ok()) << o.message();
  std::string copy = o.json().get<std::string>();
  std::smatch m;
  ASSERT_TRUE(std::regex_match(copy, m, std::regex(R"(a \(conflict pc (\d+)\)\.md)")));
  EXPECT_GE(std::stoll(m[1].str()), s + 4);
  EXPECT_EQ(get_file(dir / copy), "theirs");
  for (int k = 0; k < 3; ++k)
    EXPECT_EQ(get_file(dir / fmt::format("a (conflict pc {}).md", s + k)), "older copy");
}

// When the copy cannot be written the target is left alone: neither version is lost.
// The folder takes no new names; the superuser writes anyway, so then the save runs
// in a child as an ordinary user.
TEST(CheckedSave, FailedCopyLeavesTheTargetUntouched) {
  ScratchDir dir;
  const std::string name = "a.md";
  // The file is made writable for everyone and the folder for no one. A save that wrote the note
  // in place before trying the copy could therefore succeed, and the test would see "mine".
  put_file(dir / name, "theirs");
  ::chmod((dir / name).c_str(), 0666);
  ::chmod(dir.path().c_str(), 0555);
  // The harness is built inside the lambda, so in the forked case it starts in the child. Only the
  // forking thread exists there, and one built earlier could not count on threads of its parent.
  auto save = [&] {
    CommandHarness h;
    return rejection(h.call(
        "write_text_file",
        Json{{"path", dir.str(name)}, {"content", "mine"}, {"expect", "base"}, {"device", "pc"}}));
  };
  const std::string expected = "Permission denied (os error 13)";
  if (::geteuid() != 0) {
    EXPECT_EQ(save(), expected);
  } else {
    pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      // The group must change first, because after setuid the process no longer has the right to
      // do so. Exit code 2 means the user could not be changed, 1 an unexpected answer and 0 the
      // expected one. _exit skips the destructors and the test runner's own exit work, which
      // belong to the parent.
      if (::setgid(65534) != 0 || ::setuid(65534) != 0) ::_exit(2);
      ::_exit(save() == expected ? 0 : 1);
    }
    int status = 0;
    ::waitpid(child, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  }
  ::chmod(dir.path().c_str(), 0755);
  EXPECT_EQ(get_file(dir / name), "theirs");
  EXPECT_EQ(names_in(dir.path()), std::vector<std::string>{name});
}

// A note whose name is as long as names may be (84 Thai characters and ".md") is
// saved atomically, and a conflict on it keeps the disk's text in a copy whose name
// the file system takes.
TEST(CheckedSave, LongestNamesKeepTheirConflictCopy) {
  ScratchDir dir;
  CommandHarness h;
  std::string name;
  // Each character takes three bytes: 84 * 3 = 252, and ".md" makes 255, the usual limit for one
  // name on Linux. The conflict tag cannot simply be added, so the stem has to be shortened.
  for (int i = 0; i < 84; ++i) name += "\xE0\xB8\x81";
  name += ".md";
  put_file(dir / name, "theirs");
  Outcome o = h.call(
      "write_text_file",
      Json{{"path", dir.str(name)}, {"content", "mine"}, {"expect", "base"}, {"device", "pc"}});
  ASSERT_TRUE(o.ok()) << o.message();
  const std::string copy = o.json().get<std::string>();
  EXPECT_LE(copy.size(), 255u);
  EXPECT_TRUE(copy.ends_with(").md")) << copy;
  EXPECT_EQ(get_file(dir / copy), "theirs");
  EXPECT_EQ(get_file(dir / name), "mine");
  EXPECT_EQ(names_in(dir.path()).size(), 2u);
}

// Many saves of one note at once, all based on the same text: each version written
// survives, in the note or in exactly one conflict copy.
TEST(CheckedSave, ConcurrentSavesNeverLoseAVersion) {
  ScratchDir dir;
  CommandHarness h;
  put_file(dir / "n.md", "base");
  const int writers = 12;
  std::vector<std::thread> threads;
  // Sized before the threads start, so each writes only its own element and the vector never
  // moves.
  std::vector<Outcome> outcomes(writers, Outcome::value());
  for (int i = 0; i < writers; ++i) {
    // The index is captured by value because the loop changes it while earlier threads may still
    // be running.
    threads.emplace_back([&, i] {
      outcomes[i] = h.call("write_text_file", Json{{"path", dir.str("n.md")},
                                                   {"content", fmt::format("version {}", i)},
                                                   {"expect", "base"},
                                                   {"device", "pc"}});
    });
  }
  for (auto& t : threads) t.join();
  // A multiset, so that a version kept twice is counted twice and fails the check below.
  std::multiset<std::string> seen;
  int copies = 0;
  for (const auto& name : names_in(dir.path())) {
    seen.insert(get_file(dir / name));
    if (name != "n.md") ++copies;
  }
  for (int i = 0; i < writers; ++i) {
    ASSERT_TRUE(outcomes[i].ok()) << outcomes[i].message();
    EXPECT_EQ(seen.count(fmt::format("version {}", i)), 1u) << i;
  }
  // "base" was expected, so nobody keeps it; every later save kept its predecessor.
  EXPECT_EQ(seen.count("base"), 0u);
  // The first save finds "base" and keeps nothing. Each of the other 11 finds another writer's
  // version and copies it, which gives 11 copies plus the note for 12 versions.
  EXPECT_EQ(copies, writers - 1);
}

// A holder of the lock (the sync writing into the folder) keeps checked saves out
// until it lets go.
TEST(CheckedSave, WaitsForTheLocalWriteLock) {
  ScratchDir dir;
  CommandHarness h;
  put_file(dir / "n.md", "base");
  // Shared with the callback, so the promise outlives the test body if an assertion ends it early.
  auto done = std::make_shared<std::promise<Outcome>>();
  auto answer = done->get_future();
  {
    files::LocalWriteLock hold;
    // invoke returns without waiting for the answer. Waiting for it while the lock is held in this
    // scope would block forever.
    h.dispatcher.invoke("write_text_file",
                        Json{{"path", dir.str("n.md")}, {"content", "mine"}, {"expect", "base"}},
                        [done](Outcome o) { done->set_value(std::move(o)); });
    EXPECT_EQ(answer.wait_for(std::chrono::milliseconds(200)), std::future_status::timeout);
    EXPECT_EQ(get_file(dir / "n.md"), "base");
  }
  // The lock was released at the end of the block above, so the pending save can now finish and
  // get() receives its answer.
  Outcome o = answer.get();
  ASSERT_TRUE(o.ok()) << o.message();
  EXPECT_EQ(get_file(dir / "n.md"), "mine");
}

// --- file_stat ------------------------------------------------------------------------

TEST(FileStat, AnswersTimeAndSizeOrNull) {
  ScratchDir dir;
  CommandHarness h;
  put_file(dir / "a.md", "12345");
  // The second entry is the modification time. 1700000000 s and 123456789 ns give 1700000000123
  // ms, the rest being cut off.
  timespec times[2] = {{1700000000, 123456789}, {1700000000, 123456789}};
  ASSERT_EQ(::utimensat(AT_FDCWD, (dir / "a.md").c_str(), times, 0), 0);
  Outcome o = h.call("file_stat", Json{{"path", dir.str("a.md")}});
  ASSERT_TRUE(o.ok()) << o.message();
  // Comparing the dumped text also pins the number type: both values must be floating point, "5.0"
  // and not "5".
  EXPECT_EQ(o.json().dump(), R"({"mtime_ms":1700000000123.0,"size":5.0})");

  put_file(dir / "old.md", "");
  // One day before the epoch. Such a time is answered as 0, not as a negative number.
  timespec old[2] = {{-86400, 0}, {-86400, 0}};
  ASSERT_EQ(::utimensat(AT_FDCWD, (dir / "old.md").c_str(), old, 0), 0);
  EXPECT_EQ(h.call("file_stat", Json{{"path", dir.str("old.md")}}).json().dump(),
            R"({"mtime_ms":0.0,"size":0.0})");

  EXPECT_TRUE(h.call("file_stat", Json{{"path", dir.str()}}).json().is_null());
  // A missing file in a reachable folder is a successful null, so callers can tell it from a place
  // that could not be asked.
  Outcome missing = h.call("file_stat", Json{{"path", dir.str("gone.md")}});
  ASSERT_TRUE(missing.ok());
  EXPECT_TRUE(missing.json().is_null());
  // The folder on the way is gone too: the place itself cannot be reached.
  EXPECT_EQ(rejection(h.call("file_stat", Json{{"path", dir.str("gone/a.md")}})),
            "UNREACHABLE: No such file or directory (os error 2)");
  // A file used as a folder is refused, not unreachable.
  EXPECT_EQ(rejection(h.call("file_stat", Json{{"path", dir.str("a.md/x")}})),
            "Not a directory (os error 20)");
}

struct ErrnoCase {
  int err;
  const char* text;
};

// These errors are hard to provoke on a real disk, so the translation is called with the number
// itself. EACCES and ELOOP carry no mark: there the place did answer. The numbers in the texts are
// those of Linux.
TEST(FileStat, ErrorsOfAnUnreachablePlaceAreMarked) {
  const std::vector<ErrnoCase> cases = {
      {ENOTCONN, "UNREACHABLE: Transport endpoint is not connected (os error 107)"},
      {ESTALE, "UNREACHABLE: Stale file handle (os error 116)"},
      {EHOSTDOWN, "UNREACHABLE: Host is down (os error 112)"},
      {ENOMEDIUM, "UNREACHABLE: No medium found (os error 123)"},
      {ETIMEDOUT, "UNREACHABLE: Connection timed out (os error 110)"},
      {ENETUNREACH, "UNREACHABLE: Network is unreachable (os error 101)"},
      {ENXIO, "UNREACHABLE: No such device or address (os error 6)"},
      {EACCES, "Permission denied (os error 13)"},
      {ELOOP, "Too many levels of symbolic links (os error 40)"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(rejection(files::stat_failure("/x/y", c.err)), c.text);
  }
}

}  // namespace
}  // namespace penrik
