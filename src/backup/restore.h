#pragma once
// Unpacking archives into a folder that is empty or new: the Knowledge Base of a
// whole-application backup, and the older per-folder archives. Nothing is written
// outside the target and no link is followed.
#include <cstdint>
#include <optional>
#include <string>

#include "lib/error.h"

namespace penrik::backup {

inline constexpr std::string_view kNotEmpty =
    "That folder is not empty. Choose an empty folder, so nothing in it is overwritten.";

Result<std::uint64_t> restore_kb_backup(const std::string& path,
                                        const std::optional<std::string>& password,
                                        const std::string& target);

// Any ZIP archive, every entry with an enclosed name, each file dated from its
// entry's MS-DOS fields less 14 hours.
Result<std::uint64_t> kb_restore_zip(const std::string& zip_path, const std::string& target);

}  // namespace penrik::backup
