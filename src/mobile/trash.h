#pragma once
// The app-owned trash of a root: items move into "{root}/.trash" under a name that
// carries their deletion time, and the index records where they came from. Moves are
// renames that never replace anything; removal never follows a link.
#include <cstdint>
#include <string>

#include "lib/error.h"
#include "lib/json.h"

namespace penrik::mobile {

// Moves `path` into the trash of `root` and records it; answers the trashed name
// ("{deletedMs}-{name}", or "{deletedMs}-{n}-{name}" when that is taken).
Result<std::string> trash_item(const std::string& root, const std::string& path);
Result<std::string> trash_item(const std::string& root, const std::string& path,
                               std::uint64_t deleted_ms);

// The recorded items still in the trash folder, newest first; never fails.
Json list_trash(const std::string& root);

// Puts the item back at its original path, or beside it as "{stem} (restored){.ext}"
// when that is taken; answers where it now is.
Result<std::string> restore_trash(const std::string& root, const std::string& trashed_name);

// Removes the item for good and every index entry of that name.
Result<void> delete_trash(const std::string& root, const std::string& trashed_name);

// Removes the trash folder with everything in it.
Result<void> empty_trash(const std::string& root);

}  // namespace penrik::mobile
