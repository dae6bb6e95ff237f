#pragma once
// The program's own folder for temporary files: private to the user (0700), in the
// user's runtime folder when there is one, else in the system's temporary folder.
#include <optional>
#include <string>

namespace penrik::files {

// The folder's path, created on first use; nothing (with the errno in `err`) when no
// private folder can be had.
std::optional<std::string> private_temp_dir(int& err);

}  // namespace penrik::files
