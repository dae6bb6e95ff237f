// diag.log: entries, the 2000-line cap, and appends from several runs at once.
#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "lib/file_read.h"
#include "support/files_scratch.h"
#include "support/sync_data_home.h"
#include "sync/diag_log.h"

namespace penrik::sync {
namespace {

using testing::ScratchDir;

std::size_t count_lines(std::string_view text) {
  return static_cast<std::size_t>(std::count(text.begin(), text.end(), '\n'));
}

TEST(SyncDiagText, AppendsFramedEntriesAndKeepsTheNewest2000Lines) {
  EXPECT_EQ(append_to_log_text("", 17, "module=x SKIP=busy"), "17 module=x SKIP=busy\n");

  std::string text;
  for (int i = 0; i < 2000; ++i) text = append_to_log_text(std::move(text), 1, std::to_string(i));
  EXPECT_EQ(count_lines(text), 2000u);
  text = append_to_log_text(std::move(text), 2, "newest");
  EXPECT_EQ(count_lines(text), 2000u);
  EXPECT_TRUE(text.starts_with("1 1\n"));
  EXPECT_TRUE(text.ends_with("2 newest\n"));

  // A hand-edited file with carriage returns, far too long: cut, and the CRs dropped.
  std::string edited;
  for (int i = 0; i < 3000; ++i) edited += "old " + std::to_string(i) + "\r\n";
  std::string cut = append_to_log_text(edited, 3, "new");
  EXPECT_EQ(count_lines(cut), 2000u);
  EXPECT_EQ(cut.find('\r'), std::string::npos);
  EXPECT_TRUE(cut.starts_with("old 1001\n"));

  // An entry of three lines counts three.
  std::string full;
  for (int i = 0; i < 1999; ++i) full += "x\n";
  std::string multi = append_to_log_text(full, 4, "ERROR=a\nb\nc");
  EXPECT_EQ(count_lines(multi), 2000u);
  EXPECT_TRUE(multi.ends_with("4 ERROR=a\nb\nc\n"));
}

TEST(SyncDiagFile, ReadClearAndConcurrentAppends) {
  ScratchDir dir;
  testing::DataHome home(dir / "data");
  EXPECT_EQ(read_diag_log(), "");
  clear_diag_log();
  EXPECT_EQ(read_diag_log(), "");

  std::vector<std::thread> runs;
  for (int t = 0; t < 8; ++t) {
    runs.emplace_back([t] {
      for (int i = 0; i < 10; ++i) append_diag_line("run " + std::to_string(t));
    });
  }
  for (auto& r : runs) r.join();
  std::string log = read_diag_log();
  EXPECT_EQ(count_lines(log), 80u);  // no append lost to another
  EXPECT_EQ(log.find(".part"), std::string::npos);

  // A log that is not UTF-8 is replaced by the new entry.
  testing::put_file(testing::DataHome::sync_dir(dir / "data") / "diag.log", "\xff\xfe\n");
  append_diag_line("fresh");
  EXPECT_EQ(count_lines(read_diag_log()), 1u);

  clear_diag_log();
  EXPECT_FALSE(std::filesystem::exists(testing::DataHome::sync_dir(dir / "data") / "diag.log"));
  EXPECT_EQ(read_diag_log(), "");
}

// The log is text, read with the program's one text cap: a log grown past it is
// started afresh, never read whole into memory.
TEST(SyncDiagFile, ALogPastTheTextCapIsStartedAfresh) {
  ScratchDir dir;
  testing::DataHome home(dir / "data");
  const auto log = testing::DataHome::sync_dir(dir / "data") / "diag.log";
  testing::put_file(log, "1 old run\n");
  std::filesystem::resize_file(log, kMaxTextBytes + 1);  // sparse: costs no disk
  EXPECT_EQ(read_diag_log(), "");
  append_diag_line("fresh");
  EXPECT_EQ(count_lines(read_diag_log()), 1u);
  EXPECT_LT(std::filesystem::file_size(log), 100u);
}

}  // namespace
}  // namespace penrik::sync
