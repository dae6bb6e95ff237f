/*
 * Turns the sync's records into compact JSON and parses them back. The put_ helpers append one
 * value to a string they are given, and the write_ functions combine them into single records,
 * maps, lists and events. For reading, parse_json_strict yields a node tree, and read_record
 * matches its nodes against a table of field names and readers that store straight into the target
 * struct. One bad node rejects the whole text, so the public readers return either a complete
 * result or nothing.
 */
#include "sync/records.h"

#include <functional>
#include <utility>

#include "sync/json_text.h"

namespace penrik::sync {

// --- writers ---

namespace {

// Appends `"key":` (the caller adds the value).
void key(std::string& out, std::string_view k, bool first = false) {
  // The comma goes in front of each key but the first, so no writer has to take back a trailing
  // one. A wrong `first` would therefore break the JSON.
  if (!first) out.push_back(',');
  append_json_string(out, k);
  out.push_back(':');
}

void put_base_entry(std::string& out, const BaseEntry& e) {
  out.push_back('{');
  key(out, "hash", true);
  append_json_string(out, e.hash);
  key(out, "mtimeMs");
  append_json_count(out, e.mtime_ms);
  out.push_back('}');
}

void put_tombstone(std::string& out, const Tombstone& t) {
  out.push_back('{');
  key(out, "path", true);
  append_json_string(out, t.path);
  key(out, "hash");
  append_json_string(out, t.hash);
  key(out, "ts");
  append_json_count(out, t.ts);
  key(out, "device");
  append_json_string(out, t.device);
  out.push_back('}');
}

void put_history_entry(std::string& out, const HistoryEntry& e) {
  out.push_back('{');
  key(out, "h", true);
  append_json_texts(out, e.h);
  key(out, "t");
  append_json_count(out, e.t);
  out.push_back('}');
}

void put_intent(std::string& out, const Intent& i) {
  out.push_back('{');
  key(out, "up", true);
  out += i.up ? "true" : "false";
  key(out, "hash");
  append_json_string(out, i.hash);
  out.push_back('}');
}

void put_delete_guard(std::string& out, const DeleteGuard& g) {
  out.push_back('{');
  key(out, "deleteLocal", true);
  append_json_count(out, g.delete_local);
  key(out, "localTotal");
  append_json_count(out, g.local_total);
  key(out, "deleteRemote");
  append_json_count(out, g.delete_remote);
  key(out, "remoteTotal");
  append_json_count(out, g.remote_total);
  out.push_back('}');
}

// Appends a bare object with no comma or key of its own, so write_sync_report can use it alone and
// write_done_event can nest it under "report".
void put_sync_report(std::string& out, const SyncReport& r) {
  out.push_back('{');
  key(out, "uploaded", true);
  append_json_count(out, r.uploaded);
  key(out, "downloaded");
  append_json_count(out, r.downloaded);
  key(out, "deletedLocal");
  append_json_count(out, r.deleted_local);
  key(out, "deletedRemote");
  append_json_count(out, r.deleted_remote);
  key(out, "conflicts");
  append_json_count(out, r.conflicts);
  key(out, "deferred");
  append_json_count(out, r.deferred);
  key(out, "warnings");
  append_json_texts(out, r.warnings);
  key(out, "conflictFiles");
  append_json_texts(out, r.conflict_files);
  key(out, "deletedLocalFiles");
  append_json_texts(out, r.deleted_local_files);
  key(out, "deletedRemoteFiles");
  append_json_texts(out, r.deleted_remote_files);
  out.push_back('}');
}

template <class Map, class Put>
std::string write_map(const Map& map, Put put) {
  std::string out = "{";
  bool first = true;
  // std::map iterates in ascending key order, so equal maps give identical text. An empty map
  // never enters the loop and comes out as {}.
  for (const auto& [path, value] : map) {
    key(out, path, first);
    first = false;
    put(out, value);
  }
  out.push_back('}');
  return out;
}

// Gives a put_ helper a string of its own, so the same helper serves a record standing alone and
// one nested in a map, list or event.
template <class T>
std::string write_one(void (*put)(std::string&, const T&), const T& value) {
  std::string out;
  put(out, value);
  return out;
}

}  // namespace

std::string write_base_entry(const BaseEntry& e) {
  return write_one(put_base_entry, e);
}
std::string write_tombstone(const Tombstone& t) {
  return write_one(put_tombstone, t);
}
std::string write_history_entry(const HistoryEntry& e) {
  return write_one(put_history_entry, e);
}
std::string write_intent(const Intent& i) {
  return write_one(put_intent, i);
}
std::string write_delete_guard(const DeleteGuard& g) {
  return write_one(put_delete_guard, g);
}
std::string write_sync_report(const SyncReport& r) {
  return write_one(put_sync_report, r);
}

// Both keys are written even when nothing is pending, so a reader can tell a pair without a
// recorded run from one that has no changes.
std::string write_sync_pending(const SyncPending& p) {
  std::string out = "{";
  key(out, "recorded", true);
  out += p.recorded ? "true" : "false";
  key(out, "pending");
  append_json_texts(out, p.pending);
  out.push_back('}');
  return out;
}

std::string write_base(const Base& base) {
  return write_map(base, put_base_entry);
}
std::string write_history(const History& history) {
  return write_map(history, put_history_entry);
}

// A path maps to a list, and its intents keep their stored order, as in
// {"a.md":[{"up":true,"hash":"ab"}]}. A path whose list is empty is still written, with [] as its
// value.
std::string write_journal(const Journal& journal) {
  return write_map(journal, [](std::string& out, const std::vector<Intent>& intents) {
    out.push_back('[');
    for (std::size_t i = 0; i < intents.size(); ++i) {
      if (i > 0) out.push_back(',');
      put_intent(out, intents[i]);
    }
    out.push_back(']');
  });
}

// The map key is not written separately, since each tombstone carries its path. tombstones_by_path
// rebuilds the keys from that field after reading.
std::string write_tombstone_list(const Tombstones& tombstones) {
  std::string out = "[";
  bool first = true;
  for (const auto& [path, t] : tombstones) {
    if (!first) out.push_back(',');
    first = false;
    put_tombstone(out, t);
  }
  out.push_back(']');
  return out;
}

std::string write_started_event(std::string_view module) {
  std::string out = "{";
  key(out, "module", true);
  append_json_string(out, module);
  out.push_back('}');
  return out;
}

std::string write_done_event(std::string_view module, const SyncReport& report) {
  std::string out = "{";
  key(out, "module", true);
  append_json_string(out, module);
  key(out, "report");
  put_sync_report(out, report);
  out.push_back('}');
  return out;
}

std::string write_error_event(std::string_view module, std::string_view message,
                              const std::optional<DeleteGuard>& guard) {
  std::string out = "{";
  key(out, "module", true);
  append_json_string(out, module);
  key(out, "message");
  append_json_string(out, message);
  // Without a guard the key is left out rather than written as null, so its presence alone says
  // that delete counts came with the error.
  if (guard) {
    key(out, "guard");
    put_delete_guard(out, *guard);
  }
  out.push_back('}');
  return out;
}

// --- readers ---

namespace {

using Kind = JsonNode::Kind;
using FieldReader = std::function<bool(const JsonNode&)>;
// Ties a JSON key to the reader that fills one member. The readers made below hold references to
// their targets, so a table of fields must not outlive the struct it fills.
struct Field {
  std::string_view name;
  FieldReader read;
};

// Object form (keys in any order, unknown keys skipped, each known key exactly once)
// or array form (the fields in written order, exactly as many).
bool read_record(const JsonNode& n, const std::vector<Field>& fields) {
  // The array form has no names, so the position in `fields` decides the member. Values are stored
  // as they are read, which means a false return can leave the target half filled; the callers
  // below then discard it.
  if (n.kind == Kind::Array) {
    if (n.items.size() != fields.size()) return false;
    for (std::size_t i = 0; i < fields.size(); ++i) {
      if (!fields[i].read(n.items[i])) return false;
    }
    return true;
  }
  if (n.kind != Kind::Object) return false;
  // `seen` catches both kinds of mismatch: a repeated known key fails inside the loop, and a key
  // that never came fails in the check after it. For a history entry, {"t":5,"x":1,"h":[]} is
  // accepted, while {"h":[]} is refused because "t" is still unseen.
  std::vector<bool> seen(fields.size(), false);
  for (const auto& [k, value] : n.members) {
    for (std::size_t i = 0; i < fields.size(); ++i) {
      if (fields[i].name != k) continue;
      if (seen[i] || !fields[i].read(value)) return false;
      seen[i] = true;
      break;
    }
  }
  for (bool s : seen) {
    if (!s) return false;
  }
  return true;
}

// Captures `out` by reference and writes to it only when the node has the right kind, so a quoted
// "5" is refused and leaves the old value. text and flag work the same way.
FieldReader count(std::uint64_t& out) {
  return [&out](const JsonNode& n) {
    if (n.kind != Kind::Count) return false;
    out = n.count;
    return true;
  };
}

FieldReader text(std::string& out) {
  return [&out](const JsonNode& n) {
    if (n.kind != Kind::String) return false;
    out = n.text;
    return true;
  };
}

FieldReader flag(bool& out) {
  return [&out](const JsonNode& n) {
    if (n.kind != Kind::Bool) return false;
    out = n.flag;
    return true;
  };
}

// Clears the target first, so the list is replaced and not extended. A non-string element fails
// the read with the earlier elements already stored.
FieldReader texts(std::vector<std::string>& out) {
  return [&out](const JsonNode& n) {
    if (n.kind != Kind::Array) return false;
    out.clear();
    for (const auto& item : n.items) {
      if (item.kind != Kind::String) return false;
      out.push_back(item.text);
    }
    return true;
  };
}

// The order of this table is also the order of the array form: ["ab",5] gives hash "ab" and time
// 5. Swapping the two fields would make that text unreadable.
bool read_base_entry(const JsonNode& n, BaseEntry& e) {
  return read_record(n, {{"hash", text(e.hash)}, {"mtimeMs", count(e.mtime_ms)}});
}

bool read_tombstone(const JsonNode& n, Tombstone& t) {
  return read_record(n, {{"path", text(t.path)},
                         {"hash", text(t.hash)},
                         {"ts", count(t.ts)},
                         {"device", text(t.device)}});
}

bool read_history_entry(const JsonNode& n, HistoryEntry& e) {
  return read_record(n, {{"h", texts(e.h)}, {"t", count(e.t)}});
}

bool read_intent(const JsonNode& n, Intent& i) {
  return read_record(n, {{"up", flag(i.up)}, {"hash", text(i.hash)}});
}

// Appends without clearing, which works because read_map passes a fresh vector for each key. Each
// intent may itself be an object or an array, so [[true,"ab"]] is a list of one.
bool read_intents(const JsonNode& n, std::vector<Intent>& out) {
  if (n.kind != Kind::Array) return false;
  for (const auto& item : n.items) {
    Intent i;
    if (!read_intent(item, i)) return false;
    out.push_back(std::move(i));
  }
  return true;
}

// A map container: an object whose later duplicate keys replace earlier ones.
template <class Value>
std::optional<std::map<std::string, Value>> read_map(std::string_view text,
                                                     bool (*read_value)(const JsonNode&, Value&)) {
  auto root = parse_json_strict(text);
  // The positional form exists for records only; a map given as an array is refused.
  if (!root || root->kind != Kind::Object) return std::nullopt;
  std::map<std::string, Value> out;
  for (const auto& [k, node] : root->members) {
    Value v{};
    if (!read_value(node, v)) return std::nullopt;
    // Assigning through operator[] is what lets a later duplicate win, where emplace would keep
    // the first. The replaced value must still have been readable, or the whole map would have
    // been rejected.
    out[k] = std::move(v);
  }
  return out;
}

}  // namespace

std::optional<Base> read_base(std::string_view text) {
  return read_map(text, read_base_entry);
}
std::optional<Journal> read_journal(std::string_view text) {
  return read_map(text, read_intents);
}
std::optional<History> read_history(std::string_view text) {
  return read_map(text, read_history_entry);
}

// Keeps repeated paths in the result; choosing between them is left to tombstones_by_path.
std::optional<std::vector<Tombstone>> read_tombstone_list(std::string_view text) {
  auto root = parse_json_strict(text);
  if (!root || root->kind != Kind::Array) return std::nullopt;
  std::vector<Tombstone> out;
  for (const auto& node : root->items) {
    Tombstone t;
    if (!read_tombstone(node, t)) return std::nullopt;
    out.push_back(std::move(t));
  }
  return out;
}

std::optional<DeleteGuard> read_delete_guard(std::string_view text) {
  auto root = parse_json_strict(text);
  if (!root) return std::nullopt;
  DeleteGuard g;
  // The root goes straight to read_record, so a guard may also come as four bare counts:
  // [2,20,0,18] means 2 of 20 local and 0 of 18 remote.
  if (!read_record(*root, {{"deleteLocal", count(g.delete_local)},
                           {"localTotal", count(g.local_total)},
                           {"deleteRemote", count(g.delete_remote)},
                           {"remoteTotal", count(g.remote_total)}})) {
    return std::nullopt;
  }
  return g;
}

Tombstones tombstones_by_path(std::vector<Tombstone> list) {
  Tombstones out;
  for (auto& t : list) {
    // The key is a separate copy, so it does not depend on t.path once t is moved from.
    std::string path = t.path;
    out[path] = std::move(t);
  }
  return out;
}

}  // namespace penrik::sync
