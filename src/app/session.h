#pragma once
// The session file: the page's session record, stored as the page sends it in
// "session.json" in the application data folder. The native side never reads into
// the text.
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "lib/outcome.h"

namespace penrik::app {

// The folder the session lives in, for a given application data folder: the folder
// itself, or in a development build its sibling named "{name}.dev". The error text
// otherwise.
std::variant<std::filesystem::path, std::string> session_folder(
    const std::filesystem::path& app_data, bool dev_build);

// "session.json" in the session folder, which is created on the way; the error text
// otherwise.
std::variant<std::filesystem::path, std::string> session_file_path();

// The file's text, or null when there is none.
Outcome read_session();
// Replaces the file's content with the payload, atomically.
Outcome write_session(std::string_view payload);

}  // namespace penrik::app
