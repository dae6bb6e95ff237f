#pragma once
// The one way the program reads a file whole. Only regular files are read: a pipe,
// a device or a folder named by a path would block the reader, never end, or mean
// nothing as text. Every whole read has one size cap.
#include <fcntl.h>
#include <sys/stat.h>

#include <cstddef>
#include <string>

#include "lib/error.h"
#include "lib/fd_io.h"

namespace penrik {

// The most text the program reads whole (a note, a session, a document): 128 MiB.
inline constexpr std::size_t kMaxTextBytes = std::size_t{128} << 20;

// Opens a regular file for reading, never blocking on a pipe or device on the way.
// `st` receives its status. A relative path is taken from the folder `dir_fd` when
// one is given. Errors: the system's for the open and for a folder ("Is a
// directory"), "Not a file: {path}" for a pipe, a device or a socket.
Result<Fd> open_regular(const std::string& path, struct stat& st, int extra_flags = 0,
                        int dir_fd = AT_FDCWD);

// The whole file's bytes. Errors: as open_regular, the system's for the read, and
// "File too large to open as text: {path}" above `max_bytes`.
Result<std::string> read_file(const std::string& path, std::size_t max_bytes = kMaxTextBytes);

// As read_file, for a file open_regular opened (`st` its status), into `out`, whose
// buffer is reused: for walks that read many files.
Result<void> read_opened(const Fd& fd, const struct stat& st, const std::string& path,
                         std::string& out, std::size_t max_bytes = kMaxTextBytes);

// As read_file, for text: bytes that are not UTF-8 answer
// "stream did not contain valid UTF-8".
Result<std::string> read_text(const std::string& path);

}  // namespace penrik
