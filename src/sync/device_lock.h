#pragma once
// Keeps devices apart on one remote: a run writes a lock line into the remote root,
// pauses, reads the locks back and goes on only when its own line wins. A line older
// than the freshness window counts as left behind.
#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "lib/error.h"
#include "sync/remote.h"

namespace penrik::sync {

inline constexpr std::uint64_t kLockFreshMs = 300'000;
inline constexpr std::string_view kLockMessageStart = "Another device is syncing";

struct LockRecord {
  std::string run_id;  // empty for the short form
  std::string device;
  std::string install_id;  // empty for the short form
  std::uint64_t ts = 0;
  bool operator==(const LockRecord&) const = default;
};

// Reads the first line: "v2⇥runId⇥ts⇥device⇥installId", or the short form "device ts".
std::optional<LockRecord> parse_lock_line(std::string_view text);
std::string make_lock_line(std::string_view run_id, std::uint64_t ts, std::string_view device,
                           std::string_view install_id);

bool is_lock_fresh(const LockFile& lock, std::uint64_t now_ms);
// Written by this installation under another run id: an earlier run of ours.
bool is_own_install_lock(std::string_view install_id, std::string_view run_id,
                         std::string_view text);
bool lock_blocks(std::string_view install_id, std::string_view run_id, const LockFile& lock,
                 std::uint64_t now_ms);
std::vector<const LockFile*> foreign_locks(const std::vector<LockFile>& locks,
                                           std::string_view install_id, std::string_view run_id);
std::vector<const LockFile*> blocking_locks(const std::vector<LockFile>& locks,
                                            std::string_view install_id, std::string_view run_id,
                                            std::uint64_t now_ms);
// "Another device is syncing this folder ({device}). Try again in a moment."
std::string check_foreign_locks(const std::vector<const LockFile*>& locks, std::string_view run_id,
                                std::uint64_t now_ms);
// The winner among blocking locks: the smallest key, the first of equal keys.
const LockFile* lock_winner(const std::vector<const LockFile*>& blocking);

struct HeldLock {
  std::string run_id;
  std::uint64_t locks_seen = 0;
};

// One attempt. `settle` is the pause between writing and reading back.
Result<HeldLock> acquire_lock(SyncRemote& remote, const std::string& install_id,
                              const std::string& conflict_tag,
                              std::chrono::milliseconds settle = std::chrono::milliseconds(900));
// Removes the listed lock files that carry `run_id`; failures are dropped.
void release_lock(SyncRemote& remote, const std::vector<LockFile>& locks, std::string_view run_id);

}  // namespace penrik::sync
