#include "lib/json_write.h"

#include <array>
#include <charconv>
#include <cstdint>
#include <cstring>
#include <string_view>

#include "lib/json_text.h"
#include "lib/text.h"

namespace penrik {
namespace {

// The library's writer, for what the fast road leaves to it.
void library_write(std::string& out, const Json& value) {
  nlohmann::detail::serializer<Json> writer(nlohmann::detail::output_adapter<char>(out), ' ',
                                            Json::error_handler_t::replace);
  writer.dump(value, false, false, 0);
}

// For each ASCII byte, the letter of its short escape, 'u' for a \u00XX escape, or 0
// when it is written as it is.
constexpr std::array<char, 128> kEscapes = [] {
  std::array<char, 128> e{};
  for (int c = 0; c < 0x20; ++c) e[c] = 'u';
  e['\b'] = 'b';
  e['\t'] = 't';
  e['\n'] = 'n';
  e['\f'] = 'f';
  e['\r'] = 'r';
  e['"'] = '"';
  e['\\'] = '\\';
  return e;
}();

// Appends `text` as a JSON string; false (with `out` as it was) when the text is not
// UTF-8, which the library's writer then replaces its own way. Plain stretches are
// passed over eight bytes at a time and copied whole.
bool write_string(std::string& out, std::string_view text) {
  static constexpr char kHex[] = "0123456789abcdef";
  if (!text::is_valid_utf8(text)) return false;
  out.reserve(out.size() + text.size() + 2);
  out.push_back('"');
  const char* p = text.data();
  const char* const end = p + text.size();
  const char* run = p;  // where the bytes not yet copied begin
  for (;;) {
    while (end - p >= 8) {
      std::uint64_t w;
      std::memcpy(&w, p, 8);
      if (has_string_stop(w)) break;
      p += 8;
    }
    while (p < end) {
      const auto c = static_cast<unsigned char>(*p);
      if (c < 0x80 && kEscapes[c] != 0) break;
      ++p;
    }
    if (p == end) break;
    const auto c = static_cast<unsigned char>(*p);
    const char e = kEscapes[c];
    out.append(run, static_cast<std::size_t>(p - run));
    if (e == 'u') {
      const char esc[6] = {'\\', 'u', '0', '0', kHex[c >> 4], kHex[c & 0xF]};
      out.append(esc, 6);
    } else {
      const char esc[2] = {'\\', e};
      out.append(esc, 2);
    }
    run = ++p;
  }
  out.append(run, static_cast<std::size_t>(end - run));
  out.push_back('"');
  return true;
}

template <typename Number>
void write_integer(std::string& out, Number n) {
  char digits[24];
  const auto end = std::to_chars(digits, digits + sizeof digits, n).ptr;
  out.append(digits, static_cast<std::size_t>(end - digits));
}

}  // namespace

void write_json(std::string& out, const Json& value) {
  switch (value.type()) {
    case Json::value_t::object: {
      const auto& object = value.get_ref<const Json::object_t&>();
      out.push_back('{');
      bool first = true;
      for (const auto& [key, item] : object) {
        if (!first) out.push_back(',');
        first = false;
        if (!write_string(out, key)) library_write(out, Json(key));
        out.push_back(':');
        write_json(out, item);
      }
      out.push_back('}');
      return;
    }
    case Json::value_t::array: {
      out.push_back('[');
      bool first = true;
      for (const Json& item : value.get_ref<const Json::array_t&>()) {
        if (!first) out.push_back(',');
        first = false;
        write_json(out, item);
      }
      out.push_back(']');
      return;
    }
    case Json::value_t::string:
      if (!write_string(out, value.get_ref<const std::string&>())) library_write(out, value);
      return;
    case Json::value_t::boolean:
      out += value.get<bool>() ? "true" : "false";
      return;
    case Json::value_t::null:
      out += "null";
      return;
    case Json::value_t::number_integer:
      write_integer(out, value.get<std::int64_t>());
      return;
    case Json::value_t::number_unsigned:
      write_integer(out, value.get<std::uint64_t>());
      return;
    default:  // floating-point numbers, binary, discarded: as the library writes them
      library_write(out, value);
      return;
  }
}

}  // namespace penrik
