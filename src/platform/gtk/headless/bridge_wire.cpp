#include "platform/gtk/headless/bridge_wire.h"

#include <algorithm>
#include <charconv>
#include <cstdint>
#include <cstring>
#include <variant>
#include <vector>

#include "lib/json_write.h"
#include "lib/task_pool.h"
#include "lib/text.h"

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

// The length in UTF-16 units of valid UTF-8 text: one per character, two for one
// beyond U+FFFF (written as four bytes).
std::size_t utf16_units(std::string_view utf8) {
  std::size_t units = 0;
  for (const char c : utf8) {
    const auto b = static_cast<unsigned char>(c);
    units += static_cast<std::size_t>((b & 0xC0) != 0x80) + static_cast<std::size_t>(b >= 0xF0);
  }
  return units;
}

// A string of an answer that crosses raw, and the path to it.
struct RawString {
  const Json* at;
  Json path;
};

constexpr int kDeepest = 64;

// One step of the way down to a value: an object's key, or a list's index.
using Step = std::variant<const std::string*, std::size_t>;

// The path of keys and indexes to a value, as the page reads it. Only a string that
// crosses raw has its path written out; the walk itself copies no key.
Json path_of(const std::vector<Step>& steps) {
  Json path = Json::array();
  for (const Step& step : steps) {
    if (const auto* key = std::get_if<const std::string*>(&step)) {
      path.push_back(**key);
    } else {
      path.push_back(std::get<std::size_t>(step));
    }
  }
  return path;
}

// The strings of `value` that cross raw, in the order the writer meets them.
void find_raw(const Json& value, std::vector<Step>& steps, std::vector<RawString>& out, int depth) {
  if (value.is_string()) {
    const auto& s = value.get_ref<const std::string&>();
    if (s.size() >= kRawFrom && std::memchr(s.data(), 0, s.size()) == nullptr && text::is_valid_utf8(s)) {
      out.push_back({&value, path_of(steps)});
    }
    return;
  }
  if (depth >= kDeepest) return;
  if (value.is_array()) {
    std::size_t i = 0;
    for (const Json& item : value) {
      steps.emplace_back(i++);
      find_raw(item, steps, out, depth + 1);
      steps.pop_back();
    }
  } else if (value.is_object()) {
    for (const auto& [key, item] : value.get_ref<const Json::object_t&>()) {
      steps.emplace_back(&key);
      find_raw(item, steps, out, depth + 1);
      steps.pop_back();
    }
  }
}

// Writes `value` with the raw strings (from `next` on, in order) left empty.
void write_envelope(std::string& out, const Json& value, const std::vector<RawString>& raw,
                    std::size_t& next) {
  if (next < raw.size() && raw[next].at == &value) {
    out += "\"\"";
    ++next;
    return;
  }
  if (next >= raw.size() || !value.is_structured()) {
    write_json(out, value);
    return;
  }
  if (value.is_array()) {
    out += '[';
    bool first = true;
    for (const Json& item : value) {
      if (!first) out += ',';
      first = false;
      write_envelope(out, item, raw, next);
    }
    out += ']';
    return;
  }
  out += '{';
  bool first = true;
  for (const auto& [key, item] : value.items()) {
    if (!first) out += ',';
    first = false;
    write_json(out, Json(key));
    out += ':';
    write_envelope(out, item, raw, next);
  }
  out += '}';
}

// Appends the "r" packet of `value` when it holds strings that cross raw. With `own`
// (the value is the caller's to spend), the packet is the buffer of its longest such
// string where that has room for the rest: what goes before the string is written in
// front of it there, in place, and the strings after it appended (a 10 MB note's copy
// into memory not used before is slow; moving it along where it is is not).
bool append_raw_answer(std::string& out, const Json& value, bool own) {
  std::vector<RawString> raw;
  std::vector<Step> steps;
  find_raw(value, steps, raw, 0);
  if (raw.empty()) return false;
  std::string envelope = "{\"v\":";
  std::size_t next = 0;
  write_envelope(envelope, value, raw, next);
  envelope += ",\"r\":[";
  std::size_t total = 0;
  std::size_t longest = 0;
  for (std::size_t i = 0; i < raw.size(); ++i) {
    const auto& s = raw[i].at->get_ref<const std::string&>();
    total += s.size();
    if (s.size() > raw[longest].at->get_ref<const std::string&>().size()) longest = i;
    if (i > 0) envelope += ',';
    envelope += '[';
    write_json(envelope, raw[i].path);
    envelope += ',';
    envelope += std::to_string(utf16_units(s));
    envelope += ']';
  }
  envelope += "]}";
  std::string head = 'r' + std::to_string(utf16_units(envelope)) + ':';
  const std::size_t size = out.size() + head.size() + envelope.size() + total;
  if (own) {
    // The value is the caller's, so its strings may be spent: a cast back to what
    // `value` is, not a write to a constant.
    auto& taken = const_cast<std::string&>(raw[longest].at->get_ref<const std::string&>());
    if (taken.capacity() >= size) {
      std::string front = out + head + envelope;
      for (std::size_t i = 0; i < longest; ++i) front += raw[i].at->get_ref<const std::string&>();
      std::string packet = std::move(taken);
      packet.insert(0, front);
      for (std::size_t i = longest + 1; i < raw.size(); ++i) packet += raw[i].at->get_ref<const std::string&>();
      out = std::move(packet);
      return true;
    }
  }
  out.reserve(size);
  out += head;
  out += envelope;
  for (const auto& r : raw) out += r.at->get_ref<const std::string&>();
  return true;
}

