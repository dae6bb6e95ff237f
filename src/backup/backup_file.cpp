/*
 * Writes a backup under a temporary part name and publishes it when complete, and opens backups
 * for reading. Writing goes from the checked target through an optional sealer into the part file,
 * then to its final name, and only then are old backups pruned. Reading first gets a descriptor on
 * a plain zip, unsealing into a scratch file where needed, and takes the manifest and file count
 * from it.
 */
#include "backup/backup_file.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>

#include <fmt/format.h>

#include "backup/archive.h"
#include "backup/names.h"
#include "backup/rotation.h"
#include "backup/sealed_file.h"
#include "backup/zip_reader.h"
#include "crypto/secret.h"
#include "lib/text.h"

namespace penrik::backup {

namespace {

struct Target {
  std::string folder;
  std::string name;
};

Result<Target> split_target(std::string_view target) {
  std::string t(target);
  while (t.size() > 1 && t.back() == '/') t.pop_back();
  auto slash = t.rfind('/');
  // A target needs a folder part: "a.zip" is refused, while "/a.zip" gives folder "/" and name
  // "a.zip".
  if (slash == std::string::npos || t == "/") return Error{"Choose where to save the backup."};
  Target out{slash == 0 ? "/" : t.substr(0, slash), t.substr(slash + 1)};
  struct stat st {};
  // The folder has to exist already; it is not created here. stat follows links, so a link to a
  // folder is accepted.
  if (::stat(out.folder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
    return Error{fmt::format("Backup folder not found: {}", out.folder)};
  }
  if (!is_plain_file_name(out.name) || !text::is_valid_utf8(out.name)) {
    return Error{"Bad backup file name."};
  }
  return out;
}

}  // namespace

// Takes a bare name or a whole path and judges only the last part, ignoring slashes at the end.
bool is_backup_file_name(std::string_view path) {
  while (path.size() > 1 && path.back() == '/') path.remove_suffix(1);
  auto slash = path.rfind('/');
  std::string_view name = slash == std::string_view::npos ? path : path.substr(slash + 1);
  return text::is_valid_utf8(name) && is_backup_name(name);
}

Result<void> prune_backups(const std::string& folder, std::uint64_t keep,
                           std::string_view just_written) {
  return prune_family(folder, keep, is_backup_file_name, just_written);
}

Result<BackupWriteResult> write_backup(const std::string& target, std::string_view manifest,
                                       const std::optional<std::string>& kb_root,
                                       const std::optional<std::string>& password,
                                       std::optional<std::uint64_t> keep, std::uint32_t iterations,
                                       std::uint64_t chunk) {
  auto where = split_target(target);
  if (!where) return where.error();
  // Has to come before create_part, so that this run's own part file is not there yet when
  // leftovers are removed.
  if (keep) remove_leftovers(where->folder, kBackupZip.prefix);
  const std::string final_path =
      where->folder == "/" ? "/" + where->name : where->folder + "/" + where->name;
  const std::string part = part_path_for(final_path);
  auto fd = create_part(part);
  if (!fd) return fd.error();

  // The archive streams straight into the part file, through the sealer when there
  // is a password: no plain copy of it is ever written.
  FdSink file(fd->get());
  auto written = [&]() -> Result<std::uint64_t> {
    // An empty password counts as none and gives a plain archive.
    if (!password || password->empty()) {
      return write_backup_zip_to(file, manifest, kb_root, where->folder);
    }
    auto sealer = SealingSink::start(file, *password, iterations, chunk);
    if (!sealer) return sealer.error();
    auto n = write_backup_zip_to(**sealer, manifest, kb_root, where->folder);
    if (!n) return n;
    // The sealer writes into `file`, so it has to finish before `file` is flushed below, or its
    // last output would miss that flush.
    if (auto r = (*sealer)->finish(); !r) return r.error();
    return n;
  }();
  if (written) {
    if (auto r = file.flush(); !r) written = r.error();
  }
  // On failure only the part file is removed; nothing has touched final_path yet.
  if (!written) {
    ::unlink(part.c_str());
    return written.error();
  }
  if (auto r = publish(fd->get(), part, final_path); !r) return r.error();
  fd->reset();
  if (keep) {
    // Pruning follows publishing, so a failed write costs no older backup. An error here is
    // returned although the new backup is already in place.
    if (auto r = prune_backups(where->folder, *keep, where->name); !r) return r.error();
  }
  BackupWriteResult result{*written, 0};
  struct stat st {};
  // The size on disk, sealing included; it stays 0 when the file cannot be examined.
  if (::stat(final_path.c_str(), &st) == 0) result.bytes = static_cast<std::uint64_t>(st.st_size);
  return result;
}

Result<PlainBackup> open_backup_plain(const std::string& path,
                                      const std::optional<std::string>& password) {
  auto encrypted = is_encrypted_backup(path);
  if (!encrypted) return encrypted.error();
  UniqueFd in(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  if (!in) return Error::os(errno);
  // A plain backup is answered as the opened file itself, and a password given for it is ignored.
  if (!*encrypted) return PlainBackup{std::move(in), false};
  if (!password || password->empty()) return Error{std::string(kPasswordNeeded)};
  auto copy = scratch_file();
  if (!copy) return copy.error();
  FdSink out(copy->get());
  if (auto r = unseal_backup(in.get(), *password, out); !r) return r.error();
  // The caller reads through the descriptor, so buffered bytes have to reach the file before it is
  // handed over.
  if (auto r = out.flush(); !r) return r.error();
  return PlainBackup{std::move(*copy), true};
}

Result<BackupReadResult> read_backup(const std::string& path,
                                     const std::optional<std::string>& password) {
  auto locked = is_encrypted_backup(path);
  if (!locked) return locked.error();
  auto plain = open_backup_plain(path, password);
  if (!plain) return plain.error();
  // The archive reads through plain's descriptor, so plain has to outlive zip.
  auto zip = ZipArchive::over(plain->fd.get(), true);
  if (!zip) return zip.error();
  auto at = zip->find("penrik-backup.json");
  if (!at || !zip->check_open(*at)) return Error{std::string(kNotABackup)};
  auto manifest = zip->read_whole(*at);
  if (!manifest) return manifest.error();
  if (!text::is_valid_utf8(*manifest)) return Error{"stream did not contain valid UTF-8"};
  BackupReadResult out{std::move(*manifest), 0, *locked};
  for (std::uint64_t i = 0; i < zip->size(); ++i) {
    auto name = zip->name(i);
    // Counts "kb/a.md" but not the folder entry "kb/sub/"; "kb-times.json" lacks the slash and
    // does not match. Entries whose name cannot be read are not counted.
    if (name && name->starts_with("kb/") && !name->ends_with("/")) ++out.kbFiles;
  }
  return out;
}

}  // namespace penrik::backup
