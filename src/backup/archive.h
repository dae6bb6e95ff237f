#pragma once
// The backup archive: "penrik-backup.json" (the page's manifest), the Knowledge Base
// files as "kb/{relative}" in byte order of their paths, and "kb-times.json" with
// their modification times; and the per-folder archive of older backups.
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "backup/sink.h"
#include "lib/error.h"

namespace penrik::backup {

struct CollectedFile {
  std::string path;      // as found in the walk
  std::string relative;  // below the root, "/" between parts, invalid UTF-8 replaced
};

// Appends every regular file below `folder` (links not followed, nothing but
// regular files kept), with its path relative to `root`, in walk order.
Result<void> collect_files(const std::string& root, const std::string& folder,
                           std::vector<CollectedFile>& out);

using KbTimes = std::map<std::string, std::uint64_t>;
// Compact JSON, keys in byte order.
std::string kb_times_json(const KbTimes& times);

// Writes the backup archive into `out`; answers the number of Knowledge Base files.
// Files of the backup being written are never packed: the backup folder's subtree
// when it lies inside the Knowledge Base, its backup and part files when it is the
// Knowledge Base itself.
Result<std::uint64_t> write_backup_zip_to(Sink& out, std::string_view manifest,
                                          const std::optional<std::string>& kb_root,
                                          const std::string& backup_folder, unsigned threads = 0);
// The same into a file (created or emptied).
Result<std::uint64_t> write_backup_zip(const std::string& zip_path, std::string_view manifest,
                                       const std::optional<std::string>& kb_root,
                                       const std::string& backup_folder);

// The per-folder archive: every file under `root` named by its relative path, in
// walk order, no manifest and no times. Archives of its own family and part files
// lying in `backup_folder` are left out.
Result<void> write_folder_zip_to(Sink& out, const std::string& root,
                                 const std::vector<CollectedFile>& files,
                                 const std::string& backup_folder, unsigned threads = 0);

}  // namespace penrik::backup
