#pragma once
// Reading JSON text into a Json value: the same value the library's parser gives
// (Json::parse(text, nullptr, false)), a discarded one when the text is not JSON, but
// several times faster on long strings, which the library reads a byte at a time.
#include <string_view>

#include "lib/json.h"

namespace penrik {

Json read_json(std::string_view text);

}  // namespace penrik
