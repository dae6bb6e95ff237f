/*
 * Checks that write_json produces, byte for byte, the text the JSON library's own dump gives. Both
 * helpers start from the same prefix and return a whole string, so a test compares two strings and
 * needs no expected text of its own. The first test runs a table of small values, each alone, in a
 * list and in an object. The second builds long texts to cover run lengths, sizes and a sequence
 * cut at the end.
 */
#include "lib/json_write.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <string>

namespace penrik {
namespace {

// The text starts non-empty, so a writer that cleared or overwrote the string instead of appending
// to it would lose the prefix and fail the comparison.
std::string written(const Json& value) {
  std::string out = "prefix:";
  write_json(out, value);
  return out;
}

// Indent -1 gives the compact form and false leaves non-ASCII text unescaped. The replace handler
// is needed for the malformed cases: under the default strict handler dump throws on bad UTF-8.
std::string library(const Json& value) {
  return "prefix:" + value.dump(-1, ' ', false, Json::error_handler_t::replace);
}

TEST(JsonWrite, WritesWhatTheLibraryWrites) {
  std::string controls;
  // Pushed one at a time because the first is the zero byte, which would end a C string literal.
  for (int c = 0; c < 0x20; ++c) controls.push_back(static_cast<char>(c));
  controls += "\x7F\"\\/";
  struct Case {
    const char* what;
    Json value;
  };
  const Case cases[] = {
      {"null", nullptr},
      {"booleans", Json::array({true, false})},
      {"integers at their ends",
       Json::array({0, -1, 7, std::numeric_limits<std::int64_t>::min(),
                    std::numeric_limits<std::int64_t>::max(), std::numeric_limits<std::uint64_t>::max()})},
      {"floating-point numbers",
       Json::array({1.5, -0.0, 1e300, 0.1, 3.0, std::numeric_limits<double>::quiet_NaN()})},
      {"empty ones", Json::array({Json::object(), Json::array(), "", Json::array({Json::array()})})},
      {"every control, delete, quote, backslash and solidus", controls},
      {"Thai, an astral character and a line separator",
       "\xE0\xB8\x81\xE0\xB8\xB2 \xF0\x9F\x98\x80\xE2\x80\xA8\xE2\x80\xA9end"},
      {"highest character and the edges of the surrogates",
       "\xF4\x8F\xBF\xBF\xED\x9F\xBF\xEE\x80\x80\xC2\x80\xDF\xBF"},
      // Not UTF-8: the replacement characters must fall where the library puts them.
      {"stray continuation", "a\x80" "b"},
      {"cut sequence at the end", "a\xE0\xB8"},
      {"cut sequence before ASCII", "a\xE0\xB8z\xF0\x9F\x98"},
      {"overlong", "\xC0\xAF\xE0\x80\xAF"},
      {"surrogate written as UTF-8", "\xED\xA0\x80x"},
      {"beyond U+10FFFF and bytes never used", "\xF4\x90\x80\x80\xF5\xFF\xFE"},
      {"bad text beside escapes", "\"\n\xFF\\"},
      {"keys: escapes, Thai and bad text",
       Json{{"a\"b\n", 1}, {"\xE0\xB8\x81", "x"}, {"bad\xFF", Json::array({"\xC3"})}, {"__proto__", nullptr}}},
      {"a nested record",
       Json{{"path", "/kb/note.md"},
            {"tags", Json::array({"project", "\xE0\xB8\x87\xE0\xB8\xB2\xE0\xB8\x99"})},
            {"updatedMs", 1765000000000},
            {"score", -3},
            {"needsConversion", false},
            {"snippet", "Meeting \"notes\"\tnext; \xF0\x9F\x98\x80"},
            {"inner", Json{{"deep", Json::array({Json{{"x", 2.25}}})}}}}},
  };
  for (const auto& c : cases) {
    // Comparing texts rather than values also covers the NaN, which is written as null and would
    // not equal itself as a number.
    EXPECT_EQ(written(c.value), library(c.value)) << c.what;
    // One value on its own and inside a list and an object.
    EXPECT_EQ(written(Json::array({c.value, c.value})), library(Json::array({c.value, c.value}))) << c.what;
    EXPECT_EQ(written(Json{{"v", c.value}}), library(Json{{"v", c.value}})) << c.what;
  }
}

TEST(JsonWrite, LongTextWithEscapesEverywhere) {
  // Long runs between escapes, escapes back to back, and characters of every length.
  std::string text;
  // Runs are 0 to 36 letters long. As 37 and 3 share no factor, each length meets each of the
  // three escape groups within 111 rounds.
  for (int i = 0; i < 5000; ++i) {
    text += std::string(static_cast<std::size_t>(i % 37), 'a');
    text += i % 3 == 0 ? "\"\"" : i % 3 == 1 ? "\\\x01" : "\n";
    text += "\xC3\xA9\xE0\xB8\x81\xF0\x9F\x98\x80";
  }
  EXPECT_EQ(written(text), library(text));
  // A text of several megabytes between two others in a list.
  std::string large;
  while (large.size() < (std::size_t{9} << 20)) large += text;
  const Json list = Json::array({"before", large, "after"});
  EXPECT_EQ(written(list), library(list));
  // 0xE0 opens a three-byte sequence, so the text ends with two bytes still owed.
  text += "\xE0";  // cut at the very end
  EXPECT_EQ(written(text), library(text));
}

}  // namespace
}  // namespace penrik
