#pragma once
// One process-wide lock that keeps writes into the user's folders from interleaving:
// a checked save holds it for its whole read-compare-copy-write, and the sync holds it
// around each of its local check-and-write steps. It guards no data of its own.
#include <mutex>

namespace penrik::files {

class LocalWriteLock {
 public:
  // Takes the lock for the life of this object.
  LocalWriteLock() : hold_(mutex()) {}
  LocalWriteLock(const LocalWriteLock&) = delete;
  LocalWriteLock& operator=(const LocalWriteLock&) = delete;

  // The one mutex, for callers that manage the hold themselves. Released by RAII
  // even when a holder throws, so a failed holder never blocks the next one.
  static std::mutex& mutex();

 private:
  std::unique_lock<std::mutex> hold_;
};

}  // namespace penrik::files
