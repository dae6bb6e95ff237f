#pragma once
// What the starter of a sync run decides for it.
#include <cstdint>
#include <functional>
#include <string>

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

}  // namespace penrik::sync
