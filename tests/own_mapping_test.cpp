// Call bytes: a large buffer is a mapping of its own, outside the C library's heap, and
// keeps its bytes as it grows past that size or shrinks below it.
#include <gtest/gtest.h>
#include <malloc.h>

#include <algorithm>

#include "lib/outcome.h"

namespace penrik {
namespace {

std::uint8_t at(std::size_t i) { return static_cast<std::uint8_t>(i * 31 + 7); }

TEST(OwnMapping, BytesSurviveGrowingAndShrinkingAcrossTheMappingSize) {
  constexpr std::size_t kBig = kOwnMappingBytes;
  struct Step {
    std::size_t from, to;
  };
  const Step steps[] = {
      {10, kBig - 1}, {kBig - 1, kBig}, {100, 3 * kBig + 7}, {3 * kBig + 7, 5}, {2 * kBig, kBig + 1}, {0, kBig},
  };
  for (const Step& s : steps) {
    Bytes b(s.from);
    for (std::size_t i = 0; i < b.size(); ++i) b[i] = at(i);
    b.resize(s.to);
    b.shrink_to_fit();
    ASSERT_EQ(b.size(), s.to);
    const std::size_t kept = std::min(s.from, s.to);
    std::size_t wrong = 0;
    for (std::size_t i = 0; i < s.to; ++i) wrong += b[i] != (i < kept ? at(i) : 0);
    EXPECT_EQ(wrong, 0u) << s.from << " -> " << s.to;
  }
}

// Freeing a block the library mapped raises the size from which it maps blocks; a
// large call body must never be one of its blocks.
TEST(OwnMapping, LargeBytesAreNoneOfTheLibrarysBlocks) {
  const struct mallinfo2 before = mallinfo2();
  {
    Bytes body(16 * kOwnMappingBytes, 0x5A);
    const struct mallinfo2 held = mallinfo2();
    EXPECT_EQ(held.hblkhd, before.hblkhd);
    EXPECT_LT(held.uordblks, before.uordblks + kOwnMappingBytes);
    EXPECT_EQ(body[body.size() - 1], 0x5A);
  }
  EXPECT_EQ(mallinfo2().hblkhd, before.hblkhd);
}

}  // namespace
}  // namespace penrik
