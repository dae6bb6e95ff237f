#pragma once
// Path texts and small system calls shared by the file commands. Paths arrive as the
// page's texts and are used as they stand; errors are errno values, answered to the
// page as the system's message with its code.
#include <sys/stat.h>

#include <optional>
#include <string>
#include <string_view>

#include "lib/fd_io.h"
#include "lib/os_error.h"

namespace penrik::files {

// The last name of a path: trailing "/" and "." components are ignored; a path that
// ends in ".." or has no name ("/", "", ".") has none.
std::optional<std::string_view> last_name(std::string_view path);

// The path without its last name ("/a/b" -> "/a", "b" -> "", "/a" -> "/"); nothing
// when the path has no last name.
std::optional<std::string> parent_part(std::string_view path);

// "{base}/{name}", without doubling a "/" the base already ends in.
std::string join(std::string_view base, std::string_view name);

// Stem and extension the way file systems split a name: the extension is the text
// after the last dot unless that dot comes first; `has_ext` tells whether there is one
// (it may be empty: "notes." has the empty extension).
struct NameParts {
  std::string_view stem;
  std::string_view ext;
  bool has_ext = false;
};
NameParts split_name(std::string_view name);

// stat(2) following links; answers 0 or the errno.
int stat_path(const std::string& path, struct stat& st);
inline bool exists(const std::string& path) {
  struct stat st {};
  return stat_path(path, st) == 0;
}

// Creates the folder and every missing ancestor; answers 0 or the errno.
int create_dirs(const std::string& path);

// Renames without ever replacing `to`: EEXIST when something is there. Answers 0 or
// the errno.
int rename_no_replace(const std::string& from, const std::string& to);

using penrik::write_all_fd;

}  // namespace penrik::files
