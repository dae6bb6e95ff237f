// Creating, renaming and deleting files and folders. None of these ever replaces an
// entry that is already there.
#include <fcntl.h>
#include <stdio.h>
#include <unistd.h>

#include <cerrno>

#include <fmt/format.h>

#include "files/bodies.h"
#include "files/fs_ops.h"
#include "lib/file_helpers.h"

namespace penrik::files {

namespace {

// A bare name such as "a.txt" has an empty parent and needs no folder; a path without a last name
// also answers 0, leaving the caller's own system call to judge it.
int make_parent(const std::string& path) {
  auto parent = parent_part(path);
  if (!parent || parent->empty()) return 0;
  return create_dirs(*parent);
}

}  // namespace

Outcome file_create(const Args& a, CommandContext&) {
  const std::string& path = a.text("path");
  const std::string& content = a.text("content");
  const auto already = [&] { return Outcome::error(fmt::format("File already exists: {}", path)); };
  if (exists(path)) return already();
  if (int err = make_parent(path); err != 0) return Error::os(err);
  // Created whole and exclusively: a file that appeared since the check is never
  // replaced, and an interrupted create leaves no empty file.
  if (auto made = create_file_whole(path, content); !made) {
    // Losing the race after the first check gives the same message as failing that check.
    return made.error().os_code == EEXIST ? already() : Outcome(made.error());
  }
  return Outcome::value();
}

Outcome folder_create(const Args& a, CommandContext&) {
  const std::string& path = a.text("path");
  if (exists(path)) return Outcome::error(fmt::format("Folder already exists: {}", path));
  // A folder that appears after the check above counts as success, since create_dirs accepts an
  // existing one.
  if (int err = create_dirs(path); err != 0) return Error::os(err);
  return Outcome::value();
}

Outcome file_rename(const Args& a, CommandContext&) {
  const std::string& from = a.text("from");
  const std::string& to = a.text("to");
  if (!exists(from)) return Outcome::error(fmt::format("Source does not exist: {}", from));
  const auto taken = [&] { return Outcome::error(fmt::format("Target already exists: {}", to)); };
  if (exists(to)) return taken();
  if (int err = make_parent(to); err != 0) return Error::os(err);
  // The checks above serve the messages; this call is what keeps an existing target from being
  // replaced, even one that appeared since. Parents made for the target stay behind when it fails.
  if (int err = rename_no_replace(from, to); err != 0) {
    return err == EEXIST ? taken() : Error::os(err);
  }
  return Outcome::value();
}

Outcome file_delete(const Args& a, CommandContext& ctx) {
  const std::string& path = a.text("path");
  if (!exists(path)) return Outcome::error(fmt::format("Path does not exist: {}", path));
  // The entry goes to the desktop's trash, and a failure there is answered as it is, with no
  // fallback to unlinking.
  if (auto trashed = ctx.platform.move_to_trash(path); !trashed) return trashed.error();
  return Outcome::value();
}

Outcome path_is_dir(const Args& a, CommandContext&) {
  struct stat st {};
  // Links are followed, and a failed stat answers false rather than an error.
  return Outcome::value(stat_path(a.text("path"), st) == 0 && S_ISDIR(st.st_mode));
}

}  // namespace penrik::files
