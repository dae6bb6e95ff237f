#include <emmintrin.h>
#include <unicode/uchar.h>
#include <unicode/ustring.h>
#include <unicode/utf8.h>
#include "lib/text.h"

#include <array>
#include <cstdint>
#include <cstring>
#include <memory>

namespace penrik::text {
namespace {

constexpr char32_t kCapitalSigma = 0x03A3;

// The lower-case form of one BMP character: `len` 0 means "unchanged"; otherwise the
// UTF-8 bytes of its lower-case form (at most three bytes in the BMP).
struct Mapping {
  std::uint8_t len;
  char bytes[3];
};

struct Tables {
  std::array<Mapping, 0x10000> bmp;
  // Whether no character with a three-byte form led by 0xE0 (U+0800 to U+0FFF: Indic
  // scripts, Thai, Lao, Tibetan) changes; such bytes then take the fast path.
  bool e0_unchanged = true;
};

// Asks ICU once per BMP character, so every later call is a table lookup. Only the
// capital sigma depends on its neighbours; it is left to `final_sigma`.
std::unique_ptr<Tables> build_tables() {
  auto tables = std::make_unique<Tables>();
  for (UChar32 c = 0; c < 0x10000; ++c) {
    Mapping& m = tables->bmp[c];
    m.len = 0;
    if (c < 0x80 || U_IS_SURROGATE(c) || c == kCapitalSigma) continue;
    UChar src[1] = {static_cast<UChar>(c)};
    UChar dst[8];
    UErrorCode err = U_ZERO_ERROR;
    int32_t n = u_strToLower(dst, 8, src, 1, "", &err);
    if (U_FAILURE(err)) continue;
    if (n == 1 && dst[0] == src[0]) continue;
    char utf8[8];
    int32_t len = 0;
    UErrorCode err8 = U_ZERO_ERROR;
    u_strToUTF8(utf8, sizeof utf8, &len, dst, n, &err8);
    if (U_FAILURE(err8) || len > 3) continue;  // no BMP character lowers to more
    m.len = static_cast<std::uint8_t>(len);
    std::memcpy(m.bytes, utf8, static_cast<std::size_t>(len));
    if (c >= 0x800 && c < 0x1000) tables->e0_unchanged = false;
  }
  return tables;
}

const Tables& tables() {
  static const auto t = build_tables();
  return *t;
}

// Unicode's Final_Sigma condition, with ICU's reading of the two properties: a
// case-ignorable character is skipped even when it is also cased.
bool cased_letter_at_side(std::string_view s, std::size_t from, bool forward) {
  const auto* p = reinterpret_cast<const std::uint8_t*>(s.data());
  const std::size_t n = s.size();
  std::size_t i = from;
  for (;;) {
    UChar32 c;
    if (forward) {
      if (i >= n) return false;
      U8_NEXT(p, i, n, c);
    } else {
      if (i == 0) return false;
      // Back over the continuation bytes to the character's first byte.
      std::size_t start = i - 1;
      while (start > 0 && i - start < 4 && (p[start] & 0xC0) == 0x80) --start;
      std::size_t end = start;
      U8_NEXT(p, end, n, c);
      if (end != i) return false;
      i = start;
    }
    if (c < 0) return false;
    if (u_hasBinaryProperty(c, UCHAR_CASE_IGNORABLE)) continue;
    return u_hasBinaryProperty(c, UCHAR_CASED);
  }
}

bool final_sigma(std::string_view s, std::size_t start, std::size_t end) {
  return cased_letter_at_side(s, start, false) && !cased_letter_at_side(s, end, true);
}

}  // namespace

void append_lower(std::string_view s, std::string& out) {
  const Tables& t = tables();
  const std::size_t n = s.size();
  const std::size_t base = out.size();
  // Room for the usual case; `ensure` grows it when lower-casing lengthens the text.
  out.resize(base + n + n / 4 + 32);
  char* dst = out.data() + base;
  const char* src = s.data();
  std::size_t i = 0;
  auto ensure = [&](std::size_t more) {
    const auto used = static_cast<std::size_t>(dst - out.data());
    if (used + more > out.size()) {
      out.resize((used + more) * 2);
      dst = out.data() + used;
    }
  };

  const __m128i before_a = _mm_set1_epi8('A' - 1);
  const __m128i after_z = _mm_set1_epi8('Z' + 1);
  const __m128i case_bit = _mm_set1_epi8(0x20);
  const __m128i lead_min = _mm_set1_epi8(static_cast<char>(0xC0));
  const __m128i lead_e0 = _mm_set1_epi8(static_cast<char>(0xE0));
  const __m128i keep_e0 = t.e0_unchanged ? _mm_set1_epi8(-1) : _mm_setzero_si128();

  while (i < n) {
    // Sixteen bytes at a time: ASCII capitals get their case bit, other ASCII and
    // continuation bytes stay; a lead byte of a character that may change ends the run.
    while (i + 16 <= n) {
      const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src + i));
      const __m128i upper = _mm_and_si128(_mm_cmpgt_epi8(v, before_a), _mm_cmplt_epi8(v, after_z));
      const __m128i lowered = _mm_or_si128(v, _mm_and_si128(upper, case_bit));
      const __m128i lead = _mm_cmpeq_epi8(_mm_max_epu8(v, lead_min), v);
      const __m128i slow =
          _mm_andnot_si128(_mm_and_si128(_mm_cmpeq_epi8(v, lead_e0), keep_e0), lead);
      const int mask = _mm_movemask_epi8(slow);
      ensure(16);
      _mm_storeu_si128(reinterpret_cast<__m128i*>(dst), lowered);
      if (mask == 0) {
        dst += 16;
        i += 16;
        continue;
      }
      const int k = __builtin_ctz(static_cast<unsigned>(mask));
      dst += k;
      i += static_cast<std::size_t>(k);
      break;
    }
    if (i >= n) break;

