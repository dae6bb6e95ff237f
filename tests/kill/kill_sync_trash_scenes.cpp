// The kill scenes of a folder sync run and of the phone layout's trash: a run killed
// at any write (either side, the lock, the journal, the base, the diagnostic log)
// loses nothing and later runs converge; trashing and restoring killed at any write
// leaves every note in its folder or listed in the trash.
#include <gtest/gtest.h>

#include <chrono>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "kill/kill_driver.h"
#include "lib/file_helpers.h"
#include "mobile/trash.h"
#include "mobile/trash_index.h"
#include "support/dispatch.h"
#include "support/files_scratch.h"
#include "support/sync_data_home.h"
#include "support/sync_spawn.h"
#include "support/sync_tree.h"
#include "sync/device_lock.h"
#include "sync/diag_log.h"
#include "sync/folder_remote.h"
#include "sync/json_text.h"
#include "sync/state_files.h"
#include "sync/sync_pass.h"

namespace penrik::testing {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

// --- a folder sync run --------------------------------------------------------------

Result<sync::SyncReport> one_run(const fs::path& kb, const fs::path& hub) {
  sync::FolderRemote local(kb), remote(hub);
  auto base_path = sync::pair_base_path(kb.string(), hub.string());
  if (!base_path) return base_path.error();
  sync::SyncRunContext ctx{*base_path, sync::load_install_id(),
                           [](const std::string& line) { sync::append_diag_line(line); },
                           hub.string(), sync::LockTimings{1ms, 1ms, 60s}};
  return sync::sync_pass(ctx, local, remote, "Laptop 7", {});
}

bool nothing_done(const sync::SyncReport& r) {
  return r.uploaded + r.downloaded + r.deleted_local + r.deleted_remote + r.conflicts +
             r.deferred ==
         0;
}

// A recorded pair, then edits on both sides: a conflict, deletions both ways, new notes
// with Thai names, blanks, case-only twins and a subfolder.
void make_scenario(const fs::path& dir) {
  const fs::path kb = dir / "kb", hub = dir / "hub";
  for (const char* n : {"keep.md", "edit_local.md", "edit_remote.md", "conflict.md", "del_local.md",
                        "del_remote.md", "sub/inner.md"}) {
    put_file(kb / n, std::string("base ") + n);
    put_file(hub / n, std::string("base ") + n);
  }
  auto first = one_run(kb, hub);
  ASSERT_TRUE(first.ok()) << first.error().message;
  put_file(kb / "edit_local.md", "local edit");
  put_file(kb / "conflict.md", "local side");
  fs::remove(kb / "del_local.md");
  put_file(kb / "บันทึก ใหม่.md", "thai note");
  put_file(kb / "Twin.md", "upper twin");
  put_file(kb / "sub/new note.md", "new in sub");
  put_file(hub / "edit_remote.md", "remote edit");
  put_file(hub / "conflict.md", "remote side");
  fs::remove(hub / "del_remote.md");
  put_file(hub / "twin.md", "lower twin");
  put_file(hub / "sub/deep/x.md", "deep x");
}

const std::vector<std::string> kMustSurvive = {
    "base keep.md", "local edit", "remote edit", "local side", "remote side",      "thai note",
    "upper twin",   "lower twin", "new in sub",  "deep x",     "base sub/inner.md"};

// Later runs settle, a second installation takes the same notes, and rclone, which
// compares names, sizes and MD5s on its own, finds the three trees equal.
void runs_converge(const fs::path& dir) {
  const fs::path kb = dir / "kb", hub = dir / "hub";
  bool settled = false;
  for (int i = 0; i < 5 && !settled; ++i) {
    auto r = one_run(kb, hub);
    ASSERT_TRUE(r.ok()) << r.error().message;
    settled = nothing_done(*r);
  }
  EXPECT_TRUE(settled);
  // A lock left by the killed run keeps other installations out until it is stale
  // (a run with nothing to do writes nothing in the hub); let that time pass.
  if (auto rec = sync::parse_lock_line(get_file(hub / ".penrik-sync.lock"))) {
    put_file(hub / ".penrik-sync.lock",
             sync::make_lock_line(rec->run_id, rec->ts - sync::kLockFreshMs, rec->device,
                                  rec->install_id));
  }
  DataHome other(dir / "data2");
  auto second = one_run(dir / "kb2", hub);
  ASSERT_TRUE(second.ok()) << second.error().message;
  for (const fs::path& side : {hub, dir / "kb2"}) {
    auto check = run_program({"rclone", "check", kb.string(), side.string(), "--exclude", ".*",
                              "--exclude", ".*/**", "--exclude", "*.part", "--config", "/dev/null",
                              "-q"});
    EXPECT_EQ(check.status, 0) << "rclone check " << kb << " " << side;
  }
  auto local = synced_tree(kb);
  EXPECT_EQ(local, synced_tree(hub));
  EXPECT_EQ(local, synced_tree(dir / "kb2"));
  std::multiset<std::string> contents;
  for (const auto& [path, text] : local) contents.insert(text);
  for (const auto& want : kMustSurvive) EXPECT_GT(contents.count(want), 0u) << want;
  EXPECT_EQ(local.count("del_local.md") + local.count("del_remote.md"), 0u);
}

// --- the phone layout's trash -------------------------------------------------------

const std::vector<std::string> kNotes = {"one", "two ๒", "three"};

Outcome call(std::string_view name, Json args) {
  CommandHarness h;
  return h.call(name, std::move(args));
}

// Every note's text, in the folder or named by the trash listing; each exactly once.
std::multiset<std::string> visible_notes(const fs::path& root) {
  std::multiset<std::string> out;
  for (const auto& e : fs::directory_iterator(root)) {
    if (e.is_regular_file() && !is_atomic_temp_name(e.path().filename().string())) {
      out.insert(get_file(e.path()));
    }
  }
  Outcome listed = call("mobile_list_trash", Json{{"root", root.string()}});
  EXPECT_TRUE(listed.ok()) << listed.message();
  for (const auto& item : listed.json()) {
    out.insert(get_file(root / ".trash" / item["trashedName"].get<std::string>()));
  }
  return out;
}

}  // namespace

