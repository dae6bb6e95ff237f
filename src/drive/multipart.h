#pragma once
// The body of a file created with its content in one request: a JSON part with the
// metadata and a part with the bytes, under a boundary of the process's unique ids.
#include <string>
#include <string_view>

namespace penrik::drive {

// "penrik-" and a unique id (16 hex digits of the nanoseconds since 1970 and the
// process-wide counter as at least 4).
std::string new_boundary();

std::string multipart_body(std::string_view boundary, std::string_view metadata,
                           std::string_view bytes);

}  // namespace penrik::drive
