/*
 * Loads and saves one session file as plain text. Both directions first resolve the same path,
 * which also creates its folder, and stop with an error if that fails. A load then answers the
 * stored text, or null when no file can be found, and a save answers null. The content is checked
 * for valid UTF-8 on loading but not parsed here.
 */
#include "lib/session.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "config/app_config.h"
#include "lib/app_paths.h"
#include "lib/file_helpers.h"
#include "lib/os_error.h"
#include "lib/text.h"

namespace penrik {

// A trailing slash leaves the last component empty, so it is peeled off before the suffix goes on:
// `/data/app/` becomes `/data/app.dev`, not `/data/app/.dev`. The root has no component to rename,
// hence the error.
std::variant<std::filesystem::path, std::string> session_folder(
    const std::filesystem::path& app_data, bool dev_build) {
  if (!dev_build) return app_data;
  // A development build keeps a session of its own beside the installed one.
  std::filesystem::path trimmed = app_data;
  while (trimmed.has_relative_path() && trimmed.filename().empty()) trimmed = trimmed.parent_path();
  if (!trimmed.has_relative_path()) return std::string("app data dir has no parent");
  std::string name = trimmed.filename().string();
  // A dot entry cannot take the suffix as a name, so the configured identifier replaces it:
  // `/data/..` gives a folder inside `/data`.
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
  if (ec) return OsError{ec.value()}.text();
  return dir / "session.json";
}

Outcome load_session() {
  auto where = session_file_path();
  if (auto* error = std::get_if<std::string>(&where)) return Outcome::error(*error);
  const auto& path = std::get<std::filesystem::path>(where);
  struct stat st {};
  // Before the first save there is no file, which counts as an empty answer and not as an error.
  if (::stat(path.c_str(), &st) != 0) return Outcome::value(nullptr);

  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY);
  if (fd < 0) return Outcome::error(OsError{errno}.text());
  std::string content;
  char buf[65536];
  for (;;) {
    ssize_t n = ::read(fd, buf, sizeof buf);
    if (n > 0) {
      content.append(buf, static_cast<std::size_t>(n));
    } else if (n == 0) {
      break;
    } else if (errno != EINTR) {
      // Kept before close, which may overwrite errno. An interrupted read (EINTR) does not get
      // here; the loop reads again.
      int err = errno;
      ::close(fd);
      return Outcome::error(OsError{err}.text());
    }
  }
  ::close(fd);
  if (!text::is_valid_utf8(content)) return Outcome::error("stream did not contain valid UTF-8");
  return Outcome::value(std::move(content));
}

Outcome save_session(const std::string& payload) {
  auto where = session_file_path();
  if (auto* error = std::get_if<std::string>(&where)) return Outcome::error(*error);
  // Through a temporary file and a rename: a crash or a full disk mid-write leaves the
  // previous session whole instead of a torn one.
  if (auto error = write_file_atomic(std::get<std::filesystem::path>(where), payload)) {
    return Outcome::error(error->text());
  }
  return Outcome::value(nullptr);
}

}  // namespace penrik
