#pragma once
// Spreads independent per-file work over every core.
#include <cstddef>
#include <functional>

namespace penrik::kb {

// Calls `fn(i)` for every i below `count` on the calling thread and the shared
// workers, and returns when all calls are done. The first exception is rethrown here.
void for_each_index(std::size_t count, const std::function<void(std::size_t)>& fn);

}  // namespace penrik::kb
