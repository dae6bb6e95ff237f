/*
 * Scores one note by substring search over lower-cased text, so the query must have gone through
 * prepare_query first. score_note lower-cases title, tags and body in turn into one per-thread
 * buffer and adds 100 points for the title, 50 for the first matching tag and 10 per matching body
 * line. The snippet is taken from the original text, which keeps its letter case.
 */
#include "kb/search.h"

#include <algorithm>
#include <cstring>

#include "lib/text.h"

namespace penrik::kb {
namespace {

// Caps a body-line snippet; title and tag snippets go out at full length.
constexpr std::size_t kSnippetChars = 120;

bool contains(std::string_view haystack, std::string_view needle) {
  return ::memmem(haystack.data(), haystack.size(), needle.data(), needle.size()) != nullptr;
}

// The body's line `index` (counted from 0) without its line break and without a CR
// right before that break.
std::string_view nth_line(std::string_view body, std::size_t index) {
  std::size_t start = 0;
  // The body must hold at least `index` line breaks: npos + 1 wraps to 0, which would restart the
  // count at the top.
  for (std::size_t i = 0; i < index; ++i) start = body.find('\n', start) + 1;
  std::size_t end = body.find('\n', start);
  if (end == std::string_view::npos) return body.substr(start);
  std::string_view line = body.substr(start, end - start);
  if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
  return line;
}

}  // namespace

std::string prepare_query(std::string_view query) {
  return text::to_lower(text::trim(query));
}

std::optional<Match> score_note(std::string_view query, std::string_view title,
                                const std::vector<std::string>& tags, std::string_view body) {
  thread_local std::string low;
  Match m;

  low.clear();
  text::append_lower(title, low);
  const bool title_hit = contains(low, query);
  if (title_hit) m.score += 100;

  const std::string* tag_hit = nullptr;
  for (const auto& tag : tags) {
    low.clear();
    text::append_lower(tag, low);
    if (contains(low, query)) {
      tag_hit = &tag;
      m.score += 50;
      break;
    }
  }

  // Lower-casing keeps every line break where it was, so the lines of the lower-cased
  // body are the body's lines, one for one.
  low.clear();
  text::append_lower(body, low);
  const char* const text = low.data();
  const std::size_t size = low.size();
  std::size_t pos = 0;
  std::int64_t lines = 0;
  std::optional<std::size_t> first_line_start;
  while (pos < size) {
    const void* found = ::memmem(text + pos, size - pos, query.data(), query.size());
    if (found == nullptr) break;
    const auto hit = static_cast<std::size_t>(static_cast<const char*>(found) - text);
    const void* nl_before = ::memrchr(text + pos, '\n', hit - pos);
    const std::size_t line_start =
        nl_before == nullptr ? pos : static_cast<const char*>(nl_before) - text + 1;
    const void* nl_after = std::memchr(text + hit, '\n', size - hit);
    const std::size_t line_end =
        nl_after == nullptr ? size
                            : static_cast<std::size_t>(static_cast<const char*>(nl_after) - text);
    std::size_t content_end = line_end;
    if (nl_after != nullptr && line_end > line_start && text[line_end - 1] == '\r') --content_end;
    // A query with a line break inside runs past content_end and earns nothing here. Further hits
    // in a line add nothing: "ab ab" searched for "ab" gives 10, not 20.
    if (hit + query.size() <= content_end) {
      ++lines;
      if (!first_line_start) first_line_start = line_start;
    }
    pos = line_end + 1;
  }
  m.score += lines * 10;
  std::optional<std::size_t> first_line;
  // A line number is carried over to the original body, not a byte offset, because lower-casing
  // can change lengths: "İ" takes two bytes, its lower-case form three. The count needs the
  // buffer, so it precedes the release below.
  if (first_line_start)
    first_line = static_cast<std::size_t>(std::count(text, text + *first_line_start, '\n'));
  // One very large note must not pin its copy for the life of the thread.
  if (low.capacity() > (8u << 20)) std::string().swap(low);
  if (m.score == 0) return std::nullopt;

  if (first_line) {
    m.snippet =
        std::string(text::first_chars(text::trim(nth_line(body, *first_line)), kSnippetChars));
  } else if (title_hit) {
    m.snippet = std::string(title);
  } else {
    // With no title hit and no body line, a non-zero score can come from a tag alone, so tag_hit
    // is set.
    m.snippet = "#" + *tag_hit;
  }
  return m;
}

}  // namespace penrik::kb
