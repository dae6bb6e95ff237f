#pragma once
// The compact JSON writer for large values. Its text is byte for byte what
// `Json::dump(-1, ' ', false, Json::error_handler_t::replace)` gives, written straight
// into the caller's buffer: strings are copied a run at a time between the few bytes
// that need an escape, and only text that is not UTF-8 (or a floating-point number)
// goes through the library's own writer.
#include <string>

#include "lib/json.h"

namespace penrik {

// Appends `value`'s compact JSON text to `out`.
void write_json(std::string& out, const Json& value);

}  // namespace penrik