    // One character.
    ensure(8);
    const auto b = static_cast<std::uint8_t>(src[i]);
    if (b < 0xC0) {  // ASCII, or the tail of a character the fast run copied
      *dst++ = static_cast<char>(b >= 'A' && b <= 'Z' ? b + 32 : b);
      ++i;
      continue;
    }
    std::size_t len;
    char32_t c;
    if (b < 0xE0) {
      len = 2;
    } else if (b < 0xF0) {
      len = 3;
    } else {
      len = 4;
    }
    if (i + len > n) {  // cannot happen for valid UTF-8; copy what is left
      std::memcpy(dst, src + i, n - i);
      dst += n - i;
      break;
    }
    const auto* u = reinterpret_cast<const std::uint8_t*>(src + i);
    if (len == 2) {
      c = (u[0] & 0x1Fu) << 6 | (u[1] & 0x3Fu);
    } else if (len == 3) {
      c = (u[0] & 0x0Fu) << 12 | (u[1] & 0x3Fu) << 6 | (u[2] & 0x3Fu);
    } else {
      c = (u[0] & 0x07u) << 18 | (u[1] & 0x3Fu) << 12 | (u[2] & 0x3Fu) << 6 | (u[3] & 0x3Fu);
    }
    if (c == kCapitalSigma) {
      const char* sigma = final_sigma(s, i, i + len) ? "\xCF\x82" : "\xCF\x83";
      std::memcpy(dst, sigma, 2);
      dst += 2;
    } else if (c < 0x10000) {
      const Mapping& m = t.bmp[c];
      if (m.len == 0) {
        std::memcpy(dst, src + i, len);
        dst += len;
      } else {
        std::memcpy(dst, m.bytes, m.len);
        dst += m.len;
      }
    } else {
      // Outside the BMP lower-casing maps one character to one, without special cases.
      const UChar32 lc = u_tolower(static_cast<UChar32>(c));
      int32_t k = 0;
      U8_APPEND_UNSAFE(reinterpret_cast<std::uint8_t*>(dst), k, lc);
      dst += k;
    }
    i += len;
  }
  out.resize(static_cast<std::size_t>(dst - out.data()));
}

std::string to_lower(std::string_view bytes) {
  std::string out;
  if (is_valid_utf8(bytes)) {
    append_lower(bytes, out);
  } else {
    append_lower(to_valid_utf8(bytes), out);
  }
  return out;
}

}  // namespace penrik::text
