#include "lib/write_point.h"

#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>

namespace penrik {

namespace {

std::atomic<std::uint64_t> passed{0};

// Read once: the step to die at, or 0 for never.
std::uint64_t kill_at() {
  static const std::uint64_t at = [] {
    const char* v = std::getenv("PENRIK_KILL_AT_WRITE");
    if (v == nullptr || *v == '\0') return std::uint64_t{0};
    char* end = nullptr;
    const unsigned long long n = std::strtoull(v, &end, 10);
    return *end == '\0' ? static_cast<std::uint64_t>(n) : std::uint64_t{0};
  }();
  return at;
}

}  // namespace

void write_point() {
  const std::uint64_t n = ++passed;
  if (n == kill_at()) {
    ::kill(::getpid(), SIGKILL);
    ::_exit(137);  // never reached: SIGKILL cannot be caught
  }
}

std::uint64_t write_points_passed() { return passed.load(); }

}  // namespace penrik
