// The answer forms the benchmarks weigh against the bridge's road must read back as the
// answer: packed with gzip, the text byte for byte wherever the pieces packed in
// parallel meet; escaped to ASCII, the same value.
#include <gtest/gtest.h>
#include <zlib.h>

#include <chrono>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "bench/roads/answer_forms.h"
#include "lib/json.h"
#include "lib/outcome.h"
#include "platform/gtk/headless/bridge_wire.h"

namespace penrik::bench {
namespace {

using platform::wire_answer;

// Reads one gzip member as a strict reader does: checks the CRC and length, and
// answers nothing for a cut or damaged stream or bytes after its end.
std::optional<std::string> gunzip(const std::string& packed) {
  z_stream z{};
  if (inflateInit2(&z, 16 + MAX_WBITS) != Z_OK) return std::nullopt;
  std::string out;
  z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(packed.data()));
  z.avail_in = static_cast<uInt>(packed.size());
  int rc = Z_OK;
  char buf[1 << 16];
  while (rc == Z_OK) {
    z.next_out = reinterpret_cast<Bytef*>(buf);
    z.avail_out = sizeof buf;
    rc = inflate(&z, Z_NO_FLUSH);
    out.append(buf, sizeof buf - z.avail_out);
    if (rc == Z_BUF_ERROR && z.avail_in == 0) break;
  }
  const bool whole = rc == Z_STREAM_END && z.avail_in == 0;
  inflateEnd(&z);
  if (!whole) return std::nullopt;
  return out;
}

// Listing-like JSON with Thai (3 bytes a letter) and an astral emoji (4 bytes), so
// that multi-byte characters straddle the piece edges at every shift.
std::string listing(std::size_t bytes, std::size_t shift) {
  std::string out(shift, ' ');
  out += '[';
  for (int i = 0; out.size() < bytes; ++i) {
    out += R"({"path":"/notes/โครงการ-)" + std::to_string(i) +
           R"(.md","title":"บันทึก 😀 plan \"x\"\\","updatedMs":)" + std::to_string(1765000000000 + i) +
           "},";
  }
  out.back() = ']';
  return out;
}

TEST(AnswerForms, ReadsBackWholeAcrossPieceEdges) {
  struct Case {
    const char* what;
    std::string text;
  };
  std::vector<Case> cases = {
      {"empty", ""},
      {"one byte", "x"},
      {"below one piece", listing(300 * 1024, 0)},
      {"exactly two pieces", std::string(1024 * 1024, 'a')},
  };
  for (std::size_t shift = 0; shift < 4; ++shift) {
    cases.push_back({"about 3 MB, shifted", listing(3u << 20, shift)});
  }
  for (const auto& c : cases) {
    const std::string packed = gzip_pack(c.text);
    const std::optional<std::string> back = gunzip(packed);
    ASSERT_TRUE(back.has_value()) << c.what;
    EXPECT_TRUE(*back == c.text) << c.what << " (" << c.text.size() << " bytes)";
    if (c.text.size() > (1u << 20)) {
      EXPECT_LT(packed.size() * 4, c.text.size()) << c.what;
    }
  }
}

TEST(AnswerForms, CutOrDamagedStreamsDoNotReadBack) {
  const std::string text = listing(1u << 20, 1);
  const std::string packed = gzip_pack(text);
  std::string flipped_crc = packed;
  flipped_crc[packed.size() - 6] ^= 0x01;
  std::string flipped_body = packed;
  flipped_body[packed.size() / 2] ^= 0x40;
  for (const std::string& bad : {packed.substr(0, packed.size() / 2), packed.substr(0, packed.size() - 1),
                                 flipped_crc, flipped_body}) {
    EXPECT_FALSE(gunzip(bad).has_value());
  }
}

TEST(AnswerForms, ConcurrentAnswersKeepTheirOwnBytes) {
  std::vector<std::thread> threads;
  std::vector<bool> same(8, false);
  for (int i = 0; i < 8; ++i) {
    threads.emplace_back([&, i] {
      const std::string text = listing(700 * 1024, static_cast<std::size_t>(i));
      const std::optional<std::string> unpacked = gunzip(gzip_pack(text));
      same[static_cast<std::size_t>(i)] = unpacked && *unpacked == text;
    });
  }
  for (auto& t : threads) t.join();
  for (int i = 0; i < 8; ++i) EXPECT_TRUE(same[static_cast<std::size_t>(i)]) << i;
}

