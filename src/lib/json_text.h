#pragma once
// Small pieces of JSON text that must come out the same everywhere: a string in the
// compact writers' escapes, and a value described the way rejection texts name it.
#include <string>
#include <string_view>

#include "lib/json.h"

namespace penrik {

// Appends a JSON string: quote and reverse solidus escaped, \b \t \n \f \r, other
// controls as \u00XX (lower-case hex), every other byte as it is.
void append_json_string(std::string& out, std::string_view text);

// "null", "boolean `true`", "integer `5`", "string \"x\"", "sequence", "map", …
std::string describe_json_value(const Json& v);

}  // namespace penrik
