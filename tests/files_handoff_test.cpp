// What the hand-off commands give the desktop (a recording platform stands in for it).
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fmt/format.h>

#include "support/dispatch.h"
#include "support/files_scratch.h"

namespace penrik {
namespace {

namespace fs = std::filesystem;
using testing::CommandHarness;
using testing::get_file;
using testing::put_file;
using testing::ScratchDir;
using Hand = std::pair<std::string, std::string>;

using testing::rejection;

// Checks what open_external, open_html_in_browser and reveal_in_explorer pass to the desktop. The
// harness's platform records every hand-off as a pair of kind and target, and a test compares that
// list after sending a command. Setting desktop_error makes the platform refuse, and its text must
// come back as the rejection. Two preview tests point XDG_RUNTIME_DIR at a scratch folder before
// building the harness and unset it at the end, because the environment is shared by the whole
// process.
TEST(OpenExternal, AddressesGoUnchangedAndPathsMustExist) {
  ScratchDir dir;
  put_file(dir / "a b.pdf", "%PDF");
  struct Case {
    std::string url;
    // Each case fills either this or the error, and the loop picks its checks by which one is set.
    std::optional<Hand> hand_off;
    std::optional<std::string> error;
  };
  const std::vector<Case> cases = {
      {"https://example.com/a b/c?q=1", Hand{"open-uri", "https://example.com/a b/c?q=1"}, {}},
      {"mailto:someone@example.com?subject=Hi there",
       Hand{"open-uri", "mailto:someone@example.com?subject=Hi there"},
       {}},
      {"file://C:/x.html", Hand{"open-uri", "file://C:/x.html"}, {}},
      {dir.str("a b.pdf"), Hand{"open-path", dir.str("a b.pdf")}, {}},
      {dir.str(), Hand{"open-path", dir.str()}, {}},
      {"notes/a.md", std::nullopt, "No such file or directory (os error 2)"},
      {dir.str("a b.pdf/x"), std::nullopt, "Not a directory (os error 20)"},
  };
  for (const auto& c : cases) {
    // A new harness for every case, so the list of hand-offs starts empty and holds one entry at
    // most.
    CommandHarness h;
    Outcome o = h.call("open_external", Json{{"url", c.url}});
    if (c.error) {
      EXPECT_EQ(rejection(o), *c.error) << c.url;
      EXPECT_TRUE(h.platform.hand_offs.empty()) << c.url;
    } else {
      ASSERT_TRUE(o.ok()) << c.url << ": " << o.message();
      EXPECT_EQ(h.platform.hand_offs, std::vector<Hand>{*c.hand_off});
    }
  }
}

TEST(OpenExternal, DesktopRefusalIsAnswered) {
  CommandHarness h;
  h.platform.desktop_error = "No application is registered as handling this file";
  EXPECT_EQ(rejection(h.call("open_external", Json{{"url", "https://example.com"}})),
            "No application is registered as handling this file");
}

// A preview without a file of its own is written into the program's private folder,
// readable by the user alone, and replaced whole by the next one.
TEST(OpenHtmlInBrowser, PreviewGoesIntoAPrivateFolder) {
  ScratchDir runtime;
  ::chmod(runtime.path().c_str(), 0700);
  ::setenv("XDG_RUNTIME_DIR", runtime.str().c_str(), 1);
  CommandHarness h;
  // Three ways of giving no path: the key left out, null, and only white space. All must lead to
  // the same preview file.
  for (const char* args :
       {R"({"content": "<p>héllo</p>"})", R"({"content": "<p>héllo</p>", "path": null})",
        R"({"content": "<p>héllo</p>", "path": "  \t"})"}) {
    ASSERT_TRUE(h.call("open_html_in_browser", args).ok()) << args;
  }
  ASSERT_EQ(h.platform.hand_offs.size(), 3u);
  // The first target serves as the reference, so the loop below proves that later previews reuse
  // the name.
  const std::string preview = h.platform.hand_offs[0].second;
  for (const auto& hand : h.platform.hand_offs) EXPECT_EQ(hand, (Hand{"open-path", preview}));
  EXPECT_EQ(fs::path(preview).filename(), "penrik-preview.html");
  // The preview lies two levels down: the runtime folder, then the program's own folder, then the
  // file.
  EXPECT_EQ(fs::path(preview).parent_path().parent_path(), runtime.path());
  EXPECT_EQ(get_file(preview), "<p>héllo</p>");
  struct stat folder {
  }, file{};
  // lstat does not follow links, so the checks below describe the entries themselves and a link to
  // a folder would not pass as a folder.
  ASSERT_EQ(::lstat(fs::path(preview).parent_path().c_str(), &folder), 0);
  ASSERT_EQ(::lstat(preview.c_str(), &file), 0);
  EXPECT_TRUE(S_ISDIR(folder.st_mode));
  EXPECT_EQ(folder.st_mode & 0777, 0700u);
  EXPECT_EQ(folder.st_uid, ::geteuid());
  EXPECT_EQ(file.st_mode & 0777, 0600u);
  // Only the preview is left there: no temporary files pile up.
  EXPECT_EQ(std::distance(fs::directory_iterator(fs::path(preview).parent_path()),
                          fs::directory_iterator()),
            1);
  ::unsetenv("XDG_RUNTIME_DIR");
}

// Someone else's folder under the expected name is never used for the preview.
TEST(OpenHtmlInBrowser, ForeignFolderUnderTheNameIsNotUsed) {
  ScratchDir runtime;
  ::chmod(runtime.path().c_str(), 0700);
  ::setenv("XDG_RUNTIME_DIR", runtime.str().c_str(), 1);
  // A link planted under the name the program would choose.
  ScratchDir elsewhere;
  // The name is "penrik-" and the effective user id. If the program followed this link, the
  // preview would land in "elsewhere".
  fs::create_symlink(elsewhere.path(), runtime / fmt::format("penrik-{}", ::geteuid()));
  CommandHarness h;
  ASSERT_TRUE(h.call("open_html_in_browser", Json{{"content", "x"}}).ok());
  ASSERT_EQ(h.platform.hand_offs.size(), 1u);
  const fs::path preview = h.platform.hand_offs[0].second;
  // The command still succeeds with a readable preview, while the link's target stays empty, so
  // another place was used.
  EXPECT_EQ(get_file(preview), "x");
  EXPECT_TRUE(fs::is_empty(elsewhere.path()));
  ::unsetenv("XDG_RUNTIME_DIR");
}

TEST(OpenHtmlInBrowser, RealPathIsOpenedAndContentIgnored) {
  ScratchDir dir;
  put_file(dir / "page.html", "<p>on disk</p>");
  CommandHarness h;
  ASSERT_TRUE(
      h.call("open_html_in_browser", Json{{"path", dir.str("page.html")}, {"content", "ignored"}})
          .ok());
  EXPECT_EQ(h.platform.hand_offs, (std::vector<Hand>{{"open-path", dir.str("page.html")}}));
  EXPECT_EQ(get_file(dir / "page.html"), "<p>on disk</p>");
  // A path that is given but missing is an error. The content is not used as a fallback, even
  // though it was sent.
  EXPECT_EQ(rejection(h.call("open_html_in_browser",
                             Json{{"path", dir.str("none.html")}, {"content", ""}})),
            "No such file or directory (os error 2)");
}

TEST(RevealInExplorer, HandsTheExistingPathToTheFileManager) {
  ScratchDir dir;
  put_file(dir / "b.md", "");
  CommandHarness h;
  EXPECT_EQ(rejection(h.call("reveal_in_explorer", Json{{"path", dir.str("none.md")}})),
            "Path does not exist: " + dir.str("none.md"));
  ASSERT_TRUE(h.call("reveal_in_explorer", Json{{"path", dir.str("b.md")}}).ok());
  // The refused call for "none.md" left no entry, so the list holds just this one.
  EXPECT_EQ(h.platform.hand_offs, (std::vector<Hand>{{"reveal", dir.str("b.md")}}));
  // Set only now, on the same harness, so the same path that was accepted above is refused by the
  // desktop alone.
  h.platform.desktop_error = "Unable to open the folder";
  EXPECT_EQ(rejection(h.call("reveal_in_explorer", Json{{"path", dir.str("b.md")}})),
            "Unable to open the folder");
}

}  // namespace
}  // namespace penrik
