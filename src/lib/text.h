#pragma once
// Unicode text helpers shared by every room. Lengths and positions are size_t
// throughout, so texts of any size are handled.
#include <cstddef>
#include <string>
#include <string_view>

namespace penrik::text {

// --- UTF-8 (utf8.cpp) ----------------------------------------------------------------

// Whether the bytes are valid UTF-8; vector instructions where the machine has them.
bool is_valid_utf8(std::string_view bytes);
// The same without vector instructions (what machines without AVX2 use).
bool is_valid_utf8_portable(std::string_view bytes);

// Replaces every byte sequence that is not valid UTF-8 with U+FFFD.
std::string to_valid_utf8(std::string_view bytes);

// Removes White_Space characters from both ends (or one end).
std::string_view trim(std::string_view s);
std::string_view trim_start(std::string_view s);
std::string_view trim_end(std::string_view s);

// The first `max_chars` Unicode scalar values of valid UTF-8 text.
std::string_view first_chars(std::string_view s, std::size_t max_chars);

// Whether a character starts at byte `i` of UTF-8 text: the byte is not a
// continuation byte, or `i` is the start or past the end.
inline bool is_char_boundary(std::string_view s, std::size_t i) {
  return i == 0 || i >= s.size() || (static_cast<unsigned char>(s[i]) & 0xC0) != 0x80;
}

// The longest start of `s` of at most `max_bytes` bytes that ends on a character
// boundary.
std::string_view cut_at_char_boundary(std::string_view s, std::size_t max_bytes);

// --- case (lower.cpp) ----------------------------------------------------------------

// Full Unicode lower-casing, exactly as the page's toLowerCase (ICU root rules, the
// context-dependent final sigma included): "İ" becomes "i̇". Appends the lower-case
// form of `utf8` (valid UTF-8) to `out`.
void append_lower(std::string_view utf8, std::string& out);
// The same for any bytes: invalid UTF-8 is replaced first.
std::string to_lower(std::string_view bytes);

// Only the letters A to Z lower-cased (names, extensions, schemes).
std::string ascii_lower(std::string_view s);

}  // namespace penrik::text
