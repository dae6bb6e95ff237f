#pragma once
// One level of a folder as the phone layout lists it: hidden names and files the
// editor cannot open are left out, folders and project-plan notes are marked, and
// the entries come folders first, newest first.
#include <cstddef>
#include <string>
#include <string_view>

#include "lib/error.h"
#include "lib/json.h"

namespace penrik::mobile {

// The JSON array of {name, path, isDir, isPlan, mtimeMs}. A path that names no
// folder (missing, a file, relative) answers an empty array; a folder that cannot
// be enumerated answers the system's error.
Result<Json> list_dir(const std::string& dir);

// Whether the open regular file holds the plan marker and is valid UTF-8 throughout;
// read in chunks, so a marker across a chunk edge counts. Files over the text-size
// cap, and read failures, give false. `size_hint` is the size the file had when opened.
bool holds_plan_marker(int fd, std::size_t size_hint);

}  // namespace penrik::mobile
