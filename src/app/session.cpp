#include "app/session.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "app/bodies.h"
#include "config/app_config.h"
#include "lib/app_paths.h"
#include "lib/file_helpers.h"
#include "lib/file_read.h"
#include "lib/os_error.h"
#include "lib/text.h"

namespace penrik::app {

std::variant<std::filesystem::path, std::string> session_folder(
    const std::filesystem::path& app_data, bool dev_build) {
  if (!dev_build) return app_data;
  // A development build keeps a session of its own beside the installed one.
  std::filesystem::path trimmed = app_data;
  while (trimmed.has_relative_path() && trimmed.filename().empty()) trimmed = trimmed.parent_path();
  if (!trimmed.has_relative_path()) return std::string("app data dir has no parent");
  std::string name = trimmed.filename().string();
  if (name.empty() || name == "." || name == ".." || !text::is_valid_utf8(name)) {
    name = std::string(config::kIdentifier);
  }
  return trimmed.parent_path() / (name + ".dev");
}

std::variant<std::filesystem::path, std::string> session_file_path() {
  auto app_data = paths::app_data_dir();
  if (!app_data) {
    return std::string(
        "the application data folder is unknown: neither XDG_DATA_HOME nor HOME is an absolute "
        "path");
  }
  auto folder = session_folder(*app_data, paths::is_dev_build());
  if (auto* error = std::get_if<std::string>(&folder)) return *error;
  const auto& dir = std::get<std::filesystem::path>(folder);
  std::error_code ec;
  std::filesystem::create_directories(dir, ec);
  if (ec) return os_error_text(ec.value());
  return dir / "session.json";
}

Outcome read_session() {
  auto where = session_file_path();
  if (auto* error = std::get_if<std::string>(&where)) return Outcome::error(*error);
  const std::string path = std::get<std::filesystem::path>(where).string();
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return Outcome::value(nullptr);
  auto content = read_text(path);
  if (!content) return content.error();
  return Outcome::value(std::move(*content));
}

Outcome write_session(std::string_view payload) {
  auto where = session_file_path();
  if (auto* error = std::get_if<std::string>(&where)) return Outcome::error(*error);
  // Through a temporary file and a rename: a crash or a full disk mid-write leaves the
  // previous session whole instead of a torn one.
  if (auto written = write_file_atomic(std::get<std::filesystem::path>(where), payload); !written) {
    return written.error();
  }
  return Outcome::value(nullptr);
}

Outcome load_session(const Args&, CommandContext&) {
  return read_session();
}

// Runs on the serial worker: saves never overlap, keep their order, and the fsync of
// a large session never holds up the window. The record comes as the text "payload",
// or as the call's raw bytes (its UTF-8 text in one buffer, as the page sends it).
Outcome save_session(const Args& a, CommandContext&) {
  if (!a.has_bytes()) return write_session(a.text("payload"));
  const auto bytes = a.bytes();
  const std::string_view payload(reinterpret_cast<const char*>(bytes.data()), bytes.size());
  // A record that is not text would be refused when read back, losing every tab.
  if (!text::is_valid_utf8(payload)) return Outcome::error("The session record is not UTF-8 text");
  return write_session(payload);
}

}  // namespace penrik::app
