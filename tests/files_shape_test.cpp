// Creating, renaming, deleting files and folders, through the dispatcher.
#include <gtest/gtest.h>

#include <fmt/format.h>

#include <thread>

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

// A tree for each case: a file, a folder with a file, and a dangling link.
void lay_out(const ScratchDir& dir) {
  // Nothing here creates "f" explicitly: put_file makes the folder on the way to inner.md.
  put_file(dir / "a.md", "A");
  put_file(dir / "f/inner.md", "I");
  fs::create_symlink(dir / "nowhere", dir / "dangling");
}

// One refused command with the sentence it must answer. Both args and error are written without
// the scratch folder, which differs from run to run and is filled in by the test loop.
struct Case {
  const char* label;
  const char* command;
  Json args;                         // paths relative to the scratch folder
  std::optional<std::string> error;  // with {} for the scratch folder
};

// Takes the arguments by value, so the table stays as written. Every value except "content" is
// treated as a path: "a.md" becomes the scratch folder followed by "/a.md".
Json absolute(const ScratchDir& dir, Json args) {
  for (auto& [key, value] : args.items()) {
    if (key != "content") value = dir.str(value.get<std::string>());
  }
  return args;
}

TEST(FileShapeCommands, AnswerTheirSentencesAndSystemErrors) {
  // Creating or renaming to a path below a file answers error 17, but folder_create there answers
  // 20. Both texts are pinned as they are. Error 22 for moving "f" to "f/sub/f2" is how the system
  // refuses to put a folder inside itself.
  const std::vector<Case> cases = {
      {"create on a file",
       "file_create",
       {{"path", "a.md"}, {"content", "x"}},
       "File already exists: {}/a.md"},
      {"create on a folder",
       "file_create",
       {{"path", "f"}, {"content", "x"}},
       "File already exists: {}/f"},
      {"create below a file",
       "file_create",
       {{"path", "a.md/b.md"}, {"content", "x"}},
       "File exists (os error 17)"},
      // The link's target is missing, so the path does not exist; the exclusive
      // create still refuses to write through it.
      {"create on a dangling link",
       "file_create",
       {{"path", "dangling"}, {"content", "x"}},
       "File already exists: {}/dangling"},
      {"folder on a file", "folder_create", {{"path", "a.md"}}, "Folder already exists: {}/a.md"},
      {"folder on a folder", "folder_create", {{"path", "f"}}, "Folder already exists: {}/f"},
      {"folder below a file",
       "folder_create",
       {{"path", "a.md/sub"}},
       "Not a directory (os error 20)"},
      {"rename a missing source",
       "file_rename",
       {{"from", "none.md"}, {"to", "b.md"}},
       "Source does not exist: {}/none.md"},
      {"rename onto a file",
       "file_rename",
       {{"from", "a.md"}, {"to", "f/inner.md"}},
       "Target already exists: {}/f/inner.md"},
      {"rename onto a folder",
       "file_rename",
       {{"from", "a.md"}, {"to", "f"}},
       "Target already exists: {}/f"},
      {"rename onto a dangling link",
       "file_rename",
       {{"from", "a.md"}, {"to", "dangling"}},
       "Target already exists: {}/dangling"},
      {"rename onto itself",
       "file_rename",
       {{"from", "a.md"}, {"to", "a.md"}},
       "Target already exists: {}/a.md"},
      {"rename below a file",
       "file_rename",
       {{"from", "a.md"}, {"to", "a.md/b.md"}},
       "File exists (os error 17)"},
      {"rename a folder into itself",
       "file_rename",
       {{"from", "f"}, {"to", "f/sub/f2"}},
       "Invalid argument (os error 22)"},
      {"delete a missing path", "file_delete", {{"path", "none"}}, "Path does not exist: {}/none"},
      {"delete a dangling link",
       "file_delete",
       {{"path", "dangling"}},
       "Path does not exist: {}/dangling"},
  };
  for (const auto& c : cases) {
    // A fresh tree and harness for every case, so a change that wrongly went through cannot
    // disturb the next one.
    ScratchDir dir;
    lay_out(dir);
    CommandHarness h;
    Outcome o = h.call(c.command, absolute(dir, c.args));
    // The pattern comes from the table at run time, hence fmt::runtime. System error texts have no
    // {} and pass unchanged, the extra argument being ignored.
    EXPECT_EQ(rejection(o), fmt::format(fmt::runtime(*c.error), dir.str())) << c.label;
    // Refused changes leave everything as it was.
    EXPECT_EQ(get_file(dir / "a.md"), "A") << c.label;
    EXPECT_EQ(get_file(dir / "f/inner.md"), "I") << c.label;
    // A refused delete must stop before the trash is asked at all.
    EXPECT_TRUE(h.platform.hand_offs.empty()) << c.label;
  }
}

TEST(FileShapeCommands, CreateMakesMissingFoldersAndWritesTheText) {
  ScratchDir dir;
  CommandHarness h;
  // Neither x nor x/y exists yet. The text has a two-byte character and a CRLF, both of which must
  // reach the disk unchanged.
  Outcome o =
      h.call("file_create", Json{{"path", dir.str("x/y/new.md")}, {"content", "héllo\r\n"}});
  ASSERT_TRUE(o.ok()) << o.message();
  EXPECT_TRUE(o.json().is_null());
  EXPECT_EQ(get_file(dir / "x/y/new.md"), "héllo\r\n");
  ASSERT_TRUE(h.call("folder_create", Json{{"path", dir.str("p/q/r")}}).ok());
  EXPECT_TRUE(fs::is_directory(dir / "p/q/r"));
}

