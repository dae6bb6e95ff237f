#pragma once
// Sync runs in this process: admission (one run per remote key), holds the page
// sets on notes with unsaved text, the run's start in the background and its end event.
#include <chrono>
#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "lib/error.h"
#include "sync/records.h"
#include "sync/remote.h"
#include "sync/run_options.h"
#include "sync/sync_pass.h"

namespace penrik::platform {
class Platform;
}

namespace penrik::sync {

inline constexpr std::string_view kAlreadyRunning =
    "This sync is already running on this device, so this run was skipped.";
// Remote keys with a run in progress, compared byte for byte.
class SyncRunRegistry {
 public:
  // False when the key already has a run.
  static bool admit(const std::string& remote_key);
  static void release(const std::string& remote_key);
};

// Paths the page holds per module; replaced whole by sync_set_hold.
class HoldRegistry {
 public:
  // Takes LocalWriteLock first, so no local write of a run is half-way meanwhile.
  static void set(const std::string& module, const std::vector<std::string>& paths);
  static bool contains(const std::string& module, const std::string& path);
};

HoldPredicate hold_predicate(std::set<std::string> run_holds, std::string module);

// "{device} {seconds since 1970}", with "device" for a blank name.
std::string conflict_tag(std::string_view device, std::uint64_t seconds);

Result<SyncReport> run_sync(std::string_view local_root, const std::string& remote_key,
                            SyncRemote& local, SyncRemote& remote, const std::string& tag,
                            const SyncRunOptions& options, const LockTimings& timings = {});

// The guard's message for the page, from the guard's record.
std::string guard_message(const DeleteGuard& g);
// "sync:done" with the report, or "sync:error" with the message (and `guard` when
// the mass-delete guard stopped the run).
void emit_sync_result(platform::Platform& platform, const std::string& module,
                      const Result<SyncReport>& result);

struct FolderSyncArgs : SyncRunRequest {
  std::string remote_root;
};

// The body of a folder run's thread; always ends with exactly one end event.
void folder_sync_thread(platform::Platform& platform, FolderSyncArgs args,
                        const LockTimings& timings = {});
// Announces the run and starts it as background work, which leaving the program
// waits for.
void start_folder_sync(platform::Platform& platform, FolderSyncArgs args);

}  // namespace penrik::sync
