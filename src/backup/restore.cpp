#include "backup/restore.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <thread>
#include <unordered_map>
#include <vector>

#include "backup/backup_file.h"
#include "backup/fd.h"
#include "backup/zip_reader.h"
#include "lib/fd_io.h"
#include "lib/file_helpers.h"
#include "lib/json.h"
#include "lib/task_pool.h"
#include "lib/unique_id.h"
#include "lib/write_point.h"

namespace penrik::backup {

namespace {

struct Item {
  std::uint64_t index;
  std::vector<std::string> parts;  // below the target
  bool folder;
  std::optional<timespec> mtime;
  bool write = true;  // false when a later entry names the same file
  int dir = -1;       // the open folder the file goes into
};

// An existing folder must be empty; a missing path or a file passes here.
Result<void> check_empty(const std::string& target) {
  struct stat st {};
  if (::stat(target.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return {};
  DIR* dir = ::opendir(target.c_str());
  if (dir == nullptr) return Error::os(errno);
  std::unique_ptr<DIR, int (*)(DIR*)> guard(dir, ::closedir);
  while (dirent* d = ::readdir(dir)) {
    std::string_view n = d->d_name;
    if (n != "." && n != "..") return Error{std::string(kNotEmpty)};
  }
  return {};
}

Result<void> make_target(const std::string& target) {
  std::error_code ec;
  std::filesystem::create_directories(target, ec);
  if (ec) return Error::os(ec.value());
  return {};
}

// The folders below the target, each created once and held open, so that files are
// opened relative to them; no link is ever followed on the way.
class Folders {
 public:
  explicit Folders(int root) : root_(root) {}
  Result<int> get(const std::vector<std::string>& parts, std::size_t n) {
    if (n == 0) return root_;
    std::string key;
    for (std::size_t i = 0; i < n; ++i) key += (i ? "/" : "") + parts[i];
    if (auto it = open_.find(key); it != open_.end()) return it->second.get();
    auto parent = get(parts, n - 1);
    if (!parent) return parent;
    const char* name = parts[n - 1].c_str();
    if (::mkdirat(*parent, name, 0777) != 0 && errno != EEXIST) return Error::os(errno);
    UniqueFd fd(::openat(*parent, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (!fd) return Error::os(errno);
    const int raw = fd.get();
    open_.emplace(std::move(key), std::move(fd));
    return raw;
  }

 private:
  int root_;
  std::unordered_map<std::string, UniqueFd> open_;
};

Result<void> extract_one(const ZipArchive& zip, const Item& item) {
  if (auto r = zip.check_open(item.index); !r) return r;
  write_point();
  UniqueFd out(::openat(item.dir, item.parts.back().c_str(),
                        O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0666));
  if (!out) return Error::os(errno);
  auto copied = zip.copy(item.index, [&](std::string_view b) -> Result<void> {
    write_point();
    if (int e = write_all_fd(out.get(), b)) return Error::os(e);
    return {};
  });
  if (!copied) return copied;
  if (item.mtime) {
    timespec times[2] = {{0, UTIME_OMIT}, *item.mtime};
    ::futimens(out.get(), times);  // a time the file system cannot hold is passed over
  }
  return {};
}

// Creates the folders in entry order, then writes the files on every core, each
// worker reading through its own opening of the archive.
Result<std::uint64_t> extract(int archive_fd, const std::string& target, std::vector<Item>& items) {
  UniqueFd root(::open(target.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!root) return Error::os(errno);
  Folders folders(root.get());
  std::map<std::vector<std::string>, std::size_t> last_writer;
  std::uint64_t count = 0;
  std::vector<Item*> files;
  for (auto& item : items) {
    const std::size_t dirs = item.folder ? item.parts.size() : item.parts.size() - 1;
    auto dir = folders.get(item.parts, dirs);
    if (!dir) return dir.error();
    item.dir = *dir;
    if (item.folder) continue;
    ++count;
    auto [it, fresh] = last_writer.try_emplace(item.parts, files.size());
    if (!fresh) {
      // Two entries naming one file: the later one's content stays.
      files[it->second]->write = false;
      it->second = files.size();
    }
    files.push_back(&item);
  }
  std::erase_if(files, [](const Item* i) { return !i->write; });

  const unsigned threads = static_cast<unsigned>(
      std::clamp<std::size_t>(files.size(), 1, std::max(1u, std::thread::hardware_concurrency())));
  std::atomic<std::size_t> next{0};
  std::atomic<bool> failed{false};
  std::mutex mu;
  std::optional<std::pair<std::size_t, Error>> first_error;
  auto note = [&](std::size_t at, Error e) {
    std::lock_guard lock(mu);
    if (!first_error || at < first_error->first) first_error.emplace(at, std::move(e));
    failed = true;
  };
  auto work = [&] {
    auto zip = ZipArchive::over(archive_fd, false);
    if (!zip) return note(0, zip.error());
    for (;;) {
      const std::size_t i = next++;
      if (i >= files.size() || failed) return;
      if (auto r = extract_one(*zip, *files[i]); !r) note(i, r.error());
    }
  };
  // One reader of the archive per thread; each takes the next file until none is left.
  run_alongside(threads, work);
  if (first_error) return first_error->second;
  return count;
}

// Removes the staging folders of `name` in `parent` that restores cut short left
// behind. A running restore holds a lock on its own, so it is passed over.
void remove_stale_staging(const std::string& parent, const std::string& name) {
  DIR* dir = ::opendir(parent.c_str());
  if (dir == nullptr) return;
  std::unique_ptr<DIR, int (*)(DIR*)> guard(dir, ::closedir);
  const std::string head = "." + name + ".";
  while (dirent* d = ::readdir(dir)) {
    std::string_view n = d->d_name;
    if (!n.starts_with(head) || !is_atomic_temp_name(n)) continue;
    // ".{name}.{id}.part" only: not the staging of a name that goes on after a dot.
    if (n.substr(head.size(), n.size() - head.size() - 5).find('.') != std::string_view::npos) {
      continue;
    }
    UniqueFd fd(::openat(::dirfd(dir), d->d_name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (!fd || ::flock(fd.get(), LOCK_EX | LOCK_NB) != 0) continue;
    std::error_code ec;
    std::filesystem::remove_all((parent == "/" ? "" : parent) + "/" + std::string(n), ec);
  }
}

// Restores into a hidden folder beside the target, which takes the target's place
// only once every file is written: a restore cut short leaves the target as it was
// (empty or absent), so it can simply be run again. Where no such folder can be made
// or moved into place (a name at the length limit, a mount point), the files go
// straight into the target.
Result<std::uint64_t> extract_whole(int archive_fd, std::string target, std::vector<Item>& items) {
  while (target.size() > 1 && target.back() == '/') target.pop_back();
  const auto slash = target.rfind('/');
  const std::string parent =
      slash == std::string::npos ? std::string(".") : slash == 0 ? "/" : target.substr(0, slash);
  const std::string name = slash == std::string::npos ? target : target.substr(slash + 1);
  // A link to the chosen folder stays a link: the files go through it.
  struct stat st {};
  const bool link = ::lstat(target.c_str(), &st) == 0 && S_ISLNK(st.st_mode);
  if (name.empty() || name == "." || name == ".." || link) return extract(archive_fd, target, items);
  remove_stale_staging(parent, name);
  // The staging folder is held under a lock while it fills, so that another restore's
  // clean-up passes it; one removed before the lock was taken is made again.
  std::string staging;
  UniqueFd held;
  for (int attempt = 0; attempt < 3 && !held; ++attempt) {
    staging = (parent == "/" ? "" : parent) + "/." + name + "." + new_unique_id() + ".part";
    write_point();
    if (::mkdir(staging.c_str(), 0777) != 0) return extract(archive_fd, target, items);
    UniqueFd fd(::open(staging.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (!fd && errno == ENOENT) continue;
    struct stat made {};
    if (!fd || ::flock(fd.get(), LOCK_EX) != 0 || ::fstat(fd.get(), &made) != 0) {
      ::rmdir(staging.c_str());
      return extract(archive_fd, target, items);
    }
    if (made.st_nlink > 0) held = std::move(fd);
  }
  if (!held) return extract(archive_fd, target, items);
  auto drop_staging = [&] {
    std::error_code ec;
    std::filesystem::remove_all(staging, ec);
  };
  auto n = extract(archive_fd, staging, items);
  if (!n) {
    drop_staging();
    return n;
  }
  write_point();
  if (::rename(staging.c_str(), target.c_str()) != 0) {
    const int e = errno;
    drop_staging();
    if (e == ENOTEMPTY || e == EEXIST) return Error{std::string(kNotEmpty)};
    if (e == EXDEV || e == EBUSY || e == EPERM || e == EACCES) {
      return extract(archive_fd, target, items);
    }
    return Error::os(e);
  }
  UniqueFd dir(::open(parent.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (dir) ::fsync(dir.get());
  return n;
}

// The times table: an object of non-negative integers, or nothing usable at all.
std::map<std::string, std::uint64_t> read_kb_times(const ZipArchive& zip) {
  std::map<std::string, std::uint64_t> times;
  auto at = zip.find("kb-times.json");
  if (!at) return times;
  auto text = zip.read_whole(*at);
  if (!text) return times;
  try {
    Json j = Json::parse(*text);
    if (!j.is_object()) return times;
    for (auto& [k, v] : j.items()) {
      if (!v.is_number_unsigned()) return {};
      times[k] = v.get<std::uint64_t>();
    }
  } catch (const std::exception&) {
    return {};
  }
  return times;
}

std::optional<std::int64_t> fallback_ms(const ZipArchive& zip) {
  auto at = zip.find("penrik-backup.json");
  if (!at) return std::nullopt;
  auto text = zip.read_whole(*at);
  if (!text) return std::nullopt;
  try {
    Json j = Json::parse(*text);
    if (!j.is_object() || !j.contains("exportedAt") || !j["exportedAt"].is_string()) {
      return std::nullopt;
    }
    return parse_rfc3339_ms(j["exportedAt"].get<std::string>());
  } catch (const std::exception&) {
    return std::nullopt;
  }
}

timespec from_ms(std::uint64_t ms) {
  return timespec{static_cast<time_t>(ms / 1000), static_cast<long>(ms % 1000) * 1000000};
}

// The name of an entry to restore; nothing for a link entry.
std::optional<std::string> entry_name(const ZipArchive& zip, std::uint64_t i) {
  auto name = zip.name(i);
  if (!name || zip.is_link(i)) return std::nullopt;
  return name;
}

bool names_folder(std::string_view name) {
  return !name.empty() && (name.back() == '/' || name.back() == '\\');
}

}  // namespace

Result<std::uint64_t> restore_kb_backup(const std::string& path,
                                        const std::optional<std::string>& password,
                                        const std::string& target) {
  if (auto r = check_empty(target); !r) return r.error();
  auto plain = open_backup_plain(path, password);
  if (!plain) return plain.error();
  auto zip = ZipArchive::over(plain->fd.get(), true);
  if (!zip) return zip.error();
  if (auto r = make_target(target); !r) return r.error();
  const auto times = read_kb_times(*zip);
  const auto fallback = fallback_ms(*zip);

  std::vector<Item> items;
  for (std::uint64_t i = 0; i < zip->size(); ++i) {
    auto name = entry_name(*zip, i);
    if (!name) continue;
    auto whole = enclosed_path(*name);
    if (!whole) continue;
    // "kb" must be the first component as written, and the rest must stay below it.
    std::string_view raw = *name;
    const auto sep = raw.find_first_of("/\\");
    if (sep == std::string_view::npos || raw.substr(0, sep) != "kb") continue;
    auto rest = enclosed_path(raw.substr(sep + 1));
    if (!rest || rest->empty()) continue;
    Item item{i, std::move(*rest), names_folder(*name), std::nullopt};
    if (!item.folder) {
      std::string key(raw.substr(sep + 1));
      std::replace(key.begin(), key.end(), '\\', '/');
      if (auto t = times.find(key); t != times.end()) {
        item.mtime = from_ms(t->second);
      } else if (fallback) {
        item.mtime = from_ms(static_cast<std::uint64_t>(*fallback));
      }
    }
    items.push_back(std::move(item));
  }
  return extract_whole(plain->fd.get(), target, items);
}

Result<std::uint64_t> kb_restore_zip(const std::string& zip_path, const std::string& target) {
  // Restoring over notes would overwrite them: only an empty or new folder is taken.
  if (auto r = check_empty(target); !r) return r.error();
  if (auto r = make_target(target); !r) return r.error();
  UniqueFd fd(::open(zip_path.c_str(), O_RDONLY | O_CLOEXEC));
  if (!fd) return Error::os(errno);
  auto zip = ZipArchive::over(fd.get(), false);
  if (!zip) return zip.error();
  auto stamps = central_dos_stamps(fd.get());

  std::vector<Item> items;
  for (std::uint64_t i = 0; i < zip->size(); ++i) {
    auto name = entry_name(*zip, i);
    if (!name) continue;
    auto parts = enclosed_path(*name);
    if (!parts || parts->empty()) continue;
    Item item{i, std::move(*parts), names_folder(*name), std::nullopt};
    if (!item.folder && stamps && i < stamps->size()) {
      if (auto s = dos_stamp_seconds((*stamps)[i])) {
        // The fixed 14-hour shift older archives have always been restored with.
        item.mtime = timespec{static_cast<time_t>(*s - 50400), 0};
      }
    }
    items.push_back(std::move(item));
  }
  return extract_whole(fd.get(), target, items);
}

}  // namespace penrik::backup
