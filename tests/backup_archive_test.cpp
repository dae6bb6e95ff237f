/*
 * Builds small Knowledge Base folders, packs them into backup zips and checks what comes back. The
 * archives are read either by Python's zipfile through `describe_zip`, which shares no code with
 * the writer, or by `open_backup_zip`. A whole archive starts with `penrik-backup.json`, goes on
 * with the folder's files under `kb/`, and ends with `kb-times.json` when a folder was given. The
 * ZIP64 test drives `ZipWriter` directly, with `add` for each entry and then `finish`, and reads
 * raw fields at their fixed places. The final test checks `enclosed_path` on names alone.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <ctime>
#include <random>

#include "backup/archive.h"
#include "backup/fd.h"
#include "backup/support.h"
#include "backup/zip_reader.h"
#include "backup/zip_writer.h"

namespace penrik::backup {
namespace {

using testing::get_file;
using testing::put_file;
using testing::ScratchDir;

// `UTIME_OMIT` leaves the access time alone, and with `AT_SYMLINK_NOFOLLOW` a link would itself be
// stamped, not its target. `nsec` must lie below 1000000000, also when `sec` is negative.
void set_mtime(const std::filesystem::path& p, std::int64_t sec, long nsec) {
  timespec t[2] = {{0, UTIME_OMIT}, {static_cast<time_t>(sec), nsec}};
  ASSERT_EQ(::utimensat(AT_FDCWD, p.c_str(), t, AT_SYMLINK_NOFOLLOW), 0);
}

// Keeps the archive's own order, so callers can test order and content in one comparison. An
// ASSERT needs a void function, so an archive that does not open is recorded as a failure and
// gives an empty list.
std::vector<std::string> names_in(const std::filesystem::path& zip) {
  auto a = open_backup_zip(zip.string());
  EXPECT_TRUE(a.ok());
  std::vector<std::string> out;
  if (!a) return out;
  for (std::uint64_t i = 0; i < a->size(); ++i) out.push_back(*a->name(i));
  return out;
}

TEST(BackupArchive, EntriesInByteOrderWithTheirOptionsAndTimes) {
  ScratchDir dir;
  const auto kb = dir / "kb";
  // The names that begin with "a" differ first at the second byte: space 0x20, "-" 0x2D, "." 0x2E,
  // "/" 0x2F. So `a/x.md` must come after `a.md`, which holds only when whole paths are sorted.
  // The Thai name starts with 0xE0 and sorts last.
  const std::vector<std::pair<std::string, std::string>> files = {
      {"a.md", "first"},
      {"a-b.md", "dash"},
      {"a b.md", "space"},
      {"B.md", "capital"},
      {"a/x.md", "nested"},
      {"บันทึก.md", "ไทย"},
      {"q\"t\\\x01\t.md", "odd name"},
      {".trash/old.md", "hidden folder"},
      {"old.md", "1965"}};
  for (const auto& [name, body] : files) put_file(kb / name, body);
  // The nanoseconds must be cut to whole milliseconds: 123456789 ns gives 123, hence 1700000000123
  // in the expected times.
  set_mtime(kb / "a.md", 1700000000, 123456789);
  // A time before 1970 is negative. The file is still archived, but the expected times below have
  // no key for `old.md`; `.trash/old.md` is another file.
  set_mtime(kb / "old.md", -157766400, 0);  // 1965
  const std::time_t start = std::time(nullptr);
  // The count covers the folder's files only: 9 here, while the archive holds 11 entries with the
  // two JSON ones.
  ASSERT_EQ(*write_backup_zip(dir.str("b.zip"), "{\n  \"app\": \"penrik\"\n}", kb.string(),
                              dir.str("elsewhere")),
            9u);

  Json d = testing::describe_zip(dir / "b.zip");
  ASSERT_TRUE(d.is_object());
  EXPECT_EQ(d["comment"], "");
  std::vector<std::string> order;
  for (const auto& e : d["entries"]) order.push_back(e["name"]);
  EXPECT_EQ(order,
            (std::vector<std::string>{"penrik-backup.json", "kb/.trash/old.md", "kb/B.md",
                                      "kb/a b.md", "kb/a-b.md", "kb/a.md", "kb/a/x.md", "kb/old.md",
                                      "kb/q\"t\\\x01\t.md", "kb/บันทึก.md", "kb-times.json"}));
  std::tm tm{};
  ::gmtime_r(&start, &tm);
  for (const auto& e : d["entries"]) {
    const std::string name = e["name"];
    EXPECT_EQ(e["method"], 8) << name;
    EXPECT_EQ(e["create_system"], 3) << name;
    EXPECT_EQ(e["create_version"], 45) << name;
    EXPECT_EQ(e["extract_version"], 20) << name;
    // The upper 16 bits hold the Unix mode: 0x81A4 is octal 100644, a regular file with
    // permissions rw-r--r--.
    EXPECT_EQ(e["external_attr"], 0x81A40000u) << name;
    EXPECT_EQ(e["extra"], "") << name;
    EXPECT_EQ(e["local_extra_len"], 0) << name;
    EXPECT_EQ(e["comment"], "") << name;
    EXPECT_TRUE(e["level6"].get<bool>()) << name;
    // Bit 0x800 marks a name as UTF-8. It is expected only where the name goes beyond ASCII, and
    // alike in the local and the central header.
    const int utf8 = name.find("บันทึก") != std::string::npos ? 0x800 : 0;
    EXPECT_EQ(e["flag_bits"], utf8) << name;
    EXPECT_EQ(e["local_flag_bits"], utf8) << name;
    // Each entry carries the same stamp, the time of writing; the files' own times are found only
    // in `kb-times.json`.
    EXPECT_EQ(e["date_time"], d["entries"][0]["date_time"]) << name;
  }
  const auto& t = d["entries"][0]["date_time"];
  EXPECT_EQ(t[0], tm.tm_year + 1900);
  EXPECT_EQ(t[1], tm.tm_mon + 1);
  EXPECT_EQ(t[3], tm.tm_hour);
  EXPECT_EQ(d["entries"][0]["text"], "{\n  \"app\": \"penrik\"\n}");

  auto mtime_ms = [&](const std::string& rel) {
    struct stat st {};
    ::stat((kb / rel).c_str(), &st);
    return std::to_string(st.st_mtim.tv_sec * 1000 + st.st_mtim.tv_nsec / 1000000);
  };
  const std::string times = "{\".trash/old.md\":" + mtime_ms(".trash/old.md") +
                            ",\"B.md\":" + mtime_ms("B.md") + ",\"a b.md\":" + mtime_ms("a b.md") +
                            ",\"a-b.md\":" + mtime_ms("a-b.md") + ",\"a.md\":1700000000123" +
                            ",\"a/x.md\":" + mtime_ms("a/x.md") +
                            ",\"q\\\"t\\\\\\u0001\\t.md\":" + mtime_ms("q\"t\\\x01\t.md") +
                            ",\"บันทึก.md\":" + mtime_ms("บันทึก.md") + "}";
  EXPECT_EQ(d["entries"].back()["text"], times);
}

TEST(BackupArchive, WithoutOrWithAnEmptyKnowledgeBase) {
  ScratchDir dir;
  // No folder at all leaves out the times entry too, whereas an empty folder below still gets one
  // holding `{}`. A folder that was named but does not exist is an error, not an empty backup.
  ASSERT_EQ(*write_backup_zip(dir.str("none.zip"), "", std::nullopt, dir.str()), 0u);
  EXPECT_EQ(names_in(dir / "none.zip"), std::vector<std::string>{"penrik-backup.json"});
  std::filesystem::create_directories(dir / "kb");
  ASSERT_EQ(*write_backup_zip(dir.str("empty.zip"), "", dir.str("kb"), dir.str()), 0u);
  Json d = testing::describe_zip(dir / "empty.zip");
  ASSERT_EQ(d["entries"].size(), 2u);
  EXPECT_EQ(d["entries"][1]["name"], "kb-times.json");
  EXPECT_EQ(d["entries"][1]["text"], "{}");
  auto missing = write_backup_zip(dir.str("m.zip"), "", dir.str("nope"), dir.str());
  ASSERT_FALSE(missing.ok());
  EXPECT_EQ(missing.error().message, "Knowledge Base folder not found: " + dir.str("nope"));
}

TEST(BackupArchive, TheBackupFolderIsLeftOutOnlyWhereItHoldsTheBackups) {
  struct Case {
    const char* what;
    const char* backup_folder;  // relative to the scratch folder
    std::vector<std::string> expected;
  };
  // A backup folder inside the Knowledge Base is dropped whole, even `old.md`. When it is the
  // Knowledge Base itself, only the backup files directly in it go, and
  // `Backups/penrik-backup-0.zip` stays. When it lies above, nothing is dropped.
  const Case cases[] = {
      {"inside the Knowledge Base",
       "kb/Backups",
       {"kb/a.md", "kb/penrik-backup-1.zip", "kb/penrik-backup-2.penrik.part", "kb/sub/b.md"}},
      {"the Knowledge Base itself",
       "kb",
       {"kb/Backups/old.md", "kb/Backups/penrik-backup-0.zip", "kb/a.md", "kb/sub/b.md"}},
      {"containing the Knowledge Base",
       ".",
       {"kb/Backups/old.md", "kb/Backups/penrik-backup-0.zip", "kb/a.md", "kb/penrik-backup-1.zip",
        "kb/penrik-backup-2.penrik.part", "kb/sub/b.md"}},
  };
  for (const Case& c : cases) {
    ScratchDir dir;
    for (const char* f :
         {"kb/a.md", "kb/sub/b.md", "kb/Backups/old.md", "kb/Backups/penrik-backup-0.zip",
          "kb/penrik-backup-1.zip", "kb/penrik-backup-2.penrik.part"}) {
      put_file(dir / f, "x");
    }
    // A link to the Knowledge Base names the same folder.
    std::filesystem::create_directory_symlink(dir / "kb", dir / "link");
    // Only the second case goes through the link, so comparing the two paths as text would not
    // find them equal.
    std::string folder =
        std::string(c.backup_folder) == "kb" ? dir.str("link") : dir.str(c.backup_folder);
    auto n = write_backup_zip(dir.str("out.zip"), "{}", dir.str("kb"), folder);
    ASSERT_TRUE(n.ok()) << c.what;
    std::vector<std::string> names = names_in(dir / "out.zip");
    // Drops the two JSON entries at the ends, so that the rest matches the count returned in `n`.
    names.erase(names.begin());
    names.pop_back();
    EXPECT_EQ(names, c.expected) << c.what;
    EXPECT_EQ(*n, c.expected.size()) << c.what;
  }
}

TEST(BackupArchive, OnlyRegularFilesAndNoLinkFollowed) {
  ScratchDir dir;
  put_file(dir / "kb/note.md", "n");
  put_file(dir / "outside/secret.md", "s");
  // Opening a pipe for reading normally waits for a writer, and none comes here, so the walk has
  // to pass it by its type.
  ASSERT_EQ(::mkfifo((dir / "kb/pipe").c_str(), 0600), 0);
  std::filesystem::create_symlink(dir / "outside/secret.md", dir / "kb/file-link.md");
  std::filesystem::create_directory_symlink(dir / "outside", dir / "kb/dir-link");
  ASSERT_EQ(*write_backup_zip(dir.str("out.zip"), "{}", dir.str("kb"), dir.str()), 1u);
  EXPECT_EQ(names_in(dir / "out.zip"),
            (std::vector<std::string>{"penrik-backup.json", "kb/note.md", "kb-times.json"}));
}

TEST(BackupArchive, SameBytesWhateverTheThreadCountAndLargeEntriesSpill) {
  ScratchDir dir;
  std::mt19937 rng(5);
  // Random bytes hardly shrink when deflated, so this entry stays near 3 MiB packed, while the 5
  // MiB of one letter packs to very little. The fixed seed gives the same bytes in every run.
  std::string random(3 << 20, '\0');
  for (auto& c : random) c = static_cast<char>(rng());
  put_file(dir / "kb/random.bin", random);
  put_file(dir / "kb/text.md", std::string(5 << 20, 'a'));
  for (int i = 0; i < 40; ++i)
    put_file(dir / fmt::format("kb/n{}.md", i), fmt::format("note {}", i));
  struct Mem : Sink {
    std::string b;
    Result<void> write(std::string_view s) override {
      b.append(s);
      return {};
    }
  };
  std::string one, many;
  // A DOS time moves in steps of two seconds, so two runs on either side of a step differ though
  // the packing is the same. One equal pair is enough; three unequal ones fail below.
  for (int attempt = 0; attempt < 3; ++attempt) {  // the time stamp may tick between runs
    Mem a, b;
    ASSERT_TRUE(write_backup_zip_to(a, "{}", dir.str("kb"), dir.str(), 1).ok());
    ASSERT_TRUE(write_backup_zip_to(b, "{}", dir.str("kb"), dir.str(), 8).ok());
    one = a.b;
    many = b.b;
    if (one == many) break;
  }
  EXPECT_EQ(one, many);
  put_file(dir / "out.zip", one);
  auto zip = open_backup_zip(dir.str("out.zip"));
  ASSERT_TRUE(zip.ok());
  EXPECT_EQ(*zip->read_whole(*zip->find("kb/random.bin")), random);
  EXPECT_EQ(zip->read_whole(*zip->find("kb/text.md"))->size(), 5u << 20);
}

// Reads `n` bytes, at most 8, as a little-endian number, starting from the highest: 2D 00 gives
// 0x002D, which is 45. The caller must make sure that `at + n` lies within `b`.
std::uint64_t le(std::string_view b, std::size_t at, int n) {
  std::uint64_t v = 0;
  for (int i = n - 1; i >= 0; --i) v = v << 8 | static_cast<unsigned char>(b[at + i]);
  return v;
}

TEST(ZipWriter, Zip64RecordsOnlyWhereAnOffsetPassesFourGigabytes) {
  // Keeps every byte from 4 GiB on; the data before it is a hole in a sparse file.
  struct Tail : Sink {
    std::uint64_t at = 0;
    std::string bytes;
    bool keep_all = false;
    Result<void> write(std::string_view b) override {
      const std::uint64_t cut = keep_all ? 0 : 0xFFFFFFFFull;
      // A block that crosses the cut is kept from the cut on: 0x20 bytes written at 0xFFFFFFF0
      // lose their first 0xF and leave 0x11. Index 0 of `bytes` is therefore archive offset
      // 0xFFFFFFFF.
      if (at + b.size() > cut) bytes.append(b.substr(at >= cut ? 0 : cut - at));
      at += b.size();
      return {};
    }
  };
  auto small = deflate_bytes("second", "x");
  ASSERT_TRUE(small.ok());
  {
    Tail plain;
    plain.keep_all = true;
    ZipWriter w(plain, dos_stamp(0));
    ASSERT_TRUE(w.add(*small).ok());
    ASSERT_TRUE(w.finish().ok());
    EXPECT_EQ(plain.bytes.find("PK\x06\x06"), std::string::npos);
    // Local header 30, name 6 and data, then central header 46 and name 6, then the end record of
    // 22: no room for any extra field.
    EXPECT_EQ(plain.bytes.size(), 30 + 6 + small->packed + 46 + 6 + 22);
  }
  DeflatedEntry huge;
  huge.name = "a";
  // The largest value a 32-bit size field can hold. The spill file is stretched to the same
  // length, because `packed` has to agree with the data behind it.
  huge.size = huge.packed = 0xFFFFFFFFull;
  auto f = scratch_file();
  ASSERT_TRUE(f.ok());
  ASSERT_EQ(::ftruncate(f->get(), 0xFFFFFFFFll), 0);
  huge.spill = std::move(*f);
  Tail tail;
  ZipWriter w(tail, dos_stamp(0));
  ASSERT_TRUE(w.add(huge).ok());
  ASSERT_TRUE(w.add(*small).ok());
  ASSERT_TRUE(w.finish().ok());
  const std::string& t = tail.bytes;
  // The first entry takes 30 header bytes, 1 name byte and its data, which puts the second at
  // 0x10000001E, too large for 32 bits.
  const std::uint64_t second_at = 30 + 1 + 0xFFFFFFFFull;
  const std::size_t c1 = t.find("PK\x01\x02");
  const std::size_t c2 = t.find("PK\x01\x02", c1 + 1);
  ASSERT_NE(c2, std::string::npos);
  EXPECT_EQ(le(t, c1 + 30, 2), 0u);  // the first entry needs no extra field
  EXPECT_EQ(le(t, c1 + 42, 4), 0u);
  EXPECT_EQ(le(t, c2 + 6, 2), 45u);           // version needed
  // Two bytes of id, two of length and the 8-byte offset. The sizes fit their own fields and are
  // not repeated here.
  EXPECT_EQ(le(t, c2 + 30, 2), 12u);          // extra length
  EXPECT_EQ(le(t, c2 + 42, 4), 0xFFFFFFFFu);  // offset moved into the extra field
  EXPECT_EQ(le(t, c2 + 46 + 6, 2), 1u);       // ZIP64 extended information
  EXPECT_EQ(le(t, c2 + 46 + 8, 2), 8u);
  EXPECT_EQ(le(t, c2 + 46 + 10, 8), second_at);
  const std::size_t rec = t.find("PK\x06\x06");
  const std::size_t loc = t.find("PK\x06\x07");
  const std::size_t end = t.find("PK\x05\x06");
  ASSERT_NE(rec, std::string::npos);
  ASSERT_EQ(loc, rec + 56);
  ASSERT_EQ(end, loc + 20);
  EXPECT_EQ(le(t, rec + 32, 8), 2u);                  // entries
  // `c1` is an index into the kept tail, so the cut is added to get the offset in the archive; the
  // next check does the same with `rec`.
  EXPECT_EQ(le(t, rec + 48, 8), 0xFFFFFFFFull + c1);  // where the central directory starts
  EXPECT_EQ(le(t, loc + 8, 8), 0xFFFFFFFFull + rec);
  // Two entries would fit this field, yet it holds the marker that sends a reader to the ZIP64
  // record.
  EXPECT_EQ(le(t, end + 10, 2), 0xFFFFu);
  EXPECT_EQ(t.size(), end + 22);
}

TEST(EnclosedPath, KeepsNamesBelowTheirStart) {
  using V = std::vector<std::string>;
  // A `..` removes the part before it, and backslashes separate like slashes. `kb/../x` only
  // returns to the start and is accepted, while `kb/../../x` goes above it and is refused, as are
  // rooted names, drive letters and the empty name.
  EXPECT_EQ(*enclosed_path("kb/a/../b.md"), (V{"kb", "b.md"}));
  EXPECT_EQ(*enclosed_path("kb\\sub\\.\\x.md"), (V{"kb", "sub", "x.md"}));
  EXPECT_EQ(*enclosed_path("kb/../x"), (V{"x"}));
  for (const char* bad : {"/kb/a.md", "\\kb\\a.md", "C:/kb/a.md", "c:x", "../x", "kb/../../x",
                          "\\\\server\\share\\x", ""}) {
    EXPECT_FALSE(enclosed_path(bad).has_value()) << bad;
  }
  // The explicit length keeps the zero byte inside the name; without it the view would end at "a".
  EXPECT_FALSE(enclosed_path(std::string_view("a\0b", 3)).has_value());
}

}  // namespace
}  // namespace penrik::backup
