#pragma once
// How an answer crosses to the page: as text, so the page reads it with one
// JSON.parse and objects keep the order their writer gave their keys.
//   "v" + JSON text   the value
//   "e" + text        the rejection text
#include <cstddef>
#include <string>

#include "lib/outcome.h"

namespace penrik::platform {

inline constexpr const char* kCallerRefused = "Calls are accepted only from the program's own page";

struct WireAnswer {
  bool ok = false;
  std::string text;  // the value's JSON text, or the rejection text
};

inline WireAnswer wire_answer(const Outcome& outcome) {
  if (!outcome.ok()) return {false, outcome.message()};
  return {true, outcome.json().dump(-1, ' ', false, Json::error_handler_t::replace)};
}

inline std::string wire_packet(const WireAnswer& answer) {
  return (answer.ok ? "v" : "e") + answer.text;
}

}  // namespace penrik::platform
