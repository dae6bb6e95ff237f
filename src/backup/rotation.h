#pragma once
// Writing a file of a backup folder under a part name and renaming it into place,
// removing leftovers of interrupted writes, and keeping the newest of a family.
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "backup/fd.h"
#include "lib/error.h"

namespace penrik::backup {

// Where a write of `target` puts its data until it is whole: a hidden name of its
// own beside the target, which listings and the folder tree leave out.
std::string part_path_for(const std::string& target);

// The part file, created or emptied, mode 0600, held under an exclusive lock while
// it is written (a second write of the same name waits; leftover removal passes it).
Result<UniqueFd> create_part(const std::string& part);

// Puts the part's data on the disk and renames it over the target. On failure the
// part file is removed and the rename's error is answered.
Result<void> publish(int fd, const std::string& part, const std::string& target);

// Removes the part files of `prefix`'s family (see is_part_of) in the folder that no
// write holds;
// every failure is passed over.
void remove_leftovers(const std::string& folder, std::string_view prefix);

// Keeps `keep` files of a family: the file just written (when its name is of the
// family) and the newest others by name; removes the rest. Only regular files count.
// `keep` 0 removes nothing.
Result<void> prune_family(const std::string& folder, std::uint64_t keep,
                          const std::function<bool(std::string_view)>& in_family,
                          std::string_view just_written);

}  // namespace penrik::backup
