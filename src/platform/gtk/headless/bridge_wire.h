#pragma once
// How calls and answers cross between the page and the native side.
//
// Small calls travel as script messages carrying the arguments' JSON text; large
// arguments and raw bytes as the body of a POST to the page's own scheme, which the
// engine hands over in one piece. An answer is a packet of text:
//   "v" + JSON text   the value
//   "e" + text        the rejection text
//   "d"               the value was handed to the page by script (see script_answer)
// A large value is handed over as a script the page's engine reads with its JSON
// reader, so it costs one parse in the page and no second copy on the way; objects
// keep the order their writer gave their keys either way.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "lib/outcome.h"

namespace penrik::platform {

inline constexpr const char* kCallerRefused = "Calls are accepted only from the program's own page";

// Where the page posts calls with large bodies, and the headers they carry.
inline constexpr std::string_view kBridgeCallPath = "/.bridge/call";
inline constexpr const char* kBridgeTokenHeader = "X-Penrik-Token";
inline constexpr const char* kBridgeCommandHeader = "X-Penrik-Command";
inline constexpr const char* kBridgeCallIdHeader = "X-Penrik-Call";

// Values whose JSON text is at least this long are handed over by script.
inline constexpr std::size_t kScriptAnswerMin = 64 * 1024;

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

// Whether a value goes to the page by script. A script reads a key "__proto__" as the
// object's prototype where JSON.parse makes it a key; any text holding that word
// takes the message instead.
inline bool answer_by_script(const WireAnswer& answer) {
  return answer.ok && answer.text.size() >= kScriptAnswerMin &&
         answer.text.find("__proto__") == std::string::npos;
}

// The script that hands call `id` its value: one call with a JSON text as its only
// argument, a form the engine reads with its JSON reader.
inline std::string script_answer(std::uint64_t id, const std::string& json) {
  std::string out;
  out.reserve(json.size() + 48);
  out += "__penrikAnswer([";
  out += std::to_string(id);
  out += ',';
  out += json;
  out += "])";
  return out;
}

}  // namespace penrik::platform
