/*
 * Prints a named monotonic timestamp to standard output when tracing is enabled.
 */
#include "platform/gtk/headless/start_marks.h"

#include <cstdio>
#include <cstdlib>
#include <ctime>

namespace penrik::platform {

void start_mark(const char* name) {
  // Read once, at the first mark; later changes to the environment have no effect.
  static const bool enabled = std::getenv("PENRIK_TRACE_READY") != nullptr;
  if (!enabled) return;
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  std::printf("penrik: at %s %lld\n", name,
              static_cast<long long>(now.tv_sec) * 1000000000LL + now.tv_nsec);
  std::fflush(stdout);
}

}  // namespace penrik::platform
