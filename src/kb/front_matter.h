#pragma once
// Reading a note file: the prepared text, the header between two "---" lines and the
// values of the keys this store knows.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace penrik::kb {

// The header as read natively. Fields the header does not set keep these defaults;
// the title's default (the file name) is the caller's.
struct FrontMatter {
  std::string id;  // empty unless a ULID was given
  std::optional<std::string> title;
  std::vector<std::string> tags;
  std::string type = "case";
  std::string status = "curated";
  std::uint32_t schema = 1;
  std::optional<std::string> created;
  std::optional<std::string> updated;
};

// A note's text split at its header. Without a header the whole text is the body.
struct NoteParts {
  bool has_header = false;
  std::string_view header;  // the lines between the delimiters, each ending in "\n"
  std::string_view body;
};

// Drops one leading byte-order mark and turns every CRLF into LF. Answers a view of
// `content` when nothing changes, else of `storage`.
std::string_view prepare_note_text(std::string_view content, std::string& storage);

NoteParts split_note(std::string_view prepared);

FrontMatter read_front_matter(std::string_view header_lines);

// Trims; reads a value starting with a double quote as one JSON string literal, or,
// when that fails, strips the double quotes at both ends.
std::string parse_front_matter_value(std::string_view raw);

// "[a, 'b c', "d"]" gives a, b c and d; no JSON decoding.
std::vector<std::string> parse_tags(std::string_view raw);

// 26 of Crockford's base-32 capitals (no I, L, O or U).
bool is_ulid(std::string_view text);

}  // namespace penrik::kb
