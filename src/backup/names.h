#pragma once
// Backup families, recognised by file name alone (prefix and suffix, byte for byte,
// case mattering), and the checks on names the page hands us.
#include <string_view>

namespace penrik::backup {

struct Family {
  std::string_view prefix;
  std::string_view suffix;
  bool matches(std::string_view name) const {
    return name.size() >= prefix.size() + suffix.size() && name.starts_with(prefix) &&
           name.ends_with(suffix);
  }
};

inline constexpr Family kBackupZip{"penrik-backup-", ".zip"};
inline constexpr Family kBackupSealed{"penrik-backup-", ".penrik"};
inline constexpr Family kAutoBackup{"penrik-autobackup-", ".json"};
inline constexpr Family kKbBackup{"penrik-kb-backup-", ".zip"};

// "penrik-backup-" with ".zip" or ".penrik": one set of whole-application backups.
inline bool is_backup_name(std::string_view name) {
  return kBackupZip.matches(name) || kBackupSealed.matches(name);
}

// The part file of an interrupted write of a family: its prefix and ".part", hidden
// (".{name}.{id}.part", as writes now name them) or not (as older writes did).
inline bool is_part_of(std::string_view prefix, std::string_view name) {
  if (name.starts_with('.')) name.remove_prefix(1);
  return name.starts_with(prefix) && name.ends_with(".part") && name.size() >= prefix.size() + 5;
}

// A bare file name: not empty, not "." or "..", no separator of either kind.
inline bool is_plain_file_name(std::string_view name) {
  return !name.empty() && name != "." && name != ".." &&
         name.find_first_of("/\\") == std::string_view::npos;
}

}  // namespace penrik::backup
