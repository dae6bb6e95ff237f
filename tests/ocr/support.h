#pragma once
// What the OCR tests share: pictures drawn in blocks of colour, and a stand-in for
// the two models that reads the blue plane as its probability map and answers
// recognition from a script.
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "ocr/paddle.h"

namespace penrik::ocr::testing {

// A picture of one colour, in the buffer's blue, green, red order.
inline RgbImage solid(std::uint64_t w, std::uint64_t h, std::uint8_t b = 0, std::uint8_t g = 0,
                      std::uint8_t r = 0) {
  RgbImage img{std::vector<std::uint8_t>(w * h * 3), w, h};
  for (std::size_t i = 0; i < w * h; ++i) {
    img.bytes[i * 3] = b;
    img.bytes[i * 3 + 1] = g;
    img.bytes[i * 3 + 2] = r;
  }
  return img;
}

inline void fill(RgbImage& img, TextRect r, std::uint8_t b, std::uint8_t g = 0,
                 std::uint8_t red = 0) {
  for (std::int32_t y = r.y; y < r.y + r.h; ++y) {
    for (std::int32_t x = r.x; x < r.x + r.w; ++x) {
      std::uint8_t* p = &img.bytes[(static_cast<std::size_t>(y) * img.width + x) * 3];
      p[0] = b;
      p[1] = g;
      p[2] = red;
    }
  }
}

// Scores of one crop that decode to `text` (letters of the list), each letter one
// step of `score`, a blank step between letters.
inline std::vector<float> word_scores(const std::vector<std::size_t>& classes, std::int64_t steps,
                                      std::int64_t n_classes, float score) {
  std::vector<float> out(static_cast<std::size_t>(steps * n_classes), 0.0f);
  std::int64_t t = 0;
  for (std::size_t k : classes) {
    if (t >= steps) break;
    out[t * n_classes + k] = score;
    t += 2;
  }
  // Blank wins the remaining steps by a hair over the zeros.
  for (std::int64_t s = 0; s < steps; ++s) {
    bool any = false;
    for (std::int64_t c = 1; c < n_classes; ++c) any = any || out[s * n_classes + c] > 0;
    if (!any) out[s * n_classes] = 0.01f;
  }
  return out;
}

struct FakeModels : OcrModels {
  struct DetCall {
    std::int64_t height, width;
  };
  struct RecCall {
    std::int64_t crops, width;
    std::vector<float> data;
  };
  std::vector<DetCall> detections;
  std::vector<RecCall> recognitions;
  // Per recognition sample (counted over every batch): the classes it reads and
  // its score. Samples past the end read as class 1 with score 0.9.
  std::vector<std::pair<std::vector<std::size_t>, float>> script;
  std::size_t samples_seen = 0;
  std::int64_t classes = 4;
  bool keep_recognition_data = false;
  std::function<Result<DetectionMap>(std::vector<float>&, std::int64_t, std::int64_t)> detect;

  Result<DetectionMap> run_detection(std::vector<float> data, std::int64_t h,
                                     std::int64_t w) override {
    detections.push_back({h, w});
    if (detect) return detect(data, h, w);
    // The blue plane, from -1..1 to 0..1.
    DetectionMap map{h, w, std::vector<float>(static_cast<std::size_t>(h * w))};
    for (std::size_t i = 0; i < map.values.size(); ++i) map.values[i] = (data[i] + 1) / 2;
    return map;
  }

  Result<RecognitionScores> run_recognition(std::vector<float> data, std::int64_t n,
                                            std::int64_t w) override {
    recognitions.push_back({n, w, keep_recognition_data ? std::move(data) : std::vector<float>{}});
    const std::int64_t steps = 10;
    RecognitionScores out{steps, classes, {}};
    for (std::int64_t k = 0; k < n; ++k, ++samples_seen) {
      auto [cls, score] = samples_seen < script.size()
                              ? script[samples_seen]
                              : std::pair<std::vector<std::size_t>, float>{{1}, 0.9f};
      auto s = word_scores(cls, steps, classes, score);
      out.values.insert(out.values.end(), s.begin(), s.end());
    }
    return out;
  }
};

inline const CharacterList kLetters{"", "a", "b", " "};

}  // namespace penrik::ocr::testing
