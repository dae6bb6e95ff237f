#pragma once
// The walk over the Knowledge Base folder that lists (and, with a query, scores)
// every note below it.
#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "kb/entry.h"

namespace penrik::kb {

// `folder` and a name below it, with one "/" between them.
std::string join_path(const std::string& folder, std::string_view name);

// Takes the entries of a run of notes as soon as they are made, on the thread that
// made them, with each one's place in the walk (counted over every note, kept or not).
// It may move their texts out; the walk keeps the rest of each entry.
using EntriesMade = std::function<void(std::vector<std::pair<std::size_t, KbEntry*>>&)>;

// Appends one entry per note below `folder`, in listing order (each folder's names
// in byte order, sub-folders walked where they appear). With a prepared query only
// the notes that match are appended, scored. With `made`, the entries also go there
// as the walk makes them, and `places` gets each appended entry's place in the walk.
// Each entry is made on the thread that read its note, in memory of its own: a list
// of ten thousand entries made up front, on one thread, before any note was read,
// took 10 to 30 ms of the first calls of a process (fresh memory is slow to fill).
// Answers the system error text of a folder that cannot be listed, which stops the
// walk, or nothing.
std::optional<std::string> walk_kb_folder(const std::string& folder, const std::string* query,
                                          std::vector<std::unique_ptr<KbEntry>>& entries,
                                          const EntriesMade* made = nullptr,
                                          std::vector<std::size_t>* places = nullptr);

}  // namespace penrik::kb
