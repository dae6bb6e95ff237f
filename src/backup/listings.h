#pragma once
// The backup files of one folder, as the page lists them: name, size and time from
// the folder listing, no file opened.
#include <cstdint>
#include <string>
#include <vector>

#include "lib/error.h"
#include "lib/json.h"

namespace penrik::backup {

struct BackupFileEntry {
  std::string name;
  std::uint64_t size = 0;
  std::uint64_t modifiedMs = 0;
};

// Whole-application and rotating backups, newest first (ties: name descending).
Result<std::vector<BackupFileEntry>> list_backup_files(const std::string& folder);
// Older per-folder archives, by name descending.
Result<std::vector<BackupFileEntry>> kb_list_backups(const std::string& folder);

Json to_json(const std::vector<BackupFileEntry>& entries);

}  // namespace penrik::backup
