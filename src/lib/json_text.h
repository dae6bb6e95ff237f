#pragma once
// Small pieces of JSON text that must come out the same everywhere: a string in the
// compact writers' escapes, and a value described the way rejection texts name it.
#include <cstdint>
#include <string>
#include <string_view>

#include "lib/json.h"

namespace penrik {

// Appends a JSON string: quote and reverse solidus escaped, \b \t \n \f \r, other
// controls as \u00XX (lower-case hex), every other byte as it is.
void append_json_string(std::string& out, std::string_view text);

// Whether any of eight bytes (read as one word) ends a plain stretch of a JSON string:
// a quote, a reverse solidus or a control below 0x20. Bytes from 0x80 on never do.
inline bool has_string_stop(std::uint64_t w) {
  constexpr std::uint64_t kOnes = 0x0101010101010101ULL;
  constexpr std::uint64_t kHigh = 0x8080808080808080ULL;
  auto zero_byte = [](std::uint64_t x) { return (x - kOnes) & ~x & kHigh; };
  const std::uint64_t control = (w - 0x2020202020202020ULL) & ~w & kHigh;
  return (control | zero_byte(w ^ (kOnes * '"')) | zero_byte(w ^ (kOnes * '\\'))) != 0;
}

// "null", "boolean `true`", "integer `5`", "string \"x\"", "sequence", "map", …
std::string describe_json_value(const Json& v);

}  // namespace penrik
