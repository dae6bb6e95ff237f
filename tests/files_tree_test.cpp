// The sidebar's folder tree, through the dispatcher.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <functional>
#include <vector>

#include <fmt/format.h>

#include "support/dispatch.h"
#include "support/files_scratch.h"

namespace penrik {
namespace {

namespace fs = std::filesystem;
using testing::CommandHarness;
using testing::put_file;
using testing::ScratchDir;

using testing::rejection;

// The children's names, "/" after a folder, nested in brackets.
std::string shape(const Json& node) {
  std::string out;
  for (const auto& c : node["children"]) {
    if (!out.empty()) out += " ";
    out += c["name"].get<std::string>();
    if (c["kind"] == "folder") out += "/[" + shape(c) + "]";
  }
  return out;
}

TEST(VaultListFiles, SortsFoldersFirstThenByNameWithAsciiCaseFolded) {
  ScratchDir dir;
  for (const char* f :
       {"b.md", "a.txt", "Notes", "notes.md", "\xC3\x84rzte.md", "zeta.md", "_under.md", "B.md"}) {
    put_file(dir / f, "");
  }
  for (const char* d : {"B", "A", "_drafts", "\xC3\x84pfel"}) fs::create_directory(dir / d);
  CommandHarness h;
  Outcome o = h.call("vault_list_files", Json{{"path", dir.str()}});
  ASSERT_TRUE(o.ok()) << o.message();
  // "_" (0x5F) sorts before the lower-case letters (though after the capitals it
  // would follow without folding); "Ä" after every ASCII letter;
  // "b.md" and "B.md" compare equal and keep the listing order, so only their
  // neighbourhood is checked.
  std::string got = shape(o.json());
  EXPECT_EQ(got.substr(0, got.find(" a.txt")), "_drafts/[] A/[] B/[] \xC3\x84pfel/[] _under.md");
  std::string files = got.substr(got.find("a.txt"));
  EXPECT_TRUE(files == "a.txt b.md B.md Notes notes.md zeta.md \xC3\x84rzte.md" ||
              files == "a.txt B.md b.md Notes notes.md zeta.md \xC3\x84rzte.md")
      << files;
}

// The order the page expects, worked out plainly for a whole tree.
Json expected_tree(const fs::path& dir) {
  std::vector<std::pair<bool, std::string>> entries;
  for (const auto& e : fs::directory_iterator(dir)) {
    entries.emplace_back(e.is_directory(), e.path().filename().string());
  }
  auto folded = [](std::string s) {
    for (char& c : s) c = (c >= 'A' && c <= 'Z') ? char(c - 'A' + 'a') : c;
    return s;
  };
  std::stable_sort(entries.begin(), entries.end(), [&](const auto& a, const auto& b) {
    if (a.first != b.first) return a.first;
    return folded(a.second) < folded(b.second);
  });
  Json list = Json::array();
  for (const auto& [folder, name] : entries) {
    Json node = {
        {"kind", folder ? "folder" : "file"}, {"name", name}, {"path", (dir / name).string()}};
    if (folder) {
      node["children"] = expected_tree(dir / name);
    } else {
      node["editable"] = name.size() < 4 || name.substr(name.size() - 4) != ".png";
    }
    list.push_back(node);
  }
  return list;
}

// A tree large enough to be walked and put together by several threads comes out
// the same as a plain walk would give it.
TEST(VaultListFiles, LargeTreeComesOutWhole) {
  ScratchDir dir;
  for (int a = 0; a < 24; ++a) {
    for (int b = 0; b < 5; ++b) {
      for (int c = 0; c < 3; ++c) {
        auto folder = dir / fmt::format("Top {:02}", 23 - a) / fmt::format("mid{}", b) /
                      fmt::format("Leaf{}", c);
        for (int f = 0; f < 4; ++f)
          put_file(folder / fmt::format("{}note{}.{}", f % 2 ? "" : "N", f, f == 3 ? "png" : "md"),
                   "");
      }
      put_file(dir / fmt::format("Top {:02}", 23 - a) / fmt::format("mid{}", b) / "z.md", "");
    }
  }
  CommandHarness h;
  for (int run = 0; run < 3; ++run) {
    Outcome o = h.call("vault_list_files", Json{{"path", dir.str()}});
    ASSERT_TRUE(o.ok()) << o.message();
    ASSERT_EQ(o.json()["children"].dump(), expected_tree(dir.path()).dump()) << run;
  }
}

TEST(VaultListFiles, NodesCarryKindNamePathAndEditable) {
  ScratchDir dir;
  put_file(dir / "sub/photo.JPG", "");
  put_file(dir / "sub/.gitignore", "");
  put_file(dir / "sub/deeper/x.md", "");
  CommandHarness h;
  const std::string root = dir.str() + "/";  // a trailing "/" is not doubled below
  Outcome o = h.call("vault_list_files", Json{{"path", root}});
  ASSERT_TRUE(o.ok()) << o.message();
  const std::string base = dir.str();
  Json want = Json::parse(R"({"kind":"folder","name":"","path":"","children":[
    {"kind":"folder","name":"sub","path":"","children":[
      {"kind":"folder","name":"deeper","path":"","children":[
        {"kind":"file","name":"x.md","path":"","editable":true}]},
      {"kind":"file","name":".gitignore","path":"","editable":true},
      {"kind":"file","name":"photo.JPG","path":"","editable":false}]}]})");
  want["name"] = dir.path().filename().string();
  want["path"] = root;
  auto& sub = want["children"][0];
  sub["path"] = base + "/sub";
  sub["children"][0]["path"] = base + "/sub/deeper";
  sub["children"][0]["children"][0]["path"] = base + "/sub/deeper/x.md";
  sub["children"][1]["path"] = base + "/sub/.gitignore";
  sub["children"][2]["path"] = base + "/sub/photo.JPG";
  EXPECT_EQ(o.json().dump(), want.dump());
}

