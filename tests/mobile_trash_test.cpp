// The app-owned trash: moving items in, listing, putting back, deleting for good and
// emptying; the index's exact bytes and its forgiving reading.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <future>
#include <set>
#include <string>
#include <vector>

#include "mobile/trash.h"
#include "mobile/trash_index.h"
#include "support/dispatch.h"
#include "support/files_scratch.h"
#include "support/sync_spawn.h"

namespace penrik::mobile {
namespace {

namespace fs = std::filesystem;
using testing::get_file;
using testing::put_file;
using testing::ScratchDir;

// Moves files and folders into the trash, brings them back or removes them for good, and after
// each step compares the disk with .trash/index.json. The name that trash_item returns ties the
// steps together: it is the item's name inside .trash, the key of its index entry and what
// restore_trash and delete_trash take. Tests build their own scratch roots, so nothing carries
// over between them. T is handed in as the time of deletion to make names predictable, such as
// 1700000000123-notes.md, while small times like 1 or 9 set an order. The closing tests turn to
// the index text itself.
constexpr std::uint64_t T = 1'700'000'000'123;

std::string index_text(const ScratchDir& root) {
  return get_file(root / ".trash/index.json");
}

// The time defaults to T, so trashing equal names twice without giving a time forces a clash. A
// failure is recorded and gives an empty name, and the test goes on.
std::string trashed(const ScratchDir& root, const std::string& rel, std::uint64_t ms = T) {
  auto r = trash_item(root.str(), root.str(rel), ms);
  EXPECT_TRUE(r.ok()) << rel << ": " << (r.ok() ? "" : r.error().message);
  return r.ok() ? *r : std::string();
}

// Keeps the order of the listing, so comparing the result checks the sorting as well as the
// content.
std::vector<std::string> listed_names(const ScratchDir& root) {
  std::vector<std::string> out;
  for (const auto& e : list_trash(root.str())) out.push_back(e["trashedName"].get<std::string>());
  return out;
}

TEST(MobileTrash, TrashesUnderTheTimeWithACounterOnClashes) {
  ScratchDir root;
  // Each file holds the folder it came from, which later shows that the item numbered 1 really is
  // the one from a/.
  for (const char* dir : {"", "a/", "b/"}) put_file(root / (std::string(dir) + "notes.md"), dir);
  // The plain name is free for the first item. The second finds it taken and gets -1-, and the
  // third finds both taken and gets -2-. The counter stands between the time and the name, so the
  // ending is untouched.
  EXPECT_EQ(trashed(root, "notes.md"), std::to_string(T) + "-notes.md");
  EXPECT_EQ(trashed(root, "a/notes.md"), std::to_string(T) + "-1-notes.md");
  EXPECT_EQ(trashed(root, "b/notes.md"), std::to_string(T) + "-2-notes.md");
  EXPECT_EQ(get_file(root / (".trash/" + std::to_string(T) + "-1-notes.md")), "a/");
  EXPECT_FALSE(fs::exists(root / "a/notes.md"));
  auto items = read_trash_index(root.str());
  ASSERT_EQ(items.size(), 3u);
  // The entry keeps the original name without time or counter, along with the full path that a
  // restore needs. New entries go at the end, so the second item is at position 1.
  EXPECT_EQ(items[1],
            (TrashItem{std::to_string(T) + "-1-notes.md", root.str("a/notes.md"), "notes.md", T}));

  // A folder moves with what it holds.
  put_file(root / "Projects/x/y.md", "deep");
  std::string folder = trashed(root, "Projects", 7);
  EXPECT_EQ(folder, "7-Projects");
  EXPECT_EQ(get_file(root / ".trash/7-Projects/x/y.md"), "deep");
}

// Calls made at once through the dispatcher run one after another: every item gets
// its own name and the index holds them all.
TEST(MobileTrash, OverlappingCallsKeepEveryEntry) {
  // All 24 notes share one file name and no time is given, so calls that fall in the same
  // millisecond compete for the same trashed name.
  ScratchDir root;
  testing::CommandHarness h;
  constexpr int kItems = 24;
  std::vector<std::future<Outcome>> calls;
  for (int i = 0; i < kItems; ++i) {
    put_file(root / ("d" + std::to_string(i) + "/notes.md"), std::to_string(i));
    // The shared pointer keeps the promise alive after this turn of the loop ends, until the
    // callback delivers the answer.
    auto promise = std::make_shared<std::promise<Outcome>>();
    calls.push_back(promise->get_future());
    ASSERT_TRUE(h.dispatcher.invoke(
        "mobile_trash",
        Json{{"root", root.str()}, {"path", root.str("d" + std::to_string(i) + "/notes.md")}},
        [promise](Outcome o) { promise->set_value(std::move(o)); }));
  }
  // A set drops duplicates, so two calls that were given the same name would leave fewer than 24.
  std::set<std::string> names;
  for (auto& c : calls) {
    Outcome o = c.get();
    ASSERT_TRUE(o.ok()) << o.message();
    names.insert(o.json().get<std::string>());
  }
  EXPECT_EQ(names.size(), std::size_t{kItems});
  // If two calls read the same index and each wrote back its own addition, one entry would be lost
  // and this count would fall short.
  EXPECT_EQ(read_trash_index(root.str()).size(), std::size_t{kItems});
  EXPECT_EQ(h.call("mobile_list_trash", Json{{"root", root.str()}}).json().size(),
            std::size_t{kItems});
}

TEST(MobileTrash, ListsNewestFirstAndOnlyWhatIsStillThere) {
  ScratchDir root;
  EXPECT_EQ(list_trash(root.str()), Json::array());  // no trash folder yet
  for (const char* n : {"five.md", "nine-a.md", "nine-b.md", "gone.md"}) put_file(root / n, n);
  // Two items share the time 9. The expected order puts nine-a.md first, which is both the order
  // of trashing and the order of names.
  trashed(root, "five.md", 5);
  trashed(root, "nine-a.md", 9);
  trashed(root, "nine-b.md", 9);
  trashed(root, "gone.md", 7);
  // The file is taken away behind the index's back: three items are listed, while the index still
  // holds four entries because listing does not rewrite it.
  fs::remove(root / ".trash/7-gone.md");
  EXPECT_EQ(listed_names(root),
            (std::vector<std::string>{"9-nine-a.md", "9-nine-b.md", "5-five.md"}));
  EXPECT_EQ(read_trash_index(root.str()).size(), 4u);  // the list only leaves it out
}

TEST(MobileTrash, RestoresTheSameBytesAndRecreatesFolders) {
  ScratchDir root;
  const std::string bytes = "บันทึก\r\nline two\0tail";
  put_file(root / "deep/er/notes.md", bytes);
  std::string name = trashed(root, "deep/er/notes.md");
  // With the parent folders gone, the restore must build deep/er again before it can move the note
  // back.
  fs::remove_all(root / "deep");
  struct stat before {};
  ASSERT_EQ(::stat((root / (".trash/" + name)).c_str(), &before), 0);
  auto back = restore_trash(root.str(), name);
  ASSERT_TRUE(back.ok()) << back.error().message;
  EXPECT_EQ(*back, root.str("deep/er/notes.md"));
  EXPECT_EQ(get_file(root / "deep/er/notes.md"), bytes);
  EXPECT_TRUE(read_trash_index(root.str()).empty());
  // Taking out the last entry leaves an index file with an empty array, not a missing file.
  EXPECT_EQ(index_text(root), "[]");
  // Its time is now, so it lists first among its folder's files.
  struct stat after {};
  ASSERT_EQ(::stat((root / "deep/er/notes.md").c_str(), &after), 0);
  EXPECT_GE(after.st_mtim.tv_sec, ::time(nullptr) - 60);
}

TEST(MobileTrash, RestoresBesideATakenPlaceAndNeverReplaces) {
  struct Case {
    const char* name;
    bool folder;
    const char* restored;
  };
  // The suffix goes before the last dot, so archive.tar.gz splits into archive.tar and .gz. A dot
  // at the very start does not begin an ending, which is why .env gets the suffix at its end.
  // Folders follow the same rule.
  const std::vector<Case> cases = {
      {"notes.md", false, "notes (restored).md"},
      {"archive.tar.gz", false, "archive.tar (restored).gz"},
      {"Projects", true, "Projects (restored)"},
      {".env", false, ".env (restored)"},
      {"Letters.old", true, "Letters (restored).old"},
      {"บันทึก.md", false, "บันทึก (restored).md"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ScratchDir root;
    // The content names the generation, so the checks below can tell which copy ended up where. A
    // folder carries it in a file inside.
    auto make = [&](const std::string& content) {
      if (c.folder) {
        put_file(root / c.name / "inside.md", content);
      } else {
        put_file(root / c.name, content);
      }
    };
    make("old");
    std::string name = trashed(root, c.name);
    make("newer");
    auto back = restore_trash(root.str(), name);
    ASSERT_TRUE(back.ok()) << back.error().message;
    EXPECT_EQ(*back, root.str(c.restored));
    fs::path restored = c.folder ? root / c.restored / "inside.md" : root / c.restored;
    fs::path kept = c.folder ? root / c.name / "inside.md" : root / c.name;
    EXPECT_EQ(get_file(restored), "old");
    EXPECT_EQ(get_file(kept), "newer");

    // Both places taken: refused, the item and its entry stay.
    make("third");
    // Here "old" still holds the (restored) name and "fourth" will take the original one. No
    // further name is tried, so the restore fails with both copies untouched. The time 99 sets
    // this item apart from the first one.
    std::string again = trashed(root, c.name, 99);
    make("fourth");
    auto refused = restore_trash(root.str(), again);
    ASSERT_FALSE(refused.ok());
    EXPECT_EQ(refused.error().message, "File exists (os error 17)");
    EXPECT_TRUE(fs::exists(root / ".trash" / again));
    EXPECT_EQ(listed_names(root), std::vector<std::string>{again});
    EXPECT_EQ(get_file(restored), "old");
  }
}

TEST(MobileTrash, LongThaiNamesAreShortenedOnCharacterBoundaries) {
  ScratchDir root;
  std::string thai;
  for (int i = 0; i < 84; ++i) thai += "ก";
  // Each of the 84 Thai characters takes three bytes: 252, plus 3 for the ending, makes 255. Any
  // prefix or suffix therefore has to push something out.
  const std::string name = thai + ".md";  // 255 bytes, the longest name there is
  ASSERT_EQ(name.size(), 255u);
  put_file(root / name, "long");
  std::string t = trashed(root, name);
  EXPECT_LE(t.size(), 255u);
  EXPECT_EQ(t.rfind(std::to_string(T) + "-ก", 0), 0u);
  // The time and hyphen take 14 bytes and leave 241. Eighty characters fill 240 of them, and an
  // 81st would need 243, so a plain cut at the byte limit would split a character.
  EXPECT_EQ((t.size() - std::to_string(T).size() - 1) % 3, 0u);  // whole characters
  EXPECT_EQ(read_trash_index(root.str())[0].name, name);         // kept whole

  // With the full name taken, the restored one must also fit " (restored)", 11 bytes, and the
  // ending, 3 bytes. That again leaves 241 for the stem, so it too is shortened by whole
  // characters.
  put_file(root / name, "taken");
  auto back = restore_trash(root.str(), t);
  ASSERT_TRUE(back.ok()) << back.error().message;
  std::string restored = fs::path(*back).filename().string();
  EXPECT_LE(restored.size(), 255u);
  EXPECT_NE(restored.find(" (restored).md"), std::string::npos);
  EXPECT_EQ(get_file(*back), "long");
  // Free again: the full name comes back.
  fs::remove(root / name);
  std::string t2 = trashed(root, restored, 8);
  EXPECT_TRUE(restore_trash(root.str(), t2).ok());
}

// A trashed name that is not one plain name names nothing: nothing above the trash
// folder is ever reached through it.
TEST(MobileTrash, NamesThatAreNotOnePlainNameNameNothing) {
  ScratchDir root;
  put_file(root / "keep.md", "keep");
  put_file(root / "x.md", "x");
  trashed(root, "x.md");
  const std::string good = std::to_string(T) + "-x.md";
  // Seen from .trash, "../keep.md" leads to a real file, and "." and ".." are folders that exist,
  // so a check for existence alone would accept them. Joining an absolute path replaces the folder
  // before it. The length 3 keeps the zero byte in its string, which would otherwise end at "x".
  for (std::string bad :
       {std::string(""), std::string("."), std::string(".."), std::string("../keep.md"),
        std::string("a/b"), std::string("/"), std::string("x\0y", 3), root.str("keep.md")}) {
    SCOPED_TRACE(bad);
    // Even an index that names it.
    std::vector<TrashItem> items = {{bad, root.str("keep.md"), "keep.md", 4},
                                    {good, root.str("x.md"), "x.md", T}};
    // The index is written anew for each name because the delete below drops the bad entry. The
    // good entry stays throughout to show that the rest of the index still works.
    ASSERT_TRUE(write_trash_index(root.str(), items).ok());
    auto r = restore_trash(root.str(), bad);
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error().message, "Item not found in trash");
    EXPECT_EQ(listed_names(root), std::vector<std::string>{good});
    // Deleting succeeds but only removes the entry: keep.md is still there, and one entry is left
    // in the index.
    EXPECT_TRUE(delete_trash(root.str(), bad).ok());
    EXPECT_EQ(get_file(root / "keep.md"), "keep");
    EXPECT_TRUE(fs::exists(root / ".trash" / good));
    EXPECT_EQ(read_trash_index(root.str()).size(), 1u);
  }
}

TEST(MobileTrash, RemovalNeverFollowsLinks) {
  ScratchDir root, outside;
  put_file(outside / "target/precious.md", "precious");
  // Trashing moves the link itself, so deleting it later must remove the link and not descend into
  // the folder it points to.
  fs::create_directory_symlink(outside / "target", root / "link");
  std::string name = trashed(root, "link");
  ASSERT_TRUE(delete_trash(root.str(), name).ok());
  EXPECT_EQ(get_file(outside / "target/precious.md"), "precious");
  // A plain existence check would follow the link and miss one whose target is gone;
  // symlink_status asks about the link itself.
  EXPECT_FALSE(fs::exists(fs::symlink_status(root / ".trash" / name)));

  // A trash folder that is a link is used by no command and goes as a link.
  ScratchDir other;
  fs::create_directory_symlink(outside / "target", other / ".trash");
  put_file(other / "n.md", "n");
  EXPECT_EQ(trash_item(other.str(), other.str("n.md"), T).error().message,
            "Not a directory (os error 20)");
  EXPECT_EQ(list_trash(other.str()), Json::array());
  // The folder behind the link does hold a precious.md, so a delete that went through the link
  // would have something to destroy.
  EXPECT_FALSE(delete_trash(other.str(), "precious.md").ok());
  ASSERT_TRUE(empty_trash(other.str()).ok());
  EXPECT_FALSE(fs::exists(fs::symlink_status(other / ".trash")));
  EXPECT_EQ(get_file(outside / "target/precious.md"), "precious");
}

TEST(MobileTrash, DeletesForGoodAndEmpties) {
  ScratchDir root;
  put_file(root / "a.md", "a");
  put_file(root / "dir/b.md", "b");
  std::string a = trashed(root, "a.md", 1);
  // The item is a folder with a file in it, so the delete below has to remove a whole tree.
  std::string b = trashed(root, "dir", 2);
  ASSERT_TRUE(delete_trash(root.str(), b).ok());
  EXPECT_FALSE(fs::exists(root / ".trash" / b));
  EXPECT_EQ(listed_names(root), std::vector<std::string>{a});
  // An item already gone: success, its entry dropped.
  fs::remove(root / ".trash" / a);
  ASSERT_TRUE(delete_trash(root.str(), a).ok());
  EXPECT_EQ(index_text(root), "[]");

  ASSERT_TRUE(empty_trash(root.str()).ok());
  EXPECT_FALSE(fs::exists(root / ".trash"));
  EXPECT_TRUE(empty_trash(root.str()).ok());  // nothing to empty
  // Emptying took the folder away along with the index. Deleting then reports the missing folder,
  // unlike an item that is merely gone, and must not create the folder again. Trashing does create
  // it, as the last step shows.
  auto missing = delete_trash(root.str(), a);
  ASSERT_FALSE(missing.ok());
  EXPECT_EQ(missing.error().message, "No such file or directory (os error 2)");
  EXPECT_FALSE(fs::exists(root / ".trash"));
  put_file(root / "c.md", "c");
  trashed(root, "c.md", 3);
  EXPECT_EQ(read_trash_index(root.str()).size(), 1u);
}

TEST(MobileTrash, HandEditedTwinsRestoreTheFirstAndDeleteBoth) {
  ScratchDir root;
  put_file(root / "a.md", "a");
  std::string a = trashed(root, "a.md", 1);
  // Two entries share one trashed name, though only one file can bear it.
  std::vector<TrashItem> items = {{a, root.str("first.md"), "a.md", 1},
                                  {a, root.str("second.md"), "a.md", 1}};
  ASSERT_TRUE(write_trash_index(root.str(), items).ok());
  auto back = restore_trash(root.str(), a);
  ASSERT_TRUE(back.ok());
  EXPECT_EQ(*back, root.str("first.md"));
  // The restore drops only the entry it used, and the second stays even though its file has moved
  // away.
  EXPECT_EQ(read_trash_index(root.str()), std::vector<TrashItem>{items[1]});
  ASSERT_TRUE(write_trash_index(root.str(), items).ok());
  // By now no file has this name, yet the delete succeeds and drops both entries.
  ASSERT_TRUE(delete_trash(root.str(), a).ok());
  EXPECT_TRUE(read_trash_index(root.str()).empty());
}

TEST(MobileTrash, FailuresAnswerTheSystemsText) {
  ScratchDir root;
  // Nothing at the path: refused, the trash folder stays, nothing recorded.
  auto r = trash_item(root.str(), root.str("missing.md"), T);
  EXPECT_EQ(r.error().message, "No such file or directory (os error 2)");
  EXPECT_TRUE(fs::is_directory(root / ".trash"));
  EXPECT_FALSE(fs::exists(root / ".trash/index.json"));
  // Empty or relative roots and paths are refused, never resolved against the
  // program's working folder.
  put_file(root / "n.md", "n");
  const std::string enoent = "No such file or directory (os error 2)";
  EXPECT_EQ(trash_item("", root.str("n.md"), T).error().message, enoent);
  EXPECT_EQ(trash_item("rel", root.str("n.md"), T).error().message, enoent);
  EXPECT_EQ(trash_item(root.str(), "n.md", T).error().message, enoent);
  EXPECT_EQ(trash_item(root.str(), "", T).error().message, enoent);
  EXPECT_EQ(restore_trash("", "x").error().message, enoent);
  EXPECT_EQ(delete_trash("rel", "x").error().message, enoent);
  EXPECT_EQ(empty_trash("").error().message, enoent);
  EXPECT_EQ(list_trash("rel"), Json::array());
  EXPECT_TRUE(fs::exists(root / "n.md"));
  // In the trash folder but not in the index.
  put_file(root / ".trash/loose.md", "loose");
  // The index is what decides: without an entry there is no original path to go back to, even when
  // the file is there.
  EXPECT_EQ(restore_trash(root.str(), "loose.md").error().message, "Item not found in trash");
}

// When the index cannot be written the item goes back where it was.
TEST(MobileTrash, AnUnwritableIndexMovesTheItemBack) {
  ScratchDir root;
  put_file(root / "n.md", "n");
  // A folder standing in the index's place makes the write fail. That happens after the item has
  // been moved, so the move has to be undone.
  fs::create_directories(root / ".trash/index.json");
  auto r = trash_item(root.str(), root.str("n.md"), T);
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(get_file(root / "n.md"), "n");
  EXPECT_FALSE(fs::exists(root / (".trash/" + std::to_string(T) + "-n.md")));
}

TEST(MobileTrashIndex, BrokenIndexesCountAsEmptyAndLoseNoFile) {
  // Most of these texts are one detail away from a valid entry. One bad entry makes the whole
  // index count as empty; it is not skipped while others are kept.
  const std::vector<std::pair<const char*, std::string>> cases = {
      {"not JSON", "{{"},
      {"an object", R"({"trashedName":"a"})"},
      {"cut off",
       R"([{"trashedName":"1-a.md","originalPath":"/r/a.md","name":"a.md","deletedMs":1})"},
      {"a key twice",
       R"([{"trashedName":"1-a.md","trashedName":"1-a.md","originalPath":"/r/a.md","name":"a.md","deletedMs":1}])"},
      {"negative time",
       R"([{"trashedName":"1-a.md","originalPath":"/r/a.md","name":"a.md","deletedMs":-1}])"},
      {"fractional time",
       R"([{"trashedName":"1-a.md","originalPath":"/r/a.md","name":"a.md","deletedMs":1.5}])"},
      {"time as text",
       R"([{"trashedName":"1-a.md","originalPath":"/r/a.md","name":"a.md","deletedMs":"1"}])"},
      {"a key missing", R"([{"trashedName":"1-a.md","originalPath":"/r/a.md","deletedMs":1}])"},
      {"trailing text",
       R"([{"trashedName":"1-a.md","originalPath":"/r/a.md","name":"a.md","deletedMs":1}]x)"},
      {"not UTF-8",
       "[{\"trashedName\":\"1-\xff.md\",\"originalPath\":\"/r\",\"name\":\"a\",\"deletedMs\":1}]"},
  };
  for (const auto& [what, text] : cases) {
    SCOPED_TRACE(what);
    ScratchDir root;
    // The named file really exists, so an empty listing can only come from the index being turned
    // down.
    put_file(root / ".trash/1-a.md", "kept");
    put_file(root / ".trash/index.json", text);
    EXPECT_EQ(list_trash(root.str()), Json::array());
    EXPECT_EQ(restore_trash(root.str(), "1-a.md").error().message, "Item not found in trash");
    put_file(root / "new.md", "new");
    // Trashing over a broken index starts a new one with just this item. The older file stays on
    // disk without an entry.
    std::string t = trashed(root, "new.md", 2);
    EXPECT_EQ(listed_names(root), std::vector<std::string>{t});
    EXPECT_EQ(get_file(root / ".trash/1-a.md"), "kept");  // until the trash is emptied
  }
  // Unknown keys are read past and not written back; white space around is fine.
  auto items = read_trash_items(
      " [ {\"extra\":[1,{}],\"trashedName\":\"1-a.md\",\"originalPath\":\"/r/a.md\","
      "\"name\":\"a.md\",\"deletedMs\":1} ]\n");
  ASSERT_EQ(items.size(), 1u);
  // Writing back gives the four known keys in a fixed order and without spaces, whatever the text
  // that was read looked like.
  EXPECT_EQ(write_trash_items(items),
            R"([{"trashedName":"1-a.md","originalPath":"/r/a.md","name":"a.md","deletedMs":1}])");
}

// The index's bytes are exactly what Python writes with compact separators and
// ensure_ascii off.
TEST(MobileTrashIndex, BytesMatchPythonsCompactDump) {
  ScratchDir root;
  // The names cover what a JSON writer must escape, which is quotes, backslashes, tabs and control
  // characters, and what it must leave as it is, such as Thai and a four-byte emoji.
  for (const char* n :
       {"บันทึก \"quoted\".md", "back\\slash.md", "tab\there.md", "ctl\x01.md", "emoji 😀.md"}) {
    put_file(root / n, n);
    trashed(root, n);
  }
  const std::string text = index_text(root);
  // Python parses the index and writes it out again, so a difference in escaping or spacing shows
  // up as different bytes.
  auto py = testing::run_program(
      {"python3", "-c",
       "import json,sys; sys.stdout.write(json.dumps(json.load(open(sys.argv[1],encoding='utf-8')),"
       "separators=(',',':'),ensure_ascii=False))",
       (root / ".trash/index.json").string()},
      {"PYTHONIOENCODING=utf-8"});
  ASSERT_EQ(py.status, 0);
  EXPECT_EQ(py.out, text);
  EXPECT_EQ(read_trash_items(text).size(), 5u);
}

}  // namespace
}  // namespace penrik::mobile
