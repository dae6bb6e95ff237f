/*
 * Reads a regular file whole in two steps: open_regular opens and checks it, then read_opened
 * takes the expected size from the status filled in there and reads up to a cap. read_file joins
 * the two, and read_text adds a UTF-8 check on the bytes.
 */
#include "lib/file_read.h"

#include <fcntl.h>

#include <cerrno>

#include <fmt/format.h>

#include "lib/text.h"

namespace penrik {

Result<Fd> open_regular(const std::string& path, struct stat& st, int extra_flags, int dir_fd) {
  // Non-blocking, so opening a pipe with no writer returns at once; the flag means
  // nothing to the regular files that are read after the check.
  Fd fd(::openat(dir_fd, path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK | extra_flags));
  if (!fd) return Error::os(errno);
  // Asks the descriptor, not the path, so the type checked is that of the file read later, even if
  // the path is replaced meanwhile.
  if (::fstat(fd.fd, &st) != 0) return Error::os(errno);
  if (S_ISDIR(st.st_mode)) return Error::os(EISDIR);
  if (!S_ISREG(st.st_mode)) return Error{fmt::format("Not a file: {}", path)};
  return fd;
}

Result<void> read_opened(const Fd& fd, const struct stat& st, const std::string& path,
                         std::string& out, std::size_t max_bytes) {
  auto too_large = [&] { return Error{fmt::format("File too large to open as text: {}", path)}; };
  // Exactly `max_bytes` still passes. The size dates from the open, so a file that has grown since
  // can get past this check.
  if (static_cast<std::size_t>(st.st_size) > max_bytes) return too_large();
  if (int err = read_all_fd(fd.fd, out, static_cast<std::size_t>(st.st_size), max_bytes)) {
    if (err == EFBIG) return too_large();
    return Error::os(err);
  }
  return {};
}

Result<std::string> read_file(const std::string& path, std::size_t max_bytes) {
  struct stat st {};
  auto fd = open_regular(path, st);
  if (!fd) return fd.error();
  std::string out;
  if (auto read = read_opened(*fd, st, path, out, max_bytes); !read) return read.error();
  return out;
}

Result<std::string> read_text(const std::string& path) {
  auto bytes = read_file(path);
  if (bytes && !text::is_valid_utf8(*bytes)) return Error{"stream did not contain valid UTF-8"};
  return bytes;
}

}  // namespace penrik