// A reload names the fingerprint of the answer it holds: an unchanged tree answers
// only that; any change (a file added, renamed, made read-only by its kind) answers the tree.
TEST(VaultListFiles, AnswersUnchangedForTheFingerprintOfTheSameTree) {
  ScratchDir dir;
  put_file(dir / "a.md", "");
  put_file(dir / "sub/b.md", "");
  CommandHarness h;
  Outcome first = h.call("vault_list_files", Json{{"path", dir.str()}, {"unless", ""}});
  ASSERT_TRUE(first.ok()) << first.message();
  const std::string fp = first.json()["fingerprint"].get<std::string>();
  EXPECT_EQ(fp.size(), 64u);
  EXPECT_EQ(shape(first.json()), "sub/[b.md] a.md");

  Outcome same = h.call("vault_list_files", Json{{"path", dir.str()}, {"unless", fp}});
  ASSERT_TRUE(same.ok()) << same.message();
  EXPECT_EQ(same.json().dump(), Json::parse(R"({"unchanged":true,"fingerprint":")" + fp + R"("})").dump());

  for (const auto& change : {"add", "rename"}) {
    if (std::string(change) == "add") put_file(dir / "sub/c.png", "");
    else fs::rename(dir / "a.md", dir / "a.txt");
    Outcome changed = h.call("vault_list_files", Json{{"path", dir.str()}, {"unless", fp}});
    ASSERT_TRUE(changed.ok()) << changed.message();
    EXPECT_FALSE(changed.json().contains("unchanged")) << change;
    EXPECT_NE(changed.json()["fingerprint"].get<std::string>(), fp) << change;
  }
  // Without the key the answer is the tree alone, as before.
  Outcome plain = h.call("vault_list_files", Json{{"path", dir.str()}});
  EXPECT_FALSE(plain.json().contains("fingerprint"));
  EXPECT_EQ(shape(plain.json()), "sub/[b.md c.png] a.txt");
}

