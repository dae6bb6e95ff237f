/*
 * Packs a folder tree into a zip written to a Sink. The walk collects the files first, a filter
 * then drops the backups' own files, and write_files deflates the rest and adds them to the
 * ZipWriter. For a backup with a Knowledge Base, modification times are gathered during that step,
 * so their JSON entry can only follow the files. A file that can no longer be opened is skipped,
 * but a read error ends the archive.
 */
#include "backup/archive.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <ctime>

#include <fmt/format.h>

#include "backup/fd.h"
#include "backup/names.h"
#include "backup/zip_writer.h"
#include "lib/text.h"
#include "lib/json_text.h"

namespace penrik::backup {

namespace {

// Resolves links and dots through realpath, which needs the path to exist; otherwise there is no
// value. The folder comparisons below work on text and rely on this form.
std::optional<std::string> canonical(const std::string& path) {
  char buf[PATH_MAX];
  if (::realpath(path.c_str(), buf) == nullptr) return std::nullopt;
  return std::string(buf);
}

std::string_view dir_of(std::string_view path) {
  auto slash = path.rfind('/');
  return slash == std::string_view::npos ? std::string_view{} : path.substr(0, slash);
}
std::string_view name_of(std::string_view path) {
  auto slash = path.rfind('/');
  return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

// The slash check keeps "/a/bc" from counting as inside "/a/b", and the length check keeps out the
// folder itself.
bool strictly_inside(std::string_view path, std::string_view folder) {
  if (folder == "/") return path.size() > 1 && path[0] == '/';
  return path.size() > folder.size() + 1 && path.starts_with(folder) && path[folder.size()] == '/';
}

// Which walked files belong to the backups themselves and stay out of an archive.
struct LeaveOut {
  std::string folder;              // the backup folder, canonical; empty when unknown
  bool subtree = false;            // everything below it
  const Family* family = nullptr;  // else: its family and part files directly in it
  // Matched by finished name only; its part files are caught by any_part or by sharing the first
  // family's prefix.
  const Family* second = nullptr;
  bool any_part = false;  // every part file there, not only the family's

  bool operator()(const std::string& path) const {
    if (folder.empty()) return false;
    if (subtree) return strictly_inside(path, folder);
    if (family == nullptr || dir_of(path) != folder) return false;
    std::string_view name = name_of(path);
    return (any_part ? name.ends_with(".part") : is_part_of(family->prefix, name)) ||
           family->matches(name) || (second != nullptr && second->matches(name));
  }
};

// Opens one walked file and deflates it; nothing when it cannot be opened or is no
// longer a regular file. `mtime_ms` gets its time when that is not before 1970.
Result<std::optional<DeflatedEntry>> deflate_file(const std::string& path, std::string name,
                                                  std::optional<std::uint64_t>* mtime_ms) {
  // Non-blocking, so a file swapped for a pipe since the walk cannot hang us.
  UniqueFd fd(::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK));
  if (!fd) return std::optional<DeflatedEntry>{};
  struct stat st {};
  // fstat asks about the file already open, so the answer holds for the bytes read below even if
  // the path changes.
  if (::fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode)) return std::optional<DeflatedEntry>{};
  // Seconds and nanoseconds become milliseconds: 5 s and 250000000 ns give 5250.
  if (mtime_ms != nullptr && st.st_mtim.tv_sec >= 0) {
    *mtime_ms = static_cast<std::uint64_t>(st.st_mtim.tv_sec) * 1000 +
                static_cast<std::uint64_t>(st.st_mtim.tv_nsec) / 1000000;
  }
  Deflater d(std::move(name));
  std::string buf(1 << 18, '\0');
  for (;;) {
    auto n = fill(fd.get(), buf.data(), buf.size());
    // Unlike a failed open, this fails the whole archive, since part of the file has already gone
    // into the deflater.
    if (!n) return n.error();
    if (*n == 0) break;
    if (auto r = d.add(std::string_view(buf.data(), *n)); !r) return r.error();
  }
  auto e = d.finish();
  if (!e) return e.error();
  return std::optional<DeflatedEntry>(std::move(*e));
}

Result<std::uint64_t> write_files(ZipWriter& zip, const std::vector<const CollectedFile*>& files,
                                  std::string_view name_prefix, KbTimes* times, unsigned threads) {
  // Sized before the work starts, so each file has its own slot and nothing is reallocated while
  // slots are being filled.
  std::vector<std::optional<std::uint64_t>> mtimes(times != nullptr ? files.size() : 0);
  std::uint64_t count = 0;
  // The first callback touches only slot i and its own entry. The second changes zip, times and
  // count without a lock, so its calls must not overlap.
  auto made = produce_in_order(
      files.size(), threads == 0 ? compress_threads() : threads,
      [&](std::size_t i) {
        return deflate_file(files[i]->path, std::string(name_prefix) + files[i]->relative,
                            times != nullptr ? &mtimes[i] : nullptr);
      },
      [&](std::size_t i, DeflatedEntry& e) -> Result<void> {
        if (auto r = zip.add(e); !r) return r;
        if (times != nullptr && mtimes[i]) (*times)[files[i]->relative] = *mtimes[i];
        ++count;
        return {};
      });
  if (!made) return made.error();
  return count;
}

}  // namespace

