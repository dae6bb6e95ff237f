#pragma once
// What the starter of a sync run decides for it.
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace penrik::sync {

class StateStore;

// Whether the page holds a path (a note with unsaved text). Called from several
// threads at once, and while LocalWriteLock is held.
using HoldPredicate = std::function<bool(const std::string&)>;

struct SyncRunOptions {
  StateStore* journal_store = nullptr;  // none: the pair's journal file
  HoldPredicate hold_predicate;         // none: nothing is held
  std::uint64_t parallel = 3;
  bool allow_mass_delete = false;
  bool restore = false;

  bool held(const std::string& path) const { return hold_predicate && hold_predicate(path); }
};

// What the page asks of one run, whichever remote it goes to (read by
// read_sync_run_request; the remote's own argument is the caller's).
struct SyncRunRequest {
  std::string module;
  std::string local_root;
  std::string device;
  std::vector<std::string> hold;  // paths the page holds for this run only
  std::optional<std::uint64_t> parallel;
  bool allow_mass_delete = false;
  bool restore = false;
};

}  // namespace penrik::sync
