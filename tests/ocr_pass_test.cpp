// One detection and recognition pass, and the whole-picture reading, over models
// that answer from tables.
#include <gtest/gtest.h>

#include <algorithm>

#include "ocr/paddle.h"
#include "ocr/support.h"

namespace penrik::ocr {
namespace {

using testing::FakeModels;
using testing::fill;
using testing::kLetters;
using testing::solid;

struct GeometryCase {
  std::uint64_t w, h;
  std::uint64_t scaled_w, scaled_h, pad, prepared_h, detect_w, detect_h;
};

TEST(OcrPass, PreparesAndSizesPictures) {
  const GeometryCase cases[] = {
      {1, 1, 32, 32, 0, 32, 736, 736},
      {1900, 50, 1900, 50, 212, 474, 2944, 736},
      {1900, 51, 1900, 51, 211, 473, 2944, 736},
      {2001, 1600, 1984, 1600, 0, 1600, 1984, 1600},
      {2000, 1600, 2000, 1600, 0, 1600, 1984, 1600},
      {1600, 40, 1600, 40, 180, 400, 2944, 736},
      {800, 600, 800, 600, 0, 600, 992, 736},
      // Tall thin pictures: the longer side of the detection input stays at most
      // 5888, the ratio kept (unbounded it was 736 × 36768).
      {40, 1999, 40, 1999, 0, 1999, 128, 5888},
      {20, 1999, 32, 3008, 0, 3008, 64, 5888},
  };
  for (const auto& c : cases) {
    PassGeometry g = pass_geometry(c.w, c.h);
    SCOPED_TRACE(::testing::PrintToString(std::make_pair(c.w, c.h)));
    EXPECT_EQ(g.scaled_width, c.scaled_w);
    EXPECT_EQ(g.scaled_height, c.scaled_h);
    EXPECT_EQ(g.pad_top, c.pad);
    EXPECT_EQ(g.prepared_height, c.prepared_h);
    EXPECT_EQ(g.detect_width, c.detect_w);
    EXPECT_EQ(g.detect_height, c.detect_h);
  }
  // A picture one pixel wide and 2000 tall rounds to no width at all: nothing is found.
  FakeModels models;
  auto lines = detect_and_recognise(solid(1, 2000, 255), models, kLetters);
  ASSERT_TRUE(lines);
  EXPECT_TRUE(lines->empty());
  EXPECT_TRUE(models.detections.empty());
}

// A map of `w` × `h` cells of `base`, with blocks of other values.
DetectionMap map_of(std::int64_t w, std::int64_t h, float base = 0) {
  return DetectionMap{h, w, std::vector<float>(static_cast<std::size_t>(w * h), base)};
}
void put(DetectionMap& m, std::int64_t x0, std::int64_t y0, std::int64_t w, std::int64_t h,
         float v) {
  for (std::int64_t y = y0; y < y0 + h; ++y) {
    for (std::int64_t x = x0; x < x0 + w; ++x) m.values[y * m.width + x] = v;
  }
}

TEST(OcrPass, CutsTheMapIntoBoxes) {
  // Values of exactly 0.3 set no cell.
  EXPECT_TRUE(boxes_from_map(map_of(20, 20, 0.3f), 20, 20).empty());

  // A 2 × 2 block widens to a 3 × 3 region (too small); 3 × 3 to 4 × 4 (kept).
  // The widened cells hold 0.3 so the means stay high.
  auto block = [](std::int64_t n) {
    DetectionMap m = map_of(20, 20);
    put(m, 5, 5, n + 1, n + 1, 0.3f);
    put(m, 5, 5, n, n, 1.0f);
    return m;
  };
  EXPECT_TRUE(boxes_from_map(block(2), 20, 20).empty());
  auto kept = boxes_from_map(block(3), 20, 20);
  ASSERT_EQ(kept.size(), 1u);
  // d = 3·3·1.6 ÷ 12 = 1.2 around cells 5..8.
  EXPECT_FLOAT_EQ(kept[0].x0, 4);
  EXPECT_FLOAT_EQ(kept[0].x1, 9);
  // Scaled to a prepared picture twice the map's size.
  auto scaled = boxes_from_map(block(3), 40, 40);
  EXPECT_FLOAT_EQ(scaled[0].x0, 8);   // 3.8 · 2 = 7.6 → 8
  EXPECT_FLOAT_EQ(scaled[0].y1, 18);  // 9.2 · 2 = 18.4 → 18

  // A region's mean of exactly 0.5 survives; a little less does not. 4 × 4 cells
  // of v widen to 5 × 5 with nine cells of 0.25: (16v + 2.25) ÷ 25.
  auto mean_case = [](float v) {
    DetectionMap m = map_of(20, 20);
    put(m, 2, 2, 5, 5, 0.25f);
    put(m, 2, 2, 4, 4, v);
    return m;
  };
  EXPECT_EQ(boxes_from_map(mean_case(0.640625f), 20, 20).size(), 1u);
  EXPECT_TRUE(boxes_from_map(mean_case(0.625f), 20, 20).empty());

  // Only the first 1000 regions are looked at.
  auto crowded = [](std::int64_t small) {
    DetectionMap m = map_of(3000, 12);
    for (std::int64_t i = 0; i < small; ++i) put(m, 3 * i, 0, 1, 1, 1.0f);
    put(m, 10, 6, 4, 4, 1.0f);
    return m;
  };
  EXPECT_EQ(boxes_from_map(crowded(999), 3000, 12).size(), 1u);
  EXPECT_TRUE(boxes_from_map(crowded(1000), 3000, 12).empty());
}

TEST(OcrPass, DecodesScoresGreedily) {
  const CharacterList list{"", "a", " "};
  auto steps = [](std::vector<int> classes, std::int64_t n_classes) {
    std::vector<float> s;
    for (int c : classes) {
      for (std::int64_t k = 0; k < n_classes; ++k) s.push_back(k == c ? 0.8f : 0.1f);
    }
    return s;
  };
  EXPECT_EQ(decode_scores(steps({1, 1, 0, 1}, 3), 4, 3, list).text, "aa");
  EXPECT_EQ(decode_scores(steps({1, 1, 1}, 3), 3, 3, list).text, "a");
  // A class beyond the list emits nothing but ends the repetition.
  auto beyond = steps({1, 5, 1}, 6);
  beyond[2 * 6 + 1] = 0.6f;
  DecodedWord w = decode_scores(beyond, 3, 6, list);
  EXPECT_EQ(w.text, "aa");
  EXPECT_FLOAT_EQ(w.score, 0.7f);
  // Equal maxima: the first wins, so all-equal scores are blank.
  EXPECT_EQ(decode_scores(std::vector<float>(9, 0.5f), 3, 3, list).text, "");
  EXPECT_EQ(decode_scores({}, 3, 0, list).score, 0.0f);
}

TEST(OcrPass, KeepsSureWordsInRectangleOrder) {
  // Two words on one line: a wide one left, a narrow one right. Crops go to the
  // model narrowest first; words come back in the order of their rectangles.
  RgbImage img = solid(400, 100);
  fill(img, {20, 40, 200, 20}, 255);
  fill(img, {300, 40, 40, 20}, 255);
  FakeModels models;
  models.script = {{{2}, 0.9f}, {{1, 1}, 0.9f}};  // narrow → "b", wide → "aa"
  auto lines = detect_and_recognise(img, models, kLetters);
  ASSERT_TRUE(lines);
  ASSERT_EQ(lines->size(), 2u);
  EXPECT_EQ((*lines)[0].text, "aa");
  EXPECT_EQ((*lines)[1].text, "b");
  EXPECT_LT((*lines)[0].x, 30);
  EXPECT_GT((*lines)[1].x, 280);

  // A score of exactly 0.5 is kept; below, and an empty text, are not.
  for (auto [score, text_classes, kept] : {std::tuple{0.5f, std::vector<std::size_t>{1}, true},
                                           std::tuple{0.49f, std::vector<std::size_t>{1}, false},
                                           std::tuple{0.9f, std::vector<std::size_t>{}, false}}) {
    FakeModels one;
    one.script = {{text_classes, score}, {text_classes, score}};
    auto r = detect_and_recognise(img, one, kLetters);
    ASSERT_TRUE(r);
    EXPECT_EQ(r->size(), kept ? 2u : 0u) << score;
  }
}

TEST(OcrPass, ReadsCropsInBatchesOfSix) {
  RgbImage img = solid(700, 100);
  for (int i = 0; i < 7; ++i) fill(img, {10 + i * 95, 40, 60, 20}, 255);
  FakeModels models;
  ASSERT_TRUE(detect_and_recognise(img, models, kLetters));
  ASSERT_EQ(models.recognitions.size(), 2u);
  EXPECT_EQ(models.recognitions[0].crops, 6);
  EXPECT_EQ(models.recognitions[1].crops, 1);

  // Crops of ratios about 1, 2 and 10 share one batch as wide as the widest; the
  // square one fills 48 columns and zeros follow.
  RgbImage three = solid(900, 200);
  fill(three, {20, 80, 40, 40}, 255);
  fill(three, {120, 80, 80, 40}, 255);
  fill(three, {250, 80, 600, 30}, 255);
  FakeModels batch;
  batch.keep_recognition_data = true;
  ASSERT_TRUE(detect_and_recognise(three, batch, kLetters));
  ASSERT_EQ(batch.recognitions.size(), 1u);
  const auto& call = batch.recognitions[0];
  EXPECT_EQ(call.crops, 3);
  const std::int64_t bw = call.width;
  EXPECT_GT(bw, 320);
  // Sample 0 is the squarest crop: its columns past 48 are all zero.
  const float* plane = call.data.data();
  bool zeros = true, filled = false;
  for (std::int64_t y = 0; y < 48; ++y) {
    for (std::int64_t x = 0; x < bw; ++x) {
      const float v = plane[y * bw + x];
      if (x >= 48 && v != 0.0f) zeros = false;
      if (x < 48 && v != 0.0f) filled = true;
    }
  }
  EXPECT_TRUE(zeros);
  EXPECT_TRUE(filled);
}

TEST(OcrPass, ModelFailuresEndThePass) {
  RgbImage img = solid(200, 100);
  fill(img, {20, 40, 100, 20}, 255);
  FakeModels short_map;
  short_map.detect = [](std::vector<float>&, std::int64_t h, std::int64_t w) {
    return Result<DetectionMap>(DetectionMap{h, w, std::vector<float>(10)});
  };
  auto r = detect_and_recognise(img, short_map, kLetters);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().message, "text detection returned a short probability map");

