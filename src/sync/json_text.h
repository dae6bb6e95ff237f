#pragma once
// The sync engine's own JSON: a compact writer whose bytes are fixed (key order,
// escapes, digits), and a strict reader that keeps what a general parser drops
// (a key given twice, the kind of each number) so the record readers can refuse it.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "lib/json_text.h"

namespace penrik::sync {

// --- writing ---

using penrik::append_json_string;
void append_json_count(std::string& out, std::uint64_t n);
void append_json_texts(std::string& out, const std::vector<std::string>& texts);

// --- reading ---

struct JsonMember;

struct JsonNode {
  enum class Kind { Null, Bool, Count, OtherNumber, String, Array, Object };
  Kind kind = Kind::Null;
  bool flag = false;
  std::uint64_t count = 0;  // a number without sign, fraction or exponent
  std::string text;
  std::vector<JsonNode> items;      // arrays
  std::vector<JsonMember> members;  // objects, duplicates kept
};

// A key and its value. A type of its own rather than a std::pair, which clang will
// not hold in a vector inside the still incomplete JsonNode.
struct JsonMember {
  JsonMember(std::string k, JsonNode v) : first(std::move(k)), second(std::move(v)) {}
  std::string first;
  JsonNode second;
};

// One well-formed JSON value with nothing but white space after it, strings valid
// UTF-8; nothing otherwise.
std::optional<JsonNode> parse_json_strict(std::string_view text);

}  // namespace penrik::sync
