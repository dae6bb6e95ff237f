// The picture buffer's operations: flattening over white, scaling, cropping.
#include <gtest/gtest.h>

#include "ocr/paddle.h"
#include "ocr/support.h"

namespace penrik::ocr {
namespace {

using Bytes3 = std::vector<std::uint8_t>;

TEST(OcrPicture, FlattensOverWhiteInBlueGreenRedOrder) {
  struct Case {
    std::uint8_t r, g, b, a;
    Bytes3 out;
  };
  for (const Case& c :
       {Case{255, 0, 0, 255, {0, 0, 255}}, Case{10, 20, 30, 0, {255, 255, 255}},
        Case{0, 0, 0, 128, {127, 127, 127}}, Case{200, 100, 50, 1, {254, 254, 254}}}) {
    const std::uint8_t px[] = {c.r, c.g, c.b, c.a};
    RgbImage img = flatten_over_white(1, 1, px);
    EXPECT_EQ(img.bytes, c.out) << int(c.r) << "," << int(c.a);
  }
  const std::uint8_t short_data[] = {1, 2, 3, 4};
  EXPECT_THROW(flatten_over_white(2, 1, short_data), std::logic_error);
}

TEST(OcrPicture, ResizesWithHalfPixelCentres) {
  RgbImage two{{10, 20, 30, 50, 60, 70}, 2, 1};
  EXPECT_EQ(resize_bilinear(two, 2, 1).bytes, two.bytes);
  // a, 0.75a + 0.25b, 0.25a + 0.75b, b; 20 and 60 give 30 and 50 exactly, 10 and
  // 50 give 20 and 40; 30 and 70 give 40 and 60.
  EXPECT_EQ(resize_bilinear(two, 4, 1).bytes,
            (Bytes3{10, 20, 30, 20, 30, 40, 40, 50, 60, 50, 60, 70}));
  // Ties go to the even neighbour: 0.75·1 + 0.25·3 = 1.5 → 2, 0.25·1 + 0.75·4 = 3.25 → 3.
  RgbImage ties{{1, 1, 1, 3, 4, 4}, 2, 1};
  EXPECT_EQ(resize_bilinear(ties, 4, 1).bytes, (Bytes3{1, 1, 1, 2, 2, 2, 2, 3, 3, 3, 4, 4}));
  RgbImage column{{1, 2, 3, 4, 5, 6}, 1, 2};
  RgbImage wide = resize_bilinear(column, 5, 2);
  for (int x = 0; x < 5; ++x) {
    EXPECT_EQ(wide.bytes[x * 3], 1);
    EXPECT_EQ(wide.bytes[(5 + x) * 3 + 2], 6);
  }
}

TEST(OcrPicture, CropsAndTurnsTallBoxes) {
  // 2 × 3 with one-channel-marked pixels A..F (rows (A B), (C D), (E F)).
  RgbImage src{{}, 2, 3};
  for (std::uint8_t v = 'A'; v <= 'F'; ++v) src.bytes.insert(src.bytes.end(), {v, v, v});
  RgbImage turned = crop_box(src, {0, 0, 2, 3});
  ASSERT_EQ(turned.width, 3u);
  ASSERT_EQ(turned.height, 2u);
  std::string seen;
  for (std::size_t i = 0; i < 6; ++i) seen += static_cast<char>(turned.bytes[i * 3]);
  EXPECT_EQ(seen, "BDFACE");

  RgbImage big = testing::solid(20, 20);
  EXPECT_EQ(crop_box(big, {0, 0, 10, 15}).width, 15u);  // 15 ≥ 1.5 × 10: turned
  EXPECT_EQ(crop_box(big, {0, 0, 10, 14}).width, 10u);  // kept as cut
  RgbImage part = crop_rect(src, {1, 1, 1, 2});
  EXPECT_EQ(part.bytes, (Bytes3{'D', 'D', 'D', 'F', 'F', 'F'}));
  EXPECT_THROW(crop_rect(src, {1, 1, 2, 1}), std::logic_error);
}

}  // namespace
}  // namespace penrik::ocr
