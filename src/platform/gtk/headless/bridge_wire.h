#pragma once
// How an answer crosses to the page: as text, so the page reads it with one
// JSON.parse and objects keep the order their writer gave their keys.
//   "v" + JSON text   the value
//   "e" + text        the rejection text
//   "t" + ticket      a large answer, fetched through the page's scheme
// Answers fetched through the scheme carry the value's JSON text (or the rejection
// text) as the body, and the header "X-Penrik-Ok" "1" or "0".
#include <cstddef>
#include <string>

#include "lib/outcome.h"

namespace penrik::platform {

// Larger answers do not ride in the script message, which copies them slowly.
inline constexpr std::size_t kInlineAnswerMax = 32 * 1024;
inline constexpr const char* kCallerRefused = "Calls are accepted only from the program's own page";
// The paths of the page's scheme that carry calls with large bodies, and answers.
inline constexpr const char* kBridgeCallPath = "/.bridge/call";
inline constexpr const char* kBridgeAnswerPath = "/.bridge/answer/";
inline constexpr const char* kBridgeTokenHeader = "X-Penrik-Token";
inline constexpr const char* kBridgeOkHeader = "X-Penrik-Ok";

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
