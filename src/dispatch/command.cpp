/*
 * Checks a call's arguments against its command's declaration, then gives the body typed access to
 * them. check_args goes first: it walks the declared keys in order, stops at the first failure
 * with the rejection text, and fills a separate object with the record arguments in one shape.
 * Args then reads the other values straight from the call's body and the records from that object.
 * Its accessors convert without checking the value's type again, so they rely on check_args having
 * passed. split_head_line serves commands that take raw bytes.
 */
#include "dispatch/command.h"

#include <fmt/format.h>

#include "lib/json_text.h"

namespace penrik::dispatch {
namespace {

std::string type_error(const Json& found, std::string_view expected) {
  return fmt::format("invalid type: {}, expected {}", describe_json_value(found), expected);
}

// Checks one present, non-null value against its kind; answers the reason on failure.
std::optional<std::string> check_value(const ArgSpec& arg, const Json& v, Json& records) {
  switch (arg.kind) {
    case ArgKind::Text:
    case ArgKind::OptText:
      if (!v.is_string()) return type_error(v, "a string");
      return std::nullopt;
    case ArgKind::OptFlag:
      if (!v.is_boolean()) return type_error(v, "a boolean");
      return std::nullopt;
    case ArgKind::Count:
    case ArgKind::OptCount:
      // A count may be stored as signed or unsigned, so both are accepted when not negative. 7
      // passes, -3 is refused for its value, and 2.5, being no integer, for its type.
      if (v.is_number_unsigned()) return std::nullopt;
      if (v.is_number_integer()) {
        if (v.get<std::int64_t>() >= 0) return std::nullopt;
        return fmt::format("invalid value: {}, expected a non-negative whole number", describe_json_value(v));
      }
      return type_error(v, "a non-negative whole number");
    case ArgKind::Texts:
      if (!v.is_array()) return type_error(v, "a sequence of strings");
      for (const auto& item : v) {
        if (!item.is_string()) return type_error(item, "a string");
      }
      return std::nullopt;
    case ArgKind::Record: {
      Json obj = Json::object();
      if (v.is_object()) {
        // Only declared fields are copied, so extra ones in the call are dropped without an error.
        // The values' own types are not checked here; that is left to the body.
        for (auto field : arg.record_fields) {
          auto it = v.find(std::string(field));
          if (it == v.end()) return fmt::format("missing field `{}`", field);
          obj[std::string(field)] = *it;
        }
      } else if (v.is_array()) {
        // The positional form has no names to match, so its length must be exact. With fields a
        // and b, [1, 2] becomes {"a": 1, "b": 2}.
        if (v.size() != arg.record_fields.size()) {
          return fmt::format("invalid length {}, expected struct {} with {} elements", v.size(),
                             arg.record_name, arg.record_fields.size());
        }
        for (std::size_t i = 0; i < v.size(); ++i) obj[std::string(arg.record_fields[i])] = v[i];
      } else {
        return type_error(v, fmt::format("struct {}", arg.record_name));
      }
      records[std::string(arg.key)] = std::move(obj);
      return std::nullopt;
    }
  }
  return std::nullopt;
}

bool optional_kind(ArgKind k) {
  return k == ArgKind::OptText || k == ArgKind::OptFlag || k == ArgKind::OptCount;
}

}  // namespace

std::optional<std::string> check_args(const CommandSpec& spec, const CallBody& body,
                                      Json& records_out) {
  // Starts empty at every call; after a rejection it may still hold records checked before the
  // failing argument.
  records_out = Json::object();
  // A raw-body command reads its bytes; the keys it declares are for its JSON form.
  if (spec.raw_body && std::holds_alternative<Bytes>(body)) return std::nullopt;
  for (const auto& arg : spec.args) {
    std::optional<std::string> reason;
    // Bytes sent to a command without a raw form fail at its first declared key, even an optional
    // one; a command that declares no keys accepts them.
    if (std::holds_alternative<Bytes>(body)) {
      reason = fmt::format(
          "command {} expected a value for key {} but the IPC call used a bytes payload", spec.name,
          arg.key);
    } else {
      const Json& obj = std::get<Json>(body);
      const Json* v = nullptr;
      // A JSON body that is not an object counts as having no keys: optional arguments pass and
      // the first required one is reported missing.
      if (obj.is_object()) {
        auto it = obj.find(std::string(arg.key));
        if (it != obj.end()) v = &*it;
      }
      if (v == nullptr) {
        if (!optional_kind(arg.kind)) {
          reason = fmt::format("command {} missing required key {}", spec.name, arg.key);
        }
      } else if (v->is_null()) {
        // Null means absent for optional kinds only. For a required key it goes to check_value,
        // where every required kind refuses it by type.
        if (!optional_kind(arg.kind)) reason = check_value(arg, *v, records_out);
      } else {
        reason = check_value(arg, *v, records_out);
      }
    }
    if (reason) {
      return fmt::format("invalid args `{}` for command `{}`: {}", arg.key, spec.name, *reason);
    }
  }
  return std::nullopt;
}

// The declaration is tested before the body is looked at, so a wrong key or kind throws even in
// calls where the value happens to be absent. The pointer leads into the call's body and is
// writable although the method is const, because Args holds the body by reference; take_texts
// depends on that.
Json* Args::find(std::string_view key, std::initializer_list<ArgKind> kinds) const {
  const ArgSpec* declared = nullptr;
  for (const auto& arg : spec_.args) {
    if (arg.key == key) declared = &arg;
  }
  bool kind_ok = false;
  for (ArgKind k : kinds) kind_ok = kind_ok || (declared != nullptr && declared->kind == k);
  if (!kind_ok) {
    throw UndeclaredArgument(
        fmt::format("command {} reads an argument it does not declare: {}", spec_.name, key));
  }
  if (!std::holds_alternative<Json>(body_)) return nullptr;
  Json& obj = std::get<Json>(body_);
  if (!obj.is_object()) return nullptr;
  auto it = obj.find(std::string(key));
  if (it == obj.end() || it->is_null()) return nullptr;
  return &*it;
}

namespace {

// A required argument passed the checks, so it is there; this guards the bodies of
// tests and of hand-made calls that skip them.
Json& required(Json* v, std::string_view key) {
  if (v == nullptr) throw UndeclaredArgument(fmt::format("missing required key {}", key));
  return *v;
}

}  // namespace

const std::string& Args::text(std::string_view key) const {
  // The reference points into the call's body, so it must not outlive the call.
  return required(find(key, {ArgKind::Text}), key).get_ref<const std::string&>();
}

std::optional<std::string> Args::opt_text(std::string_view key) const {
  // Also accepts a required text, so a body can read one without the throw that text() makes when
  // it is absent.
  const Json* v = find(key, {ArgKind::OptText, ArgKind::Text});
  if (v == nullptr) return std::nullopt;
  return v->get<std::string>();
}

std::optional<bool> Args::opt_flag(std::string_view key) const {
  const Json* v = find(key, {ArgKind::OptFlag});
  if (v == nullptr) return std::nullopt;
  return v->get<bool>();
}

std::uint64_t Args::count(std::string_view key) const {
  return required(find(key, {ArgKind::Count}), key).get<std::uint64_t>();
}

std::optional<std::uint64_t> Args::opt_count(std::string_view key) const {
  const Json* v = find(key, {ArgKind::OptCount, ArgKind::Count});
  if (v == nullptr) return std::nullopt;
  return v->get<std::uint64_t>();
}

std::vector<std::string> Args::texts(std::string_view key) const {
  return required(find(key, {ArgKind::Texts}), key).get<std::vector<std::string>>();
}

std::vector<std::string> Args::take_texts(std::string_view key) const {
  Json& v = required(find(key, {ArgKind::Texts}), key);
  std::vector<std::string> out;
  out.reserve(v.size());
  // get_ref gives the string inside the JSON value, so the move takes its buffer and leaves only
  // an emptied element behind.
  for (Json& item : v) out.push_back(std::move(item.get_ref<std::string&>()));
  // find treats null as absent, so a second read throws in required() instead of returning a list
  // of emptied strings.
  v = nullptr;
  return out;
}

const Json& Args::record(std::string_view key) const {
  // Called only for its check of the declaration; the value comes from the normalised records,
  // since the body may still hold the array form.
  find(key, {ArgKind::Record});
  // Throws when the record is not there, as when the arguments were never checked.
  return records_.at(std::string(key));
}

// Splits at the first newline: {"a":1}, a newline and xyz give that object and "xyz". The rest may
// be empty or hold further newlines, and it points into `bytes`, so the caller must keep that
// buffer alive while using it.
Result<HeadLine> split_head_line(std::span<const std::uint8_t> bytes, std::string_view what) {
  const std::string_view all(reinterpret_cast<const char*>(bytes.data()), bytes.size());
  const auto line_end = all.find('\n');
  if (line_end == std::string_view::npos) return Error{fmt::format("{} came without its header.", what)};
  // With exceptions off, malformed JSON yields a discarded value, which is not an object and so
  // gets the same refusal as a header of another type.
  HeadLine out{Json::parse(all.substr(0, line_end), nullptr, /*allow_exceptions=*/false), all.substr(line_end + 1)};
  if (!out.head.is_object()) return Error{fmt::format("{}'s header is not a JSON object.", what)};
  return out;
}

std::span<const std::uint8_t> Args::bytes() const {
  // An empty span stands for both a JSON body and an empty raw one; has_bytes tells them apart.
  if (const auto* b = std::get_if<Bytes>(&body_)) return *b;
  return {};
}

}  // namespace penrik::dispatch
