/*
 * Holds read_json to the JSON library's own parser over valid, malformed and randomly damaged
 * text. The expected reading comes from library() on the same text, and same() compares the two
 * more strictly than the library's == does. Refused text is compared as well, since both sides
 * then give a discarded value. Only the long text is also checked against the string it was made
 * from.
 */
#include "lib/json_read.h"

#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

namespace penrik {
namespace {

// Equal values of equal types all the way down: an unsigned 5 and a signed 5 compare
// equal as Json values but are not the same reading; floating-point numbers bit for
// bit (-0.0 is not 0.0); object keys in their order.
bool same(const Json& a, const Json& b) {
  if (a.type() != b.type()) return false;
  switch (a.type()) {
    case Json::value_t::object: {
      if (a.size() != b.size()) return false;
      // Both objects are walked in step, so the same members in another order differ at the first
      // key out of place. The size check above keeps k from running past the end of b.
      for (auto i = a.begin(), k = b.begin(); i != a.end(); ++i, ++k) {
        if (i.key() != k.key() || !same(*i, *k)) return false;
      }
      return true;
    }
    case Json::value_t::array:
      if (a.size() != b.size()) return false;
      for (std::size_t i = 0; i < a.size(); ++i) {
        if (!same(a[i], b[i])) return false;
      }
      return true;
    case Json::value_t::number_float: {
      const double x = a.get<double>(), y = b.get<double>();
      return std::memcmp(&x, &y, sizeof x) == 0;
    }
    case Json::value_t::discarded:
      // Two refusals count as the same reading. The library's == never finds discarded values
      // equal, so the default branch would report a difference here.
      return true;
    default:
      // The types are already known to match, so == can no longer equate a signed with an unsigned
      // number.
      return a == b;
  }
}

// The false turns exceptions off: malformed text gives a discarded value that same() can compare.
Json library(std::string_view text) { return Json::parse(text, nullptr, false); }

std::string shown(const Json& v) {
  // With the default handler dump throws on invalid UTF-8; replacing the bad bytes keeps the
  // failure message printable.
  return v.is_discarded() ? "(not JSON)" : v.dump(-1, ' ', false, Json::error_handler_t::replace);
}

TEST(JsonRead, ReadsWhatTheLibraryReads) {
  struct Case {
    const char* what;
    std::string text;
  };
  // No row says whether its text is valid; the library decides. The long whole numbers sit on the
  // limits: 18446744073709551615 still fits an unsigned 64-bit value and one more becomes a
  // double, as does -9223372036854775809, one below the signed minimum.
  const std::vector<Case> cases = {
      {"the literals", "[true,false,null]"},
      {"space around everything", " \t\r\n{ \"a\" : [ 1 , 2 ] , \"b\" : { } } \n"},
      {"whole numbers: unsigned without a minus, signed with one",
       "[0,-0,7,-7,123456789012345678,-123456789012345678]"},
      {"whole numbers past 18 digits and past 64 bits",
       "[1234567890123456789,18446744073709551615,18446744073709551616,-9223372036854775808,"
       "-9223372036854775809]"},
      {"fractions and exponents", "[1.5,-0.0,1e3,1E+3,2e-3,0.1,3.0,5e-324,1.7976931348623157e308]"},
      {"beyond a double's range", "[1e400]"},
      {"below a double's range", "[1e-400]"},
      {"keys in their order, a repeated one keeping its place and last value",
       R"({"z":1,"a":2,"z":{"x":[3]},"m":null})"},
      {"every short escape", R"(["\"\\\/\b\f\n\r\t"])"},
      {"\\u escapes: controls, NUL, Thai, upper and lower hex, a pair",
       R"(["\u0001\u0000\u0e01\u0E01\uD83D\ude00"])"},
      {"a lone high surrogate", R"(["\ud800"])"},
      {"a high surrogate before another escape", R"(["\ud800\n"])"},
      {"a lone low surrogate", R"(["\udc00x"])"},
      {"a short \\u escape", R"(["\u12"])"},
      {"an unknown escape", R"(["\x"])"},
      {"Thai, astral and line separators as UTF-8",
       "[\"\xE0\xB8\x81\xE0\xB8\xB2 \xF0\x9F\x98\x80\xE2\x80\xA8\xE2\x80\xA9\"]"},
      {"the edges of UTF-8", "[\"\xF4\x8F\xBF\xBF\xED\x9F\xBF\xEE\x80\x80\xC2\x80\xDF\xBF\x7F\"]"},
      {"a stray continuation byte", "[\"a\x80\"]"},
      {"an overlong form", "[\"\xC0\xAF\"]"},
      {"a surrogate written as UTF-8", "[\"\xED\xA0\x80\"]"},
      {"beyond U+10FFFF", "[\"\xF4\x90\x80\x80\"]"},
      {"a sequence cut by the closing quote", "[\"\xE0\xB8\"]"},
      {"a sequence cut by an escape", "[\"\xE0\\n\"]"},
      {"a control inside a string", "[\"a\x01\"]"},
      {"a tab inside a string", "[\"a\tb\"]"},
      {"leading zero", "[01]"},
      {"a point without digits", "[1.]"},
      {"a minus alone", "[-]"},
      {"an exponent without digits", "[1e]"},
      {"a plus before a number", "[+1]"},
      {"trailing comma", "[1,]"},
      {"a key without a value", R"({"a":})"},
      {"a key that is not a string", "{a:1}"},
      {"two values", "1 2"},
      {"a cut literal", "[tru]"},
      {"a cut string", "[\"abc"},
      {"nothing", ""},
      {"only space", "  "},
      {"a byte order mark first", "\xEF\xBB\xBF[1]"},
      {"a NUL after the value", std::string("[1]\0x", 5)},
      {"nesting deeper than the reader goes", std::string(300, '[') + std::string(300, ']')},
      {"nesting deeper than the reader goes, not closed", std::string(300, '[')},
  };
  for (const auto& c : cases) {
    const Json mine = read_json(c.text), theirs = library(c.text);
    EXPECT_TRUE(same(mine, theirs)) << c.what << ": " << shown(mine) << " against " << shown(theirs);
    // The same inside an object, and inside a long string's neighbourhood.
    const std::string inside = "{\"k\":[" + c.text + "],\"long\":\"" + std::string(100, 'x') + "\"}";
    EXPECT_TRUE(same(read_json(inside), library(inside))) << c.what << " (inside)";
  }
}

TEST(JsonRead, LongTextReadsWhole) {
  // Long runs between escapes, escapes at every offset of the eight-byte steps, and
  // characters of every length, as the page's arguments carry a long note.
  std::string text;
  for (int i = 0; i < 5000; ++i) {
    text += std::string(static_cast<std::size_t>(i % 37), 'a');
    text += i % 3 == 0 ? "\"\"" : i % 3 == 1 ? "\\\x01" : "\n";
    text += "\xC3\xA9\xE0\xB8\x81\xF0\x9F\x98\x80";
  }
  const std::string json = Json::array({text, Json{{"t", text}}}).dump();
  const Json read = read_json(json);
  EXPECT_TRUE(same(read, library(json)));
  // Compared with the source string too, so an error shared by both parsers would still show.
  EXPECT_EQ(read[0].get_ref<const std::string&>(), text);
}

TEST(JsonRead, DamagedTextGetsTheLibrarysReading) {
  // Random small damage to valid text: wherever the reader accepts the result, it reads
  // what the library reads, and it refuses all that the library refuses.
  const std::vector<std::string> seeds = {
      R"({"a":[1,-2,3.5e2,"x\u00e9\ud83d\ude00\n",true,false,null],"b":{"c":"d","c":0.1},"e":-0})",
      "[\"\xE0\xB8\x81\xF0\x9F\x98\x80 plain words\",{\"k\":\"v\"},123456789012345678]",
      " {\"k\" : [ ] , \"l\":{} } ",
  };
  // Structural characters, pieces of numbers, literals and escapes, and bytes that start or break
  // UTF-8 sequences, so that damage lands on the parser's decisions more often than random bytes
  // would.
  const std::string alphabet = "{}[]\",:0123456789-+.eEtrufalsn \\u/bD8\x80\xE0\xB8\xBF\xED\xA0\xF0\x9F\x01";
  // The fixed seed repeats the same damage on each run, so a failing round can be reproduced.
  std::mt19937 rng(20261215);
  for (int round = 0; round < 40000; ++round) {
    std::string s = seeds[rng() % seeds.size()];
    // One to four edits, each overwriting, inserting or erasing a single byte.
    for (int k = 1 + static_cast<int>(rng() % 4); k > 0; --k) {
      const std::size_t at = rng() % s.size();
      const char c = alphabet[rng() % alphabet.size()];
      switch (rng() % 3) {
        case 0: s[at] = c; break;
        case 1: s.insert(s.begin() + static_cast<std::ptrdiff_t>(at), c); break;
        // The last byte is never erased, because the next edit takes a remainder by s.size(),
        // which must not be zero.
        default: if (s.size() > 1) s.erase(at, 1); break;
      }
    }
    const Json mine = read_json(s), theirs = library(s);
    ASSERT_TRUE(same(mine, theirs)) << s << ": " << shown(mine) << " against " << shown(theirs);
  }
}

}  // namespace
}  // namespace penrik
