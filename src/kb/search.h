#pragma once
// Relevance of one note for a search: title, first matching tag and body lines.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace penrik::kb {

struct Match {
  std::int64_t score = 0;
  std::string snippet;
};

// The query as the search uses it: trimmed of outer white space, then lower-cased.
std::string prepare_query(std::string_view query);

// Scores a note for a prepared, non-empty query; nothing when the note does not match.
std::optional<Match> score_note(std::string_view query, std::string_view title,
                                const std::vector<std::string>& tags, std::string_view body);

}  // namespace penrik::kb
