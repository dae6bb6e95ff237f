/*
 * Checks, trims and shortens UTF-8 text without copying it: the trimming and cutting functions
 * answer views into the caller's bytes, which must outlive them. The validator skips ASCII in
 * blocks and tests other characters by their byte patterns. Trimming decodes with ICU where a byte
 * is not ASCII, while first_chars merely counts lead bytes and so relies on valid input.
 */
#include "kb/utf8.h"

#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include <cstdint>
#include <cstring>

namespace penrik::kb {

bool valid_utf8(std::string_view bytes) {
  const auto* p = reinterpret_cast<const std::uint8_t*>(bytes.data());
  const std::size_t n = bytes.size();
  std::size_t i = 0;
  while (i < n) {
    while (i + 16 <= n) {
      std::uint64_t a, b;
      std::memcpy(&a, p + i, 8);
      std::memcpy(&b, p + i + 8, 8);
      // A set top bit in any of the 16 bytes means non-ASCII; the code below then goes character
      // by character and returns to blocks after each one.
      if ((a | b) & 0x8080808080808080ULL) break;
      i += 16;
    }
    // The block loop can stop exactly at the end, where p[i] would read past the input.
    if (i >= n) break;
    const std::uint8_t c = p[i];
    if (c < 0x80) {
      ++i;
      continue;
    }
    // Three-byte characters (Thai, most of Asia, punctuation) tested in one go: a
    // lead 1110xxxx and two continuation bytes, neither overlong nor a surrogate.
    if (i + 3 <= n) {
      const std::uint32_t w = p[i] | std::uint32_t{p[i + 1]} << 8 | std::uint32_t{p[i + 2]} << 16;
      // Thai "ก" is E0 B8 81, so w is 0x81B8E0 and the mask leaves 0x8080E0: a match.
      if ((w & 0x00C0C0F0u) == 0x008080E0u) {
        const std::uint8_t c1 = p[i + 1];
        if ((c == 0xE0 && c1 < 0xA0) || (c == 0xED && c1 >= 0xA0)) return false;
        i += 3;
        continue;
      }
    }
    if (c < 0xC2) return false;  // a continuation byte, or an overlong lead
    if (c < 0xE0) {
      if (i + 1 >= n || (p[i + 1] & 0xC0) != 0x80) return false;
      i += 2;
      continue;
    }
    if (c < 0xF0) {
      if (i + 2 >= n) return false;
      const std::uint8_t c1 = p[i + 1];
      if ((c1 & 0xC0) != 0x80 || (p[i + 2] & 0xC0) != 0x80) return false;
      if (c == 0xE0 && c1 < 0xA0) return false;   // overlong
      if (c == 0xED && c1 >= 0xA0) return false;  // a surrogate
      i += 3;
      continue;
    }
    if (c < 0xF5) {
      if (i + 3 >= n) return false;
      const std::uint8_t c1 = p[i + 1];
      if ((c1 & 0xC0) != 0x80 || (p[i + 2] & 0xC0) != 0x80 || (p[i + 3] & 0xC0) != 0x80)
        return false;
      if (c == 0xF0 && c1 < 0x90) return false;   // overlong
      if (c == 0xF4 && c1 >= 0x90) return false;  // beyond U+10FFFF
      i += 4;
      continue;
    }
    return false;
  }
  return true;
}

namespace {

inline bool ascii_space(unsigned char c) {
  return c == ' ' || (c >= 0x09 && c <= 0x0D);
}

}  // namespace

std::string_view trim_start(std::string_view s) {
  const auto* p = reinterpret_cast<const std::uint8_t*>(s.data());
  int32_t n = static_cast<int32_t>(s.size());
  int32_t i = 0;
  while (i < n) {
    if (p[i] < 0x80) {
      if (!ascii_space(p[i])) break;
      ++i;
      continue;
    }
    int32_t next = i;
    UChar32 c;
    U8_NEXT(p, next, n, c);
    // c is negative for malformed bytes, which end the trimming and stay in the result. i moves
    // only after a character proved to be white space.
    if (c < 0 || !u_isUWhiteSpace(c)) break;
    i = next;
  }
  return s.substr(static_cast<std::size_t>(i));
}

std::string_view trim_end(std::string_view s) {
  const auto* p = reinterpret_cast<const std::uint8_t*>(s.data());
  int32_t i = static_cast<int32_t>(s.size());
  while (i > 0) {
    if (p[i - 1] < 0x80) {
      if (!ascii_space(p[i - 1])) break;
      --i;
      continue;
    }
    int32_t prev = i;
    UChar32 c;
    // Steps prev back to the character's first byte: for "a" and a no-break space (61 C2 A0), it
    // goes from 3 to 1, leaving "a".
    U8_PREV(p, 0, prev, c);
    if (c < 0 || !u_isUWhiteSpace(c)) break;
    i = prev;
  }
  return s.substr(0, static_cast<std::size_t>(i));
}

std::string_view trim(std::string_view s) {
  return trim_end(trim_start(s));
}

std::string_view first_chars(std::string_view s, std::size_t max_chars) {
  std::size_t count = 0;
  for (std::size_t i = 0; i < s.size(); ++i) {
    // Each character starts at exactly one byte that is not a continuation byte.
    if ((static_cast<unsigned char>(s[i]) & 0xC0) != 0x80) {
      // Cutting at the next character's first byte never splits one: two Thai letters (6 bytes)
      // with a limit of 1 give the first 3 bytes. A limit of 0 gives an empty view.
      if (count == max_chars) return s.substr(0, i);
      ++count;
    }
  }
  return s;
}

}  // namespace penrik::kb
