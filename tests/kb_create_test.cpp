// Creating notes under free names.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <future>
#include <set>
#include <string>
#include <vector>

#include "kb_test_support.h"
#include "support/dispatch.h"

namespace penrik {
namespace {

namespace fs = std::filesystem;
using testing::CommandHarness;
using testing::TempDir;

// One request: the files in the folder beforehand, the name asked for and the name the note must
// get. The name field also becomes part of the test's name, so it must be unique and hold only
// letters, digits or underscores.
struct CreateCase {
  std::string name;
  std::vector<std::string> existing;
  std::string filename;
  std::string created;
};

class FreeName : public ::testing::TestWithParam<CreateCase> {};

TEST_P(FreeName, IsPickedWithoutTouchingOtherFiles) {
  const auto& c = GetParam();
  CommandHarness h;
  TempDir dir;
  // Each file's content carries its own name, so the later check notices an overwritten file as
  // well as two that were swapped. FolderOfThatName needs the parent folder taken.md to come into
  // being here.
  for (const auto& name : c.existing) testing::write_bytes(dir.path() / name, "old " + name);

  // The line break is CRLF and the last letter is not ASCII, so a change of line ends or encoding
  // on the way to the disk shows up in the byte comparison below.
  Outcome o =
      h.call("kb_create",
             Json{{"root", dir.str()}, {"filename", c.filename}, {"content", "new\r\nnote ก"}});
  ASSERT_TRUE(o.ok()) << o.message();
  EXPECT_EQ(o.json(), dir.str() + "/" + c.created);
  EXPECT_EQ(testing::read_bytes(dir.path() / c.created), "new\r\nnote ก");
  for (const auto& name : c.existing)
    EXPECT_EQ(testing::read_bytes(dir.path() / name), "old " + name);
  std::size_t files = 0;
  // The iterator does not descend, so an existing "taken.md/inside.md" counts once, as its folder,
  // and the expected total still holds.
  for (const auto& e : fs::directory_iterator(dir.path())) {
    (void)e;
    ++files;
  }
  EXPECT_EQ(files, c.existing.size() + 1) << "no temporary file is left behind";
}

INSTANTIATE_TEST_SUITE_P(
    Cases, FreeName,
    ::testing::Values(
        CreateCase{"Free", {}, "01JCF3ZK8Q5V2M7XWE9R4T6YHN.md", "01JCF3ZK8Q5V2M7XWE9R4T6YHN.md"},
        CreateCase{"Third", {"note.md", "note-2.md"}, "note.md", "note-3.md"},
        CreateCase{"EmptyName", {}, "", "note.md"},
        CreateCase{"EmptyNameTaken", {"note.md"}, "", "note-2.md"},
        CreateCase{"FolderPartDropped", {}, "sub/x.md", "x.md"},
        CreateCase{"ParentPartsDropped", {}, "../../escape.md", "escape.md"},
        CreateCase{"TrailingSlash", {}, "dir/name/", "name"},
        CreateCase{"DotDotIsNoName", {}, "a/..", "note.md"},
        CreateCase{"NoExtensionKept", {}, "todo", "todo"},
        CreateCase{"NoExtensionTaken", {"todo"}, "todo", "todo-2.md"},
        CreateCase{"DotFile", {".env"}, ".env", ".env-2.md"},
        CreateCase{"LastDotSplits", {"a.tar.gz"}, "a.tar.gz", "a.tar-2.gz"},
        CreateCase{"TrailingDot", {"x."}, "x.", "x-2."},
        CreateCase{"FolderOfThatName", {"taken.md/inside.md"}, "taken.md", "taken-2.md"}),
    [](const auto& info) { return info.param.name; });

TEST(KbCreate, CreatesTheRootWithItsMissingParents) {
  CommandHarness h;
  TempDir dir;
  const std::string root = dir.str() + "/a/b/kb";
  Outcome o = h.call("kb_create", Json{{"root", root}, {"filename", "n.md"}, {"content", "x"}});
  ASSERT_TRUE(o.ok()) << o.message();
  EXPECT_EQ(o.json(), root + "/n.md");
  // Listing the same root shows that the new note is found under the very path kb_create answered.
  Outcome list = h.call("kb_list", Json{{"root", root}});
  ASSERT_TRUE(list.ok());
  ASSERT_EQ(list.json().size(), 1u);
  EXPECT_EQ(list.json()[0]["path"], root + "/n.md");
}

TEST(KbCreate, AnswersTheSystemErrorWhenTheRootCannotBeMade) {
  CommandHarness h;
  TempDir dir;
  // A plain file stands where a folder is needed. Used as the root itself it gives error 17; used
  // as a parent of the root it gives error 20.
  testing::write_bytes(dir.path() / "file", "x");
  Outcome o = h.call("kb_create",
                     Json{{"root", dir.str() + "/file"}, {"filename", "n.md"}, {"content", "x"}});
  ASSERT_FALSE(o.ok());
  EXPECT_EQ(o.message(), "File exists (os error 17)");
  o = h.call("kb_create",
             Json{{"root", dir.str() + "/file/sub"}, {"filename", "n.md"}, {"content", "x"}});
  ASSERT_FALSE(o.ok());
  EXPECT_EQ(o.message(), "Not a directory (os error 20)");
  // No root at all would mean the program's working folder; that is refused.
  o = h.call("kb_create", Json{{"root", ""}, {"filename", "n.md"}, {"content", "x"}});
  ASSERT_FALSE(o.ok());
  EXPECT_EQ(o.message(), "No such file or directory (os error 2)");
}

// A link in the way counts as taken, even when it points nowhere: writing through it
// would create a file wherever it points.
TEST(KbCreate, NeverWritesThroughALink) {
  CommandHarness h;
  TempDir dir;
  // The root is a subfolder so that the link's target, beside it, lies outside the Knowledge Base.
  fs::create_directory(dir.path() / "kb");
  fs::create_symlink(dir.path() / "outside.md", dir.path() / "kb" / "note.md");
  Outcome o = h.call("kb_create",
                     Json{{"root", dir.str() + "/kb"}, {"filename", "note.md"}, {"content", "x"}});
  ASSERT_TRUE(o.ok()) << o.message();
  EXPECT_EQ(o.json(), dir.str() + "/kb/note-2.md");
  // The target did not exist before the call, so its absence shows that nothing was written
  // through the link.
  EXPECT_FALSE(fs::exists(dir.path() / "outside.md"));
}

// Calls for the same name at the same moment each get a name of their own and keep
// their own content.
TEST(KbCreate, ParallelCallsNeverShareAName) {
  CommandHarness h;
  TempDir dir;
  constexpr int kCalls = 32;
  // Declared after h and dir, so it is destroyed first. If an assertion returns early, the
  // destructors of the remaining futures wait for their tasks, which still use both by reference.
  std::vector<std::future<Outcome>> calls;
  for (int i = 0; i < kCalls; ++i) {
    // The launch policy asks for a thread per call; the default policy could defer the calls and
    // run them one by one in get(). The index is captured by value because the loop goes on
    // changing it.
    calls.push_back(std::async(std::launch::async, [&, i] {
      return h.call("kb_create", Json{{"root", dir.str()},
                                      {"filename", "same.md"},
                                      {"content", "content " + std::to_string(i)}});
    }));
  }
  std::set<std::string> paths;
  for (int i = 0; i < kCalls; ++i) {
    Outcome o = calls[i].get();
    ASSERT_TRUE(o.ok()) << o.message();
    const std::string path = o.json().get<std::string>();
    // insert reports false for a path already in the set, which is how two calls sharing a name
    // would be caught.
    EXPECT_TRUE(paths.insert(path).second) << path;
    EXPECT_EQ(testing::read_bytes(path), "content " + std::to_string(i));
  }
  EXPECT_TRUE(paths.count(dir.str() + "/same.md"));
  // With 32 calls the first name is unnumbered and the rest run from same-2.md, so the last is
  // same-32.md. A higher number would mean that a name had been skipped.
  EXPECT_TRUE(paths.count(dir.str() + "/same-" + std::to_string(kCalls) + ".md"));
}

}  // namespace
}  // namespace penrik
