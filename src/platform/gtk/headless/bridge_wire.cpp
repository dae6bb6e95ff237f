#include "platform/gtk/headless/bridge_wire.h"

#include <algorithm>
#include <cstdint>
#include <vector>

#include "lib/json_write.h"
#include "lib/task_pool.h"

namespace penrik::platform {
namespace {

// Lists shorter than this are written on the calling thread: starting the helpers
// costs more than the writing.
constexpr std::size_t kSplitFrom = 2048;
// Items per piece, and the most pieces one answer is cut into.
constexpr std::size_t kPieceItems = 1024;
constexpr std::size_t kMostPieces = 64;

// Writes the items of `list` from `from` up to `to`, comma-separated.
void append_items(std::string& out, const Json::array_t& list, std::size_t from, std::size_t to) {
  for (std::size_t i = from; i < to; ++i) {
    if (i > from) out += ',';
    write_json(out, list[i]);
  }
}

// The items of a list written in pieces of up to kPieceItems items, in order, on all
// cores for a long list; a piece's text is its items, comma-separated.
std::vector<std::string> list_pieces(const Json::array_t& list) {
  const std::size_t count = std::clamp<std::size_t>(
      (list.size() + kPieceItems - 1) / kPieceItems, 1, kMostPieces);
  const std::size_t per = (list.size() + count - 1) / count;
  std::vector<std::string> pieces(count);
  auto write = [&](std::size_t i) {
    const std::size_t from = std::min(list.size(), i * per);
    append_items(pieces[i], list, from, std::min(list.size(), from + per));
  };
  if (list.size() >= kSplitFrom) {
    parallel_for(count, write);
  } else {
    for (std::size_t i = 0; i < count; ++i) write(i);
  }
  return pieces;
}

void append_joined(std::string& out, const std::vector<std::string>& pieces) {
  std::size_t total = out.size() + 2 + pieces.size();
  for (const auto& p : pieces) total += p.size();
  out.reserve(total);
  out += '[';
  bool first = true;
  for (const auto& p : pieces) {
    if (p.empty()) continue;  // no item writes empty text, so this piece had none
    if (!first) out += ',';
    out += p;
    first = false;
  }
  out += ']';
}

// The length of the whole UTF-8 sequence of more than one byte that starts at `p[i]`,
// with its code point in `cp`; 0 when the bytes there are not one.
std::size_t utf8_at(const unsigned char* p, std::size_t i, std::size_t n, std::uint32_t& cp) {
  const unsigned char b = p[i];
  const std::size_t len = b >= 0xF0 ? 4 : b >= 0xE0 ? 3 : b >= 0xC0 ? 2 : 1;
  cp = len == 4 ? b & 0x07u : len == 3 ? b & 0x0Fu : b & 0x1Fu;
  if (len == 1 || b >= 0xF5 || i + len > n) return 0;
  for (std::size_t k = 1; k < len; ++k) {
    if ((p[i + k] & 0xC0) != 0x80) return 0;
    cp = (cp << 6) | (p[i + k] & 0x3Fu);
  }
  const std::uint32_t least = len == 4 ? 0x10000 : len == 3 ? 0x800 : 0x80;
  if (cp < least || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return 0;
  return len;
}

}  // namespace

std::string wire_answer(const Outcome& outcome, std::string_view lead) {
  std::string out(lead);
  if (!outcome.ok()) {
    out.reserve(lead.size() + outcome.message().size() + 1);
    out += 'e';
    out += outcome.message();
    return out;
  }
  out += 'v';
  const Json& value = outcome.json();
  if (value.is_array() && value.size() >= kSplitFrom) {
    append_joined(out, list_pieces(value.get_ref<const Json::array_t&>()));
  } else {
    write_json(out, value);
  }
  return out;
}

std::vector<std::string> wire_packets(const Outcome& outcome, std::string_view lead) {
  std::vector<std::string> packets;
  if (!outcome.ok() || !outcome.json().is_array() || outcome.json().size() <= kPieceItems) {
    packets.push_back(wire_answer(outcome, lead));
    return packets;
  }
  std::vector<std::string> pieces = list_pieces(outcome.json().get_ref<const Json::array_t&>());
  std::size_t total = 0;
  for (const auto& p : pieces) total += p.size();
  if (pieces.size() < 2 || total < kPieceFrom) {
    std::string out(lead);
    out += 'v';
    append_joined(out, pieces);
    packets.push_back(std::move(out));
    return packets;
  }
  packets.reserve(pieces.size());
  for (std::size_t i = 0; i < pieces.size(); ++i) {
    std::string out;
    out.reserve(lead.size() + pieces[i].size() + 3);
    out += lead;
    out += i + 1 < pieces.size() ? 'n' : 'v';
    out += '[';
    out += pieces[i];
    out += ']';
    packets.push_back(std::move(out));
    std::string().swap(pieces[i]);
  }
  return packets;
}

bool fits_reply(std::string_view packet) {
  const auto* p = reinterpret_cast<const unsigned char*>(packet.data());
  const std::size_t n = packet.size();
  for (std::size_t i = 0; i < n;) {
    if (p[i] == 0) return false;
    if (p[i] < 0x80) {
      ++i;
      continue;
    }
    std::uint32_t cp = 0;
    const std::size_t len = utf8_at(p, i, n, cp);
    if (len == 0) return false;
    i += len;
  }
  return true;
}

std::string reply_text(std::string_view packet) {
  std::string out(kReplyPacketMark);
  const auto* p = reinterpret_cast<const unsigned char*>(packet.data());
  const std::size_t n = packet.size();
  std::size_t clean = 0;
  while (clean < n && p[clean] != 0 && p[clean] < 0x80) ++clean;
  if (clean == n) return out.append(packet);  // all ASCII, as JSON text and tickets are
  out.reserve(n + 4);
  out.append(packet.substr(0, clean));
  for (std::size_t i = clean; i < n;) {
    std::uint32_t cp = 0;
    const std::size_t len = p[i] < 0x80 ? 1 : utf8_at(p, i, n, cp);
    if (p[i] == 0 || len == 0) {
      out += "\xEF\xBF\xBD";
      ++i;
      continue;
    }
    out.append(packet.substr(i, len));
    i += len;
  }
  return out;
}

}  // namespace penrik::platform
