#pragma once
// Where the program keeps its files, and whether it runs as a development build.
#include <filesystem>
#include <optional>
#include <string_view>

namespace penrik::paths {

std::optional<std::filesystem::path> current_exe();

// A development build is one run from a build folder: the lower-cased path, with
// backslashes as slashes, holds "/target/release/" or "/target/debug/".
bool is_dev_build_path(std::string_view exe_path);
bool is_dev_build();  // asked afresh each time

// The per-user data folder ($XDG_DATA_HOME, else ~/.local/share); it serves as both
// the roaming and the local application data folder.
std::optional<std::filesystem::path> user_data_root();

// The application data folder: the data root joined with the identifier.
std::optional<std::filesystem::path> app_data_dir();

// The application cache folder: $XDG_CACHE_HOME (else ~/.cache) joined with the
// identifier; its existence is not checked.
std::optional<std::filesystem::path> app_cache_dir();

// A development build points the web view's profile at a folder of its own, unless
// WEBVIEW2_USER_DATA_FOLDER is already set. Call before any web view exists.
void apply_dev_webview_folder();

// Where the web view keeps its profile: WEBVIEW2_USER_DATA_FOLDER when set, else
// "EBWebView" in the application data folder.
std::optional<std::filesystem::path> webview_profile_dir();

}  // namespace penrik::paths
