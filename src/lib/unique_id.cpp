/*
 * Joins a clock reading to a shared counter, so calls within the same nanosecond still differ.
 * Length can grow: counter 65536 prints as `10000`, five digits.
 */
#include "lib/unique_id.h"

#include <atomic>
#include <chrono>
#include <cstdint>

#include <fmt/format.h>

namespace penrik {

namespace {
std::atomic<std::uint64_t> g_id_counter{0};
}  // namespace

std::string new_unique_id() {
  auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(
                std::chrono::system_clock::now().time_since_epoch())
                .count();
  std::uint64_t nanos = ns > 0 ? static_cast<std::uint64_t>(ns) : 0;
  return fmt::format("{:016x}{:04x}", nanos, g_id_counter.fetch_add(1));
}

}  // namespace penrik
