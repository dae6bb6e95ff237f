#include "files/fs_ops.h"

#include <fcntl.h>
#include <stdio.h>
#include <unistd.h>

#include <cerrno>

#include "lib/write_point.h"
namespace penrik::files {

namespace {

// The path with trailing "/" and non-leading "." components removed, as components
// are read.
std::string_view trim_tail(std::string_view path) {
  for (;;) {
    std::size_t before = path.size();
    while (path.size() > 1 && path.back() == '/') path.remove_suffix(1);
    if (path.size() >= 2 && path.substr(path.size() - 2) == "/.") path.remove_suffix(1);
    if (path.size() == before) return path;
  }
}

}  // namespace

std::optional<std::string_view> last_name(std::string_view path) {
  path = trim_tail(path);
  auto slash = path.rfind('/');
  std::string_view name = slash == std::string_view::npos ? path : path.substr(slash + 1);
  if (name.empty() || name == "." || name == "..") return std::nullopt;
  return name;
}

std::optional<std::string> parent_part(std::string_view path) {
  path = trim_tail(path);
  if (!last_name(path)) return std::nullopt;
  auto slash = path.rfind('/');
  if (slash == std::string_view::npos) return std::string();
  std::string_view parent = path.substr(0, slash);
  while (parent.size() > 1 && parent.back() == '/') parent.remove_suffix(1);
  if (parent.empty()) return std::string("/");
  return std::string(trim_tail(parent));
}

std::string join(std::string_view base, std::string_view name) {
  std::string out;
  out.reserve(base.size() + name.size() + 1);
  out.append(base);
  if (!base.empty() && base.back() != '/') out.push_back('/');
  out.append(name);
  return out;
}

NameParts split_name(std::string_view name) {
  auto dot = name.rfind('.');
  if (dot == std::string_view::npos || dot == 0) return {name, {}, false};
  return {name.substr(0, dot), name.substr(dot + 1), true};
}

int stat_path(const std::string& path, struct stat& st) {
  return ::stat(path.c_str(), &st) == 0 ? 0 : errno;
}

int create_dirs(const std::string& path) {
  if (path.empty()) return 0;
  if (::mkdir(path.c_str(), 0777) == 0) return 0;
  int err = errno;
  if (err == ENOENT) {
    // Make the missing ancestors, then this one; a folder made meanwhile is fine.
    auto parent = parent_part(path);
    if (!parent || parent->empty() || *parent == path) return err;
    if (int e = create_dirs(*parent); e != 0) return e;
    if (::mkdir(path.c_str(), 0777) == 0) return 0;
    err = errno;
  }
  struct stat st {};
  if (::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) return 0;
  return err;
}

// Renames without ever replacing `to`. Where the file system cannot promise that in
// one step, a file is linked under the new name first (which fails on an existing
// name) and its old name removed; a folder is renamed after a last check.
int rename_no_replace(const std::string& from, const std::string& to) {
  write_point();
  if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return 0;
  int err = errno;
  if (err != EINVAL && err != ENOSYS && err != ENOTSUP) return err;
  struct stat st {};
  if (::lstat(from.c_str(), &st) != 0) return errno;
  if (!S_ISDIR(st.st_mode)) {
    if (::link(from.c_str(), to.c_str()) == 0) {
      ::unlink(from.c_str());
      return 0;
    }
    if (errno == EEXIST) return EEXIST;
  }
  if (::lstat(to.c_str(), &st) == 0) return EEXIST;
  return ::rename(from.c_str(), to.c_str()) == 0 ? 0 : errno;
}

}  // namespace penrik::files
