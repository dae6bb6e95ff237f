#pragma once
// Write points: every step that changes a file of the user's on disk (creating,
// filling, renaming or removing it) passes one first. They only count, unless the
// process was started with PENRIK_KILL_AT_WRITE=N: then it kills itself with SIGKILL
// just before its Nth step, so a test can prove that a crash at any step loses
// nothing.
#include <cstdint>

namespace penrik {

void write_point();

// The write points this process has passed so far.
std::uint64_t write_points_passed();

}  // namespace penrik
