#include "lib/json_read.h"

#include <charconv>
#include <cstdint>
#include <cstring>
#include <string>
#include <utility>

#include "lib/text.h"

namespace penrik {
namespace {

// Deeper text than this is left to the library's parser, which keeps its own stack.
constexpr int kDeepest = 256;

// Whether any of the eight bytes of `w` is a quote, a reverse solidus or a control.
bool has_stop(std::uint64_t w) {
  constexpr std::uint64_t kOnes = 0x0101010101010101ULL;
  constexpr std::uint64_t kHigh = 0x8080808080808080ULL;
  auto zero_byte = [](std::uint64_t x) { return (x - kOnes) & ~x & kHigh; };
  // A byte below 0x20 (bytes from 0x80 on are let through: they are not stops).
  const std::uint64_t control = (w - 0x2020202020202020ULL) & ~w & kHigh;
  return (control | zero_byte(w ^ (kOnes * '"')) | zero_byte(w ^ (kOnes * '\\'))) != 0;
}

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

void append_utf8(std::string& out, std::uint32_t cp) {
  if (cp < 0x80) {
    out += static_cast<char>(cp);
  } else if (cp < 0x800) {
    out += static_cast<char>(0xC0 | (cp >> 6));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    out += static_cast<char>(0xE0 | (cp >> 12));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (cp >> 18));
    out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  }
}

// A reader of the JSON grammar that only accepts text the library's parser accepts,
// giving the same value. Whatever it does not accept (text that is not JSON, or what
// it leaves to the library: very deep nesting, numbers beyond its reach) makes it
// give up, and the library's parser reads the text instead.
class Reader {
 public:
  explicit Reader(std::string_view text) : p_(text.data()), end_(text.data() + text.size()) {}

  bool whole(Json& out) {
    skip_space();
    if (!value(out, 0)) return false;
    skip_space();
    return p_ == end_;
  }

 private:
  void skip_space() {
    while (p_ < end_ && (*p_ == ' ' || *p_ == '\n' || *p_ == '\r' || *p_ == '\t')) ++p_;
  }

  bool literal(std::string_view word) {
    if (static_cast<std::size_t>(end_ - p_) < word.size() || std::memcmp(p_, word.data(), word.size()) != 0) {
      return false;
    }
    p_ += word.size();
    return true;
  }

  bool value(Json& out, int depth) {
    if (p_ == end_) return false;
    switch (*p_) {
      case '{':
        return depth < kDeepest && object(out, depth + 1);
      case '[':
        return depth < kDeepest && array(out, depth + 1);
      case '"': {
        std::string s;
        if (!string(s)) return false;
        out = std::move(s);
        return true;
      }
      case 't':
        out = true;
        return literal("true");
      case 'f':
        out = false;
        return literal("false");
      case 'n':
        out = nullptr;
        return literal("null");
      default:
        return number(out);
    }
  }

  bool object(Json& out, int depth) {
    ++p_;  // '{'
    out = Json::object();
    skip_space();
    if (p_ < end_ && *p_ == '}') {
      ++p_;
      return true;
    }
    for (;;) {
      if (p_ == end_ || *p_ != '"') return false;
      std::string key;
      if (!string(key)) return false;
      skip_space();
      if (p_ == end_ || *p_ != ':') return false;
      ++p_;
      skip_space();
      // As the library does: a repeated key keeps its first place and its last value.
      if (!value(out[key], depth)) return false;
      skip_space();
      if (p_ == end_) return false;
      if (*p_ == '}') {
        ++p_;
        return true;
      }
      if (*p_ != ',') return false;
      ++p_;
      skip_space();
    }
  }

  bool array(Json& out, int depth) {
    ++p_;  // '['
    out = Json::array();
    auto& items = out.get_ref<Json::array_t&>();
    skip_space();
    if (p_ < end_ && *p_ == ']') {
      ++p_;
      return true;
    }
    for (;;) {
      Json item;
      if (!value(item, depth)) return false;
      items.push_back(std::move(item));
      skip_space();
      if (p_ == end_) return false;
      if (*p_ == ']') {
        ++p_;
        return true;
      }
      if (*p_ != ',') return false;
      ++p_;
      skip_space();
    }
  }

