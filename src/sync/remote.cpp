/*
 * Judges a relative path by its text alone, one segment at a time, without consulting the file
 * system.
 */
#include "sync/remote.h"

namespace penrik::sync {

Result<void> check_relative_path(std::string_view rel) {
  if (rel.empty() || rel.front() == '/' || rel.find('\0') != std::string_view::npos) {
    return Error{std::string(kPathEscapedRoot)};
  }
  std::size_t start = 0;
  for (;;) {
    auto slash = rel.find('/', start);
    std::string_view seg =
        rel.substr(start, slash == std::string_view::npos ? rel.npos : slash - start);
    // The empty case covers "a//b" and also "a/", whose last segment is empty.
    if (seg.empty() || seg == "." || seg == "..") return Error{std::string(kPathEscapedRoot)};
    if (slash == std::string_view::npos) return {};
    start = slash + 1;
  }
}

}  // namespace penrik::sync
