#pragma once
// Points the application data folder (XDG_DATA_HOME) at a folder for the life of the
// object, and back afterwards.
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>

namespace penrik::testing {

class DataHome {
 public:
  explicit DataHome(const std::filesystem::path& dir) {
    if (const char* v = std::getenv("XDG_DATA_HOME")) saved_ = v;
    point_at(dir);
  }
  ~DataHome() {
    if (saved_) {
      setenv("XDG_DATA_HOME", saved_->c_str(), 1);
    } else {
      unsetenv("XDG_DATA_HOME");
    }
  }
  DataHome(const DataHome&) = delete;
  DataHome& operator=(const DataHome&) = delete;
  // Another installation: its own data folder, so its own install id and state.
  void point_at(const std::filesystem::path& dir) { setenv("XDG_DATA_HOME", dir.c_str(), 1); }
  static std::filesystem::path sync_dir(const std::filesystem::path& dir) {
    return dir / "com.brackenfieldco.penrik/sync";
  }

 private:
  std::optional<std::string> saved_;
};

}  // namespace penrik::testing
