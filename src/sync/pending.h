#pragma once
// Which local notes of a pair changed since its last recorded run. Looks only at
// the local folder: no lock, no remote, nothing written.
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "lib/error.h"
#include "sync/records.h"

namespace penrik::sync {

Result<SyncPending> scan_pending(std::string_view local_root, std::string_view remote_key);
// Appends the relative paths of files under `folder` that differ from the base; a
// file whose time equals the recorded one is not opened.
void scan_local_tree(const std::filesystem::path& root, const std::filesystem::path& folder,
                     const Base& base, std::vector<std::string>& out);

}  // namespace penrik::sync