TEST(AnswerForms, EscapedToAsciiReadsAsTheSameValue) {
  struct Case {
    const char* what;
    std::string json;
    std::string escaped;
  };
  const Case cases[] = {
      {"ASCII stays as it is", R"({"a":"b\n","c":[1,2.5,null]})", R"({"a":"b\n","c":[1,2.5,null]})"},
      {"empty", "", ""},
      {"Thai", "\"\xE0\xB8\x81\xE0\xB8\xB2\"", R"("\u0e01\u0e32")"},
      {"two-byte at the ends", "\xC3\xA9x\xC3\xA9", R"(\u00e9x\u00e9)"},
      {"astral as a pair", "\"\xF0\x9F\x98\x80\"", R"("\ud83d\ude00")"},
      {"highest character", "\xF4\x8F\xBF\xBF", R"(\udbff\udfff)"},
      {"line separator", "\"\xE2\x80\xA8\"", R"("\u2028")"},
      // Not UTF-8 (the writer never makes it): each bad byte becomes one replacement.
      {"stray continuation", "a\x80" "b", R"(a\ufffdb)"},
      {"cut sequence at the end", "a\xE0\xB8", R"(a\ufffd\ufffd)"},
      {"overlong", "\xC0\xAF", R"(\ufffd\ufffd)"},
      {"surrogate written as UTF-8", "\xED\xA0\x80", R"(\ufffd\ufffd\ufffd)"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(ascii_escaped(c.json), c.escaped) << c.what;
  }
  // A listing with Thai, astral and invalid text reads back as the same value, and
  // what the page decodes holds no byte beyond ASCII.
  Json list = Json::array();
  for (int i = 0; i < 300; ++i) {
    list.push_back(Json{{"title", "\xE0\xB8\x9A\xE0\xB8\xB1\xE0\xB8\x99 " + std::to_string(i)},
                        {"tags", Json::array({"\xF0\x9F\x98\x80", "bad\xFF"})},
                        {"n", i}});
  }
  const std::string text = wire_answer(Outcome::value(list)).substr(1);
  const std::string escaped = ascii_escaped(text);
  EXPECT_EQ(share_beyond_ascii(escaped), 0.0);
  EXPECT_GT(share_beyond_ascii(text), 0.0);
  EXPECT_EQ(Json::parse(escaped), Json::parse(text));
  EXPECT_EQ(Json::parse(escaped)[7]["title"], list[7]["title"]);
  EXPECT_EQ(share_beyond_ascii(""), 0.0);
  EXPECT_DOUBLE_EQ(share_beyond_ascii("ab\xE0\xB8"), 0.5);
}

TEST(AnswerForms, LongTextEscapedInPiecesAsInOnePass) {
  // Over a megabyte, so that it is cut into pieces: every kind of character and bad
  // byte falls on the cuts somewhere, stray continuation bytes in long rows among them.
  struct Unit {
    const char* text;
    const char* escaped;
  };
  const Unit units[] = {
      {"a", "a"},
      {"\\n", "\\n"},
      {"\xC3\xA9", "\\u00e9"},
      {"\xE0\xB8\x81", "\\u0e01"},
      {"\xE2\x80\xA8", "\\u2028"},
      {"\xF0\x9F\x98\x80", "\\ud83d\\ude00"},
      {"\x80", "\\ufffd"},
      {"\xE0\xB8z", "\\ufffd\\ufffdz"},
      {"\x80\x80\x80\x80\x80\x80\x80\x80", "\\ufffd\\ufffd\\ufffd\\ufffd\\ufffd\\ufffd\\ufffd\\ufffd"},
  };
  std::string text, expected;
  std::uint32_t seed = 7;
  while (text.size() < (1u << 20) + 4099) {
    seed = seed * 1103515245u + 12345u;
    const Unit& u = units[(seed >> 16) % std::size(units)];
    text += u.text;
    expected += u.escaped;
  }
  EXPECT_EQ(ascii_escaped(text), expected);

  // A listing as the writer makes it reads as the library's own escaped text.
  Json list = Json::array();
  for (int i = 0; i < 30000; ++i) {
    list.push_back(Json{{"title", "\xE0\xB8\x9A\xE0\xB8\xB1 \"" + std::to_string(i) + "\" \xF0\x9F\x98\x80"},
                        {"n", i}});
  }
  const std::string listing = wire_answer(Outcome::value(list)).substr(1);
  ASSERT_GT(listing.size(), 1u << 20);
  EXPECT_EQ(ascii_escaped(listing), list.dump(-1, ' ', true, Json::error_handler_t::replace));
}

}  // namespace
}  // namespace penrik::bench
