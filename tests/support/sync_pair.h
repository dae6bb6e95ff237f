/*
 * list() takes a snapshot of both folders into a Run and plans against base, the state left by the
 * previous run. execute() carries that Run out and replaces base, so successive runs build on each
 * other. A change made between the two steps is on disk but not in the snapshot, which is how
 * tests create races.
 */
#pragma once
// A Knowledge Base folder and a hub folder in a scratch folder, with the recorded
// state a run carries between runs, and one run split in its steps: list both
// sides, plan, execute, record. Tests may act between the steps.
#include <filesystem>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/files_scratch.h"
#include "sync/executor.h"
#include "sync/folder_remote.h"
#include "sync/planner.h"

namespace penrik::testing {

inline sync::SideMap side_map(const sync::Listing& listing) {
  sync::SideMap out;
  for (const auto& f : listing.files) out[f.path] = f;
  return out;
}

class SyncPair {
 public:
  // The order of these members matters: the paths come from dir and the two sides from the paths.
  // Destruction runs backwards, so the folder is removed last.
  ScratchDir dir;
  std::filesystem::path kb = dir / "kb";
  std::filesystem::path hub_root = dir / "hub";
  std::unique_ptr<sync::SyncRemote> local = std::make_unique<sync::FolderRemote>(kb);
  std::unique_ptr<sync::SyncRemote> hub = std::make_unique<sync::FolderRemote>(hub_root);
  sync::Base base;
  sync::SyncRunOptions options;
  std::string tag = "LAPTOP 900";

  struct Run {
    sync::SideMap local, remote;
    std::vector<sync::SyncAction> plan;
    sync::SyncReport report;
    sync::Tombstones tombstones;
    sync::History history;
  };

  // Lists both sides, reads the hub's bookkeeping files and plans.
  Run list() {
    Run run;
    auto l = local->list_files();
    auto r = hub->list_files();
    EXPECT_TRUE(l.ok() && r.ok());
    // An ASSERT cannot leave a function that returns a value, so a failed listing is recorded
    // above and an empty Run with no plan is returned.
    if (!l.ok() || !r.ok()) return run;
    run.local = side_map(*l);
    run.remote = side_map(*r);
    for (const auto* w : {&l->warnings, &r->warnings}) {
      run.report.warnings.insert(run.report.warnings.end(), w->begin(), w->end());
    }
    // A missing file and a list that cannot be parsed both leave the tombstones empty; the history
    // below is treated alike.
    if (auto t = hub->read_file_if_exists(std::string(sync::kTombstonesFile)); t.ok() && *t) {
      run.tombstones = sync::tombstones_by_path(
          sync::read_tombstone_list(**t).value_or(std::vector<sync::Tombstone>{}));
    }
    if (auto h = hub->read_file_if_exists(std::string(sync::kHistoryFile)); h.ok() && *h) {
      run.history = sync::read_history(**h).value_or(sync::History{});
    }
    run.plan = sync::plan_sync(run.local, run.remote, base, tag, &run.tombstones, &run.history);
    return run;
  }

  // Executes the plan and records the new base, as a run does.
  Result<void> execute(Run& run) {
    sync::Base new_base;
    // Files equal on both sides become the new base. Others keep their old entry, so the
    // difference is still measured from the last common state: with base h1, local h2 and remote
    // h1, h1 is carried on. A path without an old entry gets none here.
    for (const auto& [path, f] : run.local) {
      auto it = run.remote.find(path);
      if (it != run.remote.end() && it->second.hash == f.hash) {
        new_base[path] = sync::BaseEntry{f.hash, f.mtime_ms};
      } else if (base.count(path) > 0) {
        new_base[path] = base[path];
      }
    }
    // The loop above sees only local paths; this one keeps the entries of files that exist on the
    // hub alone. A path gone from both sides drops out of the base.
    for (const auto& [path, f] : run.remote) {
      if (run.local.count(path) == 0 && base.count(path) > 0) new_base[path] = base[path];
    }
    std::vector<sync::SyncAction> transfers, actions;
    for (const auto& a : run.plan) {
      // Uploads and downloads are passed apart from the other actions, each list in the plan's
      // order.
      bool transfer =
          a.kind == sync::SyncAction::Kind::Upload || a.kind == sync::SyncAction::Kind::Download;
      (transfer ? transfers : actions).push_back(a);
    }
    bool tombstones_changed = false;
    // A copy, since the executor is handed both the listing as it was and this one.
    sync::SideMap remote_after = run.remote;
    std::set<std::string> transferred;
    auto result = sync::execute_plan(sync::PlanExecution{
        actions, options, transfers, run.local, *local, *hub, run.report, tombstones_changed,
        run.tombstones, remote_after, transferred, new_base, tag, run.remote, run.history});
    // Taken over even when the result is an error, so the next run starts from whatever new_base
    // then holds.
    base = std::move(new_base);
    return result;
  }

  // One whole run.
  sync::SyncReport sync_once() {
    Run run = list();
    auto r = execute(run);
    EXPECT_TRUE(r.ok()) << (r.ok() ? "" : r.error().message);
    // Holds the warnings of both listings together with what the executor added.
    return run.report;
  }

  // These four go straight to the disk, past local and hub, like an edit made by another program.
  void put_kb(std::string_view rel, std::string_view bytes) { put_file(kb / rel, bytes); }
  void put_hub(std::string_view rel, std::string_view bytes) { put_file(hub_root / rel, bytes); }
  std::string kb_text(std::string_view rel) { return get_file(kb / rel); }
  std::string hub_text(std::string_view rel) { return get_file(hub_root / rel); }
};

}  // namespace penrik::testing
