#pragma once
// The walk over the Knowledge Base folder that lists (and, with a query, scores)
// every note below it.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "kb/entry.h"

namespace penrik::kb {

// `folder` and a name below it, with one "/" between them.
std::string join_path(const std::string& folder, std::string_view name);

// Appends one entry per note below `folder`, in listing order (each folder's names
// in byte order, sub-folders walked where they appear). With a prepared query only
// the notes that match are appended, scored. Answers the system error text of a
// folder that cannot be listed, which stops the walk, or nothing.
std::optional<std::string> walk_kb_folder(const std::string& folder, const std::string* query,
                                          std::vector<KbEntry>& entries);

}  // namespace penrik::kb
