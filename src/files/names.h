#pragma once
// Safe file names for pictures and bytes the page stores.
#include <string>
#include <string_view>

namespace penrik::files {

// Every character that is not an ASCII letter, digit, "_" or "-" becomes one "-".
std::string slug_file_name(std::string_view text);

// An extension text split at ".", each piece slugged and stripped of outer "-",
// empty pieces dropped, joined again with ".".
std::string slug_name_parts(std::string_view ext);

}  // namespace penrik::files