  FakeModels failing;
  failing.detect = [](std::vector<float>&, std::int64_t, std::int64_t) {
    return Result<DetectionMap>(Error{"OCR failed: boom"});
  };
  auto f = recognise_image(img, failing, kLetters);
  ASSERT_FALSE(f);
  EXPECT_EQ(f.error().message, "OCR failed: boom");

  struct FewScores : FakeModels {
    Result<RecognitionScores> run_recognition(std::vector<float>, std::int64_t,
                                              std::int64_t) override {
      return RecognitionScores{10, 4, std::vector<float>(39)};
    }
  } few;
  auto s = detect_and_recognise(img, few, kLetters);
  ASSERT_FALSE(s);
  EXPECT_EQ(s.error().message, "text recognition returned too few scores");
}

TEST(OcrLines, CutsLargePicturesIntoStrips) {
  struct Case {
    std::uint64_t w, h;
    std::vector<std::int64_t> strip_lengths;  // along the long side
  };
  for (const Case& c :
       {Case{2000, 2000, {2000}}, Case{2001, 100, {1600, 601}}, Case{2000, 3000, {1600, 1600}},
        Case{3000, 3000, {1600, 1600}}, Case{5000, 60, {1600, 1600, 1600, 800}}}) {
    FakeModels models;
    std::vector<std::pair<std::uint64_t, std::uint64_t>> seen;
    models.detect = [&](std::vector<float>&, std::int64_t h, std::int64_t w) {
      return Result<DetectionMap>(DetectionMap{h, w, std::vector<float>(h * w, 0.0f)});
    };
    ASSERT_TRUE(recognise_image(solid(c.w, c.h), models, kLetters));
    ASSERT_EQ(models.detections.size(), c.strip_lengths.size()) << c.w << "x" << c.h;
  }
  FakeModels none;
  auto empty = recognise_image(RgbImage{{}, 0, 5}, none, kLetters);
  ASSERT_TRUE(empty);
  EXPECT_EQ(*empty, "");
  EXPECT_TRUE(none.detections.empty());
}

TEST(OcrLines, KeepsAWordSeenByTwoStripsOnce) {
  // A 100 × 3000 picture: row strips [0, 1600) and [1400, 3000), windows split at
  // 1500. A word anywhere in the overlap is read once.
  for (std::int32_t top : {1395, 1440, 1490, 1495, 1500, 1550, 1580}) {
    RgbImage img = solid(100, 3000);
    fill(img, {20, top, 60, 12}, 255);
    FakeModels models;
    auto text = recognise_image(img, models, kLetters);
    ASSERT_TRUE(text);
    EXPECT_EQ(*text, "a") << top;
  }
}

TEST(OcrLines, AssemblesLinesInReadingOrder) {
  auto word = [](std::string t, int x, int y) {
    return TextLine{std::move(t), x, y, 10, 10, 0.9f};
  };
  struct Case {
    std::vector<TextLine> words;
    std::string text;
  };
  const Case cases[] = {
      {{word("b", 50, 100), word("a", 10, 100)}, "a b"},
      {{word("c", 0, 130), word("b", 50, 100), word("a", 10, 100)}, "a b\nc"},
      {{word("x", 0, 100), word("y", 20, 109), word("z", 40, 118)}, "x y z"},
      {{word("x", 0, 100), word("y", 20, 110)}, "x\ny"},
      {{word("q", 5, 100), word("p", 5, 100)}, "q p"},  // equal x keep their order
      {{}, ""},
  };
  for (const auto& c : cases) EXPECT_EQ(assemble_lines(c.words), c.text);
}

TEST(OcrLines, MendsSaraAm) {
  const std::pair<std::string, std::string> cases[] = {
      {"\u0E4D\u0E32", "\u0E33"},
      {"\u0E19\u0E4D\u0E48\u0E32", "\u0E19\u0E48\u0E33"},
      {"\u0E4D\u0E4D\u0E32", "\u0E4D\u0E33"},
      {"\u0E01\u0E4D\u0E48", "\u0E01\u0E4D\u0E48"},
      {"\u0E4D", "\u0E4D"},
      {"a\u0E4D\u0E32b", "a\u0E33b"},
  };
  for (const auto& [in, out] : cases) EXPECT_EQ(fix_thai(in), out);
}

}  // namespace
}  // namespace penrik::ocr
