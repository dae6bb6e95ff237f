#pragma once
// Whole-application backup files: writing one under a part name and renaming it
// into place (sealed on the way when there is a password), opening either kind as a
// readable archive, reading what is inside, and pruning the oldest.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "backup/fd.h"
#include "lib/error.h"

namespace penrik::backup {

inline constexpr std::string_view kPasswordNeeded = "PASSWORD_NEEDED";

struct BackupWriteResult {
  std::uint64_t kbFiles = 0;
  std::uint64_t bytes = 0;
};

struct BackupReadResult {
  std::string manifest;
  std::uint64_t kbFiles = 0;
  bool locked = false;
};

Result<BackupWriteResult> write_backup(const std::string& target, std::string_view manifest,
                                       const std::optional<std::string>& kb_root,
                                       const std::optional<std::string>& password,
                                       std::optional<std::uint64_t> keep, std::uint32_t iterations,
                                       std::uint64_t chunk);

// A readable archive for any backup: the file itself, or its decrypted copy in an
// unnamed file that is gone once this is destroyed.
struct PlainBackup {
  UniqueFd fd;
  bool decrypted = false;
};
Result<PlainBackup> open_backup_plain(const std::string& path,
                                      const std::optional<std::string>& password);

Result<BackupReadResult> read_backup(const std::string& path,
                                     const std::optional<std::string>& password);

bool is_backup_file_name(std::string_view path);
Result<void> prune_backups(const std::string& folder, std::uint64_t keep,
                           std::string_view just_written = {});

}  // namespace penrik::backup
