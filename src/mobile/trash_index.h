#pragma once
// The index of a root's trash: ".trash/index.json", one compact JSON array of the
// trashed items, oldest first. Reading is forgiving (anything unexpected counts as an
// empty list); writing replaces the file whole, so a cut-off write leaves the old
// list or the new one.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "lib/error.h"

namespace penrik::mobile {

inline constexpr std::string_view kTrashFolder = ".trash";
inline constexpr std::string_view kIndexName = "index.json";

struct TrashItem {
  std::string trashed_name;   // "trashedName"
  std::string original_path;  // "originalPath"
  std::string name;
  std::uint64_t deleted_ms = 0;  // "deletedMs"
  bool operator==(const TrashItem&) const = default;
};

// "{root}/.trash"
std::string trash_folder(std::string_view root);

// A trashed name names one entry of the trash folder only when it is one plain name:
// not empty, not "." or "..", no "/" and no NUL.
bool is_plain_name(std::string_view name);

// The index's bytes: keys in a fixed order, no spaces, texts escaped only where JSON
// requires it; "[]" for an empty list.
std::string write_trash_items(const std::vector<TrashItem>& items);
// The list in the text, or an empty list for anything but a well-formed array of
// well-formed entries (a key twice, a wrong type, trailing text).
std::vector<TrashItem> read_trash_items(std::string_view text);

std::vector<TrashItem> read_trash_index(std::string_view root);
Result<void> write_trash_index(std::string_view root, const std::vector<TrashItem>& items);

}  // namespace penrik::mobile
