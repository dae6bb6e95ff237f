#pragma once
// Byte-level UTF-8 helpers for the note reader: a validator fast on ASCII and Thai,
// trimming by the Unicode White_Space property, and counting by characters.
#include <cstddef>
#include <string_view>

namespace penrik::kb {

bool valid_utf8(std::string_view bytes);
// The same without vector instructions (what machines without AVX2 use).
bool valid_utf8_portable(std::string_view bytes);

// Removes White_Space characters from both ends (or one end).
std::string_view trim(std::string_view s);
std::string_view trim_start(std::string_view s);
std::string_view trim_end(std::string_view s);

// The first `max_chars` Unicode scalar values of valid UTF-8 text.
std::string_view first_chars(std::string_view s, std::size_t max_chars);

}  // namespace penrik::kb
