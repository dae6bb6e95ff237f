#pragma once
// A folder's files as the sync sees them (no name beginning with "." or ending with
// ".part", at any depth): relative path to content, for comparing trees.
#include <filesystem>
#include <map>
#include <string>

#include "support/files_scratch.h"

namespace penrik::testing {

inline std::map<std::string, std::string> synced_tree(const std::filesystem::path& root) {
  namespace fs = std::filesystem;
  std::map<std::string, std::string> out;
  if (!fs::exists(root)) return out;
  for (auto it = fs::recursive_directory_iterator(root); it != fs::recursive_directory_iterator();
       ++it) {
    std::string name = it->path().filename().string();
    if (name.starts_with(".") || name.ends_with(".part")) {
      if (it->is_directory()) it.disable_recursion_pending();
      continue;
    }
    if (it->is_regular_file()) {
      out[fs::relative(it->path(), root).generic_string()] = get_file(it->path());
    }
  }
  return out;
}

}  // namespace penrik::testing
