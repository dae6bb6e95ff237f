/*
 * Reads a note's text in stages: line endings are normalised, the header is cut from the body, and
 * each "key: value" header line is parsed into a field. The stages pass views along, so the text
 * behind them must stay alive. Malformed input raises no error: an unclosed header leaves the
 * whole text as body, and a line that cannot be used is skipped.
 */
#include "kb/front_matter.h"

#include <charconv>
#include <cstring>

#include "lib/json.h"
#include "lib/text.h"

namespace penrik::kb {

// Returns a view of content itself when it has no CRLF, otherwise a view of storage, so both must
// outlive the result. A lone CR is kept.
std::string_view prepare_note_text(std::string_view content, std::string& storage) {
  if (content.substr(0, 3) == "\xEF\xBB\xBF") content.remove_prefix(3);
  std::size_t cr = content.find("\r\n");
  if (cr == std::string_view::npos) return content;
  storage.clear();
  storage.reserve(content.size());
  std::size_t from = 0;
  while (cr != std::string_view::npos) {
    storage.append(content.substr(from, cr - from));
    storage.push_back('\n');
    from = cr + 2;
    cr = content.find("\r\n", from);
  }
  storage.append(content.substr(from));
  return storage;
}

// For "---\nid: x\n---\nBody" the header is "id: x\n" and the body "Body". The closing line must
// be exactly "---", without trailing spaces.
NoteParts split_note(std::string_view text) {
  NoteParts parts;
  parts.body = text;
  if (text.substr(0, 4) != "---\n") return parts;
  std::size_t line = 4;
  while (line <= text.size()) {
    std::size_t end = text.find('\n', line);
    std::string_view content =
        text.substr(line, end == std::string_view::npos ? std::string_view::npos : end - line);
    if (content == "---") {
      parts.has_header = true;
      parts.header = text.substr(4, line - 4);
      parts.body = end == std::string_view::npos ? std::string_view{} : text.substr(end + 1);
      return parts;
    }
    if (end == std::string_view::npos) break;
    line = end + 1;
  }
  return parts;
}

namespace {

// A JSON string literal without escapes decodes to its inner text as it stands.
bool plain_json_string(std::string_view v) {
  // The length check keeps a single quote character from counting as both the opening and the
  // closing one.
  if (v.size() < 2 || v.front() != '"' || v.back() != '"') return false;
  for (std::size_t i = 1; i + 1 < v.size(); ++i) {
    auto c = static_cast<unsigned char>(v[i]);
    if (c == '"' || c == '\\' || c < 0x20) return false;
  }
  return true;
}

std::string_view strip_all(std::string_view v, std::string_view chars) {
  while (!v.empty() && chars.find(v.front()) != std::string_view::npos) v.remove_prefix(1);
  while (!v.empty() && chars.find(v.back()) != std::string_view::npos) v.remove_suffix(1);
  return v;
}

// An unsigned 32-bit decimal with an optional leading "+", nothing else.
std::optional<std::uint32_t> parse_u32(std::string_view v) {
  // std::from_chars does not accept a plus sign, so one is removed by hand; "++5" still fails.
  if (!v.empty() && v.front() == '+') v.remove_prefix(1);
  if (v.empty()) return std::nullopt;
  std::uint32_t out = 0;
  auto [ptr, ec] = std::from_chars(v.data(), v.data() + v.size(), out);
  if (ec != std::errc() || ptr != v.data() + v.size()) return std::nullopt;
  return out;
}

}  // namespace

std::string parse_front_matter_value(std::string_view raw) {
  std::string_view v = text::trim(raw);
  if (v.empty()) return {};
  if (v.front() != '"') return std::string(v);
  if (plain_json_string(v)) return std::string(v.substr(1, v.size() - 2));
  // With exceptions off, bad JSON yields a discarded value that is not a string, so the code falls
  // through to stripping quotes: "a" b becomes a" b.
  Json parsed = Json::parse(v, nullptr, /*allow_exceptions=*/false);
  if (parsed.is_string()) return parsed.get<std::string>();
  return std::string(strip_all(v, "\""));
}

// For [work, "home", ] the result is work and home: brackets go first, then each piece loses its
// spaces and quotes, and empty pieces are dropped. A comma inside quotes still separates.
std::vector<std::string> parse_tags(std::string_view raw) {
  std::string_view v = text::trim(raw);
  while (!v.empty() && v.front() == '[') v.remove_prefix(1);
  while (!v.empty() && v.back() == ']') v.remove_suffix(1);
  std::vector<std::string> tags;
  while (true) {
    std::size_t comma = v.find(',');
    std::string_view piece = strip_all(text::trim(v.substr(0, comma)), "'\"");
    if (!piece.empty()) tags.emplace_back(piece);
    // Must come before the next step: npos + 1 wraps to 0, which would remove nothing and loop
    // forever.
    if (comma == std::string_view::npos) break;
    v.remove_prefix(comma + 1);
  }
  return tags;
}

bool is_ulid(std::string_view text) {
  if (text.size() != 26) return false;
  for (char c : text) {
    bool digit = c >= '0' && c <= '9';
    // ULIDs use Crockford's Base32, which leaves out I, L, O and U. Lower case is refused here.
    bool letter = c >= 'A' && c <= 'Z' && c != 'I' && c != 'L' && c != 'O' && c != 'U';
    if (!digit && !letter) return false;
  }
  return true;
}

// When a key repeats, the last usable value wins; for id, title, type, status and schema, an
// unusable one leaves the earlier value alone.
FrontMatter read_front_matter(std::string_view header) {
  FrontMatter fm;
  bool has_id = false;
  while (!header.empty()) {
    std::size_t end = header.find('\n');
    std::string_view line = header.substr(0, end);
    header.remove_prefix(end == std::string_view::npos ? header.size() : end + 1);

    // Only the first colon separates, so "title: a: b" keeps "a: b" as its value.
    std::size_t colon = line.find(':');
    if (colon == std::string_view::npos) continue;
    const std::string key = text::to_lower(text::trim(line.substr(0, colon)));
    const std::string_view raw = line.substr(colon + 1);

    if (key == "id") {
      std::string v = parse_front_matter_value(raw);
      if (is_ulid(v)) {
        fm.id = std::move(v);
        has_id = true;
      }
    } else if (key == "title") {
      std::string v = parse_front_matter_value(raw);
      if (!v.empty()) fm.title = std::move(v);
    } else if (key == "tags") {
      fm.tags = parse_tags(raw);
    } else if (key == "type") {
      std::string v = parse_front_matter_value(raw);
      if (!v.empty()) fm.type = std::move(v);
    } else if (key == "status") {
      std::string v = text::to_lower(parse_front_matter_value(raw));
      if (v == "inbox" || v == "curated") fm.status = std::move(v);
    } else if (key == "schema") {
      auto n = parse_u32(parse_front_matter_value(raw));
      if (n && *n > 0) fm.schema = *n;
    } else if (key == "created") {
      // Dates are kept as text here; read_note_entry parses them and falls back to the file's
      // times.
      fm.created = parse_front_matter_value(raw);
    } else if (key == "updated") {
      fm.updated = parse_front_matter_value(raw);
    }
  }
  // Applied after the loop because id and schema may come in either order. With a valid id, a
  // schema of 1 becomes 2 and a schema of 3 stays.
  if (has_id && fm.schema < 3) fm.schema = 2;
  return fm;
}

}  // namespace penrik::kb
