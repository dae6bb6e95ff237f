#pragma once
// Start-up marks for the start-up benchmark: with PENRIK_TRACE_READY set, each mark
// prints "penrik: at NAME NS", NS being the monotonic clock in nanoseconds, the clock
// the benchmark reads when it starts the process. Without it, a mark does nothing.

namespace penrik::platform {

void start_mark(const char* name);

}  // namespace penrik::platform
