/*
 * Holds the one mutex, built thread-safely on first use.
 */
#include "files/local_write_lock.h"

namespace penrik::files {

std::mutex& LocalWriteLock::mutex() {
  static std::mutex m;
  return m;
}

}  // namespace penrik::files
