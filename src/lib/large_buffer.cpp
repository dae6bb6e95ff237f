#include "lib/large_buffer.h"

#include <sys/mman.h>

#include <cstdint>

namespace penrik {
namespace {

constexpr std::uintptr_t kLargePage = std::uintptr_t{2} << 20;
// Below this, too little of the room is whole large pages to be worth the call.
constexpr std::size_t kLargeFrom = std::size_t{4} << 20;

}  // namespace

void reserve_large(std::string& buffer, std::size_t size) {
  if (size <= buffer.capacity()) return;
  buffer.reserve(size);
  if (buffer.capacity() < kLargeFrom) return;
  // Only whole large pages inside the room: the hint then touches no other memory.
  // It is only a hint; where large pages cannot be had, pages come as before.
  const auto at = reinterpret_cast<std::uintptr_t>(buffer.data());
  const std::uintptr_t from = (at + kLargePage - 1) & ~(kLargePage - 1);
  const std::uintptr_t to = (at + buffer.capacity()) & ~(kLargePage - 1);
  if (to > from) ::madvise(reinterpret_cast<void*>(from), to - from, MADV_HUGEPAGE);
}

}  // namespace penrik
