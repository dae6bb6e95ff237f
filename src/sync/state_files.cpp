/*
 * Names, loads and saves the files a sync pair keeps in the "sync" folder of the application data
 * directory. A pair's files share one stem hashed from its local root and remote key, and differ
 * only in extension. Loading treats a missing or rejected file as an empty record; save_base
 * reports a failed write, while the journal and identity writes drop theirs.
 */
#include "sync/state_files.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

#include "files/fs_ops.h"
#include "lib/app_paths.h"
#include "lib/fd_io.h"
#include "lib/file_helpers.h"
#include "lib/file_read.h"
#include "lib/unique_id.h"
#include "sync/md5.h"

namespace penrik::sync {

namespace fs = std::filesystem;

std::string_view trim_blank(std::string_view text) {
  constexpr std::string_view kBlank = " \t\n\v\f\r";
  auto first = text.find_first_not_of(kBlank);
  if (first == std::string_view::npos) return {};
  auto last = text.find_last_not_of(kBlank);
  return text.substr(first, last - first + 1);
}

Result<fs::path> sync_state_dir() {
  auto app_data = paths::app_data_dir();
  if (!app_data) {
    return Error{
        "the application data folder is unknown: neither XDG_DATA_HOME nor HOME is an absolute "
        "path"};
  }
  fs::path dir = *app_data / "sync";
  if (int err = files::create_dirs(dir.string())) return Error::os(err);
  return dir;
}

std::string pair_stem(std::string_view local_root, std::string_view remote_key) {
  std::string key(local_root);
  // The NUL keeps the parts apart: without it "ab" with "c" and "a" with "bc" would give the same
  // stem.
  key.push_back('\0');
  key.append(remote_key);
  return "base-" + md5_hex(key).substr(0, 16);
}

Result<fs::path> pair_base_path(std::string_view local_root, std::string_view remote_key) {
  auto dir = sync_state_dir();
  if (!dir) return dir.error();
  return *dir / (pair_stem(local_root, remote_key) + ".json");
}

fs::path journal_path_for(const fs::path& base_path) {
  fs::path p = base_path;
  // replace_extension changes the path in place, hence the copy: base-X.json becomes
  // base-X.journal.
  return p.replace_extension("journal");
}

fs::path hub_path_for(const fs::path& base_path) {
  fs::path p = base_path;
  return p.replace_extension("hub");
}

Base load_base(const fs::path& path) {
  auto bytes = read_file(path.string());
  if (!bytes) return {};
  // A text read_base rejects ends like a missing file, and scan_pending takes either as no
  // recorded run.
  return read_base(*bytes).value_or(Base{});
}

Result<void> save_base(const fs::path& path, const Base& base) {
  if (auto written = write_file_atomic(path, write_base(base)); !written) return written.error();
  return {};
}

Journal JsonStateStore::load() {
  auto bytes = read_file(path_.string());
  if (!bytes) return {};
  return read_journal(*bytes).value_or(Journal{});
}

void JsonStateStore::save(const Journal& journal) {
  // An empty journal is stored as no file at all, which load reads back as empty.
  if (journal.empty()) {
    ::unlink(path_.c_str());
    return;
  }
  [[maybe_unused]] auto ignored = write_file_atomic(path_, write_journal(journal));
}

std::string load_install_id() {
  auto app_data = paths::app_data_dir();
  if (!app_data) return {};
  const fs::path dir = *app_data / "sync";
  files::create_dirs(dir.string());
  const fs::path file = dir / "install-id";
  if (auto bytes = read_file(file.string())) {
    std::string_view id = trim_blank(*bytes);
    // A blank file counts as having no id, so a new one is made and written over it.
    if (!id.empty()) return std::string(id);
  }
  std::string id = new_unique_id();
  int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  if (fd >= 0) {
    write_all_fd(fd, id);
    ::close(fd);
  }
  return id;
}

void write_if_changed(const std::optional<std::string>& identity, const fs::path& path) {
  if (!identity) return;
  // Blanks around the stored text are ignored, so a trailing newline alone causes no rewrite.
  if (auto bytes = read_file(path.string()); bytes && trim_blank(*bytes) == *identity) return;
  [[maybe_unused]] auto ignored = write_file_atomic(path, *identity);
}

}  // namespace penrik::sync
