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
//
// A message's answer that is a list of kPieceFrom bytes of text or more crosses in
// pieces instead, so that no one reply holds up the window's process while it is sent,
// nor its reading the page: the reply is "p" and a ticket, and the page takes the
// pieces in order with messages carrying the ticket, each as that message's reply:
//   "n" + JSON text   a list of the next items; more pieces follow
//   "v" + JSON text   a list of the last items
// and joins the lists into the answer. A command that hands a long list's items over
// in batches as it makes them, before it knows their order (dispatch::ListSink), has
// each batch cross as an "n" piece as soon as it is made, the first bringing the "p"
// reply; the last piece then is
//   "o" + JSON text   the list's order: for each place, the position of its item
//                     counted over the pieces
// or "e" and the rejection in place of the rest, which rejects the whole call in the
// page (no list is ever settled in part). The page may ask for a piece before it is
// made: the take waits for it. A page that gives a call up sends {t: token, x: ticket}:
// what is held of that answer goes at once, and its pieces still to come are let be.
//
// Long strings cross as raw UTF-8 beside a small JSON envelope, neither side writing
// nor parsing them as JSON text (a 10 MB note took longer to decode as one JSON string
// than to cross). A call whose arguments hold a string of kRawFrom UTF-16 units or
// more is posted as kBridgePartsType: the body is the envelope's JSON text,
//   {"a": the arguments with each such string left empty, "r": [path, …]}
// (a path: the keys and indexes that lead to the string), then each string's UTF-8
// bytes in that order; the header kBridgePartsHeader lists the byte lengths of the
// envelope and of each string, comma-separated. An answer whose value holds strings of
// kRawFrom bytes or more (UTF-8 with no NUL byte) is the packet
//   "r" + N + ":" + envelope + the strings one after another
// with N the envelope's length in UTF-16 units and the envelope
//   {"v": the value with each such string left empty, "r": [[path, length], …]}
// (lengths in UTF-16 units, as the page counts them).
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "lib/json.h"
#include "lib/outcome.h"

namespace penrik::platform {

inline constexpr const char* kCallerRefused = "Calls are accepted only from the program's own page";

// Where the page posts calls with large bodies, and the headers they carry.
inline constexpr std::string_view kBridgeCallPath = "/.bridge/call";
inline constexpr const char* kBridgeTokenHeader = "X-Penrik-Token";
inline constexpr const char* kBridgeCommandHeader = "X-Penrik-Command";
inline constexpr const char* kBridgePartsType = "application/x-penrik-parts";
inline constexpr const char* kBridgePartsHeader = "X-Penrik-Parts";
inline constexpr std::size_t kRawFrom = 64 * 1024;
inline constexpr std::size_t kHoldFrom = 256 * 1024;
inline constexpr std::size_t kPieceFrom = 256 * 1024;
// The rejection of a message whose ticket names no answer held for the page.
inline constexpr const char* kAnswerNotHeld = "The call's answer could not be taken";
// Begins the text of an error reply that carries an answer's packet after it. Every
// reply to a message goes this way: a reply carrying a script string made on our side
// was released twice by the engine now and then, which corrupted its heap and stopped
// the program later (see reply_text).
inline constexpr const char* kReplyPacketMark = "\x01";

// What crosses for one answer: a packet, and whether it is to be held for the page to
// take by message (then it follows kReplyPacketMark as a reply's text); or its pieces.
struct WireAnswer {
  std::string bytes;
  bool held = false;
  std::string timing;  // where the native time went, for a posted call (answer_timing.h)
  // A message's answer in pieces: their packets after kReplyPacketMark, fit for a
  // reply's text, to be held for the page to take in order (`bytes` is then unused).
  std::vector<std::string> pieces;
};

// The byte lengths a call posted in parts lists in its header (the envelope's, then
// each string's), or nothing when the list is not one.
std::optional<std::vector<std::size_t>> part_lengths(std::string_view lengths);

// The arguments of a call posted in parts (see above): `body` whole, `lengths` the
// header's list. A value, or the reason the body is not such a call ("not JSON", or
// "not UTF-8 text" for a string's bytes). The last string takes over the body's buffer.
Outcome join_parts(std::string body, std::string_view lengths);

// The packet that answers a call, after `lead` (such as kReplyPacketMark), its value
// written once into the buffer that is handed on. A long list (a listing of thousands
// of notes) is written in pieces on all cores, then joined.
std::string wire_answer(const Outcome& outcome, std::string_view lead = {});
// The same packet from an outcome that is spent on it: an "r" packet may take over the
// buffer of its longest raw string instead of copying it (see append_raw_answer).
std::string wire_answer(Outcome&& outcome, std::string_view lead = {});

// The packets that answer a message, each after `lead`: the one packet of wire_answer,
// or for a list of more items than fill one piece whose text reaches kPieceFrom bytes,
// its pieces in order ("n" packets, then one "v" packet; see above).
std::vector<std::string> wire_packets(const Outcome& outcome, std::string_view lead = {});

// An "n" packet after `lead`: a batch of a long list, with more to follow.
std::string wire_piece(const Json::array_t& items, std::string_view lead = {});
// The last packet of a list handed over in batches, after kReplyPacketMark: "o" and
// the order the body answered, or "e" and its rejection (fit for a reply's text).
std::string wire_order(const Outcome& outcome);

// The text of a message's reply: the mark, then `packet` as UTF-8 fit for a C string
// (bytes that are not UTF-8, and NUL bytes, which would cut the text short, become
// U+FFFD), so that an error's text reaches the page whole whatever it holds.
std::string reply_text(std::string_view packet);
// Whether `packet` already is such text (UTF-8 with no NUL byte), as the JSON writer's
// packets are, so that a large one needs no second pass to be sent.
bool fits_reply(std::string_view packet);

}  // namespace penrik::platform
