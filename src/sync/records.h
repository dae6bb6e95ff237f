#pragma once
// The records the sync keeps as JSON (base, journal, tombstones, history) and the
// ones it reports to the page, with their exact written form and a strict reader
// for those it reads back. A rejected text yields nothing; callers decide what an
// unreadable file means.
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace penrik::sync {

struct BaseEntry {
  std::string hash;
  std::uint64_t mtime_ms = 0;  // "mtimeMs"
  bool operator==(const BaseEntry&) const = default;
};

struct Tombstone {
  std::string path;
  std::string hash;
  std::uint64_t ts = 0;
  std::string device;  // the removing run's conflict tag
  bool operator==(const Tombstone&) const = default;
};

struct HistoryEntry {
  std::vector<std::string> h;  // content hashes, newest first
  std::uint64_t t = 0;
  bool operator==(const HistoryEntry&) const = default;
};

struct Intent {
  bool up = false;
  std::string hash;
  bool operator==(const Intent&) const = default;
};

struct DeleteGuard {
  std::uint64_t delete_local = 0;
  std::uint64_t local_total = 0;
  std::uint64_t delete_remote = 0;
  std::uint64_t remote_total = 0;
  bool operator==(const DeleteGuard&) const = default;
};

struct SyncReport {
  std::uint64_t uploaded = 0;
  std::uint64_t downloaded = 0;
  std::uint64_t deleted_local = 0;
  std::uint64_t deleted_remote = 0;
  std::uint64_t conflicts = 0;
  std::uint64_t deferred = 0;
  std::vector<std::string> warnings;
  std::vector<std::string> conflict_files;
  std::vector<std::string> deleted_local_files;
  std::vector<std::string> deleted_remote_files;
  bool operator==(const SyncReport&) const = default;
};

struct SyncPending {
  bool recorded = false;
  std::vector<std::string> pending;
};

// Maps keyed by relative path; std::string orders by unsigned bytes, which is the
// written order.
using Base = std::map<std::string, BaseEntry>;
using Journal = std::map<std::string, std::vector<Intent>>;
using History = std::map<std::string, HistoryEntry>;
using Tombstones = std::map<std::string, Tombstone>;

// --- writers (compact, fixed order; they cannot fail) ---
std::string write_base_entry(const BaseEntry& e);
std::string write_tombstone(const Tombstone& t);
std::string write_history_entry(const HistoryEntry& e);
std::string write_intent(const Intent& i);
std::string write_delete_guard(const DeleteGuard& g);
std::string write_sync_report(const SyncReport& r);
std::string write_sync_pending(const SyncPending& p);
std::string write_base(const Base& base);
std::string write_journal(const Journal& journal);
std::string write_history(const History& history);
// The tombstones in path order, as the list of the remote's tombstones file.
std::string write_tombstone_list(const Tombstones& tombstones);
std::string write_started_event(std::string_view module);
std::string write_done_event(std::string_view module, const SyncReport& report);
std::string write_error_event(std::string_view module, std::string_view message,
                              const std::optional<DeleteGuard>& guard);

// --- strict readers ---
std::optional<Base> read_base(std::string_view text);
std::optional<Journal> read_journal(std::string_view text);
std::optional<History> read_history(std::string_view text);
// Every element as read, in file order.
std::optional<std::vector<Tombstone>> read_tombstone_list(std::string_view text);
std::optional<DeleteGuard> read_delete_guard(std::string_view text);

// The list keyed by path; a path given twice counts with its last occurrence.
Tombstones tombstones_by_path(std::vector<Tombstone> list);

}  // namespace penrik::sync
