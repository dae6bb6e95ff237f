#include "sync/json_text.h"

#include <nlohmann/json.hpp>

#include <fmt/format.h>

namespace penrik::sync {

void append_json_count(std::string& out, std::uint64_t n) {
  out += fmt::format("{}", n);
}

void append_json_texts(std::string& out, const std::vector<std::string>& texts) {
  out.push_back('[');
  for (std::size_t i = 0; i < texts.size(); ++i) {
    if (i > 0) out.push_back(',');
    append_json_string(out, texts[i]);
  }
  out.push_back(']');
}

namespace {

// Builds the node tree from the parser's events. The lexer already refuses invalid
// UTF-8 and lone surrogates in strings; a negative or fractional number, or one past
// 2^64-1 (which the lexer hands on as a float), stays apart from the counts.
class TreeBuilder : public nlohmann::json_sax<nlohmann::json> {
 public:
  JsonNode root;

  bool null() override { return put(JsonNode{}); }
  bool boolean(bool v) override {
    JsonNode n;
    n.kind = JsonNode::Kind::Bool;
    n.flag = v;
    return put(std::move(n));
  }
  bool number_integer(number_integer_t) override { return other_number(); }
  bool number_unsigned(number_unsigned_t v) override {
    JsonNode n;
    n.kind = JsonNode::Kind::Count;
    n.count = v;
    return put(std::move(n));
  }
  bool number_float(number_float_t, const string_t&) override { return other_number(); }
  bool string(string_t& v) override {
    JsonNode n;
    n.kind = JsonNode::Kind::String;
    n.text = std::move(v);
    return put(std::move(n));
  }
  bool binary(binary_t&) override { return false; }
  bool start_object(std::size_t) override {
    JsonNode n;
    n.kind = JsonNode::Kind::Object;
    return open(std::move(n));
  }
  bool key(string_t& k) override {
    stack_.back()->members.emplace_back(std::move(k), JsonNode{});
    return true;
  }
  bool end_object() override {
    stack_.pop_back();
    return true;
  }
  bool start_array(std::size_t) override {
    JsonNode n;
    n.kind = JsonNode::Kind::Array;
    return open(std::move(n));
  }
  bool end_array() override {
    stack_.pop_back();
    return true;
  }
  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) override {
    return false;
  }

 private:
  bool other_number() {
    JsonNode n;
    n.kind = JsonNode::Kind::OtherNumber;
    return put(std::move(n));
  }
  // Places a finished value where the parser stands and answers its slot.
  JsonNode* slot(JsonNode&& n) {
    if (stack_.empty()) {
      root = std::move(n);
      return &root;
    }
    JsonNode* top = stack_.back();
    if (top->kind == JsonNode::Kind::Array) {
      top->items.push_back(std::move(n));
      return &top->items.back();
    }
    top->members.back().second = std::move(n);
    return &top->members.back().second;
  }
  bool put(JsonNode&& n) {
    slot(std::move(n));
    return true;
  }
  bool open(JsonNode&& n) {
    // The tree is freed recursively; a text nested deeper than any record could be is
    // refused before it could exhaust the stack.
    if (stack_.size() >= kMaxDepth) return false;
    stack_.push_back(slot(std::move(n)));
    return true;
  }
  // Pointers stay valid: a container is only appended to while it is the innermost
  // open one, and its parent is not touched until it closes.
  std::vector<JsonNode*> stack_;
  static constexpr std::size_t kMaxDepth = 512;
};

}  // namespace

std::optional<JsonNode> parse_json_strict(std::string_view text) {
  TreeBuilder builder;
  bool ok = false;
  try {
    ok = nlohmann::json::sax_parse(text.begin(), text.end(), &builder,
                                   nlohmann::json::input_format_t::json, true);
  } catch (const std::exception&) {
    ok = false;
  }
  if (!ok) return std::nullopt;
  return std::move(builder.root);
}

}  // namespace penrik::sync