KillScene sync_run_scene() {
  KillScene s;
  s.name = "sync run";
  s.prepare = make_scenario;
  s.operate = [](const fs::path& dir) {
    auto r = one_run(dir / "kb", dir / "hub");
    ASSERT_TRUE(r.ok()) << r.error().message;
  };
  s.after_kill = [](const fs::path& dir) {
    for (const fs::path& side : {dir / "kb", dir / "hub"}) {
      Outcome tree = call("vault_list_files", Json{{"path", side.string()}});
      ASSERT_TRUE(tree.ok()) << tree.message();
      EXPECT_EQ(temp_name_in(tree.json().dump()), "") << tree.json().dump();
    }
  };
  s.next_run = runs_converge;
  return s;
}

// Trashes two notes and restores one trashed before.
KillScene mobile_trash_scene() {
  KillScene s;
  s.name = "mobile trash";
  s.prepare = [](const fs::path& dir) {
    for (std::size_t i = 0; i < kNotes.size(); ++i) {
      put_file(dir / "root" / ("note " + std::to_string(i) + ".md"), kNotes[i]);
    }
    auto trashed = mobile::trash_item((dir / "root").string(), (dir / "root/note 2.md").string());
    ASSERT_TRUE(trashed.ok());
    put_file(dir / "trashed-name", *trashed);
  };
  s.operate = [](const fs::path& dir) {
    const std::string root = (dir / "root").string();
    for (const char* n : {"note 0.md", "note 1.md"}) {
      Outcome o = call("mobile_trash", Json{{"root", root}, {"path", (dir / "root" / n).string()}});
      ASSERT_TRUE(o.ok()) << o.message();
    }
    Outcome back = call("mobile_restore_trash",
                        Json{{"root", root}, {"trashedName", get_file(dir / "trashed-name")}});
    ASSERT_TRUE(back.ok()) << back.message();
  };
  s.after_kill = [](const fs::path& dir) {
    EXPECT_EQ(visible_notes(dir / "root"),
              std::multiset<std::string>(kNotes.begin(), kNotes.end()));
    const std::string index = get_file(dir / "root/.trash/index.json");
    ASSERT_TRUE(sync::parse_json_strict(index).has_value()) << index;
    EXPECT_EQ(mobile::write_trash_items(mobile::read_trash_items(index)), index);
    Outcome listed = call("mobile_list_dir", Json{{"dir", (dir / "root").string()}});
    ASSERT_TRUE(listed.ok()) << listed.message();
    EXPECT_EQ(temp_name_in(listed.json().dump()), "") << listed.json().dump();
  };
  s.next_run = [](const fs::path& dir) {
    // The next start: whatever is in the folder goes to the trash, and everything the
    // trash lists comes back.
    const std::string root = (dir / "root").string();
    for (const auto& e : fs::directory_iterator(dir / "root")) {
      if (!e.is_regular_file() || is_atomic_temp_name(e.path().filename().string())) continue;
      Outcome o = call("mobile_trash", Json{{"root", root}, {"path", e.path().string()}});
      ASSERT_TRUE(o.ok()) << o.message();
    }
    const Outcome trashed = call("mobile_list_trash", Json{{"root", root}});
    for (const auto& item : trashed.json()) {
      Outcome o = call("mobile_restore_trash", Json{{"root", root}, {"trashedName", item["trashedName"]}});
      ASSERT_TRUE(o.ok()) << o.message();
    }
    EXPECT_TRUE(call("mobile_list_trash", Json{{"root", root}}).json().empty());
    EXPECT_EQ(visible_notes(dir / "root"),
              std::multiset<std::string>(kNotes.begin(), kNotes.end()));
  };
  return s;
}

}  // namespace penrik::testing
