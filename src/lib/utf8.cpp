#include <immintrin.h>
#include <unicode/uchar.h>
#include "lib/text.h"

#include <cstdint>
#include <cstring>

namespace penrik::text {

namespace {

bool valid_utf8_scalar(std::string_view bytes) {
  const auto* p = reinterpret_cast<const std::uint8_t*>(bytes.data());
  const std::size_t n = bytes.size();
  std::size_t i = 0;
  while (i < n) {
    while (i + 16 <= n) {
      std::uint64_t a, b;
      std::memcpy(&a, p + i, 8);
      std::memcpy(&b, p + i + 8, 8);
      if ((a | b) & 0x8080808080808080ULL) break;
      i += 16;
    }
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

// The lookup validator of Keiser and Lemire ("Validating UTF-8 in less than one
// instruction per byte"), 32 bytes at a time: three table lookups on the nibbles of
// each byte and the byte before it classify every error of one- and two-byte
// context; the bytes that must be third or fourth of a sequence are checked apart.
constexpr std::uint8_t kTooShort = 1 << 0;  // a lead or ASCII where a continuation belongs
constexpr std::uint8_t kTooLong = 1 << 1;   // a continuation after ASCII
constexpr std::uint8_t kOverlong3 = 1 << 2;
constexpr std::uint8_t kTooLarge = 1 << 3;
constexpr std::uint8_t kSurrogate = 1 << 4;
constexpr std::uint8_t kOverlong2 = 1 << 5;
constexpr std::uint8_t kTooLarge1000 = 1 << 6;
constexpr std::uint8_t kOverlong4 = 1 << 6;
constexpr std::uint8_t kTwoConts = 1 << 7;  // a continuation after a continuation
constexpr std::uint8_t kCarry = kTooShort | kTooLong | kTwoConts;

// One 16-entry table, repeated in both halves of a 256-bit register.
#define PENRIK_TABLE16(a, b, c, d, e, f, g, h, i, j, k, l, m, n, o, p)                           \
  _mm256_setr_epi8(a, b, c, d, e, f, g, h, i, j, k, l, m, n, o, p, a, b, c, d, e, f, g, h, i, j, \
                   k, l, m, n, o, p)

struct Avx2State {
  __m256i error;
  __m256i prev_input;
  __m256i prev_incomplete;
};

// The lookup validator of Keiser and Lemire ("Validating UTF-8 in less than one
// instruction per byte"), 32 bytes at a time: three table lookups on the nibbles of
// each byte and the byte before it classify every error within two bytes; bytes
// that must be the third or fourth of a sequence are checked apart.
__attribute__((target("avx2"))) inline void check_block(Avx2State& st, __m256i input) {
  if (_mm256_movemask_epi8(input) == 0) {
    st.error = _mm256_or_si256(st.error, st.prev_incomplete);
    st.prev_input = input;
    st.prev_incomplete = _mm256_setzero_si256();
    return;
  }
  const __m256i byte_1_high = PENRIK_TABLE16(
      kTooLong, kTooLong, kTooLong, kTooLong, kTooLong, kTooLong, kTooLong, kTooLong, kTwoConts,
      kTwoConts, kTwoConts, kTwoConts, kTooShort | kOverlong2, kTooShort,
      kTooShort | kOverlong3 | kSurrogate, kTooShort | kTooLarge | kTooLarge1000 | kOverlong4);
  const __m256i byte_1_low = PENRIK_TABLE16(
      kCarry | kOverlong3 | kOverlong2 | kOverlong4, kCarry | kOverlong2, kCarry, kCarry,
      kCarry | kTooLarge, kCarry | kTooLarge | kTooLarge1000, kCarry | kTooLarge | kTooLarge1000,
      kCarry | kTooLarge | kTooLarge1000, kCarry | kTooLarge | kTooLarge1000,
      kCarry | kTooLarge | kTooLarge1000, kCarry | kTooLarge | kTooLarge1000,
      kCarry | kTooLarge | kTooLarge1000, kCarry | kTooLarge | kTooLarge1000,
      kCarry | kTooLarge | kTooLarge1000 | kSurrogate, kCarry | kTooLarge | kTooLarge1000,
      kCarry | kTooLarge | kTooLarge1000);
  const __m256i byte_2_high = PENRIK_TABLE16(
      kTooShort, kTooShort, kTooShort, kTooShort, kTooShort, kTooShort, kTooShort, kTooShort,
      kTooLong | kOverlong2 | kTwoConts | kOverlong3 | kTooLarge1000 | kOverlong4,
      kTooLong | kOverlong2 | kTwoConts | kOverlong3 | kTooLarge,
      kTooLong | kOverlong2 | kTwoConts | kSurrogate | kTooLarge,
      kTooLong | kOverlong2 | kTwoConts | kSurrogate | kTooLarge, kTooShort, kTooShort, kTooShort,
      kTooShort);
  const __m256i nibble = _mm256_set1_epi8(0x0F);
  // A block that ends in the first bytes of a sequence leaves it incomplete.
  const __m256i incomplete_max =
      _mm256_setr_epi8(-1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1,
                       -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, static_cast<char>(0xF0 - 1),
                       static_cast<char>(0xE0 - 1), static_cast<char>(0xC0 - 1));

  const __m256i shifted = _mm256_permute2x128_si256(st.prev_input, input, 0x21);
  const __m256i prev1 = _mm256_alignr_epi8(input, shifted, 16 - 1);
  const __m256i prev2 = _mm256_alignr_epi8(input, shifted, 16 - 2);
  const __m256i prev3 = _mm256_alignr_epi8(input, shifted, 16 - 3);
  const __m256i b1h =
      _mm256_shuffle_epi8(byte_1_high, _mm256_and_si256(_mm256_srli_epi16(prev1, 4), nibble));
  const __m256i b1l = _mm256_shuffle_epi8(byte_1_low, _mm256_and_si256(prev1, nibble));
  const __m256i b2h =
      _mm256_shuffle_epi8(byte_2_high, _mm256_and_si256(_mm256_srli_epi16(input, 4), nibble));
  const __m256i special = _mm256_and_si256(_mm256_and_si256(b1h, b1l), b2h);
  const __m256i third = _mm256_subs_epu8(prev2, _mm256_set1_epi8(0xE0 - 0x80));
  const __m256i fourth = _mm256_subs_epu8(prev3, _mm256_set1_epi8(0xF0 - 0x80));
  const __m256i must23 =
      _mm256_and_si256(_mm256_or_si256(third, fourth), _mm256_set1_epi8(static_cast<char>(0x80)));
  st.error = _mm256_or_si256(st.error, _mm256_xor_si256(must23, special));
  st.prev_incomplete = _mm256_subs_epu8(input, incomplete_max);
  st.prev_input = input;
}

#undef PENRIK_TABLE16

__attribute__((target("avx2"))) bool valid_utf8_avx2(std::string_view bytes) {
  Avx2State st{_mm256_setzero_si256(), _mm256_setzero_si256(), _mm256_setzero_si256()};
  const auto* p = reinterpret_cast<const std::uint8_t*>(bytes.data());
  const std::size_t n = bytes.size();
  std::size_t i = 0;
  for (; i + 32 <= n; i += 32) {
    check_block(st, _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + i)));
    // Bad notes are rare; a look every 4 KiB ends a hopeless scan early enough.
    if ((i & 4095) == 0 && !_mm256_testz_si256(st.error, st.error)) return false;
  }
  if (i < n) {
    alignas(32) std::uint8_t tail[32] = {};
    std::memcpy(tail, p + i, n - i);
    check_block(st, _mm256_load_si256(reinterpret_cast<const __m256i*>(tail)));
  }
  st.error = _mm256_or_si256(st.error, st.prev_incomplete);
  return _mm256_testz_si256(st.error, st.error) != 0;
}

bool have_avx2() {
  static const bool have = [] {
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx2") != 0;
  }();
  return have;
}

}  // namespace

bool is_valid_utf8(std::string_view bytes) {
  return have_avx2() ? valid_utf8_avx2(bytes) : valid_utf8_scalar(bytes);
}

bool is_valid_utf8_portable(std::string_view bytes) {
  return valid_utf8_scalar(bytes);
}

namespace {

constexpr char32_t kInvalid = 0xFFFFFFFF;

// Decodes the character at `i` and moves past it; an invalid sequence answers
// kInvalid and moves past its first byte only.
char32_t next_char(std::string_view s, std::size_t& i) {
  const auto* p = reinterpret_cast<const std::uint8_t*>(s.data());
  const std::size_t n = s.size();
  const std::uint8_t c = p[i];
  if (c < 0x80) {
    ++i;
    return c;
  }
  std::size_t len = c >= 0xC2 && c < 0xE0   ? 2
                    : c >= 0xE0 && c < 0xF0 ? 3
                    : c >= 0xF0 && c < 0xF5 ? 4
                                            : 0;
  if (len == 0 || i + len > n) {
    ++i;
    return kInvalid;
  }
  const std::uint8_t c1 = p[i + 1];
  if ((c == 0xE0 && c1 < 0xA0) || (c == 0xED && c1 >= 0xA0) || (c == 0xF0 && c1 < 0x90) ||
      (c == 0xF4 && c1 >= 0x90)) {
    ++i;
    return kInvalid;
  }
  char32_t v = c & (0x7F >> len);
  for (std::size_t k = 1; k < len; ++k) {
    if ((p[i + k] & 0xC0) != 0x80) {
      ++i;
      return kInvalid;
    }
    v = (v << 6) | (p[i + k] & 0x3F);
  }
  i += len;
  return v;
}

inline bool ascii_space(unsigned char c) {
  return c == ' ' || (c >= 0x09 && c <= 0x0D);
}

bool is_space(char32_t c) {
  return c != kInvalid && u_isUWhiteSpace(static_cast<UChar32>(c));
}

}  // namespace

std::string to_valid_utf8(std::string_view bytes) {
  if (is_valid_utf8(bytes)) return std::string(bytes);
  std::string out;
  out.reserve(bytes.size() + 16);
  std::size_t i = 0;
  while (i < bytes.size()) {
    const std::size_t start = i;
    if (next_char(bytes, i) == kInvalid) {
      out += "\xEF\xBF\xBD";
    } else {
      out.append(bytes.substr(start, i - start));
    }
  }
  return out;
}

std::string_view trim_start(std::string_view s) {
  std::size_t i = 0;
  while (i < s.size()) {
    const auto b = static_cast<unsigned char>(s[i]);
    if (b < 0x80) {
      if (!ascii_space(b)) break;
      ++i;
      continue;
    }
    std::size_t next = i;
    if (!is_space(next_char(s, next))) break;
    i = next;
  }
  return s.substr(i);
}

std::string_view trim_end(std::string_view s) {
  std::size_t i = s.size();
  while (i > 0) {
    const auto b = static_cast<unsigned char>(s[i - 1]);
    if (b < 0x80) {
      if (!ascii_space(b)) break;
      --i;
      continue;
    }
    // Back over at most three continuation bytes to the character's first byte.
    std::size_t start = i - 1;
    while (start > 0 && i - start < 4 && (static_cast<unsigned char>(s[start]) & 0xC0) == 0x80) {
      --start;
    }
    std::size_t end = start;
    const char32_t c = next_char(s, end);
    if (end != i || !is_space(c)) break;
    i = start;
  }
  return s.substr(0, i);
}

std::string_view trim(std::string_view s) {
  return trim_end(trim_start(s));
}

std::string_view first_chars(std::string_view s, std::size_t max_chars) {
  std::size_t count = 0;
  for (std::size_t i = 0; i < s.size(); ++i) {
    if (is_char_boundary(s, i)) {
      if (count == max_chars) return s.substr(0, i);
      ++count;
    }
  }
  return s;
}

std::string_view cut_at_char_boundary(std::string_view s, std::size_t max_bytes) {
  if (s.size() <= max_bytes) return s;
  std::size_t end = max_bytes;
  while (!is_char_boundary(s, end)) --end;
  return s.substr(0, end);
}

std::string ascii_lower(std::string_view s) {
  std::string out(s);
  for (char& ch : out) {
    if (ch >= 'A' && ch <= 'Z') ch = static_cast<char>(ch - 'A' + 'a');
  }
  return out;
}

}  // namespace penrik::text
