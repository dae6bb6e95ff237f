// Readying memory ahead of a write keeps every byte that is there already, in the span
// and beside it: a posted body's buffer is readied stretch by stretch while the stretch
// before it holds what was read, and the pages at a span's edges hold the bytes next
// to it.
#include <gtest/gtest.h>

#include <string>

#include "lib/fill_ahead.h"
#include "lib/outcome.h"

namespace penrik {
namespace {

char at(std::size_t i) { return static_cast<char>(i * 131 + 17); }

template <class Buffer>
std::size_t wrong_bytes(const Buffer& b) {
  std::size_t wrong = 0;
  for (std::size_t i = 0; i < b.size(); ++i) wrong += static_cast<char>(b[i]) != at(i);
  return wrong;
}

TEST(FillAhead, KeepsTheBytesInAndBesideTheSpan) {
  constexpr std::size_t kMb = std::size_t{1} << 20;
  struct Span {
    std::size_t from, size;
  };
  // Whole, partial and unaligned spans of a 12 MB buffer, and one below the size
  // readied at all.
  const Span spans[] = {
      {0, 12 * kMb}, {1, 12 * kMb - 1}, {4095, 6 * kMb + 3}, {3 * kMb + 17, 5 * kMb}, {12 * kMb - kMb, kMb}, {100, 2 * kMb},
  };
  for (const Span& s : spans) {
    std::string text(12 * kMb, '\0');
    Bytes bytes(12 * kMb);
    for (std::size_t i = 0; i < text.size(); ++i) text[i] = at(i);
    for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<std::uint8_t>(at(i));
    fill_ahead(text.data() + s.from, s.size);
    fill_ahead(bytes.data() + s.from, s.size);
    EXPECT_EQ(wrong_bytes(text), 0u) << "text, span " << s.from << "+" << s.size;
    EXPECT_EQ(wrong_bytes(bytes), 0u) << "bytes, span " << s.from << "+" << s.size;
  }
}

}  // namespace
}  // namespace penrik
