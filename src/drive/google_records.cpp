/*
 * Turns a JSON body into one of the reply or token records, or into an Error that names the fault
 * and a position. Each public reader passes read_body a small function that lists the expected
 * keys as Field values bound to the members of the record. read_body parses the text into a
 * JsonNode tree, and read_object then matches the members of an object against that list, nested
 * objects and arrays going through the same helpers. Within these helpers an empty Fault means
 * success, and the first real one stops the reading. Positions are added only in read_body and
 * syntax_fault, so the helpers need not know where they stand in the text.
 */
#include "drive/google_records.h"

#include <nlohmann/json.hpp>

#include <fmt/format.h>

#include <functional>
#include <utility>

#include "sync/json_text.h"

namespace penrik::drive {
namespace {

using sync::JsonNode;
using Kind = JsonNode::Kind;

// A fault's description, without its position.
using Fault = std::optional<std::string>;

// Describes what was found, for the first half of an "invalid type" message. Booleans and unsigned
// integers show their value; strings, arrays and objects show only their kind, so their content
// stays out of the message.
std::string kind_name(const JsonNode& n) {
  switch (n.kind) {
    case Kind::Null:
      return "null";
    case Kind::Bool:
      return fmt::format("boolean `{}`", n.flag ? "true" : "false");
    case Kind::Count:
      return fmt::format("integer `{}`", n.count);
    case Kind::OtherNumber:
      return "a number that is no unsigned integer";
    case Kind::String:
      return "string";
    case Kind::Array:
      return "sequence";
    case Kind::Object:
      return "map";
  }
  return "value";
}

// For the integer 5 where text is wanted this gives "invalid type: integer `5`, expected a
// string".
Fault wrong(const JsonNode& n, std::string_view expected) {
  return fmt::format("invalid type: {}, expected {}", kind_name(n), expected);
}

// What a key's value becomes. `absent` runs when the key is not in the object; it
// answers the fault of a required key.
struct Field {
  // A view, not a copy: the characters must outlive the Field. The callers here pass string
  // literals.
  std::string_view name;
  // The readers made below hold references to members of the record, so a Field must not be used
  // after that record is gone. Here each list is used up within the call that builds it.
  std::function<Fault(const JsonNode&)> read;
  std::function<Fault()> absent;
};

// Goes through the members in the order the tree holds them and writes each value as it is met.
// After a fault the record may therefore be partly filled, and callers drop it.
Fault read_object(const JsonNode& n, const std::vector<Field>& fields) {
  if (n.kind != Kind::Object) return wrong(n, "a map");
  std::vector<bool> seen(fields.size(), false);
  for (const auto& [k, value] : n.members) {
    for (std::size_t i = 0; i < fields.size(); ++i) {
      if (fields[i].name != k) continue;
      // Only listed keys are checked for repeats here; a key that matches no Field is passed over
      // each time it occurs.
      if (seen[i]) return fmt::format("duplicate field `{}`", k);
      seen[i] = true;
      if (auto f = fields[i].read(value)) return f;
      break;
    }
  }
  // Missing keys are looked for only after all present ones were read, so a wrong type is reported
  // before a missing key. Among several missing keys the first in the list is named: an empty
  // object read as a DriveFile reports `id`.
  for (std::size_t i = 0; i < fields.size(); ++i) {
    if (!seen[i]) {
      if (auto f = fields[i].absent()) return f;
    }
  }
  return std::nullopt;
}

std::function<Fault()> required(std::string_view name) {
  return [name] { return Fault(fmt::format("missing field `{}`", name)); };
}
// Leaves the target untouched, so an absent key gives none only because the records start out with
// empty optionals.
std::function<Fault()> optional_field() {
  return [] { return Fault(); };
}

// text: a string, required.
Field text(std::string_view name, std::string& out) {
  // An empty string is accepted like any other; only a missing key or a value of another kind is a
  // fault.
  return {name,
          [&out](const JsonNode& n) -> Fault {
            if (n.kind != Kind::String) return wrong(n, "a string");
            out = n.text;
            return std::nullopt;
          },
          required(name)};
}

// text, empty when absent (null refused).
Field text_or_empty(std::string_view name, std::string& out) {
  // Keeps the type check of text and replaces only the handling of a missing key.
  Field f = text(name, out);
  f.absent = [&out] {
    out.clear();
    return Fault();
  };
  return f;
}

// optional text: null and absent alike give none.
Field optional_text(std::string_view name, std::optional<std::string>& out) {
  return {name,
          [&out](const JsonNode& n) -> Fault {
            if (n.kind == Kind::Null) {
              out.reset();
              return std::nullopt;
            }
            if (n.kind != Kind::String) return wrong(n, "a string");
            out = n.text;
            return std::nullopt;
          },
          optional_field()};
}

// Only Kind::Count passes, so a quoted number such as "3600" is refused, as is a number that is no
// unsigned integer.
Field count(std::string_view name, std::uint64_t& out) {
  return {name,
          [&out](const JsonNode& n) -> Fault {
            if (n.kind != Kind::Count) return wrong(n, "u64");
            out = n.count;
            return std::nullopt;
          },
          required(name)};
}

Field optional_count(std::string_view name, std::optional<std::uint64_t>& out) {
  return {name,
          [&out](const JsonNode& n) -> Fault {
            if (n.kind == Kind::Null) {
              out.reset();
              return std::nullopt;
            }
            if (n.kind != Kind::Count) return wrong(n, "u64");
            out = n.count;
            return std::nullopt;
          },
          optional_field()};
}

// list of R: an array (null refused, absent empty), each element read by `each`.
template <class T>
Field list(std::string_view name, std::vector<T>& out,
           std::function<Fault(const JsonNode&, T&)> each) {
  // `each` is captured by value because the parameter ends when this function returns, while the
  // reader runs later.
  return {name,
          [&out, each](const JsonNode& n) -> Fault {
            if (n.kind != Kind::Array) return wrong(n, "a sequence");
            out.clear();
            out.reserve(n.items.size());
            for (const auto& item : n.items) {
              T value;
              // One faulty element refuses the whole list, and through it the whole body; no entry
              // is silently left out.
              if (auto f = each(item, value)) return f;
              out.push_back(std::move(value));
            }
            return std::nullopt;
          },
          [&out] {
            out.clear();
            return Fault();
          }};
}

// boolean: false when absent (null refused).
Field flag_or_false(std::string_view name, bool& out) {
  return {name,
          [&out](const JsonNode& n) -> Fault {
            if (n.kind != Kind::Bool) return wrong(n, "a boolean");
            out = n.flag;
            return std::nullopt;
          },
          [&out] {
            out = false;
            return Fault();
          }};
}

// Has the shape that list expects of its element reader, for arrays of plain strings.
Fault read_text(const JsonNode& n, std::string& out) {
  if (n.kind != Kind::String) return wrong(n, "a string");
  out = n.text;
  return std::nullopt;
}

// An entry without `id`, `name` or `mimeType` fails its whole listing page. The other three may be
// absent or null.
Fault read_drive_file(const JsonNode& n, DriveFile& f) {
  return read_object(
      n, {text("id", f.id), text("name", f.name), text("mimeType", f.mime_type),
          optional_text("md5Checksum", f.md5_checksum),
          optional_text("modifiedTime", f.modified_time), optional_text("size", f.size)});
}

Fault read_user(const JsonNode& n, User& u) {
  return read_object(n, {optional_text("displayName", u.display_name),
                         optional_text("emailAddress", u.email_address)});
}

// "at line L column C" of a byte offset, both counted from 1.
std::string position(std::string_view body, std::size_t offset) {
  std::size_t line = 1, column = 1;
  for (std::size_t i = 0; i < offset && i < body.size(); ++i) {
    if (body[i] == '\n') {
      ++line;
      column = 1;
    } else {
      ++column;
    }
  }
  return fmt::format(" at line {} column {}", line, column);
}

// The syntax fault of a body the strict reader refused, with its position.
std::string syntax_fault(std::string_view body) {
  if (body.find_first_not_of(" \t\r\n") == std::string_view::npos) {
    return "EOF while parsing a value" + position(body, body.size());
  }
  try {
    // The strict reader gives no reason for a refusal, so the body is parsed a second time only
    // for the description that the library's exception carries.
    auto parsed = nlohmann::json::parse(body.begin(), body.end());
    (void)parsed;
  } catch (const nlohmann::json::parse_error& e) {
    std::string what = e.what();
    // "[json.exception.parse_error.101] parse error at line 1, column 2: ..."
    auto colon = what.find(": ");
    // Cuts the library's prefix, which holds a position of its own; the one added below has the
    // same form as in every other fault.
    std::string detail = colon == std::string::npos ? what : what.substr(colon + 2);
    // The library counts bytes from 1 while position takes an offset from 0. A byte of 0 stays 0,
    // as subtracting would wrap round to a huge unsigned value.
    std::size_t at = e.byte > 0 ? e.byte - 1 : 0;
    return detail + position(body, at);
  } catch (const std::exception&) {
  }
  // Well-formed for the general parser, refused by the strict one: invalid UTF-8
  // (already refused above) or nesting deeper than any reply.
  return "recursion limit exceeded" + position(body, 0);
}

// Reads one whole body as a record.
template <class T>
Result<T> read_body(std::string_view body, const std::function<Fault(const JsonNode&, T&)>& read) {
  auto node = sync::parse_json_strict(body);
  if (!node) return Error{syntax_fault(body)};
  // A fresh record with empty optionals and zero numbers, which the fields that leave absent keys
  // alone rely on.
  T value{};
  if (auto f = read(*node, value)) {
    auto end = body.find_last_not_of(" \t\r\n");
    return Error{*f + position(body, end == std::string_view::npos ? 0 : end)};
  }
  return value;
}

}  // namespace

Result<IdResp> read_id_resp(std::string_view body) {
  return read_body<IdResp>(
      body, [](const JsonNode& n, IdResp& r) { return read_object(n, {text("id", r.id)}); });
}

// An absent or empty `ids` reads as an empty list rather than a fault, so the caller has to check
// before taking the first.
Result<GeneratedIds> read_generated_ids(std::string_view body) {
  return read_body<GeneratedIds>(body, [](const JsonNode& n, GeneratedIds& r) {
    return read_object(n, {list<std::string>("ids", r.ids, read_text)});
  });
}

Result<ItemCheck> read_item_check(std::string_view body) {
  return read_body<ItemCheck>(body, [](const JsonNode& n, ItemCheck& r) {
    // Only `id` is required. An absent name or parent list reads as empty, so own_created_item
    // meets it as a value to compare instead of a failed reading.
    return read_object(n, {text("id", r.id), text_or_empty("name", r.name),
                           list<std::string>("parents", r.parents, read_text),
                           flag_or_false("trashed", r.trashed),
                           optional_text("md5Checksum", r.md5_checksum)});
  });
}

// A page without `files` is a valid empty page, and a null or absent `nextPageToken` gives none.
Result<ListResp> read_list_resp(std::string_view body) {
  return read_body<ListResp>(body, [](const JsonNode& n, ListResp& r) {
    return read_object(n, {list<DriveFile>("files", r.files, read_drive_file),
                           optional_text("nextPageToken", r.next_page_token)});
  });
}

Result<child_lookup::RowList> read_child_rows(std::string_view body) {
  using child_lookup::Row;
  return read_body<child_lookup::RowList>(body, [](const JsonNode& n, child_lookup::RowList& r) {
    return read_object(
        n, {list<Row>("files", r.files, [](const JsonNode& item, Row& row) {
          // A missing mimeType becomes empty text, which find_drive_child takes for a file.
          return read_object(item, {text("id", row.id), text_or_empty("mimeType", row.mime_type)});
        })});
  });
}

Result<lock_lookup::RowList> read_lock_rows(std::string_view body) {
  using lock_lookup::Row;
  return read_body<lock_lookup::RowList>(body, [](const JsonNode& n, lock_lookup::RowList& r) {
    return read_object(
        n, {list<Row>("files", r.files, [](const JsonNode& item, Row& row) {
          // A row without a modifiedTime is kept, with none for its time.
          return read_object(
              item, {text("id", row.id), optional_text("modifiedTime", row.modified_time)});
        })});
  });
}

Result<About> read_about(std::string_view body) {
  return read_body<About>(body, [](const JsonNode& n, About& a) {
    return read_object(n, {{"user",
                            [&a](const JsonNode& v) -> Fault {
                              if (v.kind == Kind::Null) {
                                a.user.reset();
                                return std::nullopt;
                              }
                              User u;
                              if (auto f = read_user(v, u)) return f;
                              // Stored only after the whole object was read. An object with
                              // neither key still gives a User, with both members none, unlike a
                              // null or absent `user`.
                              a.user = std::move(u);
                              return std::nullopt;
                            },
                            optional_field()}});
  });
}

Result<TokResp> read_tok_resp(std::string_view body) {
  return read_body<TokResp>(body, [](const JsonNode& n, TokResp& r) {
    return read_object(n, {optional_text("startPageToken", r.start_page_token)});
  });
}

Result<ChangesResp> read_changes_resp(std::string_view body) {
  return read_body<ChangesResp>(body, [](const JsonNode& n, ChangesResp& r) {
    return read_object(n, {{"changes",
                            [&r](const JsonNode& v) -> Fault {
                              // Any values at all; only their number is used.
                              if (v.kind != Kind::Array) return wrong(v, "a sequence");
                              // The entries are not looked into, so [{},null] counts as 2.
                              r.changes = v.items.size();
                              return std::nullopt;
                            },
                            [&r] {
                              r.changes = 0;
                              return Fault();
                            }},
                           optional_text("nextPageToken", r.next_page_token)});
  });
}

Result<Resp> read_resp(std::string_view body) {
  return read_body<Resp>(body, [](const JsonNode& n, Resp& r) {
    // These keys are in snake case, unlike the camel case of the token file below. Only the access
    // token is required, so a caller must allow for a reply without a lifetime or refresh token.
    return read_object(
        n, {text("access_token", r.access_token), optional_count("expires_in", r.expires_in),
            optional_text("refresh_token", r.refresh_token)});
  });
}

Result<TokenSet> read_token_set(std::string_view body) {
  return read_body<TokenSet>(body, [](const JsonNode& n, TokenSet& t) {
    // All three keys are required and null is refused for each, so stored tokens are read
    // completely or not at all.
    return read_object(n,
                       {text("refreshToken", t.refresh_token), text("accessToken", t.access_token),
                        count("expiresAtMs", t.expires_at_ms)});
  });
}

}  // namespace penrik::drive
