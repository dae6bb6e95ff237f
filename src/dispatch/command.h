#pragma once
// The calling conventions shared by every command: argument kinds, the validated
// argument view a body reads from, and the row that describes one command.
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "lib/json.h"
#include "lib/outcome.h"

namespace penrik::dispatch {

struct CommandContext;

// The answer to a call, or the end of work started by one, once the program is leaving.
inline constexpr std::string_view kClosing = "The program is closing";

// How a command runs (see Dispatcher): at once on the main thread, as a task on the
// worker pool, as a task whose body runs on the blocking pool, on a thread of its
// own, or in order on the one serial worker (calls never overlap).
enum class RunMode { Main, Task, TaskPool, TaskThread, Serial };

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

class Args;
using Body = std::function<Outcome(const Args&, CommandContext&)>;
// Takes a call's answer; used once, from any thread.
using Responder = std::function<void(Outcome)>;
// Takes the items of a long list answer as the body makes them, before it knows their
// order, a batch at a time (from any thread, one batch after the other), so that they
// can be on their way while the body makes the rest. A body that hands batches over
// answers, in place of the list, its order: for each place of the list, the position
// of its item counted over the batches in the order handed over. An error after some
// batches rejects the whole call.
using ListSink = std::function<void(Json::array_t)>;
// A body that answers later through its responder, so that work waiting on a queue
// of its own holds no pool thread. It copies what it keeps of its arguments before
// it returns.
using DeferredBody = std::function<void(const Args&, CommandContext&, Responder)>;

struct CommandSpec {
  std::string_view name;
  RunMode mode;
  std::vector<ArgSpec> args;  // in reading order
  Body body;
  // The call's body may be raw bytes: then no keys are read (`args` describe the
  // command's JSON form, if it has one).
  bool raw_body = false;
  DeferredBody deferred = {};  // in place of `body`
};

// A body that reads a key its command does not declare, or reads it as another kind,
// is at fault; the dispatcher turns this into the rejection of that call.
struct UndeclaredArgument : std::logic_error {
  using std::logic_error::logic_error;
};

// The arguments of one call after they passed the checks of their kinds. Accessors
// take the key of an argument the command declares; values are read in place. The
// call's body is the dispatcher's for the length of the call, so a body may also take
// a value out of it instead of copying it (see take_texts).
class Args {
 public:
  Args(const CommandSpec& spec, CallBody& body, Json records = Json::object(),
       const ListSink* items = nullptr)
      : spec_(spec), body_(body), records_(std::move(records)), items_(items) {}

  std::string_view command() const { return spec_.name; }

  const std::string& text(std::string_view key) const;
  std::optional<std::string> opt_text(std::string_view key) const;
  std::optional<bool> opt_flag(std::string_view key) const;
  std::uint64_t count(std::string_view key) const;
  std::optional<std::uint64_t> opt_count(std::string_view key) const;
  std::vector<std::string> texts(std::string_view key) const;
  // The same list moved out of the call's body, its strings not copied (a 10 MB path
  // list crosses once); the key then reads as absent, so reading it again rejects the
  // call rather than finding it empty.
  std::vector<std::string> take_texts(std::string_view key) const;
  // A record argument, always as an object with its fields by name.
  const Json& record(std::string_view key) const;
  // The raw body of a raw-body command; `has_bytes` is false when JSON came instead.
  std::span<const std::uint8_t> bytes() const;
  bool has_bytes() const { return std::holds_alternative<Bytes>(body_); }
  // Where a long list answer's items may go as they are made (see ListSink);
  // null when the caller takes the answer whole.
  const ListSink* list_sink() const { return items_; }

 private:
  // The value of a declared key of one of the given kinds; null when absent.
  Json* find(std::string_view key, std::initializer_list<ArgKind> kinds) const;
  const CommandSpec& spec_;
  CallBody& body_;
  Json records_;  // record arguments normalised to objects, by key
  const ListSink* items_;
};

// The usual form of a raw body: one line of JSON, an object, then bytes as they are.
struct HeadLine {
  Json head;
  std::string_view rest;  // within the body split
};

// `bytes` split after its first line. The refusals name the body `what`: "<what> came
// without its header." and "<what>'s header is not a JSON object."
Result<HeadLine> split_head_line(std::span<const std::uint8_t> bytes, std::string_view what);

// Reads and checks the arguments of a call in the command's order. On the first
// failure it answers the rejection text the page sees; otherwise it fills
// `records_out` with the record arguments as objects, by key.
std::optional<std::string> check_args(const CommandSpec& spec, const CallBody& body,
                                      Json& records_out);

}  // namespace penrik::dispatch
