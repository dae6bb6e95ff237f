/*
 * A write runs in three steps: part_path_for names a part file beside the target, create_part
 * opens and locks it, and publish syncs it and renames it over the target. The lock ties these
 * steps to remove_leftovers, which deletes a part only when it can take that lock itself, so the
 * descriptor must stay open until the rename is done. prune_family thins out a family of older
 * files afterwards.
 */
#include "backup/rotation.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <memory>
#include <vector>

#include "backup/names.h"
#include "lib/file_helpers.h"
#include "lib/write_point.h"

namespace penrik::backup {

namespace {

std::string parent_of(const std::string& path) {
  auto slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

}  // namespace

std::string part_path_for(const std::string& target) {
  const std::string parent = parent_of(target);
  const auto slash = target.rfind('/');
  const std::string name = slash == std::string::npos ? target : target.substr(slash + 1);
  // The root already ends in a slash, so it is dropped before one is added; a bare "a.zip" gets
  // "./" in front of its part name.
  return (parent == "/" ? "" : parent) + "/" + temp_name_for(name);
}

Result<UniqueFd> create_part(const std::string& part) {
  for (;;) {
    write_point();
    // O_TRUNC is left out because, until the lock is held, the file may belong to a running write
    // whose data must stay.
    UniqueFd fd(::open(part.c_str(), O_WRONLY | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600));
    if (!fd) return Error::os(errno);
    while (::flock(fd.get(), LOCK_EX) != 0) {
      if (errno != EINTR) return Error::os(errno);
    }
    // Another write of this name may have renamed or removed the file meanwhile.
    struct stat held {
    }, now{};
    if (::fstat(fd.get(), &held) != 0) return Error::os(errno);
    // The lock belongs to the opened inode, not to the name, so the loop starts again unless both
    // are still the same file.
    if (::lstat(part.c_str(), &now) != 0 || now.st_ino != held.st_ino ||
        now.st_dev != held.st_dev) {
      continue;
    }
    if (!S_ISREG(held.st_mode)) return Error::os(EINVAL);
    if (::ftruncate(fd.get(), 0) != 0 || ::fchmod(fd.get(), 0600) != 0) return Error::os(errno);
    return fd;
  }
}

Result<void> publish(int fd, const std::string& part, const std::string& target) {
  if (::fsync(fd) != 0) {
    // The error is saved first, since unlink may overwrite errno.
    int e = errno;
    ::unlink(part.c_str());
    return Error::os(e);
  }
  write_point();
  if (::rename(part.c_str(), target.c_str()) != 0) {
    int e = errno;
    ::unlink(part.c_str());
    return Error::os(e);
  }
  // The rename itself reaches the disk with the folder.
  UniqueFd dir(::open(parent_of(target).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (dir) ::fsync(dir.get());
  return {};
}

void remove_leftovers(const std::string& folder, std::string_view prefix) {
  DIR* dir = ::opendir(folder.c_str());
  if (dir == nullptr) return;
  std::unique_ptr<DIR, int (*)(DIR*)> guard(dir, ::closedir);
  while (dirent* d = ::readdir(dir)) {
    std::string_view name = d->d_name;
    if (!is_part_of(prefix, name)) continue;
    // O_NONBLOCK keeps a FIFO of a matching name from blocking the open, and O_NOFOLLOW makes a
    // symlink fail and be skipped.
    UniqueFd fd(::openat(::dirfd(dir), d->d_name, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
    struct stat st {};
    if (!fd || ::fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode)) continue;
    // A part file that a running write holds is not a leftover.
    if (::flock(fd.get(), LOCK_EX | LOCK_NB) != 0) continue;
    ::unlinkat(::dirfd(dir), d->d_name, 0);
  }
}

Result<void> prune_family(const std::string& folder, std::uint64_t keep,
                          const std::function<bool(std::string_view)>& in_family,
                          std::string_view just_written) {
  // Returning here also keeps `keep - 1` below from wrapping around.
  if (keep == 0) return {};
  DIR* dir = ::opendir(folder.c_str());
  if (dir == nullptr) return Error::os(errno);
  std::unique_ptr<DIR, int (*)(DIR*)> guard(dir, ::closedir);
  std::vector<std::string> names;
  while (dirent* d = ::readdir(dir)) {
    std::string_view name = d->d_name;
    if (name == just_written || !in_family(name)) continue;
    struct stat st {};
    if (::fstatat(::dirfd(dir), d->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(st.st_mode)) {
      continue;
    }
    // The name is copied, as the next readdir may reuse the entry's memory.
    names.emplace_back(name);
  }
  // The file just written always stays, whatever its name sorts as.
  const std::uint64_t others = in_family(just_written) ? keep - 1 : keep;
  if (names.size() <= others) return {};
  std::sort(names.begin(), names.end());
  // With `keep` 3, the new file in the family and 4 others, 2 others may stay, so the 2 that sort
  // lowest are removed.
  const std::size_t remove = names.size() - static_cast<std::size_t>(others);
  for (std::size_t i = 0; i < remove; ++i) {
    write_point();
    ::unlinkat(::dirfd(dir), names[i].c_str(), 0);
  }
  return {};
}

}  // namespace penrik::backup
