/*
 * Writes a backup into an existing folder and then thins out its family. Both entry points follow
 * one path: check the folder and the file name, clear leftover part files, write through
 * write_in_place, prune. The order matters, since old backups are pruned only after the new one
 * has been published.
 */
#include "backup/folder_backups.h"

#include <sys/stat.h>

#include <fmt/format.h>

#include "backup/archive.h"
#include "backup/names.h"
#include "backup/rotation.h"
#include "backup/sink.h"
#include "lib/text.h"

namespace penrik::backup {

namespace {

bool is_folder(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

std::string join(const std::string& folder, const std::string& name) {
  // Avoids a doubled slash: "/b/" and "/b" both give "/b/x" for the name "x".
  return !folder.empty() && folder.back() == '/' ? folder + name : folder + "/" + name;
}

// Writes `fill`'s output to the part file and renames it over the target.
Result<void> write_in_place(const std::string& folder, const std::string& filename,
                            const std::function<Result<void>(FdSink&)>& fill) {
  const std::string target = join(folder, filename);
  const std::string part = part_path_for(target);
  auto fd = create_part(part);
  if (!fd) return fd.error();
  FdSink out(fd->get());
  auto r = fill(out);
  // The flush counts as part of the write: if it fails, the part file is removed and the target is
  // never touched.
  if (r) r = out.flush();
  if (!r) {
    ::unlink(part.c_str());
    return r;
  }
  return publish(fd->get(), part, target);
}

Result<void> prune(const std::string& folder, std::uint64_t keep, const Family& family,
                   const std::string& just_written) {
  // The name must be valid UTF-8 as well as match the family; other files are not counted or
  // removed.
  return prune_family(
      folder, keep, [&](std::string_view n) { return text::is_valid_utf8(n) && family.matches(n); },
      just_written);
}

}  // namespace

Result<void> kb_backup_zip(const std::string& root, const std::string& backup_folder,
                           const std::string& filename, std::uint64_t keep) {
  if (!is_folder(root)) return Error{fmt::format("KB folder not found: {}", root)};
  if (!is_folder(backup_folder)) {
    return Error{fmt::format("Backup folder not found: {}", backup_folder)};
  }
  if (!is_plain_file_name(filename)) return Error{"Bad backup file name."};
  remove_leftovers(backup_folder, kKbBackup.prefix);
  // Trailing slashes go, but a lone "/" stays: "/kb//" becomes "/kb".
  std::string walk_root = root;
  while (walk_root.size() > 1 && walk_root.back() == '/') walk_root.pop_back();
  std::vector<CollectedFile> files;
  // The file list is gathered before the part file is created, so that file cannot be in it even
  // when the backup folder lies inside root.
  if (auto r = collect_files(walk_root, walk_root, files); !r) return r;
  auto r = write_in_place(backup_folder, filename, [&](FdSink& out) {
    return write_folder_zip_to(out, walk_root, files, backup_folder);
  });
  if (!r) return r;
  // An error from here on means pruning failed; the new backup is already in place.
  return prune(backup_folder, keep, kKbBackup, filename);
}

Result<void> write_rotating_backup(const std::string& folder, const std::string& filename,
                                   std::string_view content, std::uint64_t keep) {
  if (!is_folder(folder)) return Error{fmt::format("Backup folder not found: {}", folder)};
  if (!is_plain_file_name(filename)) return Error{"Bad backup file name."};
  remove_leftovers(folder, kAutoBackup.prefix);
  auto r = write_in_place(folder, filename, [&](FdSink& out) { return out.write(content); });
  if (!r) return r;
  return prune(folder, keep, kAutoBackup, filename);
}

}  // namespace penrik::backup
