/*
 * Writes and reads the name=value texts that the sign-in exchanges. form_body escapes names and
 * values for a request body, while query_pair escapes only the value, for an address. parse_query
 * goes the other way through percent_decode, but it does not undo form_body, whose "+" for a blank
 * stays a "+".
 */
#include "google/form.h"

#include "drive/request.h"
#include "lib/text.h"

namespace penrik::google {
namespace {

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

std::string percent_decode(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    // Two characters must follow the sign, so "%4" at the end is copied as it stands, as is "%zz".
    // "%2F" gives 2 * 16 + 15 = 47, which is "/".
    if (text[i] == '%' && i + 2 < text.size() &&
        hex_value(text[i + 1]) >= 0 && hex_value(text[i + 2]) >= 0) {
      out.push_back(static_cast<char>(hex_value(text[i + 1]) * 16 + hex_value(text[i + 2])));
      i += 2;
    } else {
      out.push_back(text[i]);
    }
  }
  // Decoded bytes need not form text: "%FF" becomes a lone byte 0xFF, so the caller gets "%FF"
  // back unchanged.
  return text::is_valid_utf8(out) ? out : std::string(text);
}

std::string form_encode(std::string_view text) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(text.size() * 3);
  // Unsigned, so that bytes from 0x80 up give table indexes of 0 to 15: 0xC3 gives 12 and 3,
  // written "%C3".
  for (unsigned char c : text) {
    bool keep = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                c == '*' || c == '-' || c == '.' || c == '_';
    if (keep) {
      out.push_back(static_cast<char>(c));
    } else if (c == ' ') {
      out.push_back('+');
    } else {
      out.push_back('%');
      out.push_back(kHex[c >> 4]);
      out.push_back(kHex[c & 15]);
    }
  }
  return out;
}

}  // namespace

std::string form_body(const Pairs& pairs) {
  std::string out;
  for (const auto& [name, value] : pairs) {
    if (!out.empty()) out.push_back('&');
    out += form_encode(name);
    out.push_back('=');
    out += form_encode(value);
  }
  return out;
}

std::string query_pair(std::string_view name, std::string_view value) {
  return std::string(name) + "=" + drive::percent_encode(value);
}

std::map<std::string, std::string> parse_query(std::string_view text) {
  std::map<std::string, std::string> out;
  auto q = text.find('?');
  if (q == std::string_view::npos) return out;
  std::string_view query = text.substr(q + 1);
  query = query.substr(0, query.find('?'));
  while (!query.empty()) {
    auto amp = query.find('&');
    std::string_view piece = query.substr(0, amp);
    // The last piece needs its own case: npos + 1 wraps to 0, which would hand back the same query
    // and loop forever.
    query = amp == std::string_view::npos ? std::string_view() : query.substr(amp + 1);
    if (piece.empty()) continue;
    auto eq = piece.find('=');
    if (eq == std::string_view::npos) {
      out[std::string(piece)] = std::string();
    } else {
      out[std::string(piece.substr(0, eq))] = percent_decode(piece.substr(eq + 1));
    }
  }
  return out;
}

}  // namespace penrik::google