// The place a path of a call's envelope names: an empty string left for raw text.
Json* place_of(Json& args, const Json& path) {
  if (!path.is_array()) return nullptr;
  Json* at = &args;
  for (const Json& step : path) {
    if (step.is_string() && at->is_object()) {
      auto it = at->find(step.get_ref<const std::string&>());
      if (it == at->end()) return nullptr;
      at = &*it;
    } else if (step.is_number_unsigned() && at->is_array() && step.get<std::size_t>() < at->size()) {
      at = &(*at)[step.get<std::size_t>()];
    } else {
      return nullptr;
    }
  }
  return at->is_string() && at->get_ref<const std::string&>().empty() ? at : nullptr;
}

}  // namespace

std::optional<std::vector<std::size_t>> part_lengths(std::string_view lengths) {
  std::vector<std::size_t> sizes;
  std::size_t total = 0;
  for (std::size_t from = 0; from <= lengths.size();) {
    std::size_t to = lengths.find(',', from);
    if (to == std::string_view::npos) to = lengths.size();
    std::size_t n = 0;
    const auto [end, ec] = std::from_chars(lengths.data() + from, lengths.data() + to, n);
    if (ec != std::errc{} || end != lengths.data() + to || n > SIZE_MAX - total) return std::nullopt;
    sizes.push_back(n);
    total += n;
    from = to + 1;
  }
  return sizes;
}

Outcome join_parts(std::string body, std::string_view lengths) {
  const Outcome not_json = Outcome::error("not JSON");
  const std::optional<std::vector<std::size_t>> listed = part_lengths(lengths);
  if (!listed) return not_json;
  const std::vector<std::size_t>& sizes = *listed;
  std::size_t total = 0;
  for (const std::size_t n : sizes) total += n;
  if (total != body.size()) return not_json;
  Json envelope = Json::parse(std::string_view(body).substr(0, sizes[0]), nullptr, false);
  if (!envelope.is_object() || !envelope.contains("a") || !envelope.contains("r")) return not_json;
  const Json& paths = envelope["r"];
  if (!paths.is_array() || paths.size() != sizes.size() - 1) return not_json;
  Json args = std::move(envelope["a"]);
  std::size_t at = sizes[0];
  for (std::size_t i = 1; i < sizes.size(); ++i) {
    const std::string_view bytes = std::string_view(body).substr(at, sizes[i]);
    Json* place = place_of(args, paths[i - 1]);
    if (place == nullptr) return not_json;
    if (!text::is_valid_utf8(bytes)) return Outcome::error("not UTF-8 text");
    std::string& text = place->get_ref<std::string&>();
    if (i + 1 < sizes.size()) {
      text.assign(bytes);
    } else {
      // The last string ends the body: it keeps the body's own buffer, the parts
      // before it moved out, rather than a fresh copy of it (a 10 MB note's first
      // copy is slow, on memory the process has not touched yet).
      body.erase(0, at);
      text = std::move(body);
    }
    at += sizes[i];
  }
  return Outcome::value(std::move(args));
}

namespace {

std::string write_answer(const Outcome& outcome, std::string_view lead, bool own) {
  std::string out(lead);
  if (!outcome.ok()) {
    out.reserve(lead.size() + outcome.message().size() + 1);
    out += 'e';
    out += outcome.message();
    return out;
  }
  const Json& value = outcome.json();
  if (value.is_array() && value.size() >= kSplitFrom) {
    out += 'v';
    append_joined(out, list_pieces(value.get_ref<const Json::array_t&>()));
  } else if (!append_raw_answer(out, value, own)) {
    out += 'v';
    write_json(out, value);
  }
  return out;
}

}  // namespace

std::string wire_answer(const Outcome& outcome, std::string_view lead) {
  return write_answer(outcome, lead, /*own=*/false);
}

std::string wire_answer(Outcome&& outcome, std::string_view lead) {
  return write_answer(outcome, lead, /*own=*/true);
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

std::string wire_piece(const Json::array_t& items, std::string_view lead) {
  std::string out(lead);
  out += "n[";
  append_items(out, items, 0, items.size());
  out += ']';
  return out;
}

std::string wire_order(const Outcome& outcome) {
  if (!outcome.ok()) return reply_text("e" + outcome.message());
  std::string out(kReplyPacketMark);
  out += 'o';
  write_json(out, outcome.json());
  return out;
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
