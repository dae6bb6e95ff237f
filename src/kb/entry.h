#pragma once
// One note as the Knowledge Base lists it, and how it is made from the note's file.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "lib/json.h"

namespace penrik::kb {

struct KbEntry {
  std::string path;
  std::string filename;
  std::string title;
  std::vector<std::string> tags;
  std::string type;
  std::string status;
  std::int64_t created_ms = 0;
  std::int64_t updated_ms = 0;
  std::optional<std::string> snippet;  // search results only
  std::optional<std::int64_t> score;   // search results only
  std::string id;
  bool needs_conversion = true;
  std::optional<std::string> conflict_of;
  std::optional<std::string> conflict_tag;

  // The page's record, keys in their fixed order; the texts are moved into it.
  Json to_json() &&;
};

// A copy named "{base} (conflict {tag})" beside its note.
struct ConflictCopy {
  std::string base;
  std::string tag;
};
std::optional<ConflictCopy> conflict_copy_of(std::string_view stem);

// The file name without its last "." and what follows, unless that dot comes first.
std::string_view file_stem(std::string_view name);

// The times the listing reports, in milliseconds since 1970; nothing when unknown or
// earlier than 1970.
struct FileTimes {
  std::optional<std::int64_t> created_ms;
  std::optional<std::int64_t> modified_ms;
};

// The entry of a note from its raw content; nothing when the content is not UTF-8,
// or, with a prepared query, when the note does not match it.
std::optional<KbEntry> read_note_entry(std::string path, std::string_view file_name,
                                       std::string_view content, const FileTimes& times,
                                       const std::string* query);

}  // namespace penrik::kb
