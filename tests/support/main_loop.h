#pragma once
// Running the default main context in a test until something it drives has happened.
#include <glib.h>

#include <chrono>
#include <thread>

namespace penrik::testing {

// Runs the main context until `done` holds or a generous limit passes.
template <typename F>
bool pump_until(F done) {
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (!done()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    g_main_context_iteration(nullptr, FALSE);
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return true;
}

}  // namespace penrik::testing
