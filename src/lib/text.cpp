/*
 * Checks, repairs and lower-cases UTF-8 through ICU. Repair starts with the check, so valid input
 * is merely copied. Lower-casing starts with repair, so the text it falls back to when ICU fails
 * is valid UTF-8, only not lower-cased.
 */
#include "lib/text.h"

#include <unicode/ucasemap.h>
#include <unicode/utf8.h>

#include <memory>

namespace penrik::text {

bool is_valid_utf8(std::string_view bytes) {
  const auto* s = reinterpret_cast<const std::uint8_t*>(bytes.data());
  int32_t i = 0, n = static_cast<int32_t>(bytes.size());
  while (i < n) {
    if (s[i] < 0x80) {
      ++i;
      continue;
    }
    UChar32 c;
    U8_NEXT(s, i, n, c);
    if (c < 0) return false;
  }
  return true;
}

std::string to_valid_utf8(std::string_view bytes) {
  if (is_valid_utf8(bytes)) return std::string(bytes);
  std::string out;
  out.reserve(bytes.size() + 16);
  const auto* s = reinterpret_cast<const std::uint8_t*>(bytes.data());
  int32_t i = 0, n = static_cast<int32_t>(bytes.size());
  while (i < n) {
    int32_t start = i;
    UChar32 c;
    U8_NEXT(s, i, n, c);
    if (c < 0) {
      // U8_NEXT has already moved `i` past the ill-formed bytes, so one U+FFFD stands for them:
      // `a`, 0xFF, `b` grows from three bytes to five.
      out += "\xEF\xBF\xBD";
    } else {
      out.append(bytes.substr(start, i - start));
    }
  }
  return out;
}

std::string to_lower(std::string_view utf8) {
  std::string in = to_valid_utf8(utf8);
  bool ascii = true;
  for (unsigned char ch : in) {
    if (ch >= 0x80) {
      ascii = false;
      break;
    }
  }
  if (ascii) {
    for (auto& ch : in) {
      if (ch >= 'A' && ch <= 'Z') ch = static_cast<char>(ch - 'A' + 'a');
    }
    return in;
  }
  UErrorCode err = U_ZERO_ERROR;
  std::unique_ptr<UCaseMap, decltype(&ucasemap_close)> map(ucasemap_open("", 0, &err),
                                                           &ucasemap_close);
  if (U_FAILURE(err)) return in;
  std::string out(in.size() * 3 + 4, '\0');
  int32_t len = ucasemap_utf8ToLower(map.get(), out.data(), static_cast<int32_t>(out.size()),
                                     in.data(), static_cast<int32_t>(in.size()), &err);
  if (err == U_BUFFER_OVERFLOW_ERROR) {
    // ICU functions return at once when handed a failure code, so it must be cleared before the
    // retry. The overflowing call has set `len` to the full size needed; an exact fit without a
    // closing NUL is a warning, which U_FAILURE lets pass.
    err = U_ZERO_ERROR;
    out.resize(len);
    len = ucasemap_utf8ToLower(map.get(), out.data(), len, in.data(),
                               static_cast<int32_t>(in.size()), &err);
  }
  if (U_FAILURE(err)) return in;
  out.resize(len);
  return out;
}

}  // namespace penrik::text
