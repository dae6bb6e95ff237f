#pragma once
// Starting another program that runs on its own: no shell, nothing of this process's
// descriptors but the standard three, and no copy of this process's memory map, so a
// large window process does not stall while the child starts.
#include <string>
#include <vector>

#include "lib/error.h"

namespace penrik::platform {

struct SpawnOptions {
  bool search_path = false;  // a name without "/" is looked up on PATH
  bool quiet = false;        // the child's input, output and errors go to /dev/null
};

// Starts `argv` and returns once it runs (or failed to start: the error names the
// program and the system's reason). The child is reaped by the main loop when it
// ends; it keeps running if this process ends first.
Result<void> spawn_detached(const std::vector<std::string>& argv, SpawnOptions options = {});

}  // namespace penrik::platform
