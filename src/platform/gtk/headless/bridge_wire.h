#pragma once
// How calls and answers cross between the page and the native side.
//
// Small calls travel as script messages carrying the arguments' JSON text; large
// arguments and raw bytes as the body of a POST to the page's own scheme, which the
// engine hands over in one piece. An answer is a packet of text, the call's reply:
//   "v" + JSON text   the value, which the page reads with JSON.parse, so objects keep
//                     the order their writer gave their keys
//   "e" + text        the rejection text
// A reply to a message carries the packet as the text of an error reply after
// kReplyPacketMark, as it is (escaped to ASCII it crossed slower there). The response
// to a POST carries the packet as text, with a Server-Timing header telling where the
// native time went (answer_timing.h); for a value of kHoldFrom bytes or more it
// carries instead "t" and a ticket: the packet is held natively, and the page takes it
// with a message carrying the ticket ({t: token, k: ticket}), once, as that message's
// reply.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "lib/json.h"
#include "lib/outcome.h"

namespace penrik::platform {

inline constexpr const char* kCallerRefused = "Calls are accepted only from the program's own page";

// Where the page posts calls with large bodies, and the headers they carry.
inline constexpr std::string_view kBridgeCallPath = "/.bridge/call";
inline constexpr const char* kBridgeTokenHeader = "X-Penrik-Token";
inline constexpr const char* kBridgeCommandHeader = "X-Penrik-Command";
inline constexpr std::size_t kHoldFrom = 256 * 1024;
// The rejection of a message whose ticket names no answer held for the page.
inline constexpr const char* kAnswerNotHeld = "The call's answer could not be taken";
// Begins the text of an error reply that carries an answer's packet after it. Every
// reply to a message goes this way: a reply carrying a script string made on our side
// was released twice by the engine now and then, which corrupted its heap and stopped
// the program later (see reply_text).
inline constexpr const char* kReplyPacketMark = "\x01";

// What crosses for one answer: a packet, and whether it is to be held for the page to
// take by message (then it follows kReplyPacketMark as a reply's text).
struct WireAnswer {
  std::string bytes;
  bool held = false;
  std::string timing;  // where the native time went, for a posted call (answer_timing.h)
};

// The packet that answers a call, after `lead` (such as kReplyPacketMark), its value
// written once into the buffer that is handed on. A long list (a listing of thousands
// of notes) is written in pieces on all cores, then joined.
std::string wire_answer(const Outcome& outcome, std::string_view lead = {});

// The text of a message's reply: the mark, then `packet` as UTF-8 fit for a C string
// (bytes that are not UTF-8, and NUL bytes, which would cut the text short, become
// U+FFFD), so that an error's text reaches the page whole whatever it holds.
std::string reply_text(std::string_view packet);
// Whether `packet` already is such text (UTF-8 with no NUL byte), as the JSON writer's
// packets are, so that a large one needs no second pass to be sent.
bool fits_reply(std::string_view packet);

}  // namespace penrik::platform
