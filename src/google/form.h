#pragma once
// The URL texts of OAuth: token request bodies, the sign-in address's query, and the
// query of a redirect read back.
#include <map>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace penrik::google {

using Pairs = std::vector<std::pair<std::string, std::string>>;

// An application/x-www-form-urlencoded body as the URL standard writes it: letters,
// digits and "*-._" stay, a blank becomes "+", every other byte "%XX"; pairs in the
// given order joined by "&".
std::string form_body(const Pairs& pairs);
// "name=value": the name unchanged, the value percent-encoded (letters, digits and
// "-._~" stay, every other byte "%XX" in upper case).
std::string query_pair(std::string_view name, std::string_view value);
// The query of a request target or URL: the text after the first "?" up to the next
// "?", split at "&" (empty pieces skipped), each piece at its first "="; keys stay as
// written, values have "%XX" decoded ("+" stays) unless that would not be UTF-8. A
// later key replaces an earlier one.
std::map<std::string, std::string> parse_query(std::string_view text);

}  // namespace penrik::google
