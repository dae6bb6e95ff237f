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

// Whether a note's bytes hold the plan marker and are valid UTF-8 throughout.
bool holds_plan_marker(std::string_view bytes);

}  // namespace penrik::mobile
