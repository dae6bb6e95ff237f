#pragma once
// Memory about to be written in full, made ready in one go. A large buffer the program
// has not written before takes a fault at each 4 KB page as it fills: a 10 MB request
// body read into fresh memory took 25-46 ms in a bare web view, 5-21 once its room was
// asked for in 2 MB pages and mapped ahead of the reading. Only advice to the system:
// where it is not taken, the buffer fills as before.
#include <sys/mman.h>

#include <cstddef>
#include <cstdint>

namespace penrik {

// Spans shorter than this are left to fill page by page.
inline constexpr std::size_t kFillAheadFrom = std::size_t{2} << 20;

// Readies the `size` bytes at `at`, all of which the caller writes next: the 2 MB
// blocks that lie wholly within them in 2 MB pages, and every whole page mapped now.
inline void fill_ahead(void* at, std::size_t size) {
  if (at == nullptr || size < kFillAheadFrom) return;
  constexpr std::uintptr_t kPage = 4096;
  constexpr std::uintptr_t kLarge = std::uintptr_t{2} << 20;
  const auto begin = reinterpret_cast<std::uintptr_t>(at);
  const std::uintptr_t end = begin + size;
  const std::uintptr_t large_begin = (begin + kLarge - 1) & ~(kLarge - 1);
  const std::uintptr_t large_end = end & ~(kLarge - 1);
  if (large_begin < large_end) {
    ::madvise(reinterpret_cast<void*>(large_begin), large_end - large_begin, MADV_HUGEPAGE);
  }
#ifdef MADV_POPULATE_WRITE
  const std::uintptr_t page_begin = (begin + kPage - 1) & ~(kPage - 1);
  const std::uintptr_t page_end = end & ~(kPage - 1);
  if (page_begin < page_end) {
    ::madvise(reinterpret_cast<void*>(page_begin), page_end - page_begin, MADV_POPULATE_WRITE);
  }
#endif
}

}  // namespace penrik
