// Large bridge answers packed with gzip: what the page's DecompressionStream reads
// back must be the text, byte for byte, wherever the pieces packed in parallel meet.
#include <gtest/gtest.h>
#include <zlib.h>

#include <chrono>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "platform/gtk/headless/answer_pack.h"

namespace penrik::platform {
namespace {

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

TEST(AnswerPack, ReadsBackWholeAcrossPieceEdges) {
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

TEST(AnswerPack, CutOrDamagedStreamsDoNotReadBack) {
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

TEST(GzipPackTest, ConcurrentAnswersKeepTheirOwnBytes) {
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

}  // namespace
}  // namespace penrik::platform