// Several creates of one path at once: exactly one wins, and the file holds its text
// whole; the others are told the file exists.
TEST(FileShapeCommands, ConcurrentCreatesNeverShareAFile) {
  ScratchDir dir;
  CommandHarness h;
  const int n = 16;
  // One slot per thread, filled with placeholders beforehand, so the threads never touch the same
  // element or make the vector grow.
  std::vector<Outcome> out(n, Outcome::value());
  std::vector<std::thread> threads;
  for (int i = 0; i < n; ++i) {
    threads.emplace_back([&, i] {
      // Each writer uses its own letter, 'a' to 'p' for the 16 threads, and a long text, so a file
      // mixed from two writers or cut short would not equal any single content.
      out[i] = h.call("file_create", Json{{"path", dir.str("race.md")},
                                          {"content", std::string(100000, char('a' + i))}});
    });
  }
  for (auto& t : threads) t.join();
  // -1 stands for no winner yet. A second success finds it already set and fails, and if nobody
  // succeeds the assertion after the loop stops the test before the index is used.
  int winner = -1;
  for (int i = 0; i < n; ++i) {
    if (out[i].ok()) {
      EXPECT_EQ(winner, -1) << "two creates succeeded";
      winner = i;
    } else {
      EXPECT_EQ(out[i].message(), "File already exists: " + dir.str("race.md"));
    }
  }
  ASSERT_NE(winner, -1);
  EXPECT_EQ(get_file(dir / "race.md"), std::string(100000, char('a' + winner)));
}

TEST(FileShapeCommands, RenameMovesFilesAndFoldersCreatingTheTargetFolder) {
  ScratchDir dir;
  lay_out(dir);
  CommandHarness h;
  ASSERT_TRUE(
      h.call("file_rename", Json{{"from", dir.str("a.md")}, {"to", dir.str("new/deep/b.md")}})
          .ok());
  // With the text found under the new name, the old name must be gone, which tells a move from a
  // copy.
  EXPECT_FALSE(fs::exists(dir / "a.md"));
  EXPECT_EQ(get_file(dir / "new/deep/b.md"), "A");
  // The folder moves with its contents, so inner.md is found under the new name without being
  // renamed itself.
  ASSERT_TRUE(h.call("file_rename", Json{{"from", dir.str("f")}, {"to", dir.str("g")}}).ok());
  EXPECT_EQ(get_file(dir / "g/inner.md"), "I");
  // Letter case matters here, so a name differing only in case is another name.
  ASSERT_TRUE(
      h.call("file_rename", Json{{"from", dir.str("g/inner.md")}, {"to", dir.str("g/Inner.md")}})
          .ok());
  EXPECT_EQ(get_file(dir / "g/Inner.md"), "I");
  EXPECT_FALSE(fs::exists(dir / "g/inner.md"));
}

TEST(FileShapeCommands, DeleteGoesToTheTrashOnlyAndAnswersItsRefusal) {
  ScratchDir dir;
  lay_out(dir);
  CommandHarness h;
  // The recording platform only notes the request and moves nothing, so "f" stays on disk although
  // the command succeeds.
  ASSERT_TRUE(h.call("file_delete", Json{{"path", dir.str("f")}}).ok());
  // From here on the platform refuses, and the command must answer this text unchanged.
  h.platform.desktop_error = "Unable to find or create trash directory";
  EXPECT_EQ(rejection(h.call("file_delete", Json{{"path", dir.str("a.md")}})),
            "Unable to find or create trash directory");
  using Hand = std::pair<std::string, std::string>;
  // The refused request is recorded as well, so both deletes appear, in the order they were sent.
  EXPECT_EQ(h.platform.hand_offs,
            (std::vector<Hand>{{"trash", dir.str("f")}, {"trash", dir.str("a.md")}}));
  // Nothing is deleted in the trash's place.
  EXPECT_EQ(get_file(dir / "a.md"), "A");
  // Still present after a successful delete, which shows that the command itself removes nothing
  // and leaves that to the trash.
  EXPECT_EQ(get_file(dir / "f/inner.md"), "I");
}

TEST(FileShapeCommands, PathIsDirNeverRejects) {
  ScratchDir dir;
  lay_out(dir);
  fs::create_symlink(dir / "f", dir / "to-folder");
  CommandHarness h;
  // Links are followed, so a link to a folder counts as one and a dangling link does not. A path
  // below a file and the empty path, which could be errors elsewhere, are simply false.
  const std::vector<std::pair<std::string, bool>> cases = {{dir.str("f"), true},
                                                           {dir.str("to-folder"), true},
                                                           {dir.str("a.md"), false},
                                                           {dir.str("none"), false},
                                                           {dir.str("a.md/x"), false},
                                                           {dir.str("dangling"), false},
                                                           {"", false}};
  for (const auto& [path, want] : cases) {
    Outcome o = h.call("path_is_dir", Json{{"path", path}});
    ASSERT_TRUE(o.ok()) << path;
    // Compared as Json, so the answer has to be a real boolean; null would not pass for false.
    EXPECT_EQ(o.json(), Json(want)) << path;
  }
}

}  // namespace
}  // namespace penrik
