// The note reader's text primitives agree with ICU: lower-casing (as the page's
// toLowerCase), UTF-8 validation, trimming and cutting by characters.
#include <gtest/gtest.h>

#include <sys/mman.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include <unicode/ucasemap.h>
#include <unicode/utf8.h>

#include <memory>

#include "lib/text.h"

namespace penrik::text {
namespace {

// References from ICU itself: full lower-casing through a case map, and validation
// by ICU's own decoder.
std::string icu_lower(const std::string& in) {
  UErrorCode err = U_ZERO_ERROR;
  std::unique_ptr<UCaseMap, decltype(&ucasemap_close)> map(ucasemap_open("", 0, &err),
                                                           &ucasemap_close);
  std::string out(in.size() * 3 + 4, '\0');
  int32_t len = ucasemap_utf8ToLower(map.get(), out.data(), static_cast<int32_t>(out.size()),
                                     in.data(), static_cast<int32_t>(in.size()), &err);
  out.resize(U_SUCCESS(err) ? len : 0);
  return out;
}

bool icu_valid(const std::string& bytes) {
  const auto* s = reinterpret_cast<const std::uint8_t*>(bytes.data());
  int32_t i = 0, n = static_cast<int32_t>(bytes.size());
  while (i < n) {
    UChar32 c;
    U8_NEXT(s, i, n, c);
    if (c < 0) return false;
  }
  return true;
}

std::string utf8(char32_t c) {
  std::string s;
  if (c < 0x80) {
    s += static_cast<char>(c);
  } else if (c < 0x800) {
    s += static_cast<char>(0xC0 | (c >> 6));
    s += static_cast<char>(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    s += static_cast<char>(0xE0 | (c >> 12));
    s += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    s += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    s += static_cast<char>(0xF0 | (c >> 18));
    s += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
    s += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    s += static_cast<char>(0x80 | (c & 0x3F));
  }
  return s;
}

// Every character of Unicode, each between blanks, in blocks; the fast table must
// give what ICU gives for the whole text.
TEST(Lower, AgreesWithIcuForEveryCharacter) {
  std::string block;
  for (char32_t c = 0; c <= 0x10FFFF; ++c) {
    if (c >= 0xD800 && c <= 0xDFFF) continue;
    block += utf8(c);
    block += ' ';
    if (block.size() > 60000 || c == 0x10FFFF) {
      ASSERT_EQ(to_lower(block), icu_lower(block))
          << "block ending at U+" << std::hex << static_cast<std::uint32_t>(c);
      block.clear();
    }
  }
}

// Characters side by side in random order, across the fast path's 16-byte blocks:
// ASCII capitals, Thai, Greek with its final sigma, combining and ignorable marks,
// the characters that lower-case to ASCII, and ones that change length.
TEST(Lower, AgreesWithIcuInContext) {
  const std::vector<std::string> pieces = {"A",
                                           "z",
                                           " ",
                                           ".",
                                           "'",
                                           "\n",
                                           "\r",
                                           "ก",
                                           "ุ",
                                           "ม",
                                           "Σ",
                                           "σ",
                                           "Α",
                                           "ά",
                                           "\u0345",
                                           "\u0301",
                                           "\u00AD",
                                           "\u200D",
                                           "İ",
                                           "I",
                                           "\u212A",
                                           "\u212B",
                                           "Ⱥ",
                                           "ẞ",
                                           "Ǆ",
                                           "ǅ",
                                           "Ａ",
                                           "𐐀",
                                           "😀",
                                           "ß",
                                           "\u0130\u0307",
                                           "Z",
                                           "Ω",
                                           "ΣΣ",
                                           "\u1E9E",
                                           "\u03F4",
                                           "\u1F88"};
  std::mt19937 rng(7);
  for (int round = 0; round < 4000; ++round) {
    std::string s;
    const int n = 1 + static_cast<int>(rng() % 40);
    for (int i = 0; i < n; ++i) s += pieces[rng() % pieces.size()];
    ASSERT_EQ(to_lower(s), icu_lower(s)) << s;
  }
}

TEST(Lower, AppendsAfterExistingText) {
  std::string out = "keep ";
  append_lower("ÀB ΟΔΟΣ", out);
  EXPECT_EQ(out, "keep àb οδος");
}

TEST(Utf8, ValidatorAgreesWithIcu) {
  const std::vector<std::string> invalid = {"\x80",
                                            "\xBF",
                                            "\xC0\x80",
                                            "\xC1\xBF",
                                            "\xC2",
                                            "\xC2\x41",
                                            "\xE0\x80\x80",
                                            "\xE0\x9F\xBF",
                                            "\xED\xA0\x80",
                                            "\xED\xBF\xBF",
                                            "\xE2\x82",
                                            "\xE2\x28\xA1",
                                            "\xF0\x80\x80\x80",
                                            "\xF0\x8F\xBF\xBF",
                                            "\xF4\x90\x80\x80",
                                            "\xF5\x80\x80\x80",
                                            "\xFF",
                                            "\xF0\x9F\x98",
                                            "\xE0\xB8"};
  const std::vector<std::string> valid = {"",
                                          "ascii",
                                          "\xC2\x80",
                                          "\xDF\xBF",
                                          "\xE0\xA0\x80",
                                          "\xED\x9F\xBF",
                                          "\xEE\x80\x80",
                                          "\xEF\xBF\xBF",
                                          "\xF0\x90\x80\x80",
                                          "\xF4\x8F\xBF\xBF",
                                          "การประชุม"};
  for (const auto& s : invalid) {
    for (const std::string& padded :
         {s, "0123456789abcdef" + s, s + "0123456789abcdef", "กข" + s + "คง"}) {
      EXPECT_FALSE(is_valid_utf8(padded)) << padded;
      EXPECT_FALSE(is_valid_utf8_portable(padded)) << padded;
      EXPECT_FALSE(icu_valid(padded));
    }
  }
  for (const auto& s : valid) {
    EXPECT_TRUE(is_valid_utf8(s + "x" + s)) << s;
    EXPECT_TRUE(is_valid_utf8_portable(s + "x" + s)) << s;
  }

  // Random damage to valid mixed text of a few vector blocks, judged by all three.
  const std::string line = "Plan การประชุม ΟΔΟΣ 😀 ẞ end of line\n";
  const std::string base = line + line + line + line;
  std::mt19937 rng(11);
  for (int round = 0; round < 20000; ++round) {
    std::string s = base.substr(rng() % 7);
    const int hits = 1 + static_cast<int>(rng() % 3);
    for (int i = 0; i < hits; ++i) s[rng() % s.size()] = static_cast<char>(rng() % 256);
    s.resize(rng() % (s.size() + 1));
    const bool want = icu_valid(s);
    ASSERT_EQ(is_valid_utf8(s), want) << s;
    ASSERT_EQ(is_valid_utf8_portable(s), want) << s;
  }
}

TEST(Utf8, TrimsWhiteSpaceOnly) {
  EXPECT_EQ(trim(" \t\r\n\v\f a b \xC2\xA0\xE3\x80\x80\xE2\x80\xA8"), "a b");
  EXPECT_EQ(trim("\xC2\x85x\xE1\x9A\x80"), "x");
  EXPECT_EQ(trim("\xE2\x80\x8Bx\xEF\xBB\xBF"), "\xE2\x80\x8Bx\xEF\xBB\xBF");  // ZWSP and BOM stay
  EXPECT_EQ(trim("   "), "");
  EXPECT_EQ(trim_start("  ก "), "ก ");
  EXPECT_EQ(trim_end("  ก "), "  ก");
}

TEST(Utf8, CutsAtWholeCharacters) {
  EXPECT_EQ(first_chars("กขค", 2), "กข");
  EXPECT_EQ(first_chars("a😀b", 2), "a😀");
  EXPECT_EQ(first_chars("ab", 5), "ab");
  EXPECT_EQ(first_chars("ab", 0), "");
}

// A text past 2 GiB: lengths and positions beyond what an int holds. The text is a
// private anonymous mapping whose untouched pages all read as the one zero page, so
// it costs a few pages of memory; only the pages written are real. Left out under the
// sanitizers, whose checks of 2 GiB take minutes.
TEST(Utf8, HandlesTextsPast2GiB) {
#if defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "2 GiB under the sanitizers";
#endif
  constexpr std::size_t k2GiB = std::size_t{1} << 31;
  const std::size_t size = k2GiB + (std::size_t{1} << 16);
  void* map = ::mmap(nullptr, size, PROT_READ | PROT_WRITE,
                     MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
  ASSERT_NE(map, MAP_FAILED);
  char* bytes = static_cast<char*>(map);
  const std::string_view thai = "ก";  // three bytes, the middle one at 2 GiB
  std::copy(thai.begin(), thai.end(), bytes + k2GiB - 1);
  const std::string_view text(bytes, size);

  EXPECT_TRUE(is_valid_utf8(text));
  EXPECT_TRUE(is_valid_utf8_portable(text));
  EXPECT_FALSE(is_char_boundary(text, k2GiB));
  EXPECT_EQ(cut_at_char_boundary(text, k2GiB).size(), k2GiB - 1);
  EXPECT_EQ(first_chars(text, k2GiB).size(), k2GiB + 2);  // the Thai letter is one character

  bytes[size - 1] = '\xE0';  // a sequence cut off by the end
  EXPECT_FALSE(is_valid_utf8(text));
  EXPECT_FALSE(is_valid_utf8_portable(text));
  ::munmap(map, size);
}

}  // namespace
}  // namespace penrik::text
