#include "files/private_temp.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <mutex>

#include <fmt/format.h>

namespace penrik::files {

namespace {

// A folder may serve only when it is a real folder (not a link), ours, and closed to
// everyone else. Our own folder is closed again when something opened it; the
// runtime folder the session gave us is taken as it is or not at all.
bool is_private_folder(const std::string& path, bool close_if_open) {
  struct stat st {};
  if (::lstat(path.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != ::geteuid()) {
    return false;
  }
  if ((st.st_mode & 077) == 0) return true;
  return close_if_open && ::chmod(path.c_str(), 0700) == 0;
}

std::string base_folder() {
  const char* runtime = std::getenv("XDG_RUNTIME_DIR");
  if (runtime != nullptr && runtime[0] == '/' && is_private_folder(runtime, false)) return runtime;
  std::error_code ec;
  auto tmp = std::filesystem::temp_directory_path(ec);
  return ec ? std::string("/tmp") : tmp.string();
}

}  // namespace

std::optional<std::string> private_temp_dir(int& err) {
  static std::mutex mu;
  static std::string chosen;
  std::lock_guard lock(mu);
  if (!chosen.empty() && is_private_folder(chosen, true)) return chosen;

  const std::string base = base_folder();
  const std::string named = fmt::format("{}/penrik-{}", base, ::geteuid());
  if (::mkdir(named.c_str(), 0700) == 0 || errno == EEXIST) {
    if (is_private_folder(named, true)) return chosen = named;
  }
  // The usual name is taken by something that is not ours: make a fresh one.
  std::string fresh = fmt::format("{}/penrik-{}-XXXXXX", base, ::geteuid());
  if (::mkdtemp(fresh.data()) == nullptr) {
    err = errno;
    return std::nullopt;
  }
  return chosen = fresh;
}

}  // namespace penrik::files