// A tree far larger than one block of the digest: a change at its start, in its middle
// or in its last entry still moves the fingerprint, and the same tree keeps it.
TEST(VaultListFiles, FingerprintOfALargeTreeFollowsAChangeAnywhereInIt) {
  ScratchDir dir;
  constexpr int kFiles = 1500;
  auto name = [](int i) { return fmt::format("note-{:04}.md", i); };
  for (int i = 0; i < kFiles; ++i) put_file(dir / "notes" / name(i), "");
  CommandHarness h;
  auto fingerprint = [&](const std::string& unless) {
    Outcome o = h.call("vault_list_files", Json{{"path", dir.str()}, {"unless", unless}});
    EXPECT_TRUE(o.ok()) << o.message();
    return o.json()["fingerprint"].get<std::string>();
  };
  std::string fp = fingerprint("");
  EXPECT_EQ(fingerprint(fp), fp);
  for (int at : {0, kFiles / 2, kFiles - 1}) {
    fs::rename(dir / "notes" / name(at), dir / "notes" / (name(at) + "x"));
    const std::string moved = fingerprint(fp);
    EXPECT_NE(moved, fp) << "renamed entry " << at;
    EXPECT_EQ(fingerprint(moved), moved) << "renamed entry " << at;
    fs::rename(dir / "notes" / (name(at) + "x"), dir / "notes" / name(at));
    EXPECT_EQ(fingerprint(moved), fp) << "restored entry " << at;
  }
}

// A tree wide enough that its folders are put together by several threads: a change
// deep below one of them, or a folder added or taken away, moves the fingerprint, and
// undoing it brings the first one back.
TEST(VaultListFiles, FingerprintOfAWideTreeFollowsChangesDeepBelowIt) {
  ScratchDir dir;
  for (int f = 0; f < 24; ++f) {
    for (int i = 0; i < 3; ++i) put_file(dir / fmt::format("top-{:02}/mid/low/n-{}.md", f, i), "");
    put_file(dir / fmt::format("top-{:02}/side.md", f), "");
  }
  CommandHarness h;
  auto fingerprint = [&] {
    Outcome o = h.call("vault_list_files", Json{{"path", dir.str()}, {"unless", ""}});
    EXPECT_TRUE(o.ok()) << o.message();
    return o.json()["fingerprint"].get<std::string>();
  };
  const std::string fp = fingerprint();
  EXPECT_EQ(fingerprint(), fp);
  struct Change {
    const char* what;
    std::function<void()> make, undo;
  };
  const fs::path deep = dir / "top-17/mid/low";
  const std::vector<Change> changes = {
      {"file renamed three levels down", [&] { fs::rename(deep / "n-1.md", deep / "n-1.txt"); },
       [&] { fs::rename(deep / "n-1.txt", deep / "n-1.md"); }},
      {"file moved to the folder above", [&] { fs::rename(deep / "n-2.md", deep.parent_path() / "n-2.md"); },
       [&] { fs::rename(deep.parent_path() / "n-2.md", deep / "n-2.md"); }},
      {"empty folder added deep down", [&] { fs::create_directory(deep / "empty"); },
       [&] { fs::remove(deep / "empty"); }},
      {"empty folder added at the top", [&] { fs::create_directory(dir / "top-99"); },
       [&] { fs::remove(dir / "top-99"); }},
      {"last folder's file removed", [&] { fs::remove(dir / "top-23/side.md"); },
       [&] { put_file(dir / "top-23/side.md", ""); }},
  };
  for (const auto& c : changes) {
    c.make();
    EXPECT_NE(fingerprint(), fp) << c.what;
    c.undo();
    EXPECT_EQ(fingerprint(), fp) << c.what;
  }
}

TEST(VaultListFiles, LeavesOutHiddenFoldersLinksTemporaryFilesAndUndecodableNames) {
  ScratchDir dir;
  put_file(dir / ".git/config", "");
  put_file(dir / ".trash/old.md", "");
  put_file(dir / "keep/a.md", "");
  put_file(dir / "bad\xFFname.md", "");
  put_file(dir / ".env", "");
  // A save in progress, or one cut short: the atomic write's temporary file.
  put_file(dir / "keep/.a.md.0000018a2b3c4d5e0001.part", "half");
  fs::create_symlink(dir / "keep", dir / "link-to-folder");
  fs::create_symlink(dir / "keep/a.md", dir / "link-to-file.md");
  fs::create_symlink(dir.path(), dir / "keep/loop");  // would never end if followed
  CommandHarness h;
  Outcome o = h.call("vault_list_files", Json{{"path", dir.str()}});
  ASSERT_TRUE(o.ok()) << o.message();
  EXPECT_EQ(shape(o.json()), "keep/[a.md] .env");
}

