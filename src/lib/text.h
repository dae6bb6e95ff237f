#pragma once
// Unicode text helpers shared by the subsystems.
#include <string>
#include <string_view>

namespace penrik::text {

// Replaces every byte sequence that is not valid UTF-8 with U+FFFD.
std::string to_valid_utf8(std::string_view bytes);

bool is_valid_utf8(std::string_view bytes);

// Full Unicode lower-casing (the root locale's rules, as JavaScript's toLowerCase):
// "İ" becomes "i̇", a final capital sigma "ς". Invalid UTF-8 is replaced first.
std::string to_lower(std::string_view utf8);

}  // namespace penrik::text
