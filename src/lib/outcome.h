#pragma once
// The two ends of a call: its body as the page sent it (named arguments or raw
// bytes), and what a command gives back (a JSON value, or a plain message text that
// rejects the page's call unchanged).
#include <cstdint>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "lib/error.h"
#include "lib/json.h"
#include "lib/own_mapping.h"

namespace penrik {

// A call's raw bytes (a whole file at times) are freed back to the system at once.
using Bytes = std::vector<std::uint8_t, OwnMappingAllocator<std::uint8_t>>;
using CallBody = std::variant<Json, Bytes>;

class Outcome {
 public:
  static Outcome value(Json v = nullptr) { return Outcome(true, std::move(v), {}); }
  static Outcome error(std::string message) { return Outcome(false, nullptr, std::move(message)); }
  // A failure as the page reads it: the error's message text unchanged.
  Outcome(Error e) : Outcome(false, nullptr, std::move(e.message)) {}

  bool ok() const { return ok_; }
  const Json& json() const { return value_; }
  Json& json() { return value_; }
  const std::string& message() const { return message_; }

 private:
  Outcome(bool ok, Json v, std::string m) : ok_(ok), value_(std::move(v)), message_(std::move(m)) {}
  bool ok_;
  Json value_;
  std::string message_;
};

}  // namespace penrik
