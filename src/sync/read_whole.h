#pragma once
// The sync reads the files it carries whole through the program's one reader, without
// its text cap: they are any file of the folder (pictures and attachments too), of any
// size it holds. The sync's own records are text and are read with the cap.
#include <cerrno>
#include <limits>
#include <string>
#include <utility>

#include "lib/file_read.h"

namespace penrik::sync {

// The whole file into `out`; 0, or the system's error number (EIO when the path is
// not a regular file).
inline int read_whole(const std::string& path, std::string& out) {
  auto bytes = read_file(path, std::numeric_limits<std::size_t>::max());
  if (!bytes) return bytes.error().os_code != 0 ? bytes.error().os_code : EIO;
  out = std::move(*bytes);
  return 0;
}

}  // namespace penrik::sync
