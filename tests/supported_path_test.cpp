/*
 * Pins down which paths count as supported, first through the extension list, then path by path,
 * and last through the command that filters a list. The table calls is_supported_path directly,
 * while the filter test goes through the dispatcher, so it also covers the JSON going in and out.
 */
#include "files/supported_path.h"

#include <gtest/gtest.h>

#include <set>

#include "support/dispatch.h"

namespace penrik::files {
namespace {

TEST(SupportedPath, ListsEachBinaryExtensionOnceInLowerCase) {
  // The set drops duplicates, so equal sizes prove that no extension is listed twice.
  std::set<std::string_view> seen(BINARY_EXTENSIONS.begin(), BINARY_EXTENSIONS.end());
  EXPECT_EQ(seen.size(), BINARY_EXTENSIONS.size());
  for (auto ext : BINARY_EXTENSIONS) {
    for (char ch : ext) EXPECT_FALSE(ch >= 'A' && ch <= 'Z') << ext;
    // Ties the list to the decision: an entry the path check does not honour fails here by name.
    EXPECT_FALSE(is_supported_path(std::string("/x/file.") + std::string(ext))) << ext;
  }
}

TEST(SupportedPath, DecidesByTheLastNameOnly) {
  struct Case {
    const char* path;
    bool supported;
  };
  // Each row isolates one rule. For example, "photo.jpg.md" is judged by "md" alone, while "png"
  // without a dot is refused just as ".png" is.
  const Case cases[] = {
      {"/home/u/Photo.JPG", false},
      {"/home/u/photo.jpg.md", true},
      {"/home/u/archive.tar.gz", false},
      {"/home/u/png", false},
      {"/home/u/.png", false},
      {"/home/u/.PNG", false},
      {"/home/u/a-long-name-of-a-picture-taken-one-summer-day-down-by-the-sea-side.PNG", false},
      {"/home/u/a-long-name-of-a-picture-taken-one-summer-day-down-by-the-sea-side", true},
      {"/home/u/..png", false},  // extension "png" after the last dot
      {"/home/u/.gitignore", true},
      {"/home/u/Makefile", true},
      {"README", true},
      {"/home/u/drawing.svg", true},
      {"/home/u/drawing.svgz", false},
      {"/home/u/notes.", true},         // empty extension
      {"/home/u/\xC3\x84.PDF", false},  // only ASCII letters are lower-cased
      {"/home/u/\xC3\x84.P\xC3\x84" "F", true},
      {"", true},
      {"/", true},
      {".", true},
      {"/home/u/..", true},
      {"/home/u/lib.so/", false},  // trailing separators are ignored
      {"/home/u/lib.so/.", false},
      {"/home/u/zip/notes.md", true},  // folders do not count
      {"dir.md/report.pdf", false},
      // A backslash is an ordinary character in a file name here.
      {"/home/u/a.png\\notes.md", true},
      {"/home/u/a.md\\b.png", false},
      {"/home/u/bad\xFF.png", true},  // a name that is not UTF-8 is not judged
      {"C:", true},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(is_supported_path(c.path), c.supported) << c.path;
  }
}

TEST(SupportedPath, FilterKeepsOrderAndDuplicates) {
  testing::CommandHarness h;
  auto out =
      h.call("filter_supported_paths", R"({"paths":["/n/a.md","/n/b.zip","/n/a.md","/n/c.txt"]})");
  ASSERT_TRUE(out.ok()) << out.message();
  // Only b.zip goes; the repeated a.md stays twice, in its first and third places.
  EXPECT_EQ(out.json(), Json::parse(R"(["/n/a.md","/n/a.md","/n/c.txt"])"));
  auto empty = h.call("filter_supported_paths", R"({"paths":[]})");
  ASSERT_TRUE(empty.ok());
  // An empty input must give an empty array, not null.
  EXPECT_EQ(empty.json(), Json::array());
}

}  // namespace
}  // namespace penrik::files
