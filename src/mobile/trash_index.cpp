/*
 * Turns the trash index into TrashItem records and back. Reading goes from file to strict JSON
 * parse to read_item for each entry; writing builds the whole text and replaces the file with it.
 * Nothing is cached or locked here, so a caller that changes the list reads it, edits its copy and
 * writes all of it back.
 */
#include "mobile/trash_index.h"

#include <optional>

#include "files/fs_ops.h"
#include "lib/file_helpers.h"
#include "lib/file_read.h"
#include "sync/json_text.h"

namespace penrik::mobile {
namespace {

using sync::JsonNode;

// Accepts an object only if its four known keys are all present, once each and of the right kind.
std::optional<TrashItem> read_item(const JsonNode& node) {
  if (node.kind != JsonNode::Kind::Object) return std::nullopt;
  TrashItem item;
  unsigned seen = 0;  // one bit per key: each must come exactly once
  for (const auto& [key, value] : node.members) {
    unsigned bit = 0;
    if (key == "trashedName" || key == "originalPath" || key == "name") {
      if (value.kind != JsonNode::Kind::String) return std::nullopt;
      // The bit marks the key as seen and also selects the field that takes the text.
      bit = key == "trashedName" ? 1u : key == "originalPath" ? 2u : 4u;
      (bit == 1 ? item.trashed_name : bit == 2 ? item.original_path : item.name) = value.text;
    } else if (key == "deletedMs") {
      if (value.kind != JsonNode::Kind::Count) return std::nullopt;
      bit = 8;
      item.deleted_ms = value.count;
    } else {
      continue;  // other keys are ignored and not written back
    }
    // A second "name" finds bit 4 already set. Its text has overwritten the first by then, but the
    // item is dropped with it.
    if (seen & bit) return std::nullopt;
    seen |= bit;
  }
  // 15 is 1 + 2 + 4 + 8, so a missing key shows: without "deletedMs" the sum is 7.
  if (seen != 15) return std::nullopt;
  return item;
}

}  // namespace

std::string trash_folder(std::string_view root) {
  return files::join(root, kTrashFolder);
}

bool is_plain_name(std::string_view name) {
  return !name.empty() && name != "." && name != ".." && name.find('/') == std::string_view::npos &&
         name.find('\0') == std::string_view::npos;
}

std::string write_trash_items(const std::vector<TrashItem>& items) {
  std::string out = "[";
  for (std::size_t i = 0; i < items.size(); ++i) {
    const TrashItem& t = items[i];
    if (i > 0) out += ',';
    out += "{\"trashedName\":";
    sync::append_json_string(out, t.trashed_name);
    out += ",\"originalPath\":";
    sync::append_json_string(out, t.original_path);
    out += ",\"name\":";
    sync::append_json_string(out, t.name);
    out += ",\"deletedMs\":";
    sync::append_json_count(out, t.deleted_ms);
    out += '}';
  }
  out += ']';
  return out;
}

std::vector<TrashItem> read_trash_items(std::string_view text) {
  auto root = sync::parse_json_strict(text);
  if (!root || root->kind != JsonNode::Kind::Array) return {};
  std::vector<TrashItem> items;
  items.reserve(root->items.size());
  for (const JsonNode& node : root->items) {
    auto item = read_item(node);
    if (!item) return {};
    items.push_back(std::move(*item));
  }
  return items;
}

std::vector<TrashItem> read_trash_index(std::string_view root) {
  auto text = read_file(files::join(trash_folder(root), kIndexName));
  // A missing index and an unreadable one look the same to the caller: no items.
  if (!text) return {};
  return read_trash_items(*text);
}

Result<void> write_trash_index(std::string_view root, const std::vector<TrashItem>& items) {
  return write_file_atomic(files::join(trash_folder(root), kIndexName), write_trash_items(items));
}

}  // namespace penrik::mobile