TEST(VaultListFiles, RefusesMissingPathsFilesAndUnreadableFolders) {
  ScratchDir dir;
  put_file(dir / "f.md", "");
  put_file(dir / "ok/locked/x.md", "");
  CommandHarness h;
  EXPECT_EQ(rejection(h.call("vault_list_files", Json{{"path", dir.str("none")}})),
            "Folder does not exist: " + dir.str("none"));
  EXPECT_EQ(rejection(h.call("vault_list_files", Json{{"path", dir.str("f.md")}})),
            "Not a folder: " + dir.str("f.md"));
  // A root link is followed: the page may add a folder through a link.
  fs::create_symlink(dir / "ok", dir / "via");
  Outcome via = h.call("vault_list_files", Json{{"path", dir.str("via")}});
  ASSERT_TRUE(via.ok()) << via.message();
  EXPECT_EQ(shape(via.json()), "locked/[x.md]");
  // One folder below that cannot be listed spoils the whole answer. The superuser
  // reads every folder, so the listing then runs in a child as an ordinary user.
  ::chmod((dir / "ok/locked").c_str(), 0);
  const std::string expected = "Permission denied (os error 13)";
  if (::geteuid() != 0) {
    EXPECT_EQ(rejection(h.call("vault_list_files", Json{{"path", dir.str("ok")}})), expected);
    return;
  }
  ::chmod(dir.path().c_str(), 0755);
  ::chmod((dir / "ok").c_str(), 0755);
  pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    if (::setgid(65534) != 0 || ::setuid(65534) != 0) ::_exit(2);
    CommandHarness inner;
    Outcome o = inner.call("vault_list_files", Json{{"path", dir.str("ok")}});
    ::_exit(!o.ok() && o.message() == expected ? 0 : 1);
  }
  int status = 0;
  ::waitpid(child, &status, 0);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0) << "exit 1: the answer was not " << expected;
}

// One folder on its own: its entries as the whole tree answers them, in the same
// order and with the same fields, only its sub-folders come without children; what
// the tree leaves out it leaves out, and it refuses what the tree refuses.
TEST(VaultListFolder, AnswersOneLevelOfTheTreeInItsOrder) {
  ScratchDir dir;
  for (const char* f : {"b.md", "a.txt", "Notes", "pic.png", ".env"}) put_file(dir / f, "");
  put_file(dir / "B/deep/x.md", "");
  put_file(dir / "A/y.md", "");
  put_file(dir / ".git/config", "");
  fs::create_symlink(dir / "A", dir / "link");
  CommandHarness h;
  Outcome whole = h.call("vault_list_files", Json{{"path", dir.str()}});
  Outcome one = h.call("vault_list_folder", Json{{"path", dir.str()}});
  ASSERT_TRUE(whole.ok()) << whole.message();
  ASSERT_TRUE(one.ok()) << one.message();
  Json expected = whole.json();
  for (auto& child : expected["children"]) child.erase("children");
  EXPECT_EQ(one.json().dump(), expected.dump());
  EXPECT_EQ(shape(one.json()), "A/[] B/[] .env a.txt b.md Notes pic.png");

  Outcome inner = h.call("vault_list_folder", Json{{"path", dir.str("B")}});
  ASSERT_TRUE(inner.ok()) << inner.message();
  EXPECT_EQ(inner.json().dump(),
            Json({{"kind", "folder"}, {"name", "B"}, {"path", dir.str("B")},
                  {"children", {{{"kind", "folder"}, {"name", "deep"}, {"path", dir.str("B/deep")}}}}})
                .dump());

  EXPECT_EQ(rejection(h.call("vault_list_folder", Json{{"path", dir.str("none")}})),
            "Folder does not exist: " + dir.str("none"));
  EXPECT_EQ(rejection(h.call("vault_list_folder", Json{{"path", dir.str("b.md")}})),
            "Not a folder: " + dir.str("b.md"));
}

}  // namespace
}  // namespace penrik
