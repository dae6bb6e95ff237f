/*
 * Compares note texts in a single pass without building normalised copies, and renumbers conflict
 * tags, falling back to appending a number when the tag does not end in a usable one.
 */
#include "lib/conflict_text.h"

#include <optional>

#include <fmt/format.h>

namespace penrik {

bool same_text_ignoring_crlf(std::string_view a, std::string_view b) {
  std::size_t i = 0, j = 0;
  for (;;) {
    // Stepping over the CR leaves its LF to be compared, so "a\r\nb" equals "a\nb".
    if (i < a.size() && a[i] == '\r' && i + 1 < a.size() && a[i + 1] == '\n') ++i;
    if (j < b.size() && b[j] == '\r' && j + 1 < b.size() && b[j + 1] == '\n') ++j;
    if (i == a.size() || j == b.size()) return i == a.size() && j == b.size();
    if (a[i] != b[j]) return false;
    ++i;
    ++j;
  }
}

namespace {

std::optional<std::uint64_t> tag_number(std::string_view text) {
  if (!text.empty() && text[0] == '+') text.remove_prefix(1);
  if (text.empty()) return std::nullopt;
  std::uint64_t v = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    auto d = static_cast<std::uint64_t>(c - '0');
    // Tested before multiplying, as unsigned overflow would wrap silently.
    if (v > (UINT64_MAX - d) / 10) return std::nullopt;
    v = v * 10 + d;
  }
  return v;
}

}  // namespace

std::string parse_tag_number(std::string_view tag, std::uint64_t n) {
  auto blank = tag.rfind(' ');
  if (blank != std::string_view::npos) {
    if (auto number = tag_number(tag.substr(blank + 1))) {
      // The sum is taken as unsigned 128 bits so a number near the top still reads right.
      unsigned __int128 sum = static_cast<unsigned __int128>(*number) + n;
      // Digits come out lowest first, so each goes in front: "Laptop 1709" raised by 2 becomes
      // "Laptop 1711".
      std::string digits;
      do {
        digits.insert(digits.begin(), static_cast<char>('0' + static_cast<int>(sum % 10)));
        sum /= 10;
      } while (sum != 0);
      return fmt::format("{} {}", tag.substr(0, blank), digits);
    }
  }
  return fmt::format("{} {}", tag, n);
}

}  // namespace penrik
