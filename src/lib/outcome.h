#pragma once
// What a command body gives back: a JSON value, or a plain message text that
// rejects the page's call unchanged.
#include <string>
#include <utility>

#include "lib/json.h"

namespace penrik {

class Outcome {
 public:
  static Outcome value(Json v = nullptr) { return Outcome(true, std::move(v), {}); }
  static Outcome error(std::string message) { return Outcome(false, nullptr, std::move(message)); }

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
