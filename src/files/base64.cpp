/*
 * Decodes base64 in two passes. The first walks the whole text for character and padding faults,
 * then the length and padding count are checked, so the second can turn groups of four into bytes
 * without testing characters again. Both use one table built at compile time, where a negative
 * entry marks a byte outside the alphabet.
 */
#include "files/base64.h"

#include <array>
#include <cstdint>

#include <fmt/format.h>

namespace penrik::files {

namespace {

constexpr std::array<std::int8_t, 256> make_table() {
  std::array<std::int8_t, 256> t{};
  // Zero can't mark a missing character, since it is the value of 'A'.
  for (auto& v : t) v = -1;
  const char* alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  for (int i = 0; i < 64; ++i)
    t[static_cast<unsigned char>(alphabet[i])] = static_cast<std::int8_t>(i);
  return t;
}
constexpr auto kTable = make_table();

std::string show(unsigned char c) {
  if (c >= 0x21 && c < 0x7F) return fmt::format("'{}'", static_cast<char>(c));
  return fmt::format("byte 0x{:02X}", c);
}

}  // namespace

std::variant<std::string, Base64Fault> base64_decode(std::string_view text) {
  const std::size_t n = text.size();
  // Padding is required, so whole groups of four; but a bad character says more
  // than a bad length, so look for one first.
  std::size_t pad = 0;
  for (std::size_t i = 0; i < n; ++i) {
    auto c = static_cast<unsigned char>(text[i]);
    if (c == '=') {
      ++pad;
      continue;
    }
    if (kTable[c] < 0)
      return Base64Fault{fmt::format("Invalid character {} at offset {}", show(c), i)};
    // Data after "=" is a fault: "QQ=A" reports offset 2, where the padding began.
    if (pad > 0) return Base64Fault{fmt::format("Invalid padding at offset {}", i - pad)};
  }
  if (n % 4 != 0) {
    // A single leftover character carries six bits, too few for a byte, so no padding could
    // complete it.
    return Base64Fault{n % 4 == 1 ? std::string("Invalid input length")
                                  : std::string("Invalid padding: missing \"=\" at the end")};
  }
  if (pad > 2) return Base64Fault{fmt::format("Invalid padding at offset {}", n - pad)};

  std::string out;
  out.reserve(n / 4 * 3);
  for (std::size_t i = 0; i < n; i += 4) {
    const bool last = i + 4 == n;
    const std::size_t group_pad = last ? pad : 0;
    std::uint32_t v = 0;
    for (std::size_t k = 0; k < 4; ++k) {
      auto c = static_cast<unsigned char>(text[i + k]);
      v = (v << 6) | (c == '=' ? 0u : static_cast<std::uint32_t>(kTable[c]));
    }
    // Bits the padding drops must be zero, or two texts would decode alike.
    if ((group_pad == 1 && (v & 0xFF) != 0) || (group_pad == 2 && (v & 0xFFFF) != 0)) {
      // Points at the last character before the padding: "QUJ=" gives v = 0x414240, whose low byte
      // 0x40 isn't zero, so 'J' at offset 2 is named, while "QUI=" decodes to "AB".
      std::size_t at = i + 3 - group_pad;
      return Base64Fault{fmt::format("Invalid last character {} at offset {}",
                                     show(static_cast<unsigned char>(text[at])), at)};
    }
    out.push_back(static_cast<char>(v >> 16));
    if (group_pad < 2) out.push_back(static_cast<char>((v >> 8) & 0xFF));
    if (group_pad < 1) out.push_back(static_cast<char>(v & 0xFF));
  }
  return out;
}

}  // namespace penrik::files