Result<void> collect_files(const std::string& root, const std::string& folder,
                           std::vector<CollectedFile>& out) {
  DIR* dir = ::opendir(folder.c_str());
  if (dir == nullptr) return Error::os(errno);
  // Closes the directory on every return. Folders further up the recursion stay open meanwhile, so
  // each level of nesting holds one descriptor.
  std::unique_ptr<DIR, int (*)(DIR*)> guard(dir, ::closedir);
  for (;;) {
    // readdir answers null both at the end and on failure; only an errno cleared beforehand tells
    // them apart.
    errno = 0;
    dirent* d = ::readdir(dir);
    if (d == nullptr) {
      if (errno != 0) return Error::os(errno);
      break;
    }
    std::string_view name = d->d_name;
    if (name == "." || name == "..") continue;
    unsigned char type = d->d_type;
    // Some file systems do not report a type, so it is looked up without following links. An entry
    // that cannot be examined is passed over; a link stays DT_UNKNOWN and matches neither branch
    // below.
    if (type == DT_UNKNOWN) {
      struct stat st {};
      if (::fstatat(::dirfd(dir), d->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0) continue;
      type = S_ISDIR(st.st_mode) ? DT_DIR : S_ISREG(st.st_mode) ? DT_REG : DT_UNKNOWN;
    }
    std::string path = folder == "/" ? "/" + std::string(name) : folder + "/" + std::string(name);
    if (type == DT_DIR) {
      if (auto r = collect_files(root, path, out); !r) return r;
    } else if (type == DT_REG) {
      std::string_view rel = path;
      if (!(root == "/" ? rel.starts_with("/") : strictly_inside(rel, root))) continue;
      // Removes the root and its slash: with root "/a/b", "/a/b/c/d.txt" loses 5 characters and
      // becomes "c/d.txt".
      rel.remove_prefix(root == "/" ? 1 : root.size() + 1);
      out.push_back({path, text::to_valid_utf8(rel)});
    }
  }
  return {};
}

std::string kb_times_json(const KbTimes& times) {
  std::string out = "{";
  bool first = true;
  for (const auto& [key, ms] : times) {
    if (!first) out.push_back(',');
    first = false;
    append_json_string(out, key);
    out += fmt::format(":{}", ms);
  }
  out.push_back('}');
  return out;
}

Result<std::uint64_t> write_backup_zip_to(Sink& out, std::string_view manifest,
                                          const std::optional<std::string>& kb_root,
                                          const std::string& backup_folder, unsigned threads) {
  ZipWriter zip(out, dos_stamp(std::time(nullptr)));
  auto head = deflate_bytes("penrik-backup.json", manifest);
  if (!head) return head.error();
  if (auto r = zip.add(*head); !r) return r.error();
  std::uint64_t count = 0;
  if (kb_root) {
    auto root = canonical(*kb_root);
    if (!root) return Error{fmt::format("Knowledge Base folder not found: {}", *kb_root)};
    // Left as it is, with an empty folder, this drops nothing: the case when the backup folder
    // lies outside the root or cannot be resolved.
    LeaveOut leave;
    if (auto folder = canonical(backup_folder)) {
      if (*folder == *root) {
        // Backups lie among the user's files here, so only matching names directly in the root are
        // dropped. In the other case the whole subfolder goes, whatever its files are called.
        leave = {*folder, false, &kBackupZip, &kBackupSealed, true};
      } else if (strictly_inside(*folder, *root)) {
        leave = {*folder, true};
      }
    }
    std::vector<CollectedFile> files;
    if (auto r = collect_files(*root, *root, files); !r) return r.error();
    // Directory order varies, so sorting fixes the order of entries. Relative names can become
    // equal when invalid UTF-8 is replaced; those keep their walk order.
    std::stable_sort(files.begin(), files.end(),
                     [](const auto& a, const auto& b) { return a.relative < b.relative; });
    // Holds pointers into files, which must not grow or be reordered from here on.
    std::vector<const CollectedFile*> kept;
    for (const auto& f : files) {
      if (!leave(f.path)) kept.push_back(&f);
    }
    KbTimes times;
    auto n = write_files(zip, kept, "kb/", &times, threads);
    if (!n) return n.error();
    count = *n;
    auto tail = deflate_bytes("kb-times.json", kb_times_json(times));
    if (!tail) return tail.error();
    if (auto r = zip.add(*tail); !r) return r.error();
  }
  if (auto r = zip.finish(); !r) return r.error();
  return count;
}

Result<std::uint64_t> write_backup_zip(const std::string& zip_path, std::string_view manifest,
                                       const std::optional<std::string>& kb_root,
                                       const std::string& backup_folder) {
  // Mode 0600 lets only the owner read a newly created file; an existing one is emptied and keeps
  // its mode.
  UniqueFd fd(::open(zip_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600));
  if (!fd) return Error::os(errno);
  FdSink sink(fd.get());
  auto n = write_backup_zip_to(sink, manifest, kb_root, backup_folder);
  if (!n) return n;
  // Bytes may still wait in the sink, so a write can fail as late as here and has to be reported.
  if (auto r = sink.flush(); !r) return r.error();
  return n;
}

Result<void> write_folder_zip_to(Sink& out, const std::string& root,
                                 const std::vector<CollectedFile>& files,
                                 const std::string& backup_folder, unsigned threads) {
  ZipWriter zip(out, dos_stamp(std::time(nullptr)));
  auto folder = canonical(backup_folder);
  auto canon_root = canonical(root);
  std::vector<const CollectedFile*> kept;
  for (const auto& f : files) {
    bool skip = false;
    // When either path cannot be resolved, no comparison is possible and every file is kept.
    if (folder && canon_root) {
      // Judge by where the file lies once links in the root are resolved.
      std::string real =
          *canon_root + "/" + f.path.substr(std::min(f.path.size(), root.size() + 1));
      LeaveOut own{*folder, false, &kKbBackup};
      skip = own(real);
    }
    if (!skip) kept.push_back(&f);
  }
  auto n = write_files(zip, kept, "", nullptr, threads);
  if (!n) return n.error();
  return zip.finish();
}

}  // namespace penrik::backup
