/*
 * Runs the backup, restore, rotation and listing commands through a CommandHarness and compares
 * their JSON replies, error texts and the files they leave behind. Input comes either from small
 * trees written by put_file and make_kb, or from JSON entry lists that make-zip turns into
 * archives with names and times a normal backup would not hold. Each test works in its own
 * ScratchDir, then inspects the result with listing, get_file and mtime_of. Many checks compare
 * whole messages or dumped JSON, so a changed wording or key order fails them. Two tests also call
 * backup functions directly, to open finished archives and to hold a part file while leftovers are
 * removed.
 */
#include <gtest/gtest.h>
#include <signal.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <chrono>
#include <random>
#include <thread>

#include "backup/backup_file.h"
#include "backup/rotation.h"
#include "backup/support.h"
#include "backup/zip_reader.h"
#include "support/dispatch.h"

namespace penrik {
namespace {

using testing::CommandHarness;
using testing::get_file;
using testing::put_file;
using testing::rejection;
using testing::ScratchDir;
namespace fs = std::filesystem;

// Names come back sorted because directory_iterator gives no fixed order. The sort is by byte, so
// "Penrik-..." comes before "download..." and expected lists must be written that way. Hidden
// names are included, which lets a test notice a forgotten dot-file, but subfolders are not
// entered.
std::vector<std::string> listing(const fs::path& dir) {
  std::vector<std::string> out;
  for (const auto& e : fs::directory_iterator(dir)) out.push_back(e.path().filename().string());
  std::sort(out.begin(), out.end());
  return out;
}

// Seconds and nanoseconds stay apart so a test can check the whole second and the part below it by
// separate rules.
struct Times {
  std::int64_t sec;
  long nsec;
};
// Uses lstat, so a symbolic link would report its own time and not that of the file it points to.
Times mtime_of(const fs::path& p) {
  struct stat st {};
  ::lstat(p.c_str(), &st);
  return {st.st_mtim.tv_sec, st.st_mtim.tv_nsec};
}
// Changes the modification time alone. UTIME_OMIT leaves the access time as it is, and sec may be
// negative for a time before 1970, which the listing test uses.
void set_mtime(const fs::path& p, std::int64_t sec, long nsec) {
  timespec t[2] = {{0, UTIME_OMIT}, {static_cast<time_t>(sec), nsec}};
  ::utimensat(AT_FDCWD, p.c_str(), t, AT_SYMLINK_NOFOLLOW);
}

// A Knowledge Base of a few notes with times to the nanosecond.
void make_kb(const fs::path& kb) {
  // The files must be written before their times are set, since writing sets the modification time
  // anew.
  put_file(kb / "inbox/a.md", "# A\n");
  put_file(kb / "ไทย/บันทึก.md", "สวัสดี\n");
  put_file(kb / ".trash/old.md", "old");
  // The three nanosecond values probe the cut to milliseconds: 123456789 has digits to lose,
  // 999999999 would spill into the next second if it were rounded up, and 5000000 is exactly 5 ms.
  set_mtime(kb / "inbox/a.md", 1700000000, 123456789);
  set_mtime(kb / "ไทย/บันทึก.md", 1600000000, 999999999);
  set_mtime(kb / ".trash/old.md", 1500000000, 5000000);
}

// Follows one encrypted backup through its whole life: written with pruning, refused without the
// right password, read back, then restored with contents and times compared to the source.
TEST(BackupCommands, EncryptedBackupWithKeepReadAndRestore) {
  CommandHarness h;
  ScratchDir dir;
  make_kb(dir / "kb");
  const auto folder = dir / "backups";
  // Both endings belong to one family and are ranked together by name, so the pruning below has to
  // mix .zip and .penrik files.
  for (const char* old :
       {"penrik-backup-20250101-000000.zip", "penrik-backup-20250102-000000.penrik",
        "penrik-backup-20250103-000000.zip", "penrik-backup-20250104-000000.zip",
        "penrik-backup-20250105-000000.penrik"}) {
    put_file(folder / old, "old");
  }
  // Its name sorts after the five old backups, so if part files were counted it would take one of
  // the three kept places.
  put_file(folder / "penrik-backup-20250106-000000.penrik.part", "leftover");
  const std::string manifest =
      "{\n  \"app\": \"penrik\",\n  \"exportedAt\": \"2025-03-01T10:20:30.456Z\"\n}";
  const std::string target = (folder / "penrik-backup-20260101-101010.penrik").string();
  // The password holds non-ASCII letters, so the same UTF-8 bytes must reach the key step when
  // writing and when reading.
  Outcome w = h.call("backup_write", Json{{"target", target},
                                          {"manifest", manifest},
                                          {"kbRoot", dir.str("kb")},
                                          {"password", "pässwörd"},
                                          {"keep", 3}});
  ASSERT_TRUE(w.ok()) << w.message();
  // The count includes the note in the hidden .trash folder and the one with a Thai path.
  EXPECT_EQ(w.json()["kbFiles"], 3);
  EXPECT_EQ(w.json()["bytes"], fs::file_size(target));
  EXPECT_EQ(w.json().dump().find("kbFiles"), 2u);  // kbFiles first, then bytes
  // keep 3 includes the file just written: five old backups and the new one make six, the three
  // lowest names go, and the leftover part file goes as well.
  EXPECT_EQ(listing(folder), (std::vector<std::string>{"penrik-backup-20250104-000000.zip",
                                                       "penrik-backup-20250105-000000.penrik",
                                                       "penrik-backup-20260101-101010.penrik"}));
  // The eight-byte mark stands unencrypted at the start, so a reader can tell a locked backup
  // before it has a password.
  EXPECT_EQ(get_file(target).substr(0, 8), "PENRIKBK");
  struct stat st {};
  ::stat(target.c_str(), &st);
  // Group and others get no access to the finished file.
  EXPECT_EQ(st.st_mode & 0777, 0600u);

  // The string "absent" is a marker for this loop and is not sent: it leaves the password key out.
  // Null, empty and missing must give the same PASSWORD_NEEDED, which a caller can tell apart from
  // a wrong password.
  for (Json pw : {Json(), Json(""), Json("absent")}) {
    Json args{{"path", target}};
    if (pw != "absent") args["password"] = pw;
    EXPECT_EQ(rejection(h.call("backup_read", args)), "PASSWORD_NEEDED");
  }
  // A wrong password and altered data share one message.
  EXPECT_EQ(rejection(h.call("backup_read", Json{{"path", target}, {"password", "wrong"}})),
            "Wrong password, or the backup file has been altered.");
  Outcome r = h.call("backup_read", Json{{"path", target}, {"password", "pässwörd"}});
  ASSERT_TRUE(r.ok()) << r.message();
  // The manifest must return as the same text, line breaks included. Comparing dumps and not
  // values makes the key order count too.
  const Json expected{{"manifest", manifest}, {"kbFiles", 3}, {"locked", true}};
  EXPECT_EQ(r.json().dump(), expected.dump());

  // Neither level of this path exists yet, so the restore has to create both.
  const auto into = dir / "restored/deeper";
  Outcome k = h.call("backup_restore_kb",
                     Json{{"path", target}, {"password", "pässwörd"}, {"target", into.string()}});
  ASSERT_TRUE(k.ok()) << k.message();
  EXPECT_EQ(k.json(), 3);
  for (const char* rel : {"inbox/a.md", "ไทย/บันทึก.md", ".trash/old.md"}) {
    EXPECT_EQ(get_file(into / rel), get_file(dir / "kb" / rel)) << rel;
    Times a = mtime_of(into / rel), b = mtime_of(dir / "kb" / rel);
    EXPECT_EQ(a.sec, b.sec) << rel;
    // Times survive to the millisecond and are cut, not rounded: 123456789 ns comes back as
    // 123000000, and 999999999 ns as 999000000 within the same second.
    EXPECT_EQ(a.nsec / 1000000, b.nsec / 1000000) << rel;
    EXPECT_EQ(a.nsec % 1000000, 0) << rel;
  }
  // The first restore filled the folder, so repeating the same call now meets the rule that a
  // target must be empty.
  EXPECT_EQ(rejection(h.call(
                "backup_restore_kb",
                Json{{"path", target}, {"password", "pässwörd"}, {"target", into.string()}})),
            "That folder is not empty. Choose an empty folder, so nothing in it is overwritten.");
}

// Covers backups without a password, then the argument errors of backup_write, each with its exact
// text.
TEST(BackupCommands, PlainBackupsAndTheirArguments) {
  CommandHarness h;
  ScratchDir dir;
  make_kb(dir / "kb");
  const std::string target = dir.str("penrik-backup-1.penrik");
  // An empty and a null kbRoot both mean a backup of the manifest alone. The second round writes
  // over the target of the first, so replacing an existing file is covered too.
  for (Json kb : {Json(""), Json()}) {
    Outcome w =
        h.call("backup_write",
               Json{{"target", target}, {"manifest", "{}"}, {"kbRoot", kb}, {"password", ""}});
    ASSERT_TRUE(w.ok()) << w.message();
    EXPECT_EQ(w.json()["kbFiles"], 0);
    // The content follows the password, not the file ending: an empty password gives a plain zip,
    // which starts with PK, even under a .penrik name.
    EXPECT_EQ(get_file(target).substr(0, 2), "PK");
    // A password sent for a plain backup does no harm; locked false tells the caller it was not
    // needed.
    Outcome r = h.call("backup_read", Json{{"path", target}, {"password", "ignored"}});
    EXPECT_EQ(r.json().dump(), R"({"manifest":"{}","kbFiles":0,"locked":false})");
  }
  struct Case {
    Json args;
    std::string text;
  };
  // The rows cover a target without a folder part, an empty one, a missing parent folder, a path
  // whose last part is "..", a name that is not valid UTF-8, a missing Knowledge Base, and keep
  // values that are negative or fractional. The last row leaves out target altogether.
  const std::vector<Case> cases = {
      {{{"target", "bare.zip"}, {"manifest", "{}"}}, "Choose where to save the backup."},
      {{{"target", ""}, {"manifest", "{}"}}, "Choose where to save the backup."},
      {{{"target", dir.str("nope/x.zip")}, {"manifest", "{}"}},
       "Backup folder not found: " + dir.str("nope")},
      {{{"target", dir.str("kb/..")}, {"manifest", "{}"}}, "Bad backup file name."},
      {{{"target", dir.str("bad\xff.zip")}, {"manifest", "{}"}}, "Bad backup file name."},
      {{{"target", target}, {"manifest", "{}"}, {"kbRoot", dir.str("gone")}},
       "Knowledge Base folder not found: " + dir.str("gone")},
      {{{"target", target}, {"manifest", "{}"}, {"keep", -1}},
       "invalid args `keep` for command `backup_write`: invalid value: integer `-1`, expected a "
       "non-negative whole number"},
      {{{"target", target}, {"manifest", "{}"}, {"keep", 1.5}},
       "invalid args `keep` for command `backup_write`: invalid type: floating point `1.5`, "
       "expected a non-negative whole number"},
      {{{"manifest", "{}"}},
       "invalid args `target` for command `backup_write`: command backup_write missing required "
       "key target"},
  };
  // Taken after the successful writes above, because several failing cases name this same target
  // and must not disturb it.
  const std::string before = get_file(target);
  for (const Case& c : cases) {
    EXPECT_EQ(rejection(h.call("backup_write", c.args)), c.text) << c.args.dump();
  }
  // A failed write leaves the old file and no part file.
  EXPECT_EQ(get_file(target), before);
  // Part files would appear beside the target, so its parent folder is the one to search.
  for (const auto& e : fs::directory_iterator(fs::path(target).parent_path())) {
    EXPECT_FALSE(e.path().filename().string().ends_with(".part")) << e.path();
  }
}

TEST(BackupCommands, ReadingOtherFiles) {
  CommandHarness h;
  ScratchDir dir;
  put_file(dir / "text.txt", "hello");
  put_file(dir / "empty", "");
  // The entries show what kbFiles counts: kb/x.md and kb/sub/y.md make 2, while the folder entry
  // kb/sub/, the manifest and kb-times.json are left out.
  const Json spec =
      Json::array({Json{{"name", "penrik-backup.json"}, {"data", "{\n  \"x\": 1\n}"}},
                   Json{{"name", "kb/x.md"}, {"data", "x"}}, Json{{"name", "kb/sub/"}},
                   Json{{"name", "kb/sub/y.md"}, {"data", "y"}},
                   Json{{"name", "kb-times.json"}, {"data", "{}"}}});
  put_file(dir / "spec.json", spec.dump());
  ASSERT_EQ(testing::xcheck({"make-zip", dir.str("python.zip"), dir.str("spec.json")}).code, 0);
  put_file(dir / "spec2.json", R"([{"name":"other.txt","data":"x"}])");
  ASSERT_EQ(testing::xcheck({"make-zip", dir.str("nomanifest.zip"), dir.str("spec2.json")}).code,
            0);

  Outcome r = h.call("backup_read", Json{{"path", dir.str("python.zip")}});
  EXPECT_EQ(r.json().dump(), R"({"manifest":"{\n  \"x\": 1\n}","kbFiles":2,"locked":false})");
  // Plain text, an empty file and a valid zip without the manifest entry all get the same answer,
  // so being a zip is not enough.
  for (const char* f : {"text.txt", "empty", "nomanifest.zip"}) {
    EXPECT_EQ(rejection(h.call("backup_read", Json{{"path", dir.str(f)}})),
              "This is not a Penrik backup.")
        << f;
  }
  // A file that cannot be opened reports the system's error text and is not mistaken for a foreign
  // file.
  EXPECT_EQ(rejection(h.call("backup_read", Json{{"path", dir.str("missing")}})),
            "No such file or directory (os error 2)");
  // With nothing after the mark, the missing password is still reported first. Once a password is
  // given, the short file counts as damaged and not as a wrong password.
  put_file(dir / "magic", "PENRIKBK");
  EXPECT_EQ(rejection(h.call("backup_read", Json{{"path", dir.str("magic")}})), "PASSWORD_NEEDED");
  EXPECT_EQ(rejection(h.call("backup_read", Json{{"path", dir.str("magic")}, {"password", "x"}})),
            "The backup file is damaged.");
}

// Feeds a restore entry names that try to leave the target, next to a few that look odd but stay
// inside it. Refused entries are skipped and the rest is still restored.
TEST(BackupCommands, RestoreTakesOnlyEnclosedNamesBelowKb) {
  CommandHarness h;
  ScratchDir dir;
  // The rule is applied to the resolved path: kb/a/../b.md stays below kb and becomes b.md, while
  // kb/a/../../x.md climbs out. kbx/y.md checks that the prefix ends at the slash. The time table
  // is given as raw text because it repeats a key.
  const Json spec = Json::array({
      Json{{"name", "penrik-backup.json"},
           {"data", R"({"exportedAt":"2025-03-01T10:20:30.456Z"})"}},
      Json{{"name", "kb/../secret.txt"}, {"data", "no"}},
      Json{{"name", "kb/C:/x.txt"}, {"data", "no"}},
      Json{{"name", "/kb/a.md"}, {"data", "no"}},
      Json{{"name", "kb/a/../../x.md"}, {"data", "no"}},
      Json{{"name", "C:/kb/a.md"}, {"data", "no"}},
      Json{{"name", "kb\\..\\x"}, {"data", "no"}},
      Json{{"name", "kbx/y.md"}, {"data", "no"}},
      Json{{"name", "kb/link"}, {"data", "/etc/passwd"}, {"link", true}},
      Json{{"name", "kb/a/../b.md"}, {"data", "b"}},
      Json{{"name", "kb/Empty/"}},
      Json{{"name", "kb/timed.md"}, {"data", "t"}},
      Json{{"name", "kb/fallback.md"}, {"data", "f"}},
      Json{{"name", "kb-times.json"},
           {"data", R"({"timed.md":1700000000123,"timed.md":1600000000456})"}},
  });
  put_file(dir / "spec.json", spec.dump());
  ASSERT_EQ(testing::xcheck({"make-zip", dir.str("slip.zip"), dir.str("spec.json")}).code, 0);
  Outcome k =
      h.call("backup_restore_kb", Json{{"path", dir.str("slip.zip")}, {"target", dir.str("out")}});
  ASSERT_TRUE(k.ok()) << k.message();
  // Counts the files b.md, timed.md and fallback.md; the folder Empty is created but not counted.
  EXPECT_EQ(k.json(), 3);
  EXPECT_EQ(listing(dir / "out"),
            (std::vector<std::string>{"Empty", "b.md", "fallback.md", "timed.md"}));
  // Looks one level above the target, where kb/../secret.txt would have landed. As hidden names
  // are listed too, it also shows that no staging folder remains.
  EXPECT_EQ(listing(dir.path()), (std::vector<std::string>{"out", "slip.zip", "spec.json"}));
  EXPECT_EQ(mtime_of(dir / "out/timed.md").sec, 1600000000);  // the later key counts
  // The table holds milliseconds: 1600000000456 splits into 1600000000 s and 456 ms, which is
  // 456000000 ns.
  EXPECT_EQ(mtime_of(dir / "out/timed.md").nsec, 456000000);
  // fallback.md has no entry in the time table, so it takes the manifest's export time.
  EXPECT_EQ(mtime_of(dir / "out/fallback.md").sec, 1740824430);  // exportedAt in whole seconds
  EXPECT_EQ(mtime_of(dir / "out/fallback.md").nsec, 0);
}

// A restore cut short leaves its hidden staging folder; the next restore into the
// same folder removes it, but passes one that a running restore holds and those of
// other folders.
TEST(BackupCommands, RestoreRemovesStagingLeftByAnEarlierOne) {
  CommandHarness h;
  ScratchDir dir;
  make_kb(dir / "kb");
  Outcome w = h.call("backup_write", Json{{"target", dir.str("b.zip")},
                                          {"manifest", "{}"},
                                          {"kbRoot", dir.str("kb")}});
  ASSERT_TRUE(w.ok()) << w.message();
  fs::create_directories(dir / "place");
  // A staging folder sits beside the target and is named from a dot, the target's name, twenty hex
  // digits and .part.
  const fs::path stale = dir / "place/.out.0123456789abcdef0123.part";
  const fs::path running = dir / "place/.out.fedcba98765432100123.part";
  // This one belongs to a target called "out.x". It also begins with ".out.", so matching by
  // prefix alone would delete it.
  const fs::path other = dir / "place/.out.x.0123456789abcdef0123.part";
  put_file(stale / "inbox/a.md", "half");
  put_file(running / "inbox/a.md", "filling");
  put_file(other / "a.md", "another folder's");
  // The lock stands in for a restore that is still running. flock locks belong to the open file
  // description, so this one also blocks a second open of the folder within the same process. The
  // descriptor must stay open until the call below returns.
  int fd = ::open(running.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(::flock(fd, LOCK_EX), 0);
  Outcome r = h.call("backup_restore_kb",
                     Json{{"path", dir.str("b.zip")}, {"target", dir.str("place/out")}});
  ::close(fd);
  ASSERT_TRUE(r.ok()) << r.message();
  EXPECT_EQ(get_file(dir / "place/out/inbox/a.md"), "# A\n");
  // The unlocked folder is gone, while the locked one and the one of the other target keep their
  // contents.
  EXPECT_FALSE(fs::exists(stale));
  EXPECT_TRUE(fs::exists(running / "inbox/a.md"));
  EXPECT_TRUE(fs::exists(other / "a.md"));
}

// Checks the order of fallbacks for a file's time: the table, then exportedAt, then simply the
// time of the restore. Bad data in either place must not make the restore fail.
TEST(BackupCommands, RestoreTimesWhenTheTableIsUnusable) {
  CommandHarness h;
  struct Case {
    const char* manifest;
    const char* times;
    // True when exportedAt is expected to supply the time, false when the file should keep the
    // time it was written.
    bool fallback;
  };
  // A negative and a fractional time are both unusable. In the third row the table is valid but
  // names another file, and exportedAt is a number and not a date text, so neither source helps
  // a.md.
  for (const Case& c :
       {Case{R"({"exportedAt":"2025-03-01T10:20:30Z"})", R"({"a.md":-1})", true},
        Case{R"({"exportedAt":"2025-03-01T10:20:30Z"})", R"({"a.md":1.5})", true},
        Case{R"({"exportedAt":5})", R"({"b.md":1})", false}, Case{"not json", "not json", false}}) {
    // Made anew for each case, since the names repeat and a restore demands an empty target.
    ScratchDir dir;
    const Json spec = Json::array({Json{{"name", "penrik-backup.json"}, {"data", c.manifest}},
                                   Json{{"name", "kb/a.md"}, {"data", "a"}},
                                   Json{{"name", "kb-times.json"}, {"data", c.times}}});
    put_file(dir / "spec.json", spec.dump());
    ASSERT_EQ(testing::xcheck({"make-zip", dir.str("b.zip"), dir.str("spec.json")}).code, 0);
    const auto before = std::time(nullptr);
    ASSERT_TRUE(
        h.call("backup_restore_kb", Json{{"path", dir.str("b.zip")}, {"target", dir.str("out")}})
            .ok());
    if (c.fallback) {
      EXPECT_EQ(mtime_of(dir / "out/a.md").sec, 1740824430) << c.times;
    } else {
      // One second of slack covers a file clock and time() that disagree at the turn of a second.
      EXPECT_GE(mtime_of(dir / "out/a.md").sec, before - 1) << c.manifest;
    }
  }
}

// Every case starts from the same folder and shows which files remain for one keep value and
// target name.
TEST(BackupCommands, KeepAndLeftoverTable) {
  CommandHarness h;
  struct Case {
    const char* what;
    // Held as Json so that a row can send null as well as a number.
    Json keep;
    const char* target;
    std::vector<std::string> after;
  };
  // Apart from backups 1, 2 and 3, the names are near misses: a capital P, a foreign part file, a
  // .txt ending, a part file of the family and a folder named like a backup.
  const std::vector<std::string> start = {"Penrik-backup-0.zip",      "download.zip.part",
                                          "penrik-backup-1.zip",      "penrik-backup-2.penrik",
                                          "penrik-backup-3.zip",      "penrik-backup-4.txt",
                                          "penrik-backup-5.zip.part", "penrik-backup-dir.zip"};
  // Without keep nothing is removed, not even the part file. keep 0 clears the part file but
  // prunes no backup. From 1 up the new file has a sure place, even when its name sorts lowest:
  // keep 2 with a new penrik-backup-0 leaves 0 and 3, and removes 1 and 2.
  const Case cases[] = {
      {"keep absent",
       Json(),
       "penrik-backup-9.zip",
       {"Penrik-backup-0.zip", "download.zip.part", "penrik-backup-1.zip", "penrik-backup-2.penrik",
        "penrik-backup-3.zip", "penrik-backup-4.txt", "penrik-backup-5.zip.part",
        "penrik-backup-9.zip", "penrik-backup-dir.zip"}},
      {"keep 0",
       0,
       "penrik-backup-9.zip",
       {"Penrik-backup-0.zip", "download.zip.part", "penrik-backup-1.zip", "penrik-backup-2.penrik",
        "penrik-backup-3.zip", "penrik-backup-4.txt", "penrik-backup-9.zip",
        "penrik-backup-dir.zip"}},
      {"keep 2",
       2,
       "penrik-backup-9.zip",
       {"Penrik-backup-0.zip", "download.zip.part", "penrik-backup-3.zip", "penrik-backup-4.txt",
        "penrik-backup-9.zip", "penrik-backup-dir.zip"}},
      {"keep 2, the new name sorts lowest",
       2,
       "penrik-backup-0.penrik",
       {"Penrik-backup-0.zip", "download.zip.part", "penrik-backup-0.penrik", "penrik-backup-3.zip",
        "penrik-backup-4.txt", "penrik-backup-dir.zip"}},
      {"keep 1",
       1,
       "penrik-backup-0.penrik",
       {"Penrik-backup-0.zip", "download.zip.part", "penrik-backup-0.penrik", "penrik-backup-4.txt",
        "penrik-backup-dir.zip"}},
  };
  for (const Case& c : cases) {
    ScratchDir dir;
    for (const auto& n : start) {
      // A folder with a matching name must survive pruning and take no kept place.
      if (n == "penrik-backup-dir.zip") {
        fs::create_directory(dir / n);
      } else {
        put_file(dir / n, "x");
      }
    }
    Json args{{"target", dir.str(c.target)}, {"manifest", "{}"}, {"keep", c.keep}};
    Outcome w = h.call("backup_write", args);
    ASSERT_TRUE(w.ok()) << c.what << ": " << w.message();
    EXPECT_EQ(listing(dir.path()), c.after) << c.what;
  }
}

TEST(BackupCommands, OverlappingWritesIntoOneFolderBothSucceed) {
  CommandHarness h;
  ScratchDir dir;
  std::mt19937 rng(3);
  // Eight MiB of random bytes hardly compress, so a write lasts long enough for another to overlap
  // it. The fixed seed gives the same data on each run.
  std::string big(8 << 20, '\0');
  for (auto& ch : big) ch = static_cast<char>(rng());
  put_file(dir / "kb/big.bin", big);
  fs::create_directory(dir / "out");
  // Passing keep makes each write clear leftovers, so it meets the other's unfinished part file.
  // With two names at most, keep 5 prunes nothing.
  auto write = [&](const char* name) {
    return h.call("backup_write", Json{{"target", dir.str(std::string("out/") + name)},
                                       {"manifest", "{}"},
                                       {"kbRoot", dir.str("kb")},
                                       {"keep", 5}});
  };
  // A second write, of another name and of the same one, while the first is in flight.
  for (const char* second : {"penrik-backup-2.zip", "penrik-backup-1.zip"}) {
    // The async policy starts a thread at once; a deferred call would not run until get(), after
    // the second write had ended.
    auto first = std::async(std::launch::async, [&] { return write("penrik-backup-1.zip"); });
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
    Outcome b = write(second);
    Outcome a = first.get();
    EXPECT_TRUE(a.ok()) << a.message();
    EXPECT_TRUE(b.ok()) << b.message();
    for (const auto& n : listing(dir / "out")) {
      EXPECT_FALSE(n.ends_with(".part")) << n;
      // Reading the large entry back in full shows that two writes to one name did not mix their
      // bytes.
      auto zip = backup::open_backup_zip((dir / "out" / n).string());
      ASSERT_TRUE(zip.ok()) << n;
      EXPECT_EQ(*zip->read_whole(*zip->find("kb/big.bin")), big);
    }
  }
}

TEST(BackupCommands, LeftoverRemovalPassesAPartFileInUse) {
  ScratchDir dir;
  const std::string part = dir.str("penrik-backup-7.zip.part");
  // The part counts as in use while held lives, so it must stay in scope until after
  // remove_leftovers.
  auto held = backup::create_part(part);
  ASSERT_TRUE(held.ok());
  // Left by a write cut short: an older plain part name and a hidden one.
  put_file(dir / "penrik-backup-6.zip.part", "stale");
  put_file(dir / ".penrik-backup-5.zip.0123456789abcdef0123.part", "stale");
  // Has the shape of a hidden part file, but the name inside it lacks the prefix passed below.
  put_file(dir / ".other.zip.0123456789abcdef0123.part", "someone else's");
  backup::remove_leftovers(dir.str(), "penrik-backup-");
  EXPECT_TRUE(fs::exists(part));
  EXPECT_FALSE(fs::exists(dir / "penrik-backup-6.zip.part"));
  EXPECT_FALSE(fs::exists(dir / ".penrik-backup-5.zip.0123456789abcdef0123.part"));
  EXPECT_TRUE(fs::exists(dir / ".other.zip.0123456789abcdef0123.part"));
}

// ---- the older per-folder backups -------------------------------------------

TEST(FolderBackups, KbBackupZipWritesPrunesAndLeavesItsOwnFamilyOut) {
  CommandHarness h;
  ScratchDir dir;
  put_file(dir / "kb/a.md", "a");
  put_file(dir / "kb/sub/b.md", "b");
  // The backup folder lies inside the tree being saved, so without an exclusion every archive
  // would contain the earlier ones.
  const auto bf = dir / "kb/Backups";
  for (const char* n :
       {"penrik-kb-backup-1.zip", "penrik-kb-backup-2.zip", "penrik-kb-backup-3.zip",
        "penrik-kb-backup-0.zip.part", "other.zip.part"}) {
    put_file(bf / n, "old");
  }
  Outcome o = h.call("kb_backup_zip", Json{{"root", dir.str("kb")},
                                           {"backupFolder", bf.string()},
                                           {"filename", "penrik-kb-backup-4.zip"},
                                           {"keep", 2}});
  ASSERT_TRUE(o.ok()) << o.message();
  EXPECT_TRUE(o.json().is_null());
  // keep 2 leaves 3 and 4, the new file included. The family's part file goes and the foreign one
  // stays.
  EXPECT_EQ(listing(bf), (std::vector<std::string>{"other.zip.part", "penrik-kb-backup-3.zip",
                                                   "penrik-kb-backup-4.zip"}));
  Json d = testing::describe_zip(bf / "penrik-kb-backup-4.zip");
  std::vector<std::string> names;
  for (const auto& e : d["entries"]) {
    names.push_back(e["name"]);
    // The upper 16 bits hold the Unix mode 0100644: a regular file, writable by its owner and
    // readable by all.
    EXPECT_EQ(e["external_attr"], 0x81A40000u);
    EXPECT_EQ(e["create_version"], 45);
  }
  std::sort(names.begin(), names.end());
  // Names are relative to the root, with no kb/ in front and no manifest, unlike the archives of
  // backup_write. The foreign part file is ordinary content here and is saved.
  EXPECT_EQ(names, (std::vector<std::string>{"Backups/other.zip.part", "a.md", "sub/b.md"}));

  // A name outside the family is written but never counted or pruned.
  ASSERT_TRUE(h.call("kb_backup_zip", Json{{"root", dir.str("kb")},
                                           {"backupFolder", bf.string()},
                                           {"filename", "manual.zip"},
                                           {"keep", 1}})
                  .ok());
  // manual.zip takes no kept place, so keep 1 still leaves the newest family member, number 4, and
  // removes number 3.
  EXPECT_EQ(listing(bf),
            (std::vector<std::string>{"manual.zip", "other.zip.part", "penrik-kb-backup-4.zip"}));

  // The name must be a single path part; both kinds of slash are refused, so the file cannot land
  // outside the backup folder.
  for (const char* bad : {"", ".", "..", "a/b.zip", "a\\b.zip"}) {
    EXPECT_EQ(rejection(h.call("kb_backup_zip", Json{{"root", dir.str("kb")},
                                                     {"backupFolder", bf.string()},
                                                     {"filename", bad},
                                                     {"keep", 0}})),
              "Bad backup file name.")
        << bad;
  }
  EXPECT_EQ(rejection(h.call("kb_backup_zip", Json{{"root", dir.str("no")},
                                                   {"backupFolder", bf.string()},
                                                   {"filename", "x.zip"},
                                                   {"keep", 0}})),
            "KB folder not found: " + dir.str("no"));
  // The backup folder must already exist; the command reports it and does not create it.
  EXPECT_EQ(rejection(h.call("kb_backup_zip", Json{{"root", dir.str("kb")},
                                                   {"backupFolder", dir.str("no")},
                                                   {"filename", "x.zip"},
                                                   {"keep", 0}})),
            "Backup folder not found: " + dir.str("no"));
}

TEST(FolderBackups, RotatingBackupHoldsTheTextAndKeepsTheNewest) {
  CommandHarness h;
  ScratchDir dir;
  for (const char* n :
       {"penrik-autobackup-1.json", "penrik-autobackup-2.json", "penrik-autobackup-3.zip"}) {
    put_file(dir / n, "old");
  }
  Outcome o = h.call("write_rotating_backup", Json{{"folder", dir.str()},
                                                   {"filename", "penrik-autobackup-4.json"},
                                                   {"content", "{\"ไทย\":1}"},
                                                   {"keep", 2}});
  ASSERT_TRUE(o.ok()) << o.message();
  EXPECT_EQ(get_file(dir / "penrik-autobackup-4.json"), "{\"ไทย\":1}");
  // The .json names alone are ranked: of 1, 2 and 4, keep 2 removes 1. The .zip is neither counted
  // nor pruned, which is why three files remain.
  EXPECT_EQ(listing(dir.path()),
            (std::vector<std::string>{"penrik-autobackup-2.json", "penrik-autobackup-3.zip",
                                      "penrik-autobackup-4.json"}));
  EXPECT_EQ(
      rejection(h.call(
          "write_rotating_backup",
          Json{{"folder", dir.str("x")}, {"filename", "a.json"}, {"content", ""}, {"keep", 0}})),
      "Backup folder not found: " + dir.str("x"));
  EXPECT_EQ(
      rejection(h.call(
          "write_rotating_backup",
          Json{{"folder", dir.str()}, {"filename", "../a.json"}, {"content", ""}, {"keep", 0}})),
      "Bad backup file name.");
}

TEST(FolderBackups, KbRestoreZipTimesSafetyAndRefusals) {
  CommandHarness h;
  ScratchDir dir;
  // This older form has no kb/ folder and no time table, so a note's time comes from the date_time
  // of its zip entry.
  const Json spec = Json::array(
      {Json{{"name", "notes/"}},
       Json{{"name", "notes/a.md"}, {"data", "a"}, {"date_time", {2024, 3, 10, 12, 0, 0}}},
       Json{{"name", "../evil.md"}, {"data", "no"}}, Json{{"name", "/abs.md"}, {"data", "no"}},
       Json{{"name", "C:/x.md"}, {"data", "no"}},
       Json{{"name", "ln"}, {"data", "/etc"}, {"link", true}}});
  put_file(dir / "spec.json", spec.dump());
  ASSERT_EQ(testing::xcheck({"make-zip", dir.str("old.zip"), dir.str("spec.json")}).code, 0);
  Outcome o = h.call("kb_restore_zip",
                     Json{{"zipPath", dir.str("old.zip")}, {"targetFolder", dir.str("t/u")}});
  ASSERT_TRUE(o.ok()) << o.message();
  // Only notes/a.md counts. The climbing, absolute and drive names and the link are skipped
  // without failing the restore.
  EXPECT_EQ(o.json(), 1);
  EXPECT_EQ(listing(dir / "t/u"), std::vector<std::string>{"notes"});
  // Zip times carry no zone and are read as local time. The entry says 12:00 on 10 March and the
  // expected value is 14 hours earlier, so the check relies on a local zone 14 hours ahead of UTC.
  EXPECT_EQ(mtime_of(dir / "t/u/notes/a.md").sec, 1710021600);  // 2024-03-09 22:00:00 UTC
  EXPECT_FALSE(fs::exists(dir / "evil.md"));

  EXPECT_EQ(rejection(h.call("kb_restore_zip", Json{{"zipPath", dir.str("old.zip")},
                                                    {"targetFolder", dir.str("t/u")}})),
            "That folder is not empty. Choose an empty folder, so nothing in it is overwritten.");
  // The escape ends before "rest" because r is not a hex digit, so a single byte follows the mark.
  put_file(dir / "sealed.penrik", "PENRIKBK\x01rest");
  Outcome s = h.call("kb_restore_zip",
                     Json{{"zipPath", dir.str("sealed.penrik")}, {"targetFolder", dir.str("s")}});
  EXPECT_FALSE(s.ok());
  EXPECT_NE(s.message(), "This is not a Penrik backup.");
  // The target folder is there even though the restore failed.
  EXPECT_TRUE(fs::is_directory(dir / "s"));
}

// ---- listings -------------------------------------------------------------------

TEST(BackupListings, FamiliesOrderAndFields) {
  CommandHarness h;
  ScratchDir dir;
  struct F {
    const char* name;
    std::int64_t sec;
  };
  // The first five differ from one another in one detail of the name: nothing after the prefix, a
  // capital P, a capital ending, a .zip autobackup and a part file. Only the first of them should
  // be listed.
  for (const F& f :
       {F{"penrik-backup-.zip", 100}, F{"Penrik-backup-a.zip", 100}, F{"penrik-backup-a.ZIP", 100},
        F{"penrik-autobackup-a.zip", 100}, F{"penrik-backup-a.zip.part", 100},
        F{"penrik-kb-backup-1.zip", 300}, F{"penrik-kb-backup-2.zip", 100},
        F{"penrik-autobackup-x.json", 200}, F{"penrik-backup-b.penrik", 200},
        F{"penrik-backup-old.zip", -100}, F{"penrik-backup-\xff.zip", 50}}) {
    put_file(dir / f.name, "12345");
    set_mtime(dir / f.name, f.sec, 7654321);
  }
  fs::create_directory(dir / "penrik-backup-dir.zip");
  // Its time is the latest of all, so the folder must come first in the list.
  set_mtime(dir / "penrik-backup-dir.zip", 400, 0);
  Outcome o = h.call("list_backup_files", Json{{"folder", dir.str()}});
  ASSERT_TRUE(o.ok()) << o.message();
  std::vector<std::string> names;
  for (const auto& e : o.json()) names.push_back(e["name"]);
  // Newest first; at the shared time of 200 s, penrik-backup-b comes before penrik-autobackup-x.
  // The byte that is not UTF-8 appears as the replacement character, since JSON text must be valid
  // UTF-8.
  EXPECT_EQ(names,
            (std::vector<std::string>{"penrik-backup-dir.zip", "penrik-backup-b.penrik",
                                      "penrik-autobackup-x.json", "penrik-backup-.zip",
                                      "penrik-backup-\xef\xbf\xbd.zip", "penrik-backup-old.zip"}));
  // 200 s and 7654321 ns give 200007 ms, with the rest cut off.
  EXPECT_EQ(o.json()[1].dump(),
            R"({"name":"penrik-backup-b.penrik","size":5,"modifiedMs":200007})");
  // A time before 1970 is reported as 0 and not as a negative number.
  EXPECT_EQ(o.json()[5]["modifiedMs"], 0);

  // Number 1 has the later time, 300 s against 100 s, so sorting by time would reverse this
  // result.
  Outcome k = h.call("kb_list_backups", Json{{"backupFolder", dir.str()}});
  EXPECT_EQ(k.json().size(), 2u);
  EXPECT_EQ(k.json()[0]["name"], "penrik-kb-backup-2.zip");  // by name, whatever the time

  for (const char* cmd : {"list_backup_files", "kb_list_backups"}) {
    const char* key = std::string(cmd) == "list_backup_files" ? "folder" : "backupFolder";
    EXPECT_EQ(h.call(cmd, Json{{key, dir.str("missing")}}).json(), Json::array());
    // A path that is a regular file gives an empty list, just like a missing folder, and not an
    // error.
    EXPECT_EQ(h.call(cmd, Json{{key, dir.str("penrik-backup-.zip")}}).json(), Json::array());
  }
}

}  // namespace
}  // namespace penrik
