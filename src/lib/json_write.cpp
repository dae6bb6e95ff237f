#include "lib/json_write.h"

#include <array>
#include <charconv>
#include <cstdint>
#include <string_view>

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

// The length of the UTF-8 sequence at `p` (at most `left` bytes), or 0 when it is not
// one: overlong forms, surrogates and characters beyond U+10FFFF included.
std::size_t utf8_length(const unsigned char* p, std::size_t left) {
  const unsigned char b = p[0];
  auto cont = [&](std::size_t k, unsigned char lo = 0x80, unsigned char hi = 0xBF) {
    return k < left && p[k] >= lo && p[k] <= hi;
  };
  if (b >= 0xC2 && b <= 0xDF) return cont(1) ? 2 : 0;
  if (b == 0xE0) return cont(1, 0xA0) && cont(2) ? 3 : 0;
  if (b == 0xED) return cont(1, 0x80, 0x9F) && cont(2) ? 3 : 0;
  if (b >= 0xE1 && b <= 0xEF) return cont(1) && cont(2) ? 3 : 0;
  if (b == 0xF0) return cont(1, 0x90) && cont(2) && cont(3) ? 4 : 0;
  if (b >= 0xF1 && b <= 0xF3) return cont(1) && cont(2) && cont(3) ? 4 : 0;
  if (b == 0xF4) return cont(1, 0x80, 0x8F) && cont(2) && cont(3) ? 4 : 0;
  return 0;
}

// Appends `text` as a JSON string; false (with `out` as it was) when the text is not
// UTF-8, which the library's writer then replaces its own way.
bool write_string(std::string& out, std::string_view text) {
  static constexpr char kHex[] = "0123456789abcdef";
  const std::size_t was = out.size();
  out.reserve(was + text.size() + 2);
  out.push_back('"');
  const auto* p = reinterpret_cast<const unsigned char*>(text.data());
  const std::size_t n = text.size();
  std::size_t run = 0;  // where the bytes not yet copied begin
  for (std::size_t i = 0; i < n;) {
    const unsigned char c = p[i];
    if (c >= 0x80) {
      const std::size_t len = utf8_length(p + i, n - i);
      if (len == 0) {
        out.resize(was);
        return false;
      }
      i += len;
      continue;
    }
    const char e = kEscapes[c];
    if (e == 0) {
      ++i;
      continue;
    }
    out.append(text.data() + run, i - run);
    if (e == 'u') {
      const char esc[6] = {'\\', 'u', '0', '0', kHex[c >> 4], kHex[c & 0xF]};
      out.append(esc, 6);
    } else {
      const char esc[2] = {'\\', e};
      out.append(esc, 2);
    }
    run = ++i;
  }
  out.append(text.data() + run, n - run);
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
