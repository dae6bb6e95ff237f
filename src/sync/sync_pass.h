#pragma once
// One synchronisation of a pair: read what was recorded, look at both sides, end
// early when nothing needs the lock, else take the device lock, plan, guard against
// a mass deletion, execute and record the outcome.
#include <chrono>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "lib/error.h"
#include "sync/planner.h"
#include "sync/records.h"
#include "sync/remote.h"
#include "sync/run_options.h"

namespace penrik::sync {

inline constexpr std::string_view kGuardPrefix = "sync-guard:";

// The lock's pauses; tests shorten them.
struct LockTimings {
  std::chrono::milliseconds settle{900};
  std::chrono::milliseconds retry{6000};
  // A live run rewrites its lock line this often, so it never looks left behind.
  std::chrono::milliseconds renew{120'000};
};

struct SyncRunContext {
  std::filesystem::path base_path;
  std::string install_id;
  std::function<void(const std::string&)> diag_sink;
  std::string remote_key;
  LockTimings timings{};
};

Result<SyncReport> sync_pass(const SyncRunContext& ctx, SyncRemote& local, SyncRemote& remote,
                             const std::string& conflict_tag, const SyncRunOptions& options);

// A listing keyed by path; of two copies of one path the newer (the later one on a
// tie) is kept, with a warning.
SideMap build_side_map(const std::vector<RemoteFile>& files, std::string_view side,
                       std::vector<std::string>& warnings);
Base merge_states(const SideMap& local, const SideMap& remote, const Base& base);

// The mass-delete guard: whether a side loses at least 3 files and at least half.
bool guard_trips(const DeleteGuard& g);

// "{label} was not found: {folder}. ..." when the folder is missing while the pair
// has recorded state; nothing otherwise.
std::optional<std::string> check_root_present(std::string_view local_root,
                                              std::string_view remote_key,
                                              const std::string& folder, std::string_view label);

// The first four entries joined with ", ".
std::string first_four(const std::vector<std::string>& names);

}  // namespace penrik::sync
