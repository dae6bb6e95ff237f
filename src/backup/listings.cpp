/*
 * Lists backup files by matching names in one folder and reading their metadata. Both listings
 * share list, which takes the name test as a function and returns entries in directory order; each
 * caller then sorts its own way, and to_json turns the result into an array for the page.
 */
#include "backup/listings.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <functional>
#include <memory>

#include "backup/names.h"
#include "lib/text.h"

namespace penrik::backup {

namespace {

Result<std::vector<BackupFileEntry>> list(const std::string& folder,
                                          const std::function<bool(std::string_view)>& accept) {
  std::vector<BackupFileEntry> out;
  struct stat st {};
  // A missing folder, or a path that is not one, gives an empty list, not an error.
  if (::stat(folder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return out;
  DIR* dir = ::opendir(folder.c_str());
  if (dir == nullptr) return Error::os(errno);
  std::unique_ptr<DIR, int (*)(DIR*)> guard(dir, ::closedir);
  while (dirent* d = ::readdir(dir)) {
    std::string name = text::to_valid_utf8(d->d_name);
    if (!accept(name)) continue;
    struct stat e {};
    // The raw name is used here, since the converted one may differ from the name on disk. A link
    // is described itself, not its target, and an entry that cannot be read is left out.
    if (::fstatat(::dirfd(dir), d->d_name, &e, AT_SYMLINK_NOFOLLOW) != 0) continue;
    std::uint64_t ms = 0;
    // Times before 1970 become 0, as the field is unsigned. Otherwise 5 s and 250000000 ns give 5
    // * 1000 + 250 = 5250.
    if (e.st_mtim.tv_sec >= 0) {
      ms = static_cast<std::uint64_t>(e.st_mtim.tv_sec) * 1000 +
           static_cast<std::uint64_t>(e.st_mtim.tv_nsec) / 1000000;
    }
    out.push_back({std::move(name), static_cast<std::uint64_t>(e.st_size), ms});
  }
  return out;
}

}  // namespace

Result<std::vector<BackupFileEntry>> list_backup_files(const std::string& folder) {
  auto entries =
      list(folder, [](std::string_view n) { return kAutoBackup.matches(n) || is_backup_name(n); });
  if (!entries) return entries;
  std::stable_sort(entries->begin(), entries->end(), [](const auto& a, const auto& b) {
    if (a.modifiedMs != b.modifiedMs) return a.modifiedMs > b.modifiedMs;
    return a.name > b.name;
  });
  return entries;
}

Result<std::vector<BackupFileEntry>> kb_list_backups(const std::string& folder) {
  auto entries = list(folder, [](std::string_view n) { return kKbBackup.matches(n); });
  if (!entries) return entries;
  std::stable_sort(entries->begin(), entries->end(),
                   [](const auto& a, const auto& b) { return a.name > b.name; });
  return entries;
}

Json to_json(const std::vector<BackupFileEntry>& entries) {
  Json out = Json::array();
  for (const auto& e : entries) {
    Json o = Json::object();
    o["name"] = e.name;
    o["size"] = e.size;
    o["modifiedMs"] = e.modifiedMs;
    out.push_back(std::move(o));
  }
  return out;
}

}  // namespace penrik::backup
