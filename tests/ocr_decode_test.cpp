// Picture decoding for recognition, against the pixels Pillow reads from the same
// files, and the refusal of pictures that declare too many pixels.
#include <gtest/gtest.h>

#include <cstring>

#include "ocr/decode.h"
#include "support/files_scratch.h"

namespace penrik::ocr {
namespace {

namespace fs = std::filesystem;

// Recognises each sample picture's format from its bytes, decodes it and compares the pixels with
// a reference file of the same name plus ".rgba". A reference starts with width and height, four
// bytes each, followed by four bytes per pixel. The remaining tests check the limit on declared
// pixels and how a format is told from content or from a path.
fs::path pictures() {
  return fs::path(PENRIK_BUILD_DIR) / "ocr-test-pictures";
}

std::vector<std::uint8_t> bytes_of(const fs::path& p) {
  std::string s = penrik::testing::get_file(p);
  return {s.begin(), s.end()};
}

TEST(OcrDecode, MatchesPillowPixelForPixel) {
  // Name, and how far a channel may differ (JPEG and 16-bit rounding differ by one).
  const std::pair<const char*, int> cases[] = {
      {"plain.png", 0},      {"palette.png", 0},     {"gray.png", 0},     {"alpha.png", 0},
      {"interlaced.png", 0}, {"deep.png", 1},        {"baseline.jpg", 1}, {"progressive.jpg", 1},
      {"gray.jpg", 1},       {"transparent.gif", 0}, {"animated.gif", 0}, {"interlaced.gif", 0},
      {"bottom-up.bmp", 0},  {"lossless.webp", 0},   {"lossy.webp", 2},
  };
  for (const auto& [name, tolerance] : cases) {
    SCOPED_TRACE(name);
    const auto file = bytes_of(pictures() / name);
    const auto want = bytes_of(pictures() / (std::string(name) + ".rgba"));
    // More than 8 bytes means that the header can be copied out and at least some pixel data
    // follows.
    ASSERT_GT(want.size(), 8u);
    // memcpy is used because the byte buffer promises no alignment for 32-bit reads; the numbers
    // are taken in the machine's own byte order.
    std::uint32_t w = 0, h = 0;
    std::memcpy(&w, want.data(), 4);
    std::memcpy(&h, want.data() + 4, 4);

    PictureFormat format = format_from_bytes(file);
    ASSERT_NE(format, PictureFormat::Unknown);
    auto got = decode_picture(file, format);
    ASSERT_TRUE(got) << got.error().message;
    ASSERT_EQ(got->width, w);
    ASSERT_EQ(got->height, h);
    // The loop below indexes both buffers by the decoded size, so a mismatch has to end the test
    // here.
    ASSERT_EQ(got->rgba.size(), want.size() - 8);
    // Keeps the largest difference of the whole picture, so a bad decode gives one failure and not
    // one per channel.
    int worst = 0;
    for (std::size_t i = 0; i < got->rgba.size(); i += 4) {
      const std::uint8_t* g = &got->rgba[i];
      const std::uint8_t* p = &want[8 + i];
      // A fully transparent pixel's colour does not matter: it becomes white.
      const int channels = p[3] == 0 && g[3] == 0 ? 0 : 4;
      // A channel of 200 against 199 gives 1, which passes for baseline.jpg and fails for
      // plain.png. If only the reference is transparent, all four channels still count.
      for (int c = 0; c < channels; ++c) worst = std::max(worst, std::abs(int(g[c]) - int(p[c])));
      if (p[3] == 0) {
        EXPECT_EQ(g[3], 0);
      }
    }
    EXPECT_LE(worst, tolerance);
  }
}

TEST(OcrDecode, RefusesMoreThanAHundredMegapixelsBeforeReading) {
  for (const char* name : {"huge.png", "huge.jpg", "huge.gif", "huge.bmp", "huge.webp"}) {
    const auto file = bytes_of(pictures() / name);
    auto got = decode_picture(file, format_from_bytes(file));
    ASSERT_FALSE(got) << name;
    // A damaged file would be refused too, so the message has to name the pixel limit.
    EXPECT_NE(got.error().message.find("more than 100 megapixels"), std::string::npos)
        << name << ": " << got.error().message;
  }
}

TEST(OcrDecode, TellsFormatsByContentThenByName) {
  using F = PictureFormat;
  auto of = [](std::string_view s) {
    return format_from_bytes({reinterpret_cast<const std::uint8_t*>(s.data()), s.size()});
  };
  EXPECT_EQ(of("\x89PNG\r\n\x1a\nrest"), F::Png);
  EXPECT_EQ(of("\xFF\xD8\xFF\xE0"), F::Jpeg);
  EXPECT_EQ(of("GIF89a"), F::Gif);
  EXPECT_EQ(of("RIFF1234WEBPVP8 "), F::Webp);
  EXPECT_EQ(of("BM"), F::Bmp);
  // Other formats share the RIFF container, so the first four bytes alone don't make a WebP.
  EXPECT_EQ(of("RIFF1234WAVE"), F::Unknown);
  // The case of the extension doesn't matter, and a dot in a folder's name, as in "/a.png/b", is
  // not an extension.
  EXPECT_EQ(format_from_extension("/a/b/Scan.JPG"), F::Jpeg);
  EXPECT_EQ(format_from_extension("/a.png/b"), F::Unknown);
  EXPECT_EQ(format_from_extension("x.webp"), F::Webp);
  // Enough to be recognised as BMP but with no header behind it: telling the format doesn't
  // promise that the picture decodes.
  const std::vector<std::uint8_t> junk{'B', 'M'};
  auto bad = decode_picture(junk, F::Bmp);
  ASSERT_FALSE(bad);
  EXPECT_FALSE(bad.error().message.empty());
}

}  // namespace
}  // namespace penrik::ocr
