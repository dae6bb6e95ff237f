/*
 * Works out per-user folders from environment variables and the running executable's link, without
 * creating or checking any folder. A base variable counts only when it starts with a slash;
 * otherwise HOME is tried by the same rule, and with neither the answer is empty, which the
 * functions built on top pass on. The development set-up writes WEBVIEW2_USER_DATA_FOLDER into the
 * process environment and the profile lookup reads it back, so the set-up has to run first.
 */
#include "lib/app_paths.h"

#include <unistd.h>

#include <cstdlib>
#include <string>

#include "config/app_config.h"
#include "lib/text.h"

namespace penrik::paths {

std::optional<std::filesystem::path> current_exe() {
  std::error_code ec;
  auto p = std::filesystem::read_symlink("/proc/self/exe", ec);
  if (ec) return std::nullopt;
  return p;
}

bool is_dev_build_path(std::string_view exe_path) {
  std::string s = text::to_lower(exe_path);
  for (auto& ch : s) {
    if (ch == '\\') ch = '/';
  }
  // The closing slash matters: "/src/target/debug/app" matches, "/src/target/debug-old/app" does
  // not.
  return s.find("/target/release/") != std::string::npos ||
         s.find("/target/debug/") != std::string::npos;
}

bool is_dev_build() {
  auto exe = current_exe();
  return exe && is_dev_build_path(exe->string());
}

std::optional<std::filesystem::path> user_data_root() {
  const char* xdg = std::getenv("XDG_DATA_HOME");
  if (xdg != nullptr && xdg[0] == '/') return std::filesystem::path(xdg);
  const char* home = std::getenv("HOME");
  if (home != nullptr && home[0] == '/') return std::filesystem::path(home) / ".local" / "share";
  return std::nullopt;
}

std::optional<std::filesystem::path> app_data_dir() {
  auto root = user_data_root();
  if (!root) return std::nullopt;
  return *root / std::string(config::kIdentifier);
}

std::optional<std::filesystem::path> app_cache_dir() {
  std::filesystem::path root;
  if (const char* xdg = std::getenv("XDG_CACHE_HOME"); xdg != nullptr && xdg[0] == '/') {
    root = xdg;
  } else if (const char* home = std::getenv("HOME"); home != nullptr && home[0] == '/') {
    root = std::filesystem::path(home) / ".cache";
  } else {
    return std::nullopt;
  }
  return root / std::string(config::kIdentifier);
}

// This changes the process environment, which no other thread may be reading meanwhile, so call it
// before threads start.
void apply_dev_webview_folder() {
  if (!is_dev_build()) return;
  if (std::getenv("WEBVIEW2_USER_DATA_FOLDER") != nullptr) return;
  auto root = user_data_root();
  if (!root) return;
  auto folder = *root / (std::string(config::kIdentifier) + ".dev") / "WebView2";
  setenv("WEBVIEW2_USER_DATA_FOLDER", folder.c_str(), 0);
}

std::optional<std::filesystem::path> webview_profile_dir() {
  // An empty value counts as unset here.
  if (const char* set = std::getenv("WEBVIEW2_USER_DATA_FOLDER"); set != nullptr && *set) {
    return std::filesystem::path(set);
  }
  auto dir = app_data_dir();
  if (!dir) return std::nullopt;
  return *dir / "EBWebView";
}

}  // namespace penrik::paths
