/*
 * Supplies the descriptors that backup code works on: scratch files in a private cache folder,
 * full reads, and second openings of a file already open. scratch_file asks cache_dir for the
 * folder on each call, so the folder is checked again each time. Failures come back as errors, and
 * new descriptors are closed by their UniqueFd.
 */
#include "backup/fd.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstdlib>
#include <mutex>

#include <fmt/format.h>

#include "files/private_temp.h"

namespace penrik::backup {

namespace {

// "$XDG_CACHE_HOME/penrik" (else ~/.cache/penrik), ours alone: mode 0700, no link.
Result<std::string> cache_dir() {
  static std::mutex mu;
  std::lock_guard lock(mu);
  std::string base;
  // A relative value is passed over, as it would depend on the working directory.
  if (const char* c = std::getenv("XDG_CACHE_HOME"); c != nullptr && c[0] == '/') {
    base = c;
  } else if (const char* h = std::getenv("HOME"); h != nullptr && h[0] == '/') {
    base = std::string(h) + "/.cache";
    ::mkdir(base.c_str(), 0700);
  } else {
    // No home folder: the program's private temporary folder still keeps it ours.
    int err = 0;
    if (auto dir = files::private_temp_dir(err)) return *dir;
    return Error::os(err);
  }
  std::string dir = base + "/penrik";
  if (::mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST) return Error::os(errno);
  struct stat st {};
  // lstat looks at the entry itself, so a link in the folder's place fails the directory test
  // below, even if it points to a folder.
  if (::lstat(dir.c_str(), &st) != 0) return Error::os(errno);
  if (!S_ISDIR(st.st_mode) || st.st_uid != ::geteuid()) {
    return Error{fmt::format("The cache folder is not usable: {}", dir)};
  }
  if ((st.st_mode & 077) != 0 && ::chmod(dir.c_str(), 0700) != 0) return Error::os(errno);
  return dir;
}

}  // namespace

Result<std::size_t> fill(int fd, char* buf, std::size_t size) {
  std::size_t got = 0;
  while (got < size) {
    ssize_t n = ::read(fd, buf + got, size - got);
    if (n < 0) {
      if (errno == EINTR) continue;
      return Error::os(errno);
    }
    // End of file is no error; a count below size is how the caller learns of it.
    if (n == 0) break;
    got += static_cast<std::size_t>(n);
  }
  return got;
}

Result<UniqueFd> scratch_file() {
  auto dir = cache_dir();
  if (!dir) return dir.error();
  // With O_TMPFILE, O_EXCL keeps the file from being given a name later.
  int fd = ::open(dir->c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC | O_EXCL, 0600);
  if (fd >= 0) return UniqueFd(fd);
  // File systems without unnamed files: a unique name, removed at once.
  std::string tmpl = *dir + "/scratch-XXXXXX";
  fd = ::mkostemp(tmpl.data(), O_CLOEXEC);
  if (fd < 0) return Error::os(errno);
  ::unlink(tmpl.c_str());
  return UniqueFd(fd);
}

Result<UniqueFd> reopen_read(int fd) {
  // Opening through /proc also reaches a file without a name, and unlike dup it gives a separate
  // offset.
  std::string proc = fmt::format("/proc/self/fd/{}", fd);
  int again = ::open(proc.c_str(), O_RDONLY | O_CLOEXEC);
  if (again < 0) return Error::os(errno);
  return UniqueFd(again);
}

}  // namespace penrik::backup
