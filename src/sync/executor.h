#pragma once
// Carries out a run's plan: transfers on a pool of workers, then deletions and
// conflicts on the run's thread, then the remote's tombstones and history. An action
// on a held path, or on a file that no longer holds what this run's listing saw (on
// either side), is deferred to a later run rather than done.
#include <cstdint>
#include <set>
#include <string>
#include <vector>

#include "sync/planner.h"
#include "sync/records.h"
#include "sync/remote.h"
#include "sync/run_options.h"

namespace penrik::sync {

inline constexpr std::string_view kTombstonesFile = ".penrik-tombstones.json";
inline constexpr std::string_view kHistoryFile = ".penrik-history.json";
inline constexpr std::uint64_t kRetentionMs = 31'536'000'000;  // 365 days
inline constexpr std::size_t kHistoryLimit = 20;
inline constexpr unsigned kMaxTransferWorkers = 8;

struct PlanExecution {
  std::vector<SyncAction> actions;  // deletions and conflicts, in plan order
  const SyncRunOptions& options;
  const std::vector<SyncAction>& transfers;  // uploads and downloads, in plan order
  const SideMap& local_listing;
  SyncRemote& local;
  SyncRemote& remote;
  SyncReport& report;  // counters and lists are added to
  bool& tombstones_changed;
  Tombstones& tombstones;
  SideMap& remote_after;  // becomes what the remote holds after the run
  std::set<std::string>& transferred;
  Base& new_base;
  const std::string& conflict_tag;
  const SideMap& remote_listing;
  History& history;
};

// Nothing on success, else the first side's error text. What was done before a
// failure stays recorded in the caller's maps and report.
Result<void> execute_plan(PlanExecution&& run);

// 1 for `parallel` 0; else the smallest of 8, `parallel` and the transfers, at least 1.
unsigned transfer_worker_count(std::uint64_t parallel, std::size_t transfers);

// True when the local file is no longer what the listing saw (gone, new or changed).
bool local_changed_since_listing(SyncRemote& local, const SideMap& local_listing,
                                 const std::string& path);

// Puts `hash` at the front of the entry (once, at most 20 kept) and stamps it;
// answers whether anything changed. A hash already first changes nothing.
bool record_history_hash(HistoryEntry& entry, const std::string& hash, std::uint64_t now_ms);

// The tombstones younger than the retention at `now_ms` (a future `ts` has age 0).
Tombstones live_tombstones(const Tombstones& tombstones, std::uint64_t now_ms);

// Drops the entries of paths gone from the remote once their `t` is a retention
// old; answers whether one was dropped.
bool expire_history(History& history, const SideMap& remote_after, std::uint64_t now_ms);

// Milliseconds since 1970 by the system clock, 0 before 1970.
std::uint64_t now_ms();

}  // namespace penrik::sync
