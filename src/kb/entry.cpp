/*
 * Builds a note's list entry from its file name, content and times, and turns the entry into the
 * page's JSON. The content is normalised, split and its header read; with a query, the note is
 * scored and dropped early if it does not match. Missing header values are then filled from the
 * file's name and times.
 */
#include "kb/entry.h"

#include "kb/front_matter.h"
#include "kb/search.h"
#include "lib/file_helpers.h"
#include "lib/text.h"

namespace penrik::kb {

Json KbEntry::to_json() && {
  Json j = Json::object();
  // Ten keys are always written and four only when set, so 14 is the most there can be.
  j.get_ref<Json::object_t&>().reserve(14);
  j["path"] = std::move(path);
  j["filename"] = std::move(filename);
  j["title"] = std::move(title);
  Json::array_t tag_values;
  tag_values.reserve(tags.size());
  for (auto& tag : tags) tag_values.emplace_back(std::move(tag));
  j["tags"] = std::move(tag_values);
  j["type"] = std::move(type);
  j["status"] = std::move(status);
  j["createdMs"] = created_ms;
  j["updatedMs"] = updated_ms;
  // An unset optional leaves its key out rather than writing null.
  if (snippet) j["snippet"] = std::move(*snippet);
  if (score) j["score"] = *score;
  j["id"] = std::move(id);
  j["needsConversion"] = needs_conversion;
  if (conflict_of) j["conflictOf"] = std::move(*conflict_of);
  if (conflict_tag) j["conflictTag"] = std::move(*conflict_tag);
  return j;
}

std::optional<ConflictCopy> conflict_copy_of(std::string_view stem) {
  constexpr std::string_view marker = " (conflict ";
  if (stem.empty() || stem.back() != ')') return std::nullopt;
  std::string_view inner = stem.substr(0, stem.size() - 1);
  // The last marker wins: "Plan (conflict a) (conflict b)" gives base "Plan (conflict a)" and tag
  // "b".
  std::size_t at = inner.rfind(marker);
  if (at == std::string_view::npos) return std::nullopt;
  return ConflictCopy{std::string(inner.substr(0, at)),
                      std::string(inner.substr(at + marker.size()))};
}

std::string_view file_stem(std::string_view name) {
  std::size_t dot = name.rfind('.');
  // A leading dot does not start an extension: ".md" stays whole, while "a.b.md" gives "a.b".
  if (dot == std::string_view::npos || dot == 0) return name;
  return name.substr(0, dot);
}

std::optional<KbEntry> read_note_entry(std::string path, std::string_view file_name,
                                       std::string_view content, const FileTimes& times,
                                       const std::string* query) {
  if (!text::is_valid_utf8(content)) return std::nullopt;
  // Must outlive text and parts, which may be views into it.
  std::string storage;
  const std::string_view text = prepare_note_text(content, storage);
  const NoteParts parts = split_note(text);
  FrontMatter fm;
  if (parts.has_header) fm = read_front_matter(parts.header);

  KbEntry e;
  const std::string_view raw_stem = file_stem(file_name);
  const bool stem_ok = text::is_valid_utf8(raw_stem);
  const std::string stem = text::to_valid_utf8(raw_stem);
  e.title = fm.title ? std::move(*fm.title) : (stem_ok ? stem : text::to_valid_utf8(file_name));
  e.tags = std::move(fm.tags);

  // Scoring needs the title and tags set above; it runs before the remaining fields so that a note
  // that does not match costs no further work.
  if (query != nullptr) {
    auto match = score_note(*query, e.title, e.tags, parts.body);
    if (!match) return std::nullopt;
    e.score = match->score;
    e.snippet = std::move(match->snippet);
  }

  e.path = std::move(path);
  e.filename = text::to_valid_utf8(file_name);
  e.type = std::move(fm.type);
  e.status = std::move(fm.status);

  // A header date that is absent or does not parse falls back to the file's creation time, then
  // its modification time, then 0. The updated time goes from header to modification time to 0.
  std::optional<std::int64_t> created = fm.created ? parse_rfc3339_ms(*fm.created) : std::nullopt;
  if (!created) created = times.created_ms;
  if (!created) created = times.modified_ms;
  e.created_ms = created.value_or(0);
  std::optional<std::int64_t> updated = fm.updated ? parse_rfc3339_ms(*fm.updated) : std::nullopt;
  if (!updated) updated = times.modified_ms;
  e.updated_ms = updated.value_or(0);

  auto conflict = conflict_copy_of(stem);
  // A conflict copy is judged by the name it was copied from, so the suffix does not stop a
  // ULID-named note from being recognised.
  const std::string& base = conflict ? conflict->base : stem;
  const bool header_id = !fm.id.empty();
  const bool base_is_ulid = is_ulid(base);
  // The header's id takes precedence over one in the file name; with neither, the id stays empty
  // and the note needs conversion.
  if (header_id) {
    e.id = fm.id;
  } else if (base_is_ulid) {
    e.id = base;
  }
  e.needs_conversion = !(header_id && base_is_ulid && fm.schema >= 2);
  if (conflict) {
    e.conflict_of = conflict->base + ".md";
    e.conflict_tag = std::move(conflict->tag);
  }
  return e;
}

}  // namespace penrik::kb
