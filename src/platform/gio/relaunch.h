#pragma once
// Starting the program again (restart): the new run must own the single-instance
// channel, or it would only hand its arguments back to this run and end.
#include <functional>
#include <string>
#include <vector>

#include "lib/error.h"

namespace penrik::platform {

// Releases the channel, then starts `argv` (no shell, no inherited descriptors). If
// the new run cannot be started, the channel is taken back at once, so this run
// still receives later starts.
Result<void> relaunch(const std::vector<std::string>& argv, const std::function<void()>& release,
                      const std::function<void()>& reclaim);

}  // namespace penrik::platform
