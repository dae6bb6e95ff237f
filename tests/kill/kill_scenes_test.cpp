// A kill -9 at any write step of an operation that writes the user's data loses
// nothing: every file is its old content or its new one, no note goes missing, no
// temporary file shows in a listing, and the next run of the operation (or the next
// start) works. Each operation runs through the program's own commands.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "app/session.h"
#include "drive/google_records.h"
#include "google/token_store.h"
#include "kill/kill_driver.h"
#include "lib/file_helpers.h"
#include "support/dispatch.h"
#include "support/files_scratch.h"

namespace penrik::testing {

// These stay outside the unnamed namespace below because their definitions live in other source
// files; declared inside it, they would name different functions with internal linkage and the
// link would fail.
KillScene sync_run_scene();
KillScene mobile_trash_scene();
KillScene pdf_export_scene();

namespace {

namespace fs = std::filesystem;

// The two texts differ in length and from the third character on, so a truncated file or a mix of
// old and new bytes equals neither, and a plain comparison is enough to catch a torn write.
const std::string kOld = "# Old\n\nเก่า old text\n";
const std::string kNew = "# New\n\nใหม่ new text, longer than the old one\n";

// The harness lives for one call only, so nothing held in it carries over to the next command.
// What a later step needs must come from disk, as it would after a restart.
Outcome call(std::string_view name, Json args) {
  CommandHarness h;
  return h.call(name, std::move(args));
}

// ASSERT_TRUE returns from this helper, not from the scene step that called it. The failure is
// recorded, but the caller's next lines still run.
void ok(const Outcome& o) { ASSERT_TRUE(o.ok()) << o.message(); }

// The regular files below a folder (hidden ones too), by path relative to it.
std::map<std::string, std::string> files_below(const fs::path& root) {
  // Keys are relative paths, so two trees in different places can be compared with ==, as the
  // restore scene does. A missing root gives the same empty map as an empty folder, and folders
  // without files leave no entry.
  std::map<std::string, std::string> out;
  if (!fs::exists(root)) return out;
  for (const auto& e : fs::recursive_directory_iterator(root)) {
    if (e.is_regular_file()) out[fs::relative(e.path(), root).string()] = get_file(e.path());
  }
  return out;
}

// No listing the user sees shows a temporary file: the folder tree, and the
// Knowledge Base listing where the folder is one.
void no_temp_listed(const fs::path& folder, bool kb = false) {
  // The whole answer is searched as JSON text, so names in nested folders are covered without
  // walking the tree. If the command itself fails, the ASSERT leaves before the Knowledge Base
  // check.
  Outcome tree = call("vault_list_files", Json{{"path", folder.string()}});
  ASSERT_TRUE(tree.ok()) << tree.message();
  EXPECT_EQ(temp_name_in(tree.json().dump()), "") << tree.json().dump();
  if (kb) {
    Outcome notes = call("kb_list", Json{{"root", folder.string()}});
    ASSERT_TRUE(notes.ok()) << notes.message();
    EXPECT_EQ(temp_name_in(notes.json().dump()), "") << notes.json().dump();
  }
}

// Files beside the note that a cut-off write may leave: only temporaries.
void only_temps_besides(const fs::path& folder, const std::set<std::string>& known) {
  for (const auto& [rel, content] : files_below(folder)) {
    // Known entries are paths relative to the folder, while the temporary test looks at the last
    // path component alone, so a temporary file in a subfolder is accepted too.
    if (known.count(rel)) continue;
    EXPECT_TRUE(is_atomic_temp_name(fs::path(rel).filename().string())) << "stray file " << rel;
  }
}

// --- saves ------------------------------------------------------------------------

KillScene save_scene(std::string name, bool kb, Json extra, std::string file = "note.md") {
  KillScene s;
  s.name = std::move(name);
  s.prepare = [file](const fs::path& dir) { put_file(dir / "root" / file, kOld); };
  // Captured by value because find_kill_scene keeps the scenes for the life of the process, long
  // after this function's parameters are gone. The same lambda serves as the operation and as the
  // next run, so the repeat must succeed whether the kill left the old text or the new one.
  auto save = [extra, file](const fs::path& dir) {
    Json args{{"path", (dir / "root" / file).string()}, {"content", kNew}};
    // The extra arguments choose the kind of save: the plain scenes add "atomic", and the autosave
    // adds "expect" and "device". They are set last, so an extra named "path" or "content" would
    // replace the one above.
    for (auto& [k, v] : extra.items()) args[k] = v;
    ok(call("write_text_file", args));
  };
  s.operate = save;
  s.after_kill = [kb, file](const fs::path& dir) {
    const std::string now = get_file(dir / "root" / file);
    EXPECT_TRUE(now == kOld || now == kNew) << now;
    only_temps_besides(dir / "root", {file});
    no_temp_listed(dir / "root", kb);
  };
  s.next_run = [save, file](const fs::path& dir) {
    save(dir);
    EXPECT_EQ(get_file(dir / "root" / file), kNew);
  };
  return s;
}

// A name of the longest length the file system takes (Thai, three bytes a letter):
// its temporary file's name must be shortened, and still be one.
std::string longest_thai_name() {
  // The loop leaves three bytes for ".md". With a limit of 255, for example, it stops at 84
  // letters: 84 × 3 + 3 = 255 bytes, so a temporary name that merely added to this one would not
  // fit.
  std::string name;
  while (name.size() + 3 + 3 <= kMaxNameBytes) name += "ก";
  return name + ".md";
}

// A checked save that finds the note changed on disk keeps the disk's text as a
// conflict copy first: that text is never lost, whatever the kill cut short.
KillScene checked_save_scene() {
  KillScene s;
  s.name = "checked save with conflict copy";
  s.prepare = [](const fs::path& dir) { put_file(dir / "root/note.md", kOld); };
  s.operate = [](const fs::path& dir) {
    // The expected text is not what prepare put on disk, and that mismatch is what sends the save
    // down the conflict path. Were it equal to kOld, the scene would no longer test the copy.
    ok(call("write_text_file", Json{{"path", (dir / "root/note.md").string()},
                                    {"content", kNew},
                                    {"expect", "the text the page last read"},
                                    {"device", "Laptop"}}));
  };
  // Finds the conflict copies by the start of their name, since the rest of it is not fixed here,
  // and checks on the way that each holds the disk's old text whole.
  auto copies = [](const fs::path& dir) {
    std::vector<std::string> out;
    for (const auto& [rel, content] : files_below(dir / "root")) {
      if (rel.starts_with("note (conflict Laptop ")) {
        EXPECT_EQ(content, kOld) << rel;
        out.push_back(rel);
      }
    }
    return out;
  };
  s.after_kill = [copies](const fs::path& dir) {
    const std::string now = get_file(dir / "root/note.md");
    EXPECT_TRUE(now == kOld || now == kNew) << now;
    const auto kept = copies(dir);
    // New text in the note proves that the copy step is over, so exactly one copy must exist.
    // While the old text is still in place nothing is at risk, and the kill may have come before
    // or after the copy, so the count is left open.
    if (now == kNew) {
      EXPECT_EQ(kept.size(), 1u);
    }
    std::set<std::string> known(kept.begin(), kept.end());
    known.insert("note.md");
    only_temps_besides(dir / "root", known);
    no_temp_listed(dir / "root", true);
  };
  // op is a copy of the operation. The scene object is local to this function, so a reference to
  // it would dangle by the time the driver calls this.
  s.next_run = [op = s.operate, copies](const fs::path& dir) {
    op(dir);
    EXPECT_EQ(get_file(dir / "root/note.md"), kNew);
    // At least one, not exactly one: the killed run may have left a copy already, and the repeat
    // may add its own.
    EXPECT_GE(copies(dir).size(), 1u);
  };
  return s;
}

// The steps ignore the scratch folder they are given, because the session commands take no path
// and find the file through the program's own data folder.
KillScene session_scene() {
  KillScene s;
  s.name = "session save";
  const std::string before = R"({"tabs":[{"id":"a","title":"เก่า"}],"activeTabId":"a"})";
  const std::string after = R"({"tabs":[{"id":"b","title":"ใหม่"}],"activeTabId":"b"})";
  s.prepare = [before](const fs::path&) { ok(call("save_session", Json{{"payload", before}})); };
  s.operate = [after](const fs::path&) { ok(call("save_session", Json{{"payload", after}})); };
  s.after_kill = [before, after](const fs::path&) {
    // The next start reads the session whole: the old one or the new one.
    Outcome loaded = call("load_session", Json::object());
    ASSERT_TRUE(loaded.ok()) << loaded.message();
    // The answer is the payload as one JSON string, compared byte for byte. Saving must therefore
    // keep the text as it came; writing it out again with other spacing or key order would fail
    // here.
    const std::string got = loaded.json().get<std::string>();
    EXPECT_TRUE(got == before || got == after) << got;
    auto where = app::session_file_path();
    ASSERT_TRUE(std::holds_alternative<fs::path>(where));
    const fs::path folder = std::get<fs::path>(where).parent_path();
    for (const auto& e : fs::directory_iterator(folder)) {
      const std::string n = e.path().filename().string();
      // This covers every entry of the folder, subfolders included, so anything else the program
      // starts to keep beside the session file has to be allowed here.
      EXPECT_TRUE(n == "session.json" || is_atomic_temp_name(n)) << n;
    }
  };
  s.next_run = [op = s.operate, after](const fs::path&) {
    // An empty path will do, as the operation never uses it.
    op({});
    EXPECT_EQ(call("load_session", Json::object()).json(), after);
  };
  return s;
}

// The sign-in's tokens are replaced whole and stay readable by the owner only, the
// temporary file a kill leaves too.
KillScene token_scene() {
  KillScene s;
  s.name = "sign-in tokens save";
  // Makes the first token set over 4096 bytes longer than the second, so writing the new one over
  // the old without replacing the file would leave a tail that spoils it.
  const std::string big(4096, 'x');
  s.prepare = [big](const fs::path&) {
    ASSERT_TRUE(google::save_token_set({"1//a" + big, "ya29.a", 1}).ok());
  };
  s.operate = [](const fs::path&) {
    ASSERT_TRUE(google::save_token_set({"1//b", "ya29.b", 2}).ok());
  };
  s.after_kill = [](const fs::path& dir) {
    // save_token_set is given no path, so this check holds only while the program's data folder is
    // "data" inside the scratch folder.
    const fs::path file = dir / "data/com.brackenfieldco.penrik/google-token.json";
    auto tokens = drive::read_token_set(get_file(file));
    ASSERT_TRUE(tokens.ok());
    // The expiry tells the two sets apart: 1 comes from prepare and 2 from the operation. Any
    // other value means that neither set survived.
    EXPECT_TRUE(tokens->expires_at_ms == 1 || tokens->expires_at_ms == 2);
    for (const auto& e : fs::directory_iterator(file.parent_path())) {
      struct stat st {};
      ASSERT_EQ(::stat(e.path().c_str(), &st), 0);
      if (S_ISREG(st.st_mode)) {
        // The mask keeps the group and other permission bits. Mode 0600 gives 0, while 0644 gives
        // 044 and fails. Folders are skipped, since only files hold tokens.
        EXPECT_EQ(st.st_mode & 0077, 0u) << e.path();
      }
    }
  };
  s.next_run = [op = s.operate](const fs::path& dir) {
    op(dir);
    auto tokens = drive::read_token_set(
        get_file(dir / "data/com.brackenfieldco.penrik/google-token.json"));
    ASSERT_TRUE(tokens.ok());
    EXPECT_EQ(tokens->expires_at_ms, 2);
  };
  return s;
}

// --- creating, renaming -------------------------------------------------------------

KillScene file_create_scene() {
  KillScene s;
  s.name = "file create";
  s.prepare = [](const fs::path& dir) { fs::create_directories(dir / "root"); };
  s.operate = [](const fs::path& dir) {
    ok(call("file_create", Json{{"path", (dir / "root/new.md").string()}, {"content", kNew}}));
  };
  s.after_kill = [](const fs::path& dir) {
    // Absent or whole: never an empty or partial note under its name.
    if (fs::exists(dir / "root/new.md")) {
      EXPECT_EQ(get_file(dir / "root/new.md"), kNew);
    }
    only_temps_besides(dir / "root", {"new.md"});
    no_temp_listed(dir / "root");
  };
  s.next_run = [op = s.operate](const fs::path& dir) {
    // The kill may have come after the note was in place, so the create is repeated only when the
    // name is still free. Either way the note must end up whole.
    if (!fs::exists(dir / "root/new.md")) op(dir);
    EXPECT_EQ(get_file(dir / "root/new.md"), kNew);
  };
  return s;
}

KillScene kb_create_scene() {
  KillScene s;
  s.name = "Knowledge Base note create";
  s.prepare = [](const fs::path& dir) { put_file(dir / "kb/existing.md", kOld); };
  s.operate = [](const fs::path& dir) {
    ok(call("kb_create",
            Json{{"root", (dir / "kb").string()}, {"filename", "new.md"}, {"content", kNew}}));
  };
  s.after_kill = [](const fs::path& dir) {
    EXPECT_EQ(get_file(dir / "kb/existing.md"), kOld);
    // New notes are judged by content and not by name, because the repeated create below can meet
    // a "new.md" that the killed run finished and may have to store its note under another name.
    for (const auto& [rel, content] : files_below(dir / "kb")) {
      if (rel == "existing.md" || is_atomic_temp_name(rel)) continue;
      EXPECT_EQ(content, kNew) << rel;
    }
    no_temp_listed(dir / "kb", true);
  };
  s.next_run = [op = s.operate](const fs::path& dir) {
    op(dir);
    Outcome listed = call("kb_list", Json{{"root", (dir / "kb").string()}});
    ASSERT_TRUE(listed.ok());
    // The existing note and at least one new one. A third is allowed, for when the killed run had
    // already created its note.
    EXPECT_GE(listed.json().size(), 2u) << listed.json().dump();
  };
  return s;
}

KillScene file_rename_scene() {
  KillScene s;
  s.name = "file rename";
  s.prepare = [](const fs::path& dir) { put_file(dir / "root/a.md", kOld); };
  s.operate = [](const fs::path& dir) {
    ok(call("file_rename",
            Json{{"from", (dir / "root/a.md").string()}, {"to", (dir / "root/b.md").string()}}));
  };
  s.after_kill = [](const fs::path& dir) {
    // Under exactly one of its names, whole.
    const bool a = fs::exists(dir / "root/a.md"), b = fs::exists(dir / "root/b.md");
    // Both names present would mean a copy whose source was not yet removed, and neither would
    // mean a lost note. A single rename step can show neither state.
    EXPECT_NE(a, b);
    EXPECT_EQ(get_file(dir / (a ? "root/a.md" : "root/b.md")), kOld);
  };
  s.next_run = [op = s.operate](const fs::path& dir) {
    // Once the file has moved, its source is gone and the same rename could not succeed, so a
    // finished one is not repeated.
    if (fs::exists(dir / "root/a.md")) op(dir);
    EXPECT_EQ(get_file(dir / "root/b.md"), kOld);
  };
  return s;
}

// --- pictures -----------------------------------------------------------------------

const std::string kPicture = std::string("\x89PNG\r\n\x1a\n", 8) + std::string(3000, '\x7f');

KillScene picture_scene() {
  KillScene s;
  s.name = "picture save";
  s.prepare = [](const fs::path& dir) { fs::create_directories(dir / "root"); };
  s.operate = [](const fs::path& dir) {
    std::string b64;
    static const char* k = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    const auto& in = kPicture;
    // Base64 by hand, three bytes to four letters. The first group, 89 50 4E, splits into 34, 21,
    // 1 and 14, which gives "iVBO". The picture has 8 + 3000 = 3008 bytes, that is 1002 full
    // groups and two bytes over, so the text ends in a single "=".
    for (std::size_t i = 0; i < in.size(); i += 3) {
      // The cast matters: 0x89 is negative where char is signed, and shifting it without the cast
      // would set the high bits and corrupt the group.
      std::uint32_t v = static_cast<unsigned char>(in[i]) << 16;
      if (i + 1 < in.size()) v |= static_cast<unsigned char>(in[i + 1]) << 8;
      if (i + 2 < in.size()) v |= static_cast<unsigned char>(in[i + 2]);
      b64 += k[(v >> 18) & 63];
      b64 += k[(v >> 12) & 63];
      b64 += i + 1 < in.size() ? k[(v >> 6) & 63] : '=';
      b64 += i + 2 < in.size() ? k[v & 63] : '=';
    }
    // The assets folder does not exist yet, so making it is part of the operation that gets
    // killed.
    ok(call("save_image_bytes", Json{{"destDir", (dir / "root/assets").string()},
                                     {"stem", "shot"},
                                     {"ext", "png"},
                                     {"dataBase64", b64}}));
  };
  s.after_kill = [](const fs::path& dir) {
    for (const auto& [rel, content] : files_below(dir / "root")) {
      if (is_atomic_temp_name(fs::path(rel).filename().string())) continue;
      EXPECT_EQ(content, kPicture) << "a torn picture: " << rel;
    }
    no_temp_listed(dir / "root");
  };
  s.next_run = [op = s.operate](const fs::path& dir) {
    op(dir);
    std::size_t whole = 0;
    for (const auto& [rel, content] : files_below(dir / "root/assets")) {
      whole += content == kPicture ? 1 : 0;
    }
    // The killed run may have saved a whole picture already, so the repeat can leave more than
    // one.
    EXPECT_GE(whole, 1u);
  };
  return s;
}

// --- backups ------------------------------------------------------------------------

const std::string kManifest = R"({"app":"penrik","exportedAt":"2026-01-01T10:10:10.000Z"})";

void make_kb(const fs::path& kb) {
  put_file(kb / "inbox/a.md", "# A\n");
  put_file(kb / "ไทย/บันทึก.md", "สวัสดี\n");
  put_file(kb / "big.md", std::string(300000, 'x'));  // more than one write of the sink
}

// Each backup the folder lists opens whole; the older ones stay until the new one is
// in place.
KillScene backup_write_scene(bool sealed) {
  KillScene s;
  s.name = sealed ? "backup write with a password" : "backup write";
  const std::string ext = sealed ? ".penrik" : ".zip";
  const std::string fresh = "penrik-backup-20260101-101010" + ext;
  s.prepare = [](const fs::path& dir) {
    make_kb(dir / "kb");
    // These two hold plain words and are no real archives, so they can be listed and counted but
    // must not be passed to opens().
    put_file(dir / "backups/penrik-backup-20250101-000000.zip", "older");
    put_file(dir / "backups/penrik-backup-20250102-000000.zip", "old");
  };
  auto write = [sealed, fresh](const fs::path& dir) {
    // With "keep" at 2 and two older backups present, the finished write has to remove one: of
    // 20250101, 20250102 and the new 20260101, the first goes.
    Json args{{"target", (dir / "backups" / fresh).string()},
              {"manifest", kManifest},
              {"kbRoot", (dir / "kb").string()},
              {"keep", 2}};
    if (sealed) args["password"] = "pässwörd";
    ok(call("backup_write", args));
  };
  s.operate = write;
  auto listed = [](const fs::path& dir) {
    Outcome o = call("list_backup_files", Json{{"folder", (dir / "backups").string()}});
    EXPECT_TRUE(o.ok()) << o.message();
    EXPECT_EQ(temp_name_in(o.json().dump()), "") << o.json().dump();
    std::set<std::string> names;
    for (const auto& e : o.json()) names.insert(e["name"].get<std::string>());
    return names;
  };
  auto opens = [sealed](const fs::path& file) {
    Json args{{"path", file.string()}};
    if (sealed) args["password"] = "pässwörd";
    Outcome r = call("backup_read", args);
    ASSERT_TRUE(r.ok()) << r.message();
    EXPECT_EQ(r.json()["manifest"], kManifest);
    // Three is the number of files make_kb writes; adding one there means changing this count.
    EXPECT_EQ(r.json()["kbFiles"], 3);
  };
  s.after_kill = [listed, opens, fresh](const fs::path& dir) {
    const auto names = listed(dir);
    // Once the new backup is listed it must open, and the newer old one must still be there. The
    // oldest is not checked, as the kill may fall on either side of its removal. While the new one
    // is absent, both old ones must remain.
    if (names.count(fresh)) {
      opens(dir / "backups" / fresh);
      EXPECT_TRUE(names.count("penrik-backup-20250102-000000.zip"));
    } else {
      EXPECT_EQ(names, (std::set<std::string>{"penrik-backup-20250101-000000.zip",
                                              "penrik-backup-20250102-000000.zip"}));
    }
    no_temp_listed(dir / "backups");
  };
  s.next_run = [write, listed, opens, fresh](const fs::path& dir) {
    write(dir);
    // In the sealed scene the new backup ends in ".penrik" and the old ones in ".zip", so this
    // exact set also shows that both kinds count towards the same limit.
    EXPECT_EQ(listed(dir), (std::set<std::string>{"penrik-backup-20250102-000000.zip", fresh}));
    opens(dir / "backups" / fresh);
    // The next backup removes what the cut-off one left.
    for (const auto& e : fs::directory_iterator(dir / "backups")) {
      EXPECT_FALSE(e.path().filename().string().ends_with(".part")) << e.path();
    }
  };
  return s;
}

// A restore cut short leaves the chosen folder as it was, so the same restore can
// simply run again.
KillScene restore_scene(bool older_zip) {
  KillScene s;
  s.name = older_zip ? "older Knowledge Base copy restore" : "backup restore";
  s.prepare = [older_zip](const fs::path& dir) {
    make_kb(dir / "kb");
    fs::create_directories(dir / "backups");
    if (older_zip) {
      ok(call("kb_backup_zip", Json{{"root", (dir / "kb").string()},
                                    {"backupFolder", (dir / "backups").string()},
                                    {"filename", "penrik-kb-backup-2026-01-01.zip"},
                                    {"keep", 3}}));
    } else {
      ok(call("backup_write", Json{{"target", (dir / "backups/b.penrik").string()},
                                   {"manifest", kManifest},
                                   {"kbRoot", (dir / "kb").string()},
                                   {"password", "pw"}}));
    }
    fs::create_directories(dir / "place/out");  // the empty folder the user chose
  };
  auto restore = [older_zip](const fs::path& dir) {
    if (older_zip) {
      ok(call("kb_restore_zip", Json{{"zipPath", (dir / "backups/penrik-kb-backup-2026-01-01.zip").string()},
                                     {"targetFolder", (dir / "place/out").string()}}));
    } else {
      ok(call("backup_restore_kb", Json{{"path", (dir / "backups/b.penrik").string()},
                                        {"password", "pw"},
                                        {"target", (dir / "place/out").string()}}));
    }
  };
  s.operate = restore;
  s.after_kill = [](const fs::path& dir) {
    // There is no branch for a finished restore: at each point where the driver kills the run, the
    // chosen folder must hold no file at all, so a partly filled one fails as well.
    EXPECT_TRUE(files_below(dir / "place/out").empty());
    no_temp_listed(dir / "place");
  };
  s.next_run = [restore](const fs::path& dir) {
    restore(dir);
    // Compares paths and contents with the source folder, so a missing, extra or altered note
    // shows, Thai names and the large file included.
    EXPECT_EQ(files_below(dir / "place/out"), files_below(dir / "kb"));
    // Nothing the cut-off restore staged stays behind, hidden or not.
    std::vector<std::string> beside;
    for (const auto& e : fs::directory_iterator(dir / "place")) {
      beside.push_back(e.path().filename().string());
    }
    EXPECT_EQ(beside, std::vector<std::string>{"out"});
  };
  return s;
}

// The names are the keys that find_kill_scene looks up, and the first match wins, so each must be
// unique and match its TEST below. The autosave expects kOld, the text its prepare step writes, so
// its first save finds the disk unchanged.
std::vector<KillScene> scenes() {
  return {save_scene("save", false, Json{{"atomic", true}}),
          save_scene("Knowledge Base autosave", true, Json{{"expect", kOld}, {"device", "Laptop"}}),
          save_scene("save under the longest name", false, Json{{"atomic", true}},
                     longest_thai_name()),
          checked_save_scene(),
          session_scene(),
          token_scene(),
          file_create_scene(),
          kb_create_scene(),
          file_rename_scene(),
          picture_scene(),
          backup_write_scene(false),
          backup_write_scene(true),
          restore_scene(false),
          restore_scene(true),
          sync_run_scene(),
          mobile_trash_scene(),
          pdf_export_scene()};
}

// The defaults mean part 0 of 1, the whole scene. The sync run is split into parts 1, 2 and 0 of
// 3, so a different split has to change all of its tests together.
void run_scene(const std::string& name, long part = 0, long parts = 1) {
  const KillScene* scene = find_kill_scene(name);
  // Stops here on a misspelt name, before the pointer is dereferenced below.
  ASSERT_NE(scene, nullptr) << name;
  kill_at_every_write(*scene, part, parts);
}

}  // namespace

// The list is built on the first call and never changes afterwards, so the returned pointer stays
// valid until the program ends. Building it only stores the steps; no scene touches the disk until
// the driver runs it. An unknown name gives nullptr.
const KillScene* find_kill_scene(const std::string& name) {
  static const std::vector<KillScene> all = scenes();
  for (const auto& s : all) {
    if (s.name == name) return &s;
  }
  return nullptr;
}

TEST(KillAtEveryWrite, Save) { run_scene("save"); }
TEST(KillAtEveryWrite, SaveUnderTheLongestName) { run_scene("save under the longest name"); }
TEST(KillAtEveryWrite, KnowledgeBaseAutosave) { run_scene("Knowledge Base autosave"); }
TEST(KillAtEveryWrite, CheckedSaveWithConflictCopy) { run_scene("checked save with conflict copy"); }
TEST(KillAtEveryWrite, SessionSave) { run_scene("session save"); }
TEST(KillAtEveryWrite, SignInTokensSave) { run_scene("sign-in tokens save"); }
TEST(KillAtEveryWrite, FileCreate) { run_scene("file create"); }
TEST(KillAtEveryWrite, KnowledgeBaseNoteCreate) { run_scene("Knowledge Base note create"); }
TEST(KillAtEveryWrite, FileRename) { run_scene("file rename"); }
TEST(KillAtEveryWrite, PictureSave) { run_scene("picture save"); }
TEST(KillAtEveryWrite, BackupWrite) { run_scene("backup write"); }
TEST(KillAtEveryWrite, BackupWriteWithPassword) { run_scene("backup write with a password"); }
TEST(KillAtEveryWrite, BackupRestore) { run_scene("backup restore"); }
TEST(KillAtEveryWrite, OlderKnowledgeBaseCopyRestore) {
  run_scene("older Knowledge Base copy restore");
}
// A run has many write points, each followed by runs that must settle: three tests.
TEST(KillAtEveryWrite, SyncRunFirstThird) { run_scene("sync run", 1, 3); }
TEST(KillAtEveryWrite, SyncRunSecondThird) { run_scene("sync run", 2, 3); }
TEST(KillAtEveryWrite, SyncRunLastThird) { run_scene("sync run", 0, 3); }
TEST(KillAtEveryWrite, MobileTrash) { run_scene("mobile trash"); }
TEST(KillAtEveryWrite, PdfExport) { run_scene("PDF export"); }

}  // namespace penrik::testing