  // After the opening quote: the text up to the closing one, escapes read. Bytes from
  // 0x80 on are taken as they are while looking for the end of a stretch, then the
  // stretch is checked to be UTF-8 as a whole.
  bool string(std::string& out) {
    ++p_;  // '"'
    // Room for the whole string at once (escapes only shorten it): a long string grown
    // a stretch at a time would be copied again and again into fresh memory.
    out.reserve(raw_length());
    for (;;) {
      const char* from = p_;
      while (end_ - p_ >= 8) {
        std::uint64_t w;
        std::memcpy(&w, p_, 8);
        if (has_stop(w)) break;
        p_ += 8;
      }
      while (p_ < end_ && *p_ != '"' && *p_ != '\\' && static_cast<unsigned char>(*p_) >= 0x20) ++p_;
      const std::string_view stretch(from, static_cast<std::size_t>(p_ - from));
      if (p_ == end_ || !text::is_valid_utf8(stretch)) return false;
      out.append(stretch);
      if (*p_ == '"') {
        ++p_;
        return true;
      }
      if (*p_ != '\\' || !escape(out)) return false;
    }
  }

  // The bytes from here up to the closing quote (or the end of the text), escapes
  // passed over whole.
  std::size_t raw_length() const {
    const char* q = p_;
    for (;;) {
      while (end_ - q >= 8) {
        std::uint64_t w;
        std::memcpy(&w, q, 8);
        if (has_stop(w)) break;
        q += 8;
      }
      while (q < end_ && *q != '"' && *q != '\\' && static_cast<unsigned char>(*q) >= 0x20) ++q;
      if (q == end_ || *q != '\\') return static_cast<std::size_t>(q - p_);
      q += end_ - q >= 2 ? 2 : 1;
    }
  }

  bool escape(std::string& out) {
    ++p_;  // '\\'
    if (p_ == end_) return false;
    const char c = *p_++;
    switch (c) {
      case '"': out += '"'; return true;
      case '\\': out += '\\'; return true;
      case '/': out += '/'; return true;
      case 'b': out += '\b'; return true;
      case 'f': out += '\f'; return true;
      case 'n': out += '\n'; return true;
      case 'r': out += '\r'; return true;
      case 't': out += '\t'; return true;
      case 'u': break;
      default: return false;
    }
    std::uint32_t cp = 0;
    if (!code_unit(cp)) return false;
    if (cp >= 0xDC00 && cp <= 0xDFFF) return false;  // a low surrogate alone
    if (cp >= 0xD800 && cp <= 0xDBFF) {
      std::uint32_t low = 0;
      if (end_ - p_ < 2 || p_[0] != '\\' || p_[1] != 'u') return false;
      p_ += 2;
      if (!code_unit(low) || low < 0xDC00 || low > 0xDFFF) return false;
      cp = 0x10000 + ((cp - 0xD800) << 10) + (low - 0xDC00);
    }
    append_utf8(out, cp);
    return true;
  }

  // The four hex digits of a \u escape.
  bool code_unit(std::uint32_t& out) {
    if (end_ - p_ < 4) return false;
    out = 0;
    for (int i = 0; i < 4; ++i) {
      const int h = hex_value(p_[i]);
      if (h < 0) return false;
      out = (out << 4) | static_cast<std::uint32_t>(h);
    }
    p_ += 4;
    return true;
  }

  // -?(0|[1-9][0-9]*)(.[0-9]+)?([eE][+-]?[0-9]+)?  Whole numbers of up to 18 digits
  // are read here as the library types them (signed with a minus, unsigned without);
  // longer ones, whose type depends on their range, are left to the library.
  bool number(Json& out) {
    const char* from = p_;
    const bool minus = p_ < end_ && *p_ == '-';
    if (minus) ++p_;
    auto digits = [this] {
      const char* at = p_;
      while (p_ < end_ && *p_ >= '0' && *p_ <= '9') ++p_;
      return static_cast<std::size_t>(p_ - at);
    };
    const char* whole_from = p_;
    const std::size_t whole = digits();
    if (whole == 0 || (whole > 1 && *whole_from == '0')) return false;
    bool fraction = false;
    if (p_ < end_ && *p_ == '.') {
      ++p_;
      if (digits() == 0) return false;
      fraction = true;
    }
    if (p_ < end_ && (*p_ == 'e' || *p_ == 'E')) {
      ++p_;
      if (p_ < end_ && (*p_ == '+' || *p_ == '-')) ++p_;
      if (digits() == 0) return false;
      fraction = true;
    }
    if (fraction) {
      double d = 0;
      const auto [at, ec] = std::from_chars(from, p_, d);
      if (ec != std::errc{} || at != p_) return false;
      out = d;
      return true;
    }
    if (whole > 18) return false;
    std::uint64_t n = 0;
    for (const char* d = whole_from; d < p_; ++d) n = n * 10 + static_cast<std::uint64_t>(*d - '0');
    if (minus) {
      out = -static_cast<std::int64_t>(n);
    } else {
      out = n;
    }
    return true;
  }

  const char* p_;
  const char* end_;
};

}  // namespace

Json read_json(std::string_view text) {
  Json out;
  if (Reader(text).whole(out)) return out;
  return Json::parse(text, nullptr, false);
}

}  // namespace penrik
