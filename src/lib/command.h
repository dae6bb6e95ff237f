#pragma once
// The calling conventions shared by every command: argument kinds, the validated
// argument view a body reads from, and the description of one command.
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "lib/json.h"
#include "lib/outcome.h"

namespace penrik {

struct CommandContext;

// How a command runs (see Dispatcher): at once on the main thread, as a task on the
// worker pool, as a task whose body runs on the blocking pool, or on a thread of its own.
enum class RunMode { Main, Task, TaskPool, TaskThread };

enum class ArgKind {
  Text,      // a string; required
  OptText,   // a string; absent or null gives no value
  OptFlag,   // true or false; absent or null gives no value
  Count,     // a non-negative whole number (64-bit); required
  OptCount,  // as Count; absent or null gives no value
  Texts,     // an array of strings; required
  Record,    // an object with the record's fields, or an array of the values in field order
};

struct ArgSpec {
  std::string_view key;
  ArgKind kind;
  // For ArgKind::Record: the record's name and its fields in order.
  std::string_view record_name = {};
  std::vector<std::string_view> record_fields = {};
};

struct CommandSpec {
  std::string_view name;
  RunMode mode;
  std::vector<ArgSpec> args;  // in reading order
  bool raw_body = false;      // the call's body is the raw bytes (no keys are read)
};

// The body of a call: a JSON object of named arguments, or raw bytes.
using Bytes = std::vector<std::uint8_t>;
using CallBody = std::variant<Json, Bytes>;

// The arguments of one call after they passed the checks of their kinds. Accessors
// take the key of an argument the command declares; values are read in place.
class Args {
 public:
  explicit Args(const CallBody& body, Json records = Json::object())
      : body_(body), records_(std::move(records)) {}

  const std::string& text(std::string_view key) const;
  std::optional<std::string> opt_text(std::string_view key) const;
  std::optional<bool> opt_flag(std::string_view key) const;
  std::uint64_t count(std::string_view key) const;
  std::optional<std::uint64_t> opt_count(std::string_view key) const;
  std::vector<std::string> texts(std::string_view key) const;
  // A record argument, always as an object with its fields by name.
  const Json& record(std::string_view key) const;
  // The raw body of a raw-body command; `has_bytes` is false when JSON came instead.
  std::span<const std::uint8_t> bytes() const;
  bool has_bytes() const { return std::holds_alternative<Bytes>(body_); }

 private:
  const Json* find(std::string_view key) const;
  const CallBody& body_;
  Json records_;  // record arguments normalised to objects, by key
};

using Body = std::function<Outcome(const Args&, CommandContext&)>;

// Reads and checks the arguments of a call in the command's order. On the first
// failure it answers the rejection text the page sees; otherwise it fills
// `records_out` with the record arguments as objects, by key.
std::optional<std::string> check_args(const CommandSpec& spec, const CallBody& body,
                                      Json& records_out);

// The 84 commands, in the order the page's documentation lists them.
const std::vector<CommandSpec>& command_table();
const CommandSpec* find_command(std::string_view name);

}  // namespace penrik
