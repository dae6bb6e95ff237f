#pragma once
// The older per-folder backups: a plain archive of a Knowledge Base folder, and a
// rotating text file; each written under a part name, renamed into place, and its
// family pruned to the newest `keep`.
#include <cstdint>
#include <string>
#include <string_view>

#include "lib/error.h"

namespace penrik::backup {

Result<void> kb_backup_zip(const std::string& root, const std::string& backup_folder,
                           const std::string& filename, std::uint64_t keep);

Result<void> write_rotating_backup(const std::string& folder, const std::string& filename,
                                   std::string_view content, std::uint64_t keep);

}  // namespace penrik::backup
