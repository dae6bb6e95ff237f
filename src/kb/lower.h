#pragma once
// Full Unicode lower-casing of note text, fast enough to run over every line of every
// note on each search. Gives exactly what the page's toLowerCase gives (ICU root
// rules, context-dependent final sigma included).
#include <string>
#include <string_view>

namespace penrik::kb {

// Appends the lower-case form of `utf8` (valid UTF-8) to `out`.
void append_lower(std::string_view utf8, std::string& out);

inline std::string lower(std::string_view utf8) {
  std::string out;
  append_lower(utf8, out);
  return out;
}

}  // namespace penrik::kb
