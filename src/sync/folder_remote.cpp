/*
 * Serves one side of a sync from a folder on disk: it lists and hashes the files below a root, and
 * reads, writes and removes them by relative path. A listing has two stages: a single-threaded
 * walk gathers names, then a pool of workers opens and hashes the files. A file that vanishes
 * between the two is left out rather than failing the listing. Paths given to the file operations
 * pass check_relative_path before they are joined to the root.
 */
#include "sync/folder_remote.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <mutex>
#include <thread>

#include <fmt/format.h>

#include "files/fs_ops.h"
#include "lib/file_helpers.h"
#include "lib/task_pool.h"
#include "lib/text.h"
#include "lib/write_point.h"
#include "platform/platform.h"
#include "sync/read_whole.h"
#include "sync/md5.h"

namespace penrik::sync {

bool skipped_name(std::string_view name) {
  return name.empty() || name.front() == '.' ||
         (name.size() >= 5 && name.substr(name.size() - 5) == ".part");
}

// 12 s and 345,678,901 ns give 12 * 1000 + 345 = 12345; the part below a millisecond is cut off,
// not rounded.
std::uint64_t mtime_ms_of(const struct stat& st) {
  if (st.st_mtim.tv_sec < 0) return 0;
  return static_cast<std::uint64_t>(st.st_mtim.tv_sec) * 1000 +
         static_cast<std::uint64_t>(st.st_mtim.tv_nsec) / 1000000;
}

namespace fs = std::filesystem;

namespace {

Result<void> delete_directly(const fs::path& full) {
  write_point();
  if (::unlink(full.c_str()) != 0 && errno != ENOENT) return Error::os(errno);
  return {};
}

// The folder walk: names only, so it stays cheap; the files are opened later.
struct Walk {
  std::vector<std::string> files;  // relative paths of regular files
  std::vector<std::string> warnings;
};

// Takes over dir_fd: closedir frees it at the end, and the path where fdopendir fails closes it by
// hand. Subfolders are gathered during the read and entered afterwards, so one descriptor per
// level stays open during the recursion.
std::optional<Error> walk_folder(int dir_fd, const std::string& prefix, Walk& walk) {
  DIR* dir = ::fdopendir(dir_fd);
  if (dir == nullptr) {
    int err = errno;
    ::close(dir_fd);
    return Error::os(err);
  }
  std::optional<Error> failure;
  std::vector<std::string> folders;
  for (;;) {
    errno = 0;
    dirent* e = ::readdir(dir);
    if (e == nullptr) break;
    std::string_view name = e->d_name;
    // A skipped folder hides everything below it, since it is never put on the list to enter.
    if (name == "." || name == ".." || skipped_name(name)) continue;
    std::string rel = prefix.empty() ? std::string(name) : prefix + "/" + std::string(name);
    unsigned char type = e->d_type;
    // Some file systems report no type here, so it is asked for without following links. Whatever
    // is neither file nor folder becomes DT_LNK, only to be skipped below.
    if (type == DT_UNKNOWN) {
      struct stat st {};
      if (::fstatat(::dirfd(dir), e->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0) continue;
      type = S_ISREG(st.st_mode) ? DT_REG : S_ISDIR(st.st_mode) ? DT_DIR : DT_LNK;
    }
    if (type != DT_REG && type != DT_DIR) continue;  // links, pipes, sockets, devices
    // A replacement character would name no file on disk, so such a name could
    // never be read or written back.
    if (!text::is_valid_utf8(name)) {
      walk.warnings.push_back(
          fmt::format("skipped a name that is not valid UTF-8: {}", text::to_valid_utf8(rel)));
      continue;
    }
    if (type == DT_DIR) {
      folders.push_back(std::move(rel));
    } else {
      walk.files.push_back(std::move(rel));
    }
  }
  for (const auto& rel : folders) {
    // Cuts rel back to its last part: with prefix "a/b", "a/b/c" loses 4 characters and leaves
    // "c". Opening that relative to the still open parent, without following links, keeps a folder
    // swapped for a link from leading the walk elsewhere.
    std::string_view name = std::string_view(rel).substr(prefix.empty() ? 0 : prefix.size() + 1);
    int fd = ::openat(::dirfd(dir), std::string(name).c_str(),
                      O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) {
      if (errno == ENOENT || errno == ELOOP || errno == ENOTDIR) continue;  // gone or replaced
      failure = Error::os(errno);
      break;
    }
    if ((failure = walk_folder(fd, rel, walk))) break;
  }
  ::closedir(dir);
  return failure;
}

// Hashes one file in chunks. Nothing when it vanished or is no longer a regular file.
Result<std::optional<RemoteFile>> hash_file(const fs::path& root, const std::string& rel,
                                            std::string& buffer) {
  const fs::path full = root / rel;
  // O_NONBLOCK keeps the open from waiting for a writer if a pipe has taken the file's place since
  // the walk; the fstat check then turns it away.
  int fd = ::open(full.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) {
    if (errno == ENOENT || errno == ELOOP || errno == ENOTDIR) return std::optional<RemoteFile>{};
    return Error::os(errno);
  }
  struct stat st {};
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(fd);
    return std::optional<RemoteFile>{};
  }
  Md5 md5;
  std::uint64_t size = 0;
  for (;;) {
    ssize_t n = ::read(fd, buffer.data(), buffer.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      int err = errno;
      ::close(fd);
      return Error::os(err);
    }
    if (n == 0) break;
    md5.update(std::string_view(buffer.data(), static_cast<std::size_t>(n)));
    size += static_cast<std::uint64_t>(n);
  }
  ::close(fd);
  // The size counts the bytes hashed rather than using st_size, so size and hash agree even if the
  // file grew during the read. The time was taken before reading.
  return std::optional<RemoteFile>{RemoteFile{rel, md5.hex(), mtime_ms_of(st), size}};
}

}  // namespace

Result<Listing> scan_folder(const fs::path& root, unsigned threads) {
  int fd = ::open(root.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return Error::os(errno);
  Walk walk;
  if (auto err = walk_folder(fd, "", walk)) return *err;

  const std::size_t count = walk.files.size();
  if (threads == 0) threads = std::max(1u, std::thread::hardware_concurrency());
  // No more workers than files, but at least one: 8 threads become 3 for 3 files, and 1 for none.
  threads = static_cast<unsigned>(std::min<std::size_t>(threads, std::max<std::size_t>(count, 1)));

  std::vector<std::optional<RemoteFile>> found(count);
  std::atomic<std::size_t> next{0};
  std::atomic<bool> stop{false};
  std::mutex error_mu;
  std::optional<Error> first_error;
  {
    TaskPool pool(threads);
    for (unsigned t = 0; t < threads; ++t) {
      pool.post([&] {
        std::string buffer(256 * 1024, '\0');
        while (!stop.load()) {
          // Each index is handed out once, so each slot of found has a single writer and needs no
          // lock. After an error the other workers finish the file in hand and then stop.
          std::size_t i = next.fetch_add(1);
          if (i >= count) return;
          auto r = hash_file(root, walk.files[i], buffer);
          if (!r) {
            std::lock_guard lock(error_mu);
            if (!first_error) first_error = r.error();
            stop = true;
            return;
          }
          found[i] = std::move(*r);
        }
      });
    }
  }
  if (first_error) return *first_error;
  Listing listing;
  listing.warnings = std::move(walk.warnings);
  listing.files.reserve(count);
  // Keeps the order of the walk whichever worker finished first; empty slots are files that
  // vanished.
  for (auto& f : found) {
    if (f) listing.files.push_back(std::move(*f));
  }
  return listing;
}

FolderRemote::FolderRemote(fs::path root, DeleteCallback delete_callback)
    : root_(std::move(root)), delete_callback_(std::move(delete_callback)) {}

Result<Listing> FolderRemote::list_files() {
  // A root that does not exist yet is created, so it lists as empty instead of failing.
  if (int err = files::create_dirs(root_.string())) return Error::os(err);
  return scan_folder(root_);
}

Result<std::string> FolderRemote::read_file(const std::string& rel) {
  if (auto ok = check_relative_path(rel); !ok) return ok.error();
  std::string bytes;
  if (int err = read_whole((root_ / rel).string(), bytes)) return Error::os(err);
  return bytes;
}

Result<void> FolderRemote::write_file(const std::string& rel, std::string_view bytes) {
  if (auto ok = check_relative_path(rel); !ok) return ok;
  const fs::path full = root_ / rel;
  if (int err = files::create_dirs(full.parent_path().string())) return Error::os(err);
  if (auto written = write_file_atomic(full, bytes); !written) return written.error();
  return {};
}

Result<void> FolderRemote::remove_file(const std::string& rel) {
  if (auto ok = check_relative_path(rel); !ok) return ok;
  const fs::path full = root_ / rel;
  return delete_callback_ ? delete_callback_(full) : delete_directly(full);
}

Result<std::optional<std::string>> FolderRemote::read_file_if_exists(const std::string& rel) {
  if (auto ok = check_relative_path(rel); !ok) return ok.error();
  std::string bytes;
  int err = read_whole((root_ / rel).string(), bytes);
  // ENOTDIR means that a parent in the path is a file, so nothing can exist under it.
  if (err == ENOENT || err == ENOTDIR) return std::optional<std::string>{};
  if (err != 0) return Error::os(err);
  return std::optional<std::string>{std::move(bytes)};
}

std::optional<std::uint64_t> FolderRemote::modified_ms(const std::string& rel) {
  if (!check_relative_path(rel)) return std::nullopt;
  struct stat st {};
  if (::stat((root_ / rel).c_str(), &st) != 0 || st.st_mtim.tv_sec < 0) return std::nullopt;
  return mtime_ms_of(st);
}

namespace {
// The leading dot makes skipped_name leave the lock out of listings.
constexpr const char* kLockName = ".penrik-sync.lock";
}

Result<std::vector<LockFile>> FolderRemote::read_locks() {
  auto text = read_file(kLockName);
  if (!text) return std::vector<LockFile>{};
  return std::vector<LockFile>{LockFile{kLockName, text::to_valid_utf8(*text), 0}};
}

Result<void> FolderRemote::write_lock(const std::string& line) {
  return write_file(kLockName, line);
}

Result<void> FolderRemote::remove_lock(const std::string&) {
  return remove_file(kLockName);
}

Result<void> move_to_recycle_bin(platform::Platform& platform, const fs::path& full) {
  struct stat st {};
  if (::stat(full.c_str(), &st) != 0) return {};
  if (platform.move_to_trash(full.string())) return {};
  return delete_directly(full);
}

void make_delete_callback(FolderRemote& remote, platform::Platform& platform) {
  // The callback holds platform by reference, so platform must outlive its use by remote.
  remote.set_delete_callback(
      [&platform](const fs::path& full) { return move_to_recycle_bin(platform, full); });
}

}  // namespace penrik::sync
